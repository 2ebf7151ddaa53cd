// Writes world files: every chunk and record the reader understands, plus
// unknown chunks, author ids and, for tests, deliberately broken framing.
// Used by the tests, the fuzz seed corpus, the benchmark and the demo world.
//
// Records are written from plain descriptions below; chunks can also be framed by
// hand (BeginChunk / raw fields / EndChunk) and patched afterwards through
// Chunks() and the Patch calls.
#pragma once

#include "iwf/iwf_entity_data.h"
#include "iwf/iwf_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct IwfVertexDesc {
    float position[3] = {};
    uint8_t extraA[4] = {};
    float normal[3] = {};
    uint8_t extraB[4] = {};
    uint8_t extraC[4] = {};
    uint8_t extraD[4] = {};
};

struct IwfSurfaceDesc {
    // Surfaces chunk entry; only the fields whose bits are in components are written.
    uint32_t components = 0;
    float vectorA[3] = {};
    uint8_t byteA = 0;
    uint32_t renderFlags = 0;
    uint8_t blockTag = 0;
    std::vector<uint8_t> blockA;
    uint8_t channelCount = 0;  // each channel array is written with this many entries (missing ones 0)
    std::vector<uint16_t> textureIndices;
    std::vector<uint16_t> materialIndices;
    std::vector<uint16_t> channelC;
    std::vector<uint16_t> channelD;
    std::vector<uint8_t> dataBlock;

    // Vertex chunk entry.
    uint8_t vertexPrimitive = PRIMITIVE_TRIANGLE_LIST;
    uint32_t vertexComponents = VERTEX_POSITION | VERTEX_NORMAL | VERTEX_TEXCOORDS;
    std::vector<uint8_t> texCoordSizes = {2};  // written with VERTEX_TEXCOORD_LAYOUT; else one set of 2
    std::vector<IwfVertexDesc> vertices;
    std::vector<float> texCoords;  // per vertex, every set's floats in order

    // Index chunk entry.
    uint8_t indexFlags = PRIMITIVE_TRIANGLE_LIST | INDEX_16BIT;
    uint8_t indexStorage = INDEX_STORAGE_STORED;
    std::vector<uint32_t> indices;
    std::optional<uint16_t> indexCount;  // a count other than indices.size(), for broken files

    // Material and texture of channel 0: sets the bit, channelCount 1 and the entry.
    void SetTexture(uint16_t index);
    void SetMaterial(uint16_t index);
};

struct IwfMeshDesc {
    std::string name;
    uint8_t reserved[8] = {};
    uint32_t flags = 0;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float boundsMin[3] = {};
    float boundsMax[3] = {};
    uint32_t meshValue = 0;
    std::vector<uint8_t> dataBlock;
    std::vector<IwfSurfaceDesc> surfaces;

    bool writeSurfaces = true;
    bool writeVertices = true;
    bool writeIndices = true;
    bool indicesFirst = false;       // index chunk before the vertex chunk
    bool verticesUnderMesh = false;  // vertex chunk as a sibling of the surfaces chunk
    uint8_t vertexStorage = VERTEX_STORAGE_STORED;
    std::optional<uint32_t> vertexSurfaceCount;  // the vertex chunk's count; default all surfaces
};

struct IwfMaterialDesc {
    std::string name;
    float diffuse[4] = {};
    float ambient[4] = {};
    float emissive[4] = {};
    float specular[4] = {};
    float power = 0;
};

struct IwfTextureDesc {
    uint8_t source = TEXTURE_SOURCE_FILE;
    std::string name;
    uint8_t kind = 0;
    std::vector<uint8_t> data;
    std::optional<uint32_t> dataLength;  // a length other than data.size(), for broken files
};

struct IwfEntityDesc {
    uint16_t typeId = 0;
    std::string authorId;
    std::string name;
    uint8_t reserved[4] = {};
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<uint8_t> data;
    std::optional<uint32_t> dataSize;  // a size other than data.size(), for broken files
};

