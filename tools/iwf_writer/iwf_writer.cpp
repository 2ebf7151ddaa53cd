/*
 * Appends little-endian fields to one byte vector and frames them as nested chunks. BeginChunk
 * writes a header with zero lengths and pushes a Level; the first child or EndChunk then fills in
 * the data length, and EndChunk fills in the chunk length, writes the footer and records the chunk
 * as its parent's last child. The record methods are built on this framing, so a chunk's own
 * fields have to be written before its first child. Finish closes whatever is open, and Save calls
 * it before writing the bytes to disk.
 */
#include "tools/iwf_writer/iwf_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>

// Marks the bottom Level, which stands for the file itself and has no entry in chunks, so it must
// not be used as an index.
static constexpr size_t TOP_LEVEL = SIZE_MAX;

// Little-endian appends to a byte vector, shared by the writer and the entity data.
static void Put(std::vector<uint8_t>& out, uint64_t value, int size)
{
    // The lowest byte goes first, so 0x0102 with size 2 becomes 02 01. Bits above the given size
    // are dropped.
    for (int i = 0; i < size; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

static void PutFloat(std::vector<uint8_t>& out, float value)
{
    uint32_t bits;
    // Copying the bits avoids reading a float through an integer pointer, which the language does
    // not allow. 1.0f becomes 00 00 80 3F.
    std::memcpy(&bits, &value, 4);
    Put(out, bits, 4);
}

static void PutName16(std::vector<uint8_t>& out, const std::string& name)
{
    // The clamped length serves both the prefix and the copy, so the two agree even for a name
    // that is too long.
    size_t length = std::min<size_t>(name.size(), 0xFFFF);
    Put(out, length, 2);
    out.insert(out.end(), name.begin(), name.begin() + length);
}

void IwfSurfaceDesc::SetTexture(uint16_t index)
{
    components |= SURFACE_TEXTURE_INDICES;
    // Taking the maximum keeps a larger channel count and the entries of later channels, so this
    // can be called on a surface that already has several.
    channelCount = std::max<uint8_t>(channelCount, 1);
    textureIndices.resize(std::max<size_t>(textureIndices.size(), 1));
    textureIndices[0] = index;
}

void IwfSurfaceDesc::SetMaterial(uint16_t index)
{
    components |= SURFACE_MATERIAL_INDICES;
    channelCount = std::max<uint8_t>(channelCount, 1);
    materialIndices.resize(std::max<size_t>(materialIndices.size(), 1));
    materialIndices[0] = index;
}

// The fields carry no tags, so their order here is the layout. Moving one shifts the fields
// between its old and new place for a reader.
std::vector<uint8_t> LightEntityData(const IwfLightData& light)
{
    std::vector<uint8_t> out;
    Put(out, light.lightType, 4);
    for (float v : light.diffuse)
        PutFloat(out, v);
    for (float v : light.specular)
        PutFloat(out, v);
    for (float v : light.ambient)
        PutFloat(out, v);
    PutFloat(out, light.range);
    PutFloat(out, light.falloff);
    for (float v : light.attenuation)
        PutFloat(out, v);
    PutFloat(out, light.theta);
    PutFloat(out, light.phi);
    return out;
}

std::vector<uint8_t> SkyBoxEntityData(const IwfSkyBoxData& skyBox)
{
    std::vector<uint8_t> out;
    Put(out, skyBox.reserved, 4);
    // Each name has its own length prefix, so where a name starts depends on the lengths of those
    // before it.
    for (const std::string& name : skyBox.names)
        PutName16(out, name);
    return out;
}

std::vector<uint8_t> ModelReferenceEntityData(const IwfModelReferenceData& reference)
{
    std::vector<uint8_t> out;
    Put(out, reference.referenceKind, 4);
    Put(out, reference.reserved, 4);
    PutName16(out, reference.name);
    for (uint32_t word : reference.trailing)
        Put(out, word, 4);
    return out;
}

IwfEntityDesc LightEntity(const IwfLightData& light, const float matrix[16], std::string name)
{
    IwfEntityDesc entity;
    entity.typeId = ENTITY_LIGHT;
    entity.name = std::move(name);
    // The array parameter is really a pointer, so the caller has to supply sixteen floats; nothing
    // checks it.
    std::copy(matrix, matrix + 16, entity.matrix);
    entity.data = LightEntityData(light);
    return entity;
}

IwfEntityDesc SkyBoxEntity(const std::string (&names)[SKY_BOX_FACE_COUNT])
{
    IwfSkyBoxData data;
    std::copy(std::begin(names), std::end(names), data.names);
    // The matrix is not set and stays the identity from the description's defaults.
    IwfEntityDesc entity;
    entity.typeId = ENTITY_SKY_BOX;
    entity.authorId = ENTITY_AUTHOR_ZARVO;
    entity.name = "Sky box";
    entity.data = SkyBoxEntityData(data);
    return entity;
}

IwfEntityDesc ModelReferenceEntity(const std::string& xFileName, const float matrix[16])
{
    IwfModelReferenceData data;
    data.referenceKind = MODEL_REFERENCE_LOAD_X_FILE;
    data.name = xFileName;
    IwfEntityDesc entity;
    entity.typeId = ENTITY_MODEL_REFERENCE;
    entity.authorId = ENTITY_AUTHOR_ZARVO;
    // The file name is stored twice. This copy is cut to 255 bytes when the entity is written,
    // while the one in the data may hold up to 65535.
    entity.name = xFileName;
    std::copy(matrix, matrix + 16, entity.matrix);
    entity.data = ModelReferenceEntityData(data);
    return entity;
}

// The file header takes 24 bytes: the four-byte mark, the version and four zero words. The first
// chunk therefore starts at offset 24.
IwfWriter::IwfWriter(uint32_t version)
{
    Raw("IIWF", 4);
    U32(version);
    for (int i = 0; i < 4; ++i)
        U32(0);
    // This level stays on the stack for the writer's whole life, so levels.back() is valid in
    // BeginChunk and EndChunk.
    levels.push_back(Level{TOP_LEVEL, false, std::nullopt, false});
}

// Offsets from the start of the header are: chunk id 4, chunk length 6, data length 10, author
// length 14, author id 15. EndData and EndChunk patch at these fixed offsets, so a change to the
// field order here has to be made there too. The result is an index into Chunks().
size_t IwfWriter::BeginChunk(uint16_t chunkId, std::string_view authorId)
{
    // This reference is good only until the push_back on levels below, which may move the
    // elements.
    Level& parent = levels.back();
    if (parent.chunk != TOP_LEVEL && !parent.dataEnded)
        EndData(parent);
    size_t length = std::min<size_t>(authorId.size(), CHUNK_AUTHOR_ID_MAX);
    IwfWrittenChunk chunk;
    chunk.chunkId = chunkId;
    chunk.header = bytes.size();
    Raw("HEAD", 4);
    U16(chunkId);
    U32(0);  // chunkLength, patched by EndChunk
    U32(0);  // dataLength, patched when the data ends
    U8(uint8_t(length));
    Raw(authorId.data(), length);
    chunk.dataStart = bytes.size();
    chunks.push_back(chunk);
    levels.push_back(Level{chunks.size() - 1, false, std::nullopt, false});
    return chunks.size() - 1;
}

void IwfWriter::EndData(Level& level)
{
    IwfWrittenChunk& chunk = chunks[level.chunk];
    chunk.dataEnd = bytes.size();
    // The data length covers only the chunk's own fields, not its children.
    PatchU32(chunk.header + 10, uint32_t(chunk.dataEnd - chunk.dataStart));
    level.dataEnded = true;
}

void IwfWriter::CloseList(Level& level)
{
    // A chunk closed with an explicit end code keeps it. The offset of 4 steps over the "FOOT"
    // mark to the code.
    if (level.lastChild && level.lastChildAutomatic)
        PatchU16(chunks[*level.lastChild].footer + 4, END_OF_LIST);
}

void IwfWriter::EndChunk(std::optional<uint16_t> endCode)
{
    // Only the file's own level is left, so a surplus call does nothing.
    if (levels.size() <= 1)
        return;
    // Taken as a copy because pop_back destroys the element.
    Level level = levels.back();
    levels.pop_back();
    // Still open only when the chunk had no children; its data then ends where the footer begins.
    if (!level.dataEnded)
        EndData(level);
    CloseList(level);
    IwfWrittenChunk& chunk = chunks[level.chunk];
    chunk.footer = bytes.size();
    // The chunk length runs from the data start to the footer, children included. Four bytes of
    // data and one child with two bytes and no author id give 4 + (15 + 2 + 6) = 27, against a
    // data length of 4.
    PatchU32(chunk.header + 6, uint32_t(chunk.footer - chunk.dataStart));
    Raw("FOOT", 4);
    // NOT_LAST is provisional: whether a sibling follows is known only when the parent's list
    // closes, and CloseList then rewrites the code of the last child.
    U16(endCode.value_or(NOT_LAST));
    Level& parent = levels.back();
    parent.lastChild = level.chunk;
    parent.lastChildAutomatic = !endCode.has_value();
}

void IwfWriter::U8(uint8_t value) { bytes.push_back(value); }
void IwfWriter::U16(uint16_t value) { Put(bytes, value, 2); }
void IwfWriter::U32(uint32_t value) { Put(bytes, value, 4); }
void IwfWriter::F32(float value) { PutFloat(bytes, value); }

void IwfWriter::Floats(const float* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        PutFloat(bytes, values[i]);
}

void IwfWriter::Raw(const void* data, size_t count)
{
    auto* p = static_cast<const uint8_t*>(data);
    // The source must not lie inside bytes itself, since a vector cannot insert a range of its own
    // elements.
    bytes.insert(bytes.end(), p, p + count);
}

void IwfWriter::String8(std::string_view text)
{
    // The limit counts bytes, so a 300-byte text is written as its first 255 and may end inside a
    // multi-byte character. This does not set cutShort.
    size_t length = std::min<size_t>(text.size(), 0xFF);
    U8(uint8_t(length));
    Raw(text.data(), length);
}

void IwfWriter::String16(std::string_view text)
{
    size_t length = std::min<size_t>(text.size(), 0xFFFF);
    U16(uint16_t(length));
    Raw(text.data(), length);
}

void IwfWriter::PatchU8(size_t offset, uint8_t value)
{
    // Offsets past the end are ignored, so a wider patch that straddles the end changes only the
    // bytes that exist.
    if (offset < bytes.size())
        bytes[offset] = value;
}

void IwfWriter::PatchU16(size_t offset, uint16_t value)
{
    for (int i = 0; i < 2; ++i)
        PatchU8(offset + i, uint8_t(value >> (8 * i)));
}

void IwfWriter::PatchU32(size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        PatchU8(offset + i, uint8_t(value >> (8 * i)));
}

void IwfWriter::BeginGroup() { BeginChunk(CHUNK_GROUP); }

void IwfWriter::EndGroup() { EndChunk(); }

void IwfWriter::WriteSurfaceEntry(const IwfSurfaceDesc& s)
{
    // Goes first because its bits tell a reader which of the following fields are present.
    U32(s.components);
    if (s.components & SURFACE_VECTOR)
        Floats(s.vectorA, 3);
    if (s.components & SURFACE_BYTE)
        U8(s.byteA);
    if (s.components & SURFACE_RENDER_FLAGS)
        U32(s.renderFlags);
    if (s.components & SURFACE_BLOCK) {
        size_t length = std::min<size_t>(s.blockA.size(), 0xFFFF);
        U8(s.blockTag);
        U16(uint16_t(length));
        Raw(s.blockA.data(), length);
    }
    // The count is written once if at least one channel array is present, and all the arrays share
    // it.
    if (s.components & SURFACE_CHANNEL_BITS) {
        U8(s.channelCount);
        // The order of this table is the order of the arrays in the file.
        const std::pair<uint32_t, const std::vector<uint16_t>*> channels[] = {
            {SURFACE_TEXTURE_INDICES, &s.textureIndices},
            {SURFACE_MATERIAL_INDICES, &s.materialIndices},
            {SURFACE_CHANNEL_C, &s.channelC},
            {SURFACE_CHANNEL_D, &s.channelD},
        };
        for (auto [bit, values] : channels) {
            if (!(s.components & bit))
                continue;
            // Missing entries are filled with 0 to keep the array at its announced length: a count
            // of 2 with the single entry 5 gives 5, 0.
            for (size_t i = 0; i < s.channelCount; ++i)
                U16(i < values->size() ? (*values)[i] : 0);
        }
    }
    if (s.components & SURFACE_DATA) {
        size_t length = std::min<size_t>(s.dataBlock.size(), 0xFFFF);
        U16(uint16_t(length));
        Raw(s.dataBlock.data(), length);
    }
}

// Writes a small header and then the vertices interleaved, each with its selected fields in the
// fixed order below. The caller must have the vertex chunk open.
static void WriteSurfaceVertices(IwfWriter& w, const IwfSurfaceDesc& s)
{
    uint32_t components = s.vertexComponents;
    std::vector<uint8_t> sizes = {2};
    // The number of sets is stored in one byte, so sets after the 255th are dropped. Without the
    // layout bit the single set of two floats stands.
    if (components & VERTEX_TEXCOORD_LAYOUT)
        sizes.assign(s.texCoordSizes.begin(), s.texCoordSizes.begin() + std::min<size_t>(s.texCoordSizes.size(), 255));
    size_t vertexCount = std::min<size_t>(s.vertices.size(), 0xFFFF);
    if (s.vertices.size() > 0xFFFF)
        w.NoteCutShort();
    w.U8(s.vertexPrimitive);
    w.U16(uint16_t(vertexCount));
    w.U32(components);
    if (components & VERTEX_TEXCOORD_LAYOUT) {
        w.U8(uint8_t(sizes.size()));
        w.Raw(sizes.data(), sizes.size());
    }
    // Adds up the floats of all sets: {2, 0} gives 2. The size_t start value keeps the sum from
    // being held in a byte.
    size_t floatsPerVertex = std::accumulate(sizes.begin(), sizes.end(), size_t(0));
    for (size_t v = 0; v < vertexCount; ++v) {
        const IwfVertexDesc& vertex = s.vertices[v];
        if (components & VERTEX_POSITION)
            w.Floats(vertex.position, 3);
        if (components & VERTEX_EXTRA_A)
            w.Raw(vertex.extraA, 4);
        if (components & VERTEX_NORMAL)
            w.Floats(vertex.normal, 3);
        if (components & VERTEX_EXTRA_B)
            w.Raw(vertex.extraB, 4);
        if (components & VERTEX_EXTRA_C)
            w.Raw(vertex.extraC, 4);
        if (components & VERTEX_EXTRA_D)
            w.Raw(vertex.extraD, 4);
        // Texture coordinates are the last field of a vertex, so skipping to the next one loses
        // nothing else.
        if (!(components & VERTEX_TEXCOORDS))
            continue;
        for (size_t j = 0; j < floatsPerVertex; ++j) {
            // The coordinates form one flat list: with two floats per vertex, vertex 3 starts at
            // entry 6. A short list is filled with 0 so that each vertex keeps its size.
            size_t at = v * floatsPerVertex + j;
            w.F32(at < s.texCoords.size() ? s.texCoords[at] : 0.0f);
        }
    }
}

void IwfWriter::WriteVertexChunk(const IwfMeshDesc& mesh)
{
    BeginChunk(CHUNK_VERTICES);
    U8(mesh.vertexStorage);
    U32(0);
    uint32_t count = mesh.vertexSurfaceCount.value_or(uint32_t(mesh.surfaces.size()));
    U32(count);
    // An explicit count is written as given, but only surfaces that exist are visited, so a count
    // of 5 with two surfaces is followed by two entries.
    for (size_t k = 0; k < std::min<size_t>(count, mesh.surfaces.size()); ++k)
        WriteSurfaceVertices(*this, mesh.surfaces[k]);
    EndChunk();
}

void IwfWriter::WriteIndexChunk(const IwfMeshDesc& mesh)
{
    BeginChunk(CHUNK_INDICES);
    for (int i = 0; i < 8; ++i)
        U8(0);
    for (const IwfSurfaceDesc& s : mesh.surfaces) {
        // Clamping before the cast matters: 65536 indices would otherwise turn into a count of 0.
        size_t count = s.indexCount.value_or(uint16_t(std::min<size_t>(s.indices.size(), 0xFFFF)));
        // An explicit count is a deliberate choice, so it does not make Save refuse the file.
        if (!s.indexCount && s.indices.size() > 0xFFFF)
            NoteCutShort();
        U16(uint16_t(count));
        U8(s.indexFlags);
        U8(s.indexStorage);
        // The default width depends on the storage. Stored indices take 32 bits unless INDEX_16BIT
        // is set, while other storage values take 16 bits unless INDEX_32BIT is set.
        bool wide =
            s.indexStorage == INDEX_STORAGE_STORED ? !(s.indexFlags & INDEX_16BIT) : (s.indexFlags & INDEX_32BIT) != 0;
        for (size_t i = 0; i < std::min(count, s.indices.size()); ++i) {
            if (wide)
                U32(s.indices[i]);
            else
                U16(uint16_t(s.indices[i]));
        }
    }
    EndChunk();
}

// Writes the mesh's own fields first and then its children, because opening the surfaces chunk
// ends the mesh data. With writeSurfaces off there is no index chunk, and a vertex chunk appears
// only with verticesUnderMesh.
void IwfWriter::Mesh(const IwfMeshDesc& mesh)
{
    BeginChunk(CHUNK_MESH);
    String8(mesh.name);
    Raw(mesh.reserved, 8);
    U32(mesh.flags);
    if (mesh.flags & MESH_MATRIX)
        Floats(mesh.matrix, 16);
    if (mesh.flags & MESH_BOUNDS) {
        Floats(mesh.boundsMin, 3);
        Floats(mesh.boundsMax, 3);
    }
    if (mesh.flags & MESH_VALUE)
        U32(mesh.meshValue);
    if (mesh.flags & MESH_DATA) {
        size_t length = std::min<size_t>(mesh.dataBlock.size(), 0xFFFF);
        U16(uint16_t(length));
        Raw(mesh.dataBlock.data(), length);
    }
    if (mesh.writeSurfaces) {
        // The surface entries are this chunk's data, so all of them have to be written before the
        // vertex or index chunk opens as a child.
        BeginChunk(CHUNK_SURFACES);
        U32(uint32_t(mesh.surfaces.size()));
        for (const IwfSurfaceDesc& surface : mesh.surfaces)
            WriteSurfaceEntry(surface);
        bool verticesHere = mesh.writeVertices && !mesh.verticesUnderMesh;
        if (mesh.indicesFirst && mesh.writeIndices)
            WriteIndexChunk(mesh);
        if (verticesHere)
            WriteVertexChunk(mesh);
        if (!mesh.indicesFirst && mesh.writeIndices)
            WriteIndexChunk(mesh);
        EndChunk();
    }
    // The surfaces chunk is already closed here, which makes the vertex chunk a direct child of
    // the mesh.
    if (mesh.writeVertices && mesh.verticesUnderMesh)
        WriteVertexChunk(mesh);
    EndChunk();
}

void IwfWriter::Materials(const std::vector<IwfMaterialDesc>& materials)
{
    BeginChunk(CHUNK_MATERIALS);
    U32(uint32_t(materials.size()));
    for (const IwfMaterialDesc& m : materials) {
        String8(m.name);
        Floats(m.diffuse, 4);
        Floats(m.ambient, 4);
        Floats(m.emissive, 4);
        Floats(m.specular, 4);
        F32(m.power);
    }
    EndChunk();
}

void IwfWriter::Textures(const std::vector<IwfTextureDesc>& textures)
{
    BeginChunk(CHUNK_TEXTURES);
    U32(uint32_t(textures.size()));
    for (const IwfTextureDesc& t : textures) {
        U8(t.source);
        String16(t.name);
        U8(t.kind);
        // An explicit length changes only this field; the data bytes are still written in full.
        U32(t.dataLength.value_or(uint32_t(t.data.size())));
        Raw(t.data.data(), t.data.size());
    }
    EndChunk();
}

void IwfWriter::Entity(const IwfEntityDesc& e)
{
    BeginChunk(CHUNK_ENTITY, e.authorId);
    U16(e.typeId);
    String8(e.name);
    Raw(e.reserved, 4);
    Floats(e.matrix, 16);
    U32(e.dataSize.value_or(uint32_t(e.data.size())));
    Raw(e.data.data(), e.data.size());
    EndChunk();
}

void IwfWriter::UnknownChunk(uint16_t chunkId, const std::vector<uint8_t>& data, std::string_view authorId)
{
    BeginChunk(chunkId, authorId);
    Raw(data.data(), data.size());
    EndChunk();
}

const std::vector<uint8_t>& IwfWriter::Finish(bool markLastTopLevel)
{
    // Later calls return the same bytes and ignore their argument. Patches made after the first
    // call are kept, since nothing is rebuilt.
    if (finished)
        return bytes;
    // Closes from the innermost chunk outwards, so each parent's length includes its finished
    // children.
    while (levels.size() > 1)
        EndChunk();
    if (markLastTopLevel)
        CloseList(levels.front());
    finished = true;
    return bytes;
}

bool IwfWriter::Save(const std::string& path, bool markLastTopLevel)
{
    Finish(markLastTopLevel);
    // Checked before the file is opened, so a refused save leaves an existing file at that path as
    // it was.
    if (cutShort)
        return false;
    // Binary mode keeps Windows from expanding each 0x0A byte into two.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. It can also fail
    // itself when buffered bytes are flushed.
    return std::fclose(f) == 0 && written;
}
