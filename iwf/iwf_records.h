// The chunks of a world file that the viewer understands, and the plain
// records they are read into. Framing, strings and tagged blocks: see
// chunk_file_reader.h. Every layout below is a chunk's own data, in file
// order; "if BIT" fields are present only when that bit is set.
//
// Chunk tree:
//   top level / group   meshes, entities, material lists, texture lists, groups
//   CHUNK_GROUP         transparent: its children are read like top-level chunks
//   CHUNK_MESH          one CHUNK_SURFACES child
//   CHUNK_SURFACES      the mesh's CHUNK_VERTICES and CHUNK_INDICES, either order
//   others              no children are read
//
// CHUNK_MESH (0x0020)                      -> IwfMesh
//   name        u8 length + bytes
//   (8 bytes, skipped)
//   flags       u32
//   matrix      16 floats          if MESH_MATRIX   (else identity)
//   boundsMin   3 floats, boundsMax 3 floats if MESH_BOUNDS (else +/-9999999)
//   meshValue   u32                if MESH_VALUE
//   dataBlock   u16 length + bytes if MESH_DATA
//
// CHUNK_SURFACES (0x0030)                  -> IwfSurface records of the mesh
//   count       u32, then per surface:
//   components  u32
//   vectorA     3 floats           if SURFACE_VECTOR
//   byteA       u8                 if SURFACE_BYTE
//   renderFlags u32                if SURFACE_RENDER_FLAGS (read before blockA)
//   blockA      tagged block       if SURFACE_BLOCK
//   channelCount u8 = n            if any of SURFACE_CHANNEL_BITS
//   textureIndices  n x u16        if SURFACE_TEXTURE_INDICES
//   materialIndices n x u16        if SURFACE_MATERIAL_INDICES
//   channelC        n x u16        if SURFACE_CHANNEL_C
//   channelD        n x u16        if SURFACE_CHANNEL_D
//   dataBlock   u16 length + bytes if SURFACE_DATA
//
// CHUNK_VERTICES (0x0050), parent surfaces or mesh -> vertices of the first count surfaces
//   storage     u8, must be 1 (otherwise the chunk is ignored)
//   (4 bytes, skipped)
//   count       u32 (at most the mesh's surfaceCount), then per surface:
//   vertexPrimitive u8, vertexCount u16, vertexComponents u32
//   texCoordSetCount u8 = s, texCoordSizes s x u8  if VERTEX_TEXCOORD_LAYOUT (else s = 1, sizes (2))
//   vertexCount vertices, each:
//     position 3 floats if VERTEX_POSITION; extraA 4 bytes if VERTEX_EXTRA_A;
//     normal 3 floats if VERTEX_NORMAL; extraB, extraC, extraD 4 bytes each if their bits;
//     per set i with texCoordSizes[i] > 0, that many floats  if VERTEX_TEXCOORDS
//
// CHUNK_INDICES (0x0040), parent surfaces  -> indices of every surface of the mesh
//   (8 bytes, skipped), then per surface of the mesh:
//   indexCount u16, indexFlags u8, indexStorage u8
//   storage 1: indexCount x (u16 if INDEX_16BIT, else u32), kept
//   otherwise: indexCount x (4 bytes if INDEX_32BIT, else 2), skipped
//
// CHUNK_ENTITY (0x0080), any author id     -> IwfEntity
//   typeId u16; name u8 length + bytes; (4 bytes, skipped); matrix 16 floats;
//   dataSize u32; data dataSize bytes (layouts per type: iwf_entity_data.h)
//
// CHUNK_MATERIALS (0x0090)                 -> IwfMaterial list
//   count u32, then per material: name u8 length + bytes; diffuse, ambient,
//   emissive, specular 4 floats each (r, g, b, a); power float
//
// CHUNK_TEXTURES (0x00A0)                  -> IwfTexture list
//   count u32, then per texture: source u8; name u16 length + bytes; kind u8;
//   dataLength u32 (at most IWF_TEXTURE_DATA_MAX); data dataLength bytes
#pragma once

#include "iwf/chunk_file_reader.h"

#include <cstdint>
#include <memory>
#include <vector>

constexpr uint16_t CHUNK_GROUP = 0x0010;
constexpr uint16_t CHUNK_MESH = 0x0020;
constexpr uint16_t CHUNK_SURFACES = 0x0030;
constexpr uint16_t CHUNK_INDICES = 0x0040;
constexpr uint16_t CHUNK_VERTICES = 0x0050;
constexpr uint16_t CHUNK_ENTITY = 0x0080;
constexpr uint16_t CHUNK_MATERIALS = 0x0090;
constexpr uint16_t CHUNK_TEXTURES = 0x00A0;

constexpr uint32_t MESH_MATRIX = 0x1;
constexpr uint32_t MESH_BOUNDS = 0x2;
constexpr uint32_t MESH_VALUE = 0x4;
constexpr uint32_t MESH_DATA = 0x8;

constexpr uint32_t SURFACE_VECTOR = 0x001;
constexpr uint32_t SURFACE_BYTE = 0x002;
constexpr uint32_t SURFACE_BLOCK = 0x004;
constexpr uint32_t SURFACE_RENDER_FLAGS = 0x008;
constexpr uint32_t SURFACE_TEXTURE_INDICES = 0x010;
constexpr uint32_t SURFACE_MATERIAL_INDICES = 0x020;
constexpr uint32_t SURFACE_CHANNEL_C = 0x040;
constexpr uint32_t SURFACE_CHANNEL_D = 0x080;
constexpr uint32_t SURFACE_DATA = 0x100;
constexpr uint32_t SURFACE_CHANNEL_BITS = 0x0F0;

