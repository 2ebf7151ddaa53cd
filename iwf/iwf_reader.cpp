/*
 * Turns the chunks of a world file into mesh, entity, material and texture records owned by the
 * IwfReader. Load opens the file, registers the handlers below with the reader as their user data,
 * and starts the walk. The Mesh and Surfaces handlers read their own data first and then call
 * ReadChunks with a context naming the mesh, which is how nested chunks find the record to fill.
 * Surfaces have to be read before the vertices and indices that address them by position. A
 * failure is thrown out of Load and does not undo the records appended so far.
 */
#include "iwf/iwf_reader.h"

#include <bit>
#include <cstring>
#include <new>

// Vertex and index blocks are decoded with memcpy straight from file bytes.
static_assert(std::endian::native == std::endian::little, "world files are little-endian");

// The fewest bytes one entry can take in the file, used to refuse impossible counts before looping
// over them. A material with an empty name takes 1 + 64 + 4 = 69 bytes, so 690 bytes left allow at
// most ten. A value above the true minimum would reject valid files.
constexpr uint64_t SURFACE_MIN_SIZE = 4;                 // components
constexpr uint64_t MATERIAL_MIN_SIZE = 1 + 16 * 4 + 4;   // name length, colours, power
constexpr uint64_t TEXTURE_MIN_SIZE = 1 + 2 + 1 + 4;     // source, name length, kind, dataLength
constexpr uint64_t VERTEX_SURFACE_MIN_SIZE = 1 + 2 + 4;  // primitive, count, components

// Gives null for a count of 0, so callers test the size before they copy into the result. The
// count should already have been held against the bytes left, since this allocates whatever it is
// asked for.
template <class T>
static std::unique_ptr<T[]> AllocateZeroed(uint64_t count)
{
    if (count == 0)
        return nullptr;
    T* p = new (std::nothrow) T[count]();
    if (p == nullptr)
        throw IWF_ERROR_OUT_OF_MEMORY;
    return std::unique_ptr<T[]>(p);
}

// Reads a uint16-prefixed block into a new buffer (none for length 0).
static void ReadLengthBlock(ChunkFileReader& reader, uint16_t& length, std::unique_ptr<uint8_t[]>& data)
{
    uint16_t size = reader.ReadU16();
    reader.RequireFits(size, 1);
    auto block = AllocateZeroed<uint8_t>(size);
    if (size != 0)
        reader.ReadBytes(block.get(), size);
    // The length is stored together with the buffer at the end, so a failed read leaves the
    // earlier pair intact.
    data = std::move(block);
    length = size;
}

// Bytes one vertex takes in the file. It must list the same components and sizes as
// DecodeVertices, which steps through the block without checks of its own. Position, normal and
// two texture coordinate floats give 12 + 12 + 8 = 32.
static uint64_t VertexFileSize(uint32_t components, uint64_t texCoordFloats)
{
    uint64_t size = 0;
    if (components & VERTEX_POSITION)
        size += 12;
    if (components & VERTEX_EXTRA_A)
        size += 4;
    if (components & VERTEX_NORMAL)
        size += 12;
    if (components & VERTEX_EXTRA_B)
        size += 4;
    if (components & VERTEX_EXTRA_C)
        size += 4;
    if (components & VERTEX_EXTRA_D)
        size += 4;
    if (components & VERTEX_TEXCOORDS)
        size += texCoordFloats * 4;
    return size;
}

// The owner is an untyped pointer, so the chunk id beside it is the only evidence that it is an
// IwfMesh. Both Mesh and Surfaces pass the mesh itself as owner, which makes the one cast right
// for either id.
static IwfMesh* OwnerMesh(ChunkContext* context, bool acceptMesh)
{
    if (context == nullptr || context->owner == nullptr)
        throw IWF_ERROR_BAD_CONTEXT;
    bool accepted = context->ownerChunkId == CHUNK_SURFACES || (acceptMesh && context->ownerChunkId == CHUNK_MESH);
    if (!accepted)
        throw IWF_ERROR_BAD_CONTEXT;
    return static_cast<IwfMesh*>(context->owner);
}

