// IwfReader: every record type written by the writer and read back, and the
// layouts' edge cases (optional fields, byte counts, vertex layouts, index
// storage, parents).
#include "iwf/iwf_entity_data.h"
#include "iwf/iwf_reader.h"
#include "tests/iwf/iwf_test_support.h"
#include "tools/iwf_writer/iwf_sample_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Makes a null name visible in a failure message and keeps it apart from an empty one.
std::string Text(const std::unique_ptr<char[]>& s) { return s ? std::string(s.get()) : std::string("<null>"); }

// Returns void because ASSERT_FALSE needs that. The assertion leaves this helper alone; the
// calling test goes on with the failure recorded.
void Load(IwfReader& reader, IwfWriter& writer)
{
    std::optional<IwfError> error = LoadBytes(reader, writer.Finish());
    ASSERT_FALSE(error) << IwfErrorName(*error);
}

// Copies n floats into a vector so that gtest compares and prints them as a list. The comparison
// is exact, and p must point to at least n values.
std::vector<float> Floats(const float* p, size_t n) { return std::vector<float>(p, p + n); }

IwfMeshDesc OneSurfaceMesh(const IwfSurfaceDesc& surface)
{
    IwfMeshDesc mesh;
    mesh.name = "M";
    mesh.surfaces.push_back(surface);
    return mesh;
}

}  // namespace