constexpr uint32_t RENDER_HIDDEN = 0x1;
constexpr uint32_t RENDER_TWO_SIDED = 0x8;

constexpr uint32_t VERTEX_POSITION = 0x01;
constexpr uint32_t VERTEX_EXTRA_A = 0x02;
constexpr uint32_t VERTEX_NORMAL = 0x04;
constexpr uint32_t VERTEX_EXTRA_B = 0x08;
constexpr uint32_t VERTEX_EXTRA_C = 0x10;
constexpr uint32_t VERTEX_EXTRA_D = 0x20;
constexpr uint32_t VERTEX_TEXCOORDS = 0x40;
constexpr uint32_t VERTEX_TEXCOORD_LAYOUT = 0x80;

constexpr uint8_t PRIMITIVE_TRIANGLE_STRIP = 4;
constexpr uint8_t PRIMITIVE_TRIANGLE_LIST = 8;
constexpr uint8_t PRIMITIVE_TRIANGLE_FAN = 16;

constexpr uint8_t INDEX_16BIT = 0x1;
constexpr uint8_t INDEX_32BIT = 0x2;

constexpr uint8_t VERTEX_STORAGE_STORED = 1;
constexpr uint8_t INDEX_STORAGE_STORED = 1;
constexpr uint8_t TEXTURE_SOURCE_FILE = 1;
constexpr uint32_t IWF_TEXTURE_DATA_MAX = 0xFFFF;  // the record keeps a uint16 length
constexpr float IWF_BOUNDS_UNSET = 9999999.0f;

// Base of the records kept in lists of mixed ownership.
struct IwfRecord {
    virtual ~IwfRecord() = default;
};

struct IwfVertex {
    float position[3];
    uint8_t extraA[4];
    float normal[3];
    uint8_t extraB[4];
    uint8_t extraC[4];
    uint8_t extraD[4];
    // The surface's texCoordSetCount when the vertex holds coordinates, else 0.
    // The coordinates themselves live in the surface (IwfSurface::TexCoords):
    // one block for all vertices keeps the records near the file's size.
    uint8_t texCoordSetCount;
};

struct IwfSurface {
    virtual ~IwfSurface() = default;

    // Set `set` of vertex `vertex`: texCoordSizes[set] floats, or null when the
    // vertex has no such set or the set is empty.
    const float* TexCoords(uint32_t vertex, uint32_t set) const;

    // From the surfaces chunk.
    uint32_t components = 0;
    float vectorA[3] = {};
    uint8_t byteA = 0;
    uint32_t renderFlags = 0;
    TaggedBlock blockA;
    uint8_t channelCount = 0;
    // channelCount entries each when any channel bit is set; an array whose
    // bit is clear was not read and holds zeros.
    std::unique_ptr<uint16_t[]> textureIndices;
    std::unique_ptr<uint16_t[]> materialIndices;
    std::unique_ptr<uint16_t[]> channelC;
    std::unique_ptr<uint16_t[]> channelD;
    uint16_t dataBlockLength = 0;
    std::unique_ptr<uint8_t[]> dataBlock;

    // From the vertex chunk.
    uint8_t vertexPrimitive = 0;
    uint16_t vertexCount = 0;
    uint32_t vertexComponents = 0;
    uint8_t texCoordSetCount = 0;
    std::unique_ptr<uint8_t[]> texCoordSizes;  // texCoordSetCount entries
    std::unique_ptr<IwfVertex[]> vertices;     // vertexCount entries
    uint32_t texCoordStride = 0;               // floats per vertex in texCoordData
    std::unique_ptr<float[]> texCoordData;     // vertexCount x texCoordStride

    // From the index chunk.
    uint8_t indexStorage = 0;
    uint8_t indexFlags = 0;
    uint16_t indexCount = 0;
    std::unique_ptr<uint32_t[]> indices;  // 16-bit indices are widened
};

struct IwfMesh : IwfRecord {
    std::unique_ptr<char[]> name;
    uint32_t flags = 0;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float boundsMin[3] = {IWF_BOUNDS_UNSET, IWF_BOUNDS_UNSET, IWF_BOUNDS_UNSET};
    float boundsMax[3] = {-IWF_BOUNDS_UNSET, -IWF_BOUNDS_UNSET, -IWF_BOUNDS_UNSET};
    uint32_t meshValue = 0;
    uint16_t dataBlockLength = 0;
    std::unique_ptr<uint8_t[]> dataBlock;
    uint32_t surfaceCount = 0;
    std::vector<std::unique_ptr<IwfSurface>> surfaces;
    // A mesh has one surfaces chunk; a second one is refused.
    bool surfacesRead = false;
};

struct IwfEntity : IwfRecord {
    uint8_t authorIdLength = 0;
    uint8_t authorId[CHUNK_AUTHOR_ID_MAX] = {};
    uint16_t typeId = 0;
    std::unique_ptr<char[]> name;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint32_t dataSize = 0;
    std::unique_ptr<uint8_t[]> data;
};

struct IwfMaterial {
    std::unique_ptr<char[]> name;
    float diffuse[4] = {};
    float ambient[4] = {};
    float emissive[4] = {};
    float specular[4] = {};
    float power = 0;
};

struct IwfTexture {
    uint8_t source = 0;
    std::unique_ptr<char[]> name;
    uint8_t kind = 0;
    uint16_t dataLength = 0;
    std::unique_ptr<uint8_t[]> data;  // null when dataLength is 0
};