struct IwfHandlers {
    static void Group(void* user, const ChunkHeader*, ChunkContext*)
    {
        // A group keeps no record. Its children get no context, so a surfaces, vertices or indices
        // chunk placed directly in it raises IWF_ERROR_BAD_CONTEXT.
        static_cast<IwfReader*>(user)->ReadChunks(nullptr);
    }

    static void Mesh(void* user, const ChunkHeader*, ChunkContext*)
    {
        auto& reader = *static_cast<IwfReader*>(user);
        // The mesh is held by unique_ptr, so this pointer survives growth of the list while the
        // children are read.
        IwfMesh* mesh = reader.meshes.emplace_back(std::make_unique<IwfMesh>()).get();
        reader.ReadString(1, mesh->name);
        reader.Skip(8);
        mesh->flags = reader.ReadU32();
        // Optional fields are in the file only when their flag is set, and they follow each other
        // in this order; reading one too many or too few would shift all that come after.
        if (mesh->flags & MESH_MATRIX)
            reader.ReadFloats(mesh->matrix, 16);
        if (mesh->flags & MESH_BOUNDS) {
            reader.ReadFloats(mesh->boundsMin, 3);
            reader.ReadFloats(mesh->boundsMax, 3);
        }
        if (mesh->flags & MESH_VALUE)
            mesh->meshValue = reader.ReadU32();
        if (mesh->flags & MESH_DATA)
            ReadLengthBlock(reader, mesh->dataBlockLength, mesh->dataBlock);

        // This has to come after the mesh's own fields, because reading children moves the
        // position past them. The context may live on the stack, as ReadChunks returns only when
        // the children are done.
        ChunkContext context{CHUNK_MESH, mesh, 0};
        reader.ReadChunks(&context);
    }

    static void ReadSurface(IwfReader& reader, IwfSurface& surface)
    {
        surface.components = reader.ReadU32();
        uint32_t components = surface.components;
        if (components & SURFACE_VECTOR)
            reader.ReadFloats(surface.vectorA, 3);
        if (components & SURFACE_BYTE)
            surface.byteA = reader.ReadU8();
        if (components & SURFACE_RENDER_FLAGS)
            surface.renderFlags = reader.ReadU32();
        if (components & SURFACE_BLOCK)
            reader.ReadTaggedBlock(&surface.blockA);
        if (components & SURFACE_CHANNEL_BITS) {
            // One count serves all four arrays. Each gets n zeroed entries even when its bit is
            // absent, so channelCount holds for every one of them; with n = 0 they are null and
            // the loops read nothing.
            uint8_t n = reader.ReadU8();
            surface.textureIndices = AllocateZeroed<uint16_t>(n);
            surface.materialIndices = AllocateZeroed<uint16_t>(n);
            surface.channelC = AllocateZeroed<uint16_t>(n);
            surface.channelD = AllocateZeroed<uint16_t>(n);
            surface.channelCount = n;
            // The table's order is the order of the arrays in the file.
            const std::pair<uint32_t, uint16_t*> channels[] = {
                {SURFACE_TEXTURE_INDICES, surface.textureIndices.get()},
                {SURFACE_MATERIAL_INDICES, surface.materialIndices.get()},
                {SURFACE_CHANNEL_C, surface.channelC.get()},
                {SURFACE_CHANNEL_D, surface.channelD.get()},
            };
            for (auto [bit, values] : channels) {
                if (!(components & bit))
                    continue;
                for (unsigned i = 0; i < n; ++i)
                    values[i] = reader.ReadU16();
            }
        }
        if (components & SURFACE_DATA)
            ReadLengthBlock(reader, surface.dataBlockLength, surface.dataBlock);
    }