TEST(IwfReaderTest, SampleWorldRoundTrip)
{
    IwfWriter w;
    WriteSampleWorld(w);
    IwfReader reader;
    Load(reader, w);

    // The sizes are asserted before the records are indexed, here and for the other lists.
    ASSERT_EQ(reader.materials.size(), 2u);
    EXPECT_EQ(Text(reader.materials[0]->name), "White");
    EXPECT_EQ(Floats(reader.materials[0]->ambient, 4), (std::vector<float>{0.2f, 0.2f, 0.2f, 1}));
    EXPECT_EQ(Floats(reader.materials[0]->specular, 4), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(reader.materials[0]->power, 16);
    EXPECT_EQ(reader.materials[1]->name, nullptr);
    EXPECT_EQ(Floats(reader.materials[1]->diffuse, 4), (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ(Floats(reader.materials[1]->emissive, 4), (std::vector<float>{0, 0, 0, 1}));

    ASSERT_EQ(reader.textures.size(), 3u);
    EXPECT_EQ(reader.textures[0]->source, TEXTURE_SOURCE_FILE);
    EXPECT_EQ(Text(reader.textures[0]->name), "Textures\\Grass.png");
    // A texture that refers to a file carries no bytes of its own, so its data pointer stays null.
    EXPECT_EQ(reader.textures[0]->data, nullptr);
    EXPECT_EQ(reader.textures[1]->kind, 1);
    ASSERT_EQ(reader.textures[1]->dataLength, 4);
    EXPECT_EQ(reader.textures[1]->data[3], 4);
    EXPECT_EQ(reader.textures[2]->source, 2);
    EXPECT_EQ(reader.textures[2]->name, nullptr);

    // The grouped mesh reads as if it stood at the top level; the private
    // mesh of another author is not a record.
    ASSERT_EQ(reader.meshes.size(), 1u);
    const IwfMesh& mesh = *reader.meshes[0];
    EXPECT_EQ(Text(mesh.name), "Ground");
    EXPECT_EQ(mesh.flags, 0xFu);
    EXPECT_EQ(mesh.matrix[12], 5);
    EXPECT_EQ(mesh.matrix[15], 1);
    EXPECT_EQ(Floats(mesh.boundsMin, 3), (std::vector<float>{-1, 0, 0}));
    EXPECT_EQ(Floats(mesh.boundsMax, 3), (std::vector<float>{2, 1, 0}));
    EXPECT_EQ(mesh.meshValue, 77u);
    ASSERT_EQ(mesh.dataBlockLength, 3);
    EXPECT_EQ(mesh.dataBlock[2], 3);
    // The count stored in the record and the length of the list are separate values that have to
    // agree.
    ASSERT_EQ(mesh.surfaceCount, 4u);
    ASSERT_EQ(mesh.surfaces.size(), 4u);

    const IwfSurface& full = *mesh.surfaces[0];
    // The nine low component bits are set, so the optional fields checked below were present in
    // this entry.
    EXPECT_EQ(full.components, 0x1FFu);
    EXPECT_EQ(full.vectorA[1], 1);
    EXPECT_EQ(full.byteA, 9);
    EXPECT_EQ(full.renderFlags, RENDER_TWO_SIDED);
    EXPECT_EQ(full.blockA.tag, 3);
    ASSERT_EQ(full.blockA.length, 2);
    EXPECT_EQ(full.blockA.data[1], 7);
    // The channel arrays have one element per channel, which makes index 1 the last valid one
    // here.
    ASSERT_EQ(full.channelCount, 2);
    EXPECT_EQ(full.textureIndices[1], 1);
    EXPECT_EQ(full.materialIndices[0], 1);
    EXPECT_EQ(full.channelC[1], 6);
    EXPECT_EQ(full.channelD[0], 8);
    ASSERT_EQ(full.dataBlockLength, 1);
    EXPECT_EQ(full.dataBlock[0], 4);
    ASSERT_EQ(full.vertexCount, 4);
    EXPECT_EQ(full.vertexPrimitive, PRIMITIVE_TRIANGLE_LIST);
    EXPECT_EQ(Floats(full.vertices[2].position, 3), (std::vector<float>{1, 1, 0}));
    EXPECT_EQ(Floats(full.vertices[2].normal, 3), (std::vector<float>{0, 0, -1}));
    // TexCoords takes the vertex first and the set second, and returns the set's first float.
    ASSERT_NE(full.TexCoords(1, 0), nullptr);
    EXPECT_EQ(Floats(full.TexCoords(1, 0), 2), (std::vector<float>{1, 1}));
    EXPECT_EQ(full.indexCount, 6);
    EXPECT_EQ(full.indexFlags, PRIMITIVE_TRIANGLE_LIST | INDEX_16BIT);
    EXPECT_EQ(full.indexStorage, 1);
    // Whether stored in 16 or in 32 bits, indices are read from one and the same array, so callers
    // need not look at the stored width.
    EXPECT_EQ(std::vector<uint32_t>(full.indices.get(), full.indices.get() + 6),
              (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));

    const IwfSurface& layered = *mesh.surfaces[1];
    EXPECT_EQ(layered.vertexComponents, 0xFFu);
    ASSERT_EQ(layered.texCoordSetCount, 2);
    // Sizes count floats, not bytes. A set of size 0 still counts as a set.
    EXPECT_EQ(layered.texCoordSizes[0], 2);
    EXPECT_EQ(layered.texCoordSizes[1], 0);
    EXPECT_EQ(layered.vertices[0].texCoordSetCount, 2);
    EXPECT_EQ(layered.vertices[0].extraA[0], 0xAA);
    EXPECT_EQ(layered.vertices[0].extraD[3], 0xDD);
    EXPECT_NE(layered.TexCoords(0, 0), nullptr);
    EXPECT_EQ(layered.TexCoords(0, 1), nullptr);  // the empty second set
    EXPECT_EQ(layered.indexFlags & INDEX_32BIT, INDEX_32BIT);
    EXPECT_EQ(layered.indices[5], 3u);

    const IwfSurface& strip = *mesh.surfaces[2];
    EXPECT_EQ(strip.renderFlags, RENDER_HIDDEN);
    EXPECT_EQ(strip.vertexPrimitive, PRIMITIVE_TRIANGLE_STRIP);
    EXPECT_EQ(strip.vertexCount, 4);
    // Skipped indices leave a count of 0 and no array, so the strip has to be drawn from its
    // vertices in order.
    EXPECT_EQ(strip.indexCount, 0);  // indices skipped
    EXPECT_EQ(strip.indices, nullptr);

    const IwfSurface& fan = *mesh.surfaces[3];
    EXPECT_EQ(fan.components, 0u);
    EXPECT_EQ(fan.channelCount, 0);
    EXPECT_EQ(fan.textureIndices, nullptr);
    // The two low bits tell the index width and are masked off before the primitive is compared:
    // 17 & ~3 is 16.
    EXPECT_EQ(fan.indexFlags & ~3, PRIMITIVE_TRIANGLE_FAN);
    EXPECT_EQ(fan.indexCount, 4);

    // Light (in the group), sky box and model reference, in file order.
    ASSERT_EQ(reader.entities.size(), 3u);
    const IwfEntity& light = *reader.entities[0];
    EXPECT_EQ(light.typeId, ENTITY_LIGHT);
    EXPECT_EQ(Text(light.name), "Sun");
    EXPECT_EQ(light.authorIdLength, 0);
    // Elements 8 to 10 of the matrix hold the light's direction and 12 to 14 its position; the
    // JSON test expects the same values as [0, -1, 0] and [0, 10, 0].
    EXPECT_EQ(light.matrix[9], -1);
    EXPECT_EQ(light.matrix[13], 10);
    IwfLightData sun;
    // Entity data is kept as raw bytes by the reader. Decoding is a separate step that checks the
    // size and reports false when it does not fit.
    ASSERT_TRUE(DecodeLightData(light.data.get(), light.dataSize, sun));
    EXPECT_EQ(sun.lightType, 2u);
    EXPECT_EQ(sun.range, 1000);
    EXPECT_EQ(sun.attenuation[0], 1);
    EXPECT_EQ(sun.diffuse[3], 1);

    const IwfEntity& sky = *reader.entities[1];
    EXPECT_EQ(sky.typeId, ENTITY_SKY_BOX);
    EXPECT_TRUE(IsZarvoEntity(sky));
    IwfSkyBoxData faces;
    ASSERT_TRUE(DecodeSkyBoxData(sky.data.get(), sky.dataSize, faces));
    EXPECT_EQ(faces.names[0], "Sky_F.png");
    EXPECT_EQ(faces.names[5], "Sky_D.png");

    const IwfEntity& model = *reader.entities[2];
    EXPECT_EQ(model.typeId, ENTITY_MODEL_REFERENCE);
    EXPECT_TRUE(IsZarvoEntity(model));
    EXPECT_EQ(model.matrix[12], 3);
    IwfModelReferenceData reference;
    ASSERT_TRUE(DecodeModelReferenceData(model.data.get(), model.dataSize, reference));
    EXPECT_EQ(reference.referenceKind, MODEL_REFERENCE_LOAD_X_FILE);
    EXPECT_EQ(reference.name, "AnimLandscape.x");

    EXPECT_EQ(reader.CurrentChunk(), nullptr);
    // Empties the four record lists. The references taken from them above must not be used after
    // this.
    reader.ReleaseRecords();
    EXPECT_TRUE(reader.meshes.empty() && reader.entities.empty() && reader.materials.empty() &&
                reader.textures.empty());
}

TEST(IwfReaderTest, GroupIsTransparent)
{
    IwfEntityDesc entity;
    entity.typeId = 0x0300;
    entity.data = {1};
    // The same mesh and entity are written inside a group and at the top level, and both files
    // must pass identical checks.
    IwfWriter grouped;
    grouped.BeginGroup();
    grouped.Mesh(OneSurfaceMesh(QuadSurface(0, 0, 0, 0)));
    grouped.Entity(entity);
    grouped.EndGroup();
    IwfWriter flat;
    flat.Mesh(OneSurfaceMesh(QuadSurface(0, 0, 0, 0)));
    flat.Entity(entity);

    for (IwfWriter* w : {&grouped, &flat}) {
        IwfReader reader;
        Load(reader, *w);
        EXPECT_EQ(reader.meshes.size(), 1u);
        ASSERT_EQ(reader.entities.size(), 1u);
        EXPECT_EQ(reader.entities[0]->typeId, 0x0300);
        EXPECT_EQ(reader.meshes[0]->surfaces[0]->vertexCount, 4);
    }
}

TEST(IwfReaderTest, MeshDefaults)
{
    IwfWriter w;
    IwfMeshDesc mesh;
    // Leaves the mesh without a surfaces chunk, so its list has to stay empty.
    mesh.writeSurfaces = false;
    w.Mesh(mesh);
    IwfReader reader;
    Load(reader, w);
    ASSERT_EQ(reader.meshes.size(), 1u);
    const IwfMesh& m = *reader.meshes[0];
    EXPECT_EQ(m.name, nullptr);
    // A mesh that was given no matrix reads as the identity.
    EXPECT_EQ(Floats(m.matrix, 16), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    // The box is inside out, minimum above maximum, as befits a box that encloses no point yet.
    EXPECT_EQ(Floats(m.boundsMin, 3), (std::vector<float>(3, 9999999.0f)));
    EXPECT_EQ(Floats(m.boundsMax, 3), (std::vector<float>(3, -9999999.0f)));
    EXPECT_EQ(m.meshValue, 0u);
    EXPECT_EQ(m.dataBlock, nullptr);
    EXPECT_EQ(m.surfaceCount, 0u);
}

// The second surface is read correctly only if the first one's entry took
// exactly the bytes its components announce.
TEST(IwfReaderTest, SurfaceEntrySizes)
{
    struct Case {
        const char* name;
        uint32_t components;
        uint8_t channelCount;
        // The expected size is spelled out by hand rather than computed from the components, so
        // writer and reader cannot agree on a shared mistake.
        size_t entryBytes;  // after the components word
    };
    // One byte holds the channel count and each channel value takes two: textures and materials
    // for two channels need 1 + 4 + 4 = 9 bytes. A vector is 12 bytes. The block is a tag, a
    // two-byte length and its 2 bytes; the data is a two-byte length and 1 byte.
    const Case cases[] = {
        {"render flags only", SURFACE_RENDER_FLAGS, 0, 4},
        {"texture and material, two channels", 0x030, 2, 1 + 4 + 4},
        {"channel C alone", SURFACE_CHANNEL_C, 3, 1 + 6},
        {"vector, byte", SURFACE_VECTOR | SURFACE_BYTE, 0, 13},
        {"block and data", SURFACE_BLOCK | SURFACE_DATA, 0, 3 + 2 + 2 + 1},
        {"nothing", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IwfSurfaceDesc first;
        first.components = c.components;
        // The fields are filled in for all cases. The component bits decide which of them reach
        // the file, and the checks below expect zero for unannounced render flags.
        first.renderFlags = 0x55;
        first.channelCount = c.channelCount;
        first.textureIndices = {1, 2};
        first.materialIndices = {3, 4};
        first.channelC = {5, 6, 7};
        first.blockA = {1, 2};
        first.dataBlock = {9};
        IwfSurfaceDesc second;
        // Its values are unlike those of the first entry, so a read that starts a few bytes off
        // cannot match them by chance.
        second.components = SURFACE_RENDER_FLAGS | SURFACE_MATERIAL_INDICES;
        second.renderFlags = 0xABCD;
        second.channelCount = 1;
        second.materialIndices = {0x7777};
        IwfMeshDesc mesh;
        mesh.surfaces = {first, second};
        // Leaves the surfaces chunk as the mesh's one child, since this test measures nothing
        // else.
        mesh.writeVertices = mesh.writeIndices = false;
        IwfWriter w;
        w.Mesh(mesh);

        // Chunks are listed in the order they were begun: the mesh is 0 and its surfaces are 1.
        const IwfWrittenChunk& surfaces = w.Chunks()[1];
        ASSERT_EQ(surfaces.chunkId, CHUNK_SURFACES);
        // Surface count, first components word and first entry, then the second surface:
        // components, render flags, channel count and one material index. For render flags alone
        // that is 4 + 4 + 4 + 11 = 23.
        EXPECT_EQ(surfaces.dataEnd - surfaces.dataStart, 4 + 4 + c.entryBytes + 4 + 4 + 1 + 2);

        IwfReader reader;
        Load(reader, w);
        const IwfMesh& m = *reader.meshes[0];
        ASSERT_EQ(m.surfaceCount, 2u);
        const IwfSurface& a = *m.surfaces[0];
        const IwfSurface& b = *m.surfaces[1];
        // Proves that a value without its bit was neither written nor left over from elsewhere.
        EXPECT_EQ(a.renderFlags, (c.components & SURFACE_RENDER_FLAGS) ? 0x55u : 0u);
        EXPECT_EQ(a.channelCount, c.channelCount);
        if (c.components & SURFACE_TEXTURE_INDICES) {
            EXPECT_EQ(a.textureIndices[1], 2);
        }
        if (c.components & SURFACE_CHANNEL_C) {
            EXPECT_EQ(a.channelC[2], 7);
        }
        EXPECT_EQ(b.renderFlags, 0xABCDu);
        ASSERT_EQ(b.channelCount, 1);
        // With the material bit alone the texture array still exists, filled with zeros, so a
        // caller may index it for each channel.
        EXPECT_EQ(b.materialIndices[0], 0x7777);
        EXPECT_EQ(b.textureIndices[0], 0);  // bit clear: not read
    }
}

TEST(IwfReaderTest, VertexLayouts)
{
    struct Case {
        const char* name;
        uint32_t components;
        std::vector<uint8_t> sizes;  // written when the layout bit is set
        size_t bytesPerVertex;
        // The two counts differ when a layout is stored without the coordinate bit: the surface
        // knows its sets while its vertices carry none.
        uint8_t setCount;    // the surface's
        uint8_t vertexSets;  // each vertex's
    };
    // 0x45 is position, normal and coordinates, and without a layout that means one set of two
    // floats. In 0xC1 with sizes 3 and 1, a vertex takes 12 bytes of position and (3 + 1) * 4 = 16
    // of coordinates. 0x3A leaves four extras of 4 bytes each.
    const Case cases[] = {
        {"position, normal, one uv pair", 0x45, {}, 12 + 12 + 8, 1, 1},
        {"layout (2, 0)", 0xC0, {2, 0}, 8, 2, 2},
        {"layout (3, 1)", 0xC1, {3, 1}, 12 + 16, 2, 2},
        {"layout without coordinates", 0x81, {2}, 12, 1, 0},
        {"layout with no sets", 0xC1, {}, 12, 0, 0},
        {"extras only", 0x3A, {}, 16, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IwfSurfaceDesc s = QuadSurface(0, 0, 0, 0);
        s.vertexComponents = c.components;
        s.texCoordSizes = c.sizes;
        s.indices.clear();
        // Four floats for each of the four vertices, enough for the largest layout in the table,
        // which is 3 + 1.
        s.texCoords.assign(4 * 4, 0.5f);
        // Marks the very first coordinate, so that vertex 0 can be told from the others after
        // reading.
        s.texCoords[0] = 0.25f;
        s.vertices[3].extraB[1] = 0xBB;
        IwfWriter w;
        w.Mesh(OneSurfaceMesh(s));
        // Chunk 0 is the mesh and chunk 1 its surfaces, which puts the vertices at 2.
        const IwfWrittenChunk& vertices = w.Chunks()[2];
        ASSERT_EQ(vertices.chunkId, CHUNK_VERTICES);
        // The layout is one byte for the number of sets and one byte per set; with sizes 3 and 1
        // it takes 3 bytes.
        size_t layoutBytes = (c.components & VERTEX_TEXCOORD_LAYOUT) ? 1 + c.sizes.size() : 0;
        // For the layout (3, 1) this is 16 + 3 + 4 * 28 = 131 bytes.
        EXPECT_EQ(vertices.dataEnd - vertices.dataStart, 1 + 4 + 4 + 7 + layoutBytes + 4 * c.bytesPerVertex);

        IwfReader reader;
        Load(reader, w);
        const IwfSurface& r = *reader.meshes[0]->surfaces[0];
        ASSERT_EQ(r.vertexCount, 4);
        EXPECT_EQ(r.vertexComponents, c.components);
        EXPECT_EQ(r.texCoordSetCount, c.setCount);
        EXPECT_EQ(r.vertices[0].texCoordSetCount, c.vertexSets);
        if (c.components & VERTEX_POSITION)
            EXPECT_EQ(Floats(r.vertices[3].position, 3), (std::vector<float>{0, 1, 0}));
        else
            EXPECT_EQ(Floats(r.vertices[3].position, 3), (std::vector<float>{0, 0, 0}));
        EXPECT_EQ(r.vertices[3].extraB[1], (c.components & VERTEX_EXTRA_B) ? 0xBB : 0);
        if (c.vertexSets > 0) {
            const float* first = r.TexCoords(0, 0);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first[0], 0.25f);
            // The last vertex comes out right only when the step from one vertex to the next
            // matches the layout.
            EXPECT_EQ(r.TexCoords(3, 0)[0], 0.5f);
        } else {
            EXPECT_EQ(r.TexCoords(0, 0), nullptr);
        }
    }
}

TEST(IwfReaderTest, IndexStorage)
{
    IwfMeshDesc mesh;
    IwfSurfaceDesc stored16 = QuadSurface(0, 0, 0, 0);
    // 0x09 is the triangle list bit 8 with the 16-bit width bit 1; 0x0A below has the 32-bit width
    // bit 2 instead.
    stored16.indexFlags = 0x09;
    stored16.indices = {0, 1, 2};
    IwfSurfaceDesc skipped32 = stored16;
    skipped32.indexFlags = 0x0A;
    // With storage 0 the reader keeps no indices but must still step over them by count times
    // width: 5 * 4 = 20 bytes here and 2 * 2 = 4 for the next surface. A wrong step would spoil
    // the surfaces after it.
    skipped32.indexStorage = 0;
    skipped32.indices = {7, 7, 7, 7, 7};
    IwfSurfaceDesc skipped16 = stored16;
    skipped16.indexStorage = 0;
    skipped16.indices = {7, 7};
    IwfSurfaceDesc stored32 = stored16;
    // No width bit is set here, and the indices are then read as 32-bit. 70000 does not fit in 16
    // bits and would come back changed if they were not.
    stored32.indexFlags = PRIMITIVE_TRIANGLE_STRIP;
    stored32.indices = {70000, 1, 2, 3};
    mesh.surfaces = {stored16, skipped32, skipped16, stored32};
    // Puts the index chunk ahead of the vertex chunk, so that the reader cannot depend on the
    // usual order.
    mesh.indicesFirst = true;
    IwfWriter w;
    w.Mesh(mesh);
    IwfReader reader;
    Load(reader, w);
    const auto& s = reader.meshes[0]->surfaces;
    ASSERT_EQ(s[0]->indexCount, 3);
    EXPECT_EQ(s[0]->indexFlags, 0x09);
    EXPECT_EQ(s[0]->indices[2], 2u);
    // The flags of a skipped surface are not tested; what matters is that it looks like one
    // without indices.
    EXPECT_EQ(s[1]->indexCount, 0);
    EXPECT_EQ(s[1]->indices, nullptr);
    EXPECT_EQ(s[2]->indexCount, 0);
    ASSERT_EQ(s[3]->indexCount, 4);
    EXPECT_EQ(s[3]->indices[0], 70000u);
    EXPECT_EQ(s[3]->indexFlags, PRIMITIVE_TRIANGLE_STRIP);
    // The vertex chunk after the index chunk is read as well.
    EXPECT_EQ(s[3]->vertexCount, 4);
}

TEST(IwfReaderTest, VertexChunkVariants)
{
    struct Case {
        const char* name;
        // Changes the description of a two-surface mesh before it is written.
        void (*configure)(IwfMeshDesc&);
        // The vertex count expected for each surface, by position.
        std::vector<uint16_t> vertexCounts;
    };
    // A storage value of 2 leaves both surfaces without vertices. A vertex chunk that covers one
    // surface fills the first and leaves the second at zero, without an error.
    const Case cases[] = {
        {"storage other than 1 is ignored", [](IwfMeshDesc& m) { m.vertexStorage = 2; }, {0, 0}},
        {"under the mesh", [](IwfMeshDesc& m) { m.verticesUnderMesh = true; }, {4, 4}},
        {"fewer surfaces than the mesh", [](IwfMeshDesc& m) { m.vertexSurfaceCount = 1; }, {4, 0}},
        {"no vertex chunk", [](IwfMeshDesc& m) { m.writeVertices = false; }, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IwfMeshDesc mesh;
        mesh.surfaces = {QuadSurface(0, 0, 0, 0), QuadSurface(1, 0, 0, 0)};
        // Must run before Mesh, which writes the description as it stands at that moment.
        c.configure(mesh);
        IwfWriter w;
        w.Mesh(mesh);
        IwfReader reader;
        Load(reader, w);
        const auto& s = reader.meshes[0]->surfaces;
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(s[k]->vertexCount, c.vertexCounts[k]);
            // The array is null exactly when the count is zero, so a caller can test either one.
            EXPECT_EQ(s[k]->vertices == nullptr, c.vertexCounts[k] == 0);
            // Indices are read in full even where the vertices are missing, so a nonzero index
            // count does not promise that there are vertices to point at.
            EXPECT_EQ(s[k]->indexCount, 6);
        }
    }
}

TEST(IwfReaderTest, ChunksUnderTheWrongParent)
{
    struct Case {
        const char* name;
        void (*write)(IwfWriter&);
    };
    const Case cases[] = {
        {"surfaces at the top level",
         [](IwfWriter& w) {
             w.BeginChunk(CHUNK_SURFACES);
             // A count of zero makes the chunk complete in itself, so its place is left as the
             // reason to refuse it.
             w.U32(0);
             w.EndChunk();
         }},
        {"vertices at the top level",
         [](IwfWriter& w) {
             w.BeginChunk(CHUNK_VERTICES);
             w.U8(1);
             w.EndChunk();
         }},
        {"indices under a mesh",
         [](IwfWriter& w) {
             w.BeginChunk(CHUNK_MESH);
             // The mesh's own data, long enough for the reader to reach the child. The length is
             // passed separately because the bytes are zeros, which would end a C string at once.
             w.Raw("\0\0\0\0\0\0\0\0\0\0\0\0\0", 13);
             w.BeginChunk(CHUNK_INDICES);
             w.EndChunk();
             w.EndChunk();
         }},
        {"surfaces in a group inside a mesh",
         [](IwfWriter& w) {
             w.BeginChunk(CHUNK_MESH);
             w.Raw("\0\0\0\0\0\0\0\0\0\0\0\0\0", 13);
             // Groups are transparent for whole meshes, but not here: surfaces must stand directly
             // under their mesh, and a group in between breaks the link.
             w.BeginGroup();
             w.BeginChunk(CHUNK_SURFACES);
             w.U32(0);
             w.EndChunk();
             w.EndGroup();
             w.EndChunk();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IwfWriter w;
        c.write(w);
        IwfReader reader;
        // An optional without a value compares unequal to an error code, so a load that succeeds
        // fails this check too.
        EXPECT_EQ(LoadBytes(reader, w.Finish()), IWF_ERROR_BAD_CONTEXT);
    }
}

TEST(IwfReaderTest, EntitiesAndTextures)
{
    IwfEntityDesc withAuthor;
    withAuthor.typeId = 0x0203;
    withAuthor.authorId = "ZARVO";
    withAuthor.name = "Plane";
    // A non-zero reserved byte must not disturb the fields around it.
    withAuthor.reserved[0] = 0xEE;
    withAuthor.matrix[14] = 42;
    withAuthor.data = {1, 2, 3};
    // Has a type and nothing else. Its missing name and its data of size 0 must both read as null
    // pointers.
    IwfEntityDesc empty;
    empty.typeId = 0x0010;
    IwfWriter w;
    w.Entity(withAuthor);
    w.Entity(empty);
    // The second texture has exactly the largest data size, the limit itself being allowed.
    w.Textures({IwfTextureDesc{TEXTURE_SOURCE_FILE, "a.png", 3, {}, {}},
                IwfTextureDesc{0, "b", 0, std::vector<uint8_t>(IWF_TEXTURE_DATA_MAX, 0x5A), {}}});
    IwfReader reader;
    Load(reader, w);
    ASSERT_EQ(reader.entities.size(), 2u);
    const IwfEntity& e = *reader.entities[0];
    // The author id is compared with an explicit length of five bytes, so nothing here relies on a
    // terminator.
    ASSERT_EQ(e.authorIdLength, 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.authorId), 5), "ZARVO");
    EXPECT_EQ(Text(e.name), "Plane");
    EXPECT_EQ(e.matrix[14], 42);
    ASSERT_EQ(e.dataSize, 3u);
    EXPECT_EQ(e.data[2], 3);
    EXPECT_EQ(reader.entities[1]->dataSize, 0u);
    EXPECT_EQ(reader.entities[1]->data, nullptr);
    EXPECT_EQ(reader.entities[1]->name, nullptr);

    ASSERT_EQ(reader.textures.size(), 2u);
    EXPECT_EQ(reader.textures[0]->dataLength, 0);
    EXPECT_EQ(reader.textures[0]->data, nullptr);
    EXPECT_EQ(reader.textures[0]->kind, 3);
    ASSERT_EQ(reader.textures[1]->dataLength, IWF_TEXTURE_DATA_MAX);
    // Looks at the last byte, to show that the block was read to its end.
    EXPECT_EQ(reader.textures[1]->data[IWF_TEXTURE_DATA_MAX - 1], 0x5A);
}

TEST(IwfEntityDataTest, DecodersCheckTheirLayouts)
{
    IwfLightData light;
    light.lightType = 1;
    light.theta = 0.5f;
    light.phi = 1.0f;
    std::vector<uint8_t> data = LightEntityData(light);
    // The encoder's output is checked against the decoder's fixed size first, so that the next
    // checks work on complete data.
    ASSERT_EQ(data.size(), LIGHT_DATA_SIZE);
    IwfLightData back;
    EXPECT_TRUE(DecodeLightData(data.data(), uint32_t(data.size()), back));
    EXPECT_EQ(back.lightType, 1u);
    EXPECT_EQ(back.phi, 1.0f);
    // One byte less must be refused, and so must a null pointer with size 0, the form in which an
    // entity without data arrives.
    EXPECT_FALSE(DecodeLightData(data.data(), LIGHT_DATA_SIZE - 1, back));
    EXPECT_FALSE(DecodeLightData(nullptr, 0, back));

    IwfSkyBoxData sky;
    for (auto& name : sky.names)
        name = "f.png";
    data = SkyBoxEntityData(sky);
    IwfSkyBoxData skyBack;
    EXPECT_TRUE(DecodeSkyBoxData(data.data(), uint32_t(data.size()), skyBack));
    // Cuts into the last name. The decoder has to notice that before reading past the size it was
    // given.
    EXPECT_FALSE(DecodeSkyBoxData(data.data(), uint32_t(data.size() - 1), skyBack));
    // 255 characters are the longest name accepted; with 256 below, the same data shape is
    // refused.
    sky.names[3] = std::string(255, 'a');
    data = SkyBoxEntityData(sky);
    EXPECT_TRUE(DecodeSkyBoxData(data.data(), uint32_t(data.size()), skyBack));
    EXPECT_EQ(skyBack.names[3].size(), 255u);
    sky.names[3] = std::string(256, 'a');
    data = SkyBoxEntityData(sky);
    EXPECT_FALSE(DecodeSkyBoxData(data.data(), uint32_t(data.size()), skyBack));

    IwfModelReferenceData reference;
    reference.referenceKind = 1;
    reference.name = "Data\\Plane.x";
    data = ModelReferenceEntityData(reference);
    IwfModelReferenceData referenceBack;
    EXPECT_TRUE(DecodeModelReferenceData(data.data(), uint32_t(data.size()), referenceBack));
    EXPECT_EQ(referenceBack.name, "Data\\Plane.x");
    // The three words after the name are optional.
    EXPECT_TRUE(DecodeModelReferenceData(data.data(), uint32_t(data.size() - 12), referenceBack));
    // Nine bytes cannot hold the name, which alone has twelve characters.
    EXPECT_FALSE(DecodeModelReferenceData(data.data(), 9, referenceBack));
    // An overlong name is refused even though the full size is passed along.
    reference.name = std::string(1024, 'x');
    data = ModelReferenceEntityData(reference);
    EXPECT_FALSE(DecodeModelReferenceData(data.data(), uint32_t(data.size()), referenceBack));
}

// The format counts a surface's indices and vertices in 16 bits: a longer list
// cannot be written whole, and the writer says so instead of cutting it silently.
TEST(IwfWriterTest, ListsLongerThanTheFormatCountsAreRefused)
{
    struct Case {
        size_t vertices;
        size_t indices;
        bool saved;
    };
    // 65535 is the largest number that 16 bits hold, and 65536 would wrap to 0. Indices and
    // vertices go over the limit in separate cases, so each check is tested by itself.
    const Case cases[] = {{3, 65535, true}, {3, 65536, false}, {65536, 3, false}};
    for (const Case& c : cases) {
        IwfMeshDesc mesh;
        IwfSurfaceDesc surface;
        surface.vertices.resize(c.vertices);
        // Two floats per vertex, one coordinate pair each, to keep the lists of the surface
        // consistent with each other.
        surface.texCoords.resize(c.vertices * 2);
        surface.indices.assign(c.indices, 0);
        mesh.surfaces.push_back(surface);
        IwfWriter writer;
        writer.Mesh(mesh);
        std::string path = testing::TempDir() + "/long_lists.iwf";
        // Save reports the refusal through its result. The cases share one path, so the file left
        // there says nothing about a single case.
        EXPECT_EQ(writer.Save(path), c.saved) << c.vertices << " vertices, " << c.indices << " indices";
        // CutShort tells a list that was too long from a file that could not be written.
        EXPECT_EQ(writer.CutShort(), !c.saved);
    }
}