// Where one written chunk lies in the output, for patching.
struct IwfWrittenChunk {
    uint16_t chunkId = 0;
    size_t header = 0;     // "HEAD"
    size_t dataStart = 0;  // after the header
    size_t dataEnd = 0;    // first child or footer
    size_t footer = 0;     // "FOOT"
};

// Entity data in the layouts of iwf_entity_data.h.
std::vector<uint8_t> LightEntityData(const IwfLightData& light);
std::vector<uint8_t> SkyBoxEntityData(const IwfSkyBoxData& skyBox);
std::vector<uint8_t> ModelReferenceEntityData(const IwfModelReferenceData& reference);

// Complete entity descriptions with the author ids the viewer expects.
IwfEntityDesc LightEntity(const IwfLightData& light, const float matrix[16], std::string name = {});
IwfEntityDesc SkyBoxEntity(const std::string (&names)[SKY_BOX_FACE_COUNT]);
IwfEntityDesc ModelReferenceEntity(const std::string& xFileName, const float matrix[16]);

class IwfWriter {
public:
    static constexpr uint16_t NOT_LAST = 0x0000;  // end code of a chunk that has a sibling after it

    explicit IwfWriter(uint32_t version = IWF_VERSION_MIN);

    // Framing. BeginChunk inside an open chunk ends that chunk's own data and
    // starts a child. EndChunk writes the footer; without an explicit end code
    // the last chunk of each list gets END_OF_LIST when its list closes.
    size_t BeginChunk(uint16_t chunkId, std::string_view authorId = {});
    void EndChunk(std::optional<uint16_t> endCode = std::nullopt);

    // Raw little-endian fields of the open chunk's data.
    void U8(uint8_t value);
    void U16(uint16_t value);
    void U32(uint32_t value);
    void F32(float value);
    void Floats(const float* values, size_t count);
    void Raw(const void* bytes, size_t count);
    void String8(std::string_view text);   // u8 length + bytes
    void String16(std::string_view text);  // u16 length + bytes

    // Records.
    void BeginGroup();
    void EndGroup();
    void Mesh(const IwfMeshDesc& mesh);
    void Materials(const std::vector<IwfMaterialDesc>& materials);
    void Textures(const std::vector<IwfTextureDesc>& textures);
    void Entity(const IwfEntityDesc& entity);
    void UnknownChunk(uint16_t chunkId, const std::vector<uint8_t>& data, std::string_view authorId = {});

    // Closes what is open and gives the file. markLastTopLevel false leaves the
    // last top-level chunk without END_OF_LIST.
    //
    // The format counts a surface's vertices and indices in 16 bits. A longer
    // list is cut to 65535 entries in the bytes, and Save then refuses to write
    // the file, so a world never loses geometry without its writer knowing.
    const std::vector<uint8_t>& Finish(bool markLastTopLevel = true);
    bool Save(const std::string& path, bool markLastTopLevel = true);

    // For broken files: the bytes so far, where each chunk lies, and patches.
    std::vector<uint8_t>& Bytes() { return bytes; }
    const std::vector<IwfWrittenChunk>& Chunks() const { return chunks; }
    void PatchU8(size_t offset, uint8_t value);
    void PatchU16(size_t offset, uint16_t value);
    void PatchU32(size_t offset, uint32_t value);
    bool CutShort() const { return cutShort; }
    void NoteCutShort() { cutShort = true; }

private:
    struct Level {
        size_t chunk;  // index into chunks; SIZE_MAX at top level
        bool dataEnded = false;
        std::optional<size_t> lastChild;
        bool lastChildAutomatic = false;
    };

    void EndData(Level& level);
    void CloseList(Level& level);
    void WriteSurfaceEntry(const IwfSurfaceDesc& surface);
    void WriteVertexChunk(const IwfMeshDesc& mesh);
    void WriteIndexChunk(const IwfMeshDesc& mesh);

    std::vector<uint8_t> bytes;
    std::vector<IwfWrittenChunk> chunks;
    std::vector<Level> levels;
    bool finished = false;
    bool cutShort = false;  // a list longer than the format's 16-bit count was cut
};