    static void Surfaces(void* user, const ChunkHeader*, ChunkContext* context)
    {
        auto& reader = *static_cast<IwfReader*>(user);
        if (context == nullptr || context->ownerChunkId != CHUNK_MESH || context->owner == nullptr)
            throw IWF_ERROR_BAD_CONTEXT;
        auto* mesh = static_cast<IwfMesh*>(context->owner);
        // Vertex and index chunks address the surfaces from the first one, so
        // a second list could not be told apart from the first.
        if (mesh->surfacesRead)
            throw IWF_ERROR_BAD_CONTEXT;
        mesh->surfacesRead = true;

        uint32_t count = reader.ReadU32();
        reader.RequireFits(count, SURFACE_MIN_SIZE);
        mesh->surfaces.reserve(mesh->surfaces.size() + count);
        for (uint32_t i = 0; i < count; ++i) {
            IwfSurface& surface = *mesh->surfaces.emplace_back(std::make_unique<IwfSurface>());
            // Counted before its fields are read, so surfaceCount matches the list even if
            // ReadSurface throws.
            ++mesh->surfaceCount;
            ReadSurface(reader, surface);
        }

        ChunkContext children{CHUNK_SURFACES, mesh, 0};
        reader.ReadChunks(&children);
    }

    // Unpacks vertexCount packed vertices from p. The caller must have sized the block with
    // VertexFileSize and allocated the arrays. The fields are copied with memcpy because nothing
    // aligns them within the packed bytes.
    static void DecodeVertices(const uint8_t* p, IwfSurface& surface)
    {
        uint32_t components = surface.vertexComponents;
        bool hasTexCoords = (components & VERTEX_TEXCOORDS) && surface.texCoordSetCount > 0;
        uint32_t stride = surface.texCoordStride;
        float* coords = surface.texCoordData.get();
        for (uint32_t v = 0; v < surface.vertexCount; ++v) {
            IwfVertex& vertex = surface.vertices[v];
            if (components & VERTEX_POSITION) {
                std::memcpy(vertex.position, p, 12);
                p += 12;
            }
            if (components & VERTEX_EXTRA_A) {
                std::memcpy(vertex.extraA, p, 4);
                p += 4;
            }
            if (components & VERTEX_NORMAL) {
                std::memcpy(vertex.normal, p, 12);
                p += 12;
            }
            if (components & VERTEX_EXTRA_B) {
                std::memcpy(vertex.extraB, p, 4);
                p += 4;
            }
            if (components & VERTEX_EXTRA_C) {
                std::memcpy(vertex.extraC, p, 4);
                p += 4;
            }
            if (components & VERTEX_EXTRA_D) {
                std::memcpy(vertex.extraD, p, 4);
                p += 4;
            }
            if (hasTexCoords) {
                vertex.texCoordSetCount = surface.texCoordSetCount;
                // The coordinates of all vertices share one flat array: with a stride of 2, vertex
                // 3 owns floats 6 and 7. The stride is 0 when every set has size 0, and the array
                // is then null.
                if (stride != 0)
                    std::memcpy(coords + uint64_t(v) * stride, p, stride * 4);
                p += stride * 4;
            }
        }
    }

    // Counts are stored only once their arrays exist, so that the records
    // left after an error are consistent.
    static void ReadSurfaceVertices(IwfReader& reader, IwfSurface& surface)
    {
        surface.vertexPrimitive = reader.ReadU8();
        uint16_t vertexCount = reader.ReadU16();
        surface.vertexComponents = reader.ReadU32();
        // Dropping the old geometry first lets a later vertices chunk replace it, and leaves an
        // empty surface if a read below throws.
        surface.vertexCount = 0;
        surface.vertices.reset();
        surface.texCoordData.reset();
        surface.texCoordStride = 0;

        // Without a layout in the file there is one set of two floats. A layout has at most 255
        // sets, as its count is one byte, so it fits the array.
        uint8_t setCount = 1;
        uint8_t sizes[256] = {2};
        if (surface.vertexComponents & VERTEX_TEXCOORD_LAYOUT) {
            setCount = reader.ReadU8();
            reader.ReadBytes(sizes, setCount);
        }
        surface.texCoordSizes = AllocateZeroed<uint8_t>(setCount);
        if (setCount != 0)
            std::memcpy(surface.texCoordSizes.get(), sizes, setCount);
        surface.texCoordSetCount = setCount;

        uint32_t floatsPerVertex = 0;
        for (unsigned i = 0; i < setCount; ++i)
            floatsPerVertex += sizes[i];
        bool hasTexCoords = (surface.vertexComponents & VERTEX_TEXCOORDS) && setCount > 0;
        uint32_t stride = hasTexCoords ? floatsPerVertex : 0;

        // Sets of 2 and 3 floats give a stride of 5; with positions a vertex then takes 12 + 20 =
        // 32 bytes, and 100 vertices take 3200. The product needs 64 bits, since 65535 vertices
        // with many large sets exceed 32.
        uint64_t vertexSize = VertexFileSize(surface.vertexComponents, stride);
        reader.RequireFits(vertexCount, vertexSize);
        uint64_t blockSize = vertexCount * vertexSize;
        reader.scratch.resize(blockSize);
        reader.ReadBytes(reader.scratch.data(), blockSize);
        surface.vertices = AllocateZeroed<IwfVertex>(vertexCount);
        surface.texCoordData = AllocateZeroed<float>(uint64_t(vertexCount) * stride);
        surface.texCoordStride = stride;
        surface.vertexCount = vertexCount;
        DecodeVertices(reader.scratch.data(), surface);
    }

    static void Vertices(void* user, const ChunkHeader*, ChunkContext* context)
    {
        auto& reader = *static_cast<IwfReader*>(user);
        IwfMesh* mesh = OwnerMesh(context, true);
        // For other storage kinds the rest of the chunk stays unread, and the walk steps over it
        // by its length.
        if (reader.ReadU8() != VERTEX_STORAGE_STORED)
            return;
        reader.Skip(4);
        uint32_t count = reader.ReadU32();
        // More surfaces than the mesh has would have no record to go to.
        if (count > mesh->surfaceCount)
            throw IWF_ERROR_BAD_CONTEXT;
        reader.RequireFits(count, VERTEX_SURFACE_MIN_SIZE);
        for (uint32_t k = 0; k < count; ++k)
            ReadSurfaceVertices(reader, *mesh->surfaces[k]);
    }

    static void Indices(void* user, const ChunkHeader*, ChunkContext* context)
    {
        auto& reader = *static_cast<IwfReader*>(user);
        IwfMesh* mesh = OwnerMesh(context, false);
        reader.Skip(8);
        // The chunk has no count of its own: it holds one entry for each surface, in the surfaces'
        // order.
        for (uint32_t k = 0; k < mesh->surfaceCount; ++k) {
            IwfSurface& surface = *mesh->surfaces[k];
            uint16_t count = reader.ReadU16();
            uint8_t flags = reader.ReadU8();
            uint8_t storage = reader.ReadU8();
            if (storage != INDEX_STORAGE_STORED) {
                // The next surface's entry follows directly, so these bytes must be passed over
                // even though they are not decoded. The surface keeps the index fields it had.
                reader.Skip(uint64_t(count) * ((flags & INDEX_32BIT) ? 4 : 2));
                continue;
            }
            // Narrow indices are widened so that the record has a single width: 300 of them take
            // 600 bytes in the file and 1200 in memory.
            bool narrow = flags & INDEX_16BIT;
            uint64_t blockSize = uint64_t(count) * (narrow ? 2 : 4);
            reader.RequireFits(blockSize, 1);
            reader.scratch.resize(blockSize);
            reader.ReadBytes(reader.scratch.data(), blockSize);
            auto indices = AllocateZeroed<uint32_t>(count);
            const uint8_t* p = reader.scratch.data();
            for (uint32_t i = 0; i < count; ++i) {
                if (narrow) {
                    uint16_t value;
                    std::memcpy(&value, p + i * 2, 2);
                    indices[i] = value;
                } else {
                    std::memcpy(&indices[i], p + i * 4, 4);
                }
            }
            // The surface changes only after the whole block has been read, so an error above
            // leaves its earlier indices and count matching.
            surface.indices = std::move(indices);
            surface.indexFlags = flags;
            surface.indexStorage = storage;
            surface.indexCount = count;
        }
    }

    static void Entity(void* user, const ChunkHeader* header, ChunkContext*)
    {
        auto& reader = *static_cast<IwfReader*>(user);
        IwfEntity* entity = reader.entities.emplace_back(std::make_unique<IwfEntity>()).get();
        // The author id is kept with the record because it tells, together with typeId, how the
        // data is laid out. The data itself is copied here without being interpreted.
        entity->authorIdLength = header->authorIdLength;
        std::memcpy(entity->authorId, header->authorId, header->authorIdLength);
        entity->typeId = reader.ReadU16();
        reader.ReadString(1, entity->name);
        reader.Skip(4);
        reader.ReadFloats(entity->matrix, 16);
        uint32_t size = reader.ReadU32();
        reader.RequireFits(size, 1);
        auto data = AllocateZeroed<uint8_t>(size);
        if (size != 0)
            reader.ReadBytes(data.get(), size);
        entity->data = std::move(data);
        entity->dataSize = size;
    }

    static void Materials(void* user, const ChunkHeader*, ChunkContext*)
    {
        auto& reader = *static_cast<IwfReader*>(user);
        uint32_t count = reader.ReadU32();
        reader.RequireFits(count, MATERIAL_MIN_SIZE);
        // Entries are appended, so a second materials chunk extends the list: after a chunk of
        // three, its first material has index 3. Textures are gathered the same way.
        for (uint32_t i = 0; i < count; ++i) {
            IwfMaterial& material = *reader.materials.emplace_back(std::make_unique<IwfMaterial>());
            reader.ReadString(1, material.name);
            reader.ReadFloats(material.diffuse, 4);
            reader.ReadFloats(material.ambient, 4);
            reader.ReadFloats(material.emissive, 4);
            reader.ReadFloats(material.specular, 4);
            material.power = reader.ReadF32();
        }
    }

    static void Textures(void* user, const ChunkHeader*, ChunkContext*)
    {
        auto& reader = *static_cast<IwfReader*>(user);
        uint32_t count = reader.ReadU32();
        reader.RequireFits(count, TEXTURE_MIN_SIZE);
        for (uint32_t i = 0; i < count; ++i) {
            IwfTexture& texture = *reader.textures.emplace_back(std::make_unique<IwfTexture>());
            texture.source = reader.ReadU8();
            reader.ReadString(2, texture.name);
            texture.kind = reader.ReadU8();
            uint32_t length = reader.ReadU32();
            // The record keeps a 16-bit length: a larger block cannot be held
            // without losing bytes, so the file is outside what is supported.
            if (length > IWF_TEXTURE_DATA_MAX)
                throw IWF_ERROR_INVALID_FILE;
            reader.RequireFits(length, 1);
            auto data = AllocateZeroed<uint8_t>(length);
            if (length != 0)
                reader.ReadBytes(data.get(), length);
            texture.data = std::move(data);
            texture.dataLength = uint16_t(length);
        }
    }
};

IwfReader::~IwfReader() { ReleaseRecords(); }

// Registering comes before the walk, as a chunk without a handler is passed over. On a second Load
// the entries are simply replaced. This function does not clear the record lists itself.
void IwfReader::Load(const char* path)
{
    Open(path);
    const std::pair<uint16_t, ChunkHandler> table[] = {
        {CHUNK_GROUP, IwfHandlers::Group},         {CHUNK_MESH, IwfHandlers::Mesh},
        {CHUNK_SURFACES, IwfHandlers::Surfaces},   {CHUNK_INDICES, IwfHandlers::Indices},
        {CHUNK_VERTICES, IwfHandlers::Vertices},   {CHUNK_TEXTURES, IwfHandlers::Textures},
        {CHUNK_MATERIALS, IwfHandlers::Materials}, {CHUNK_ENTITY, IwfHandlers::Entity},
    };
    for (auto [id, handler] : table)
        if (!RegisterHandler(id, handler, this))
            throw IWF_ERROR_OUT_OF_MEMORY;
    ReadChunks(nullptr);
}

// Destroys the records, so pointers taken to any of them become invalid. The open file and the
// registered handlers are not touched.
void IwfReader::ReleaseRecords()
{
    meshes.clear();
    textures.clear();
    materials.clear();
    entities.clear();
}
