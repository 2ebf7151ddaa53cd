/*
 * Checks how the parts of a world file turn into the scene's lights, meshes, textures, attributes
 * and sky, and which files are refused. Most tests write a small world into the fixture's folder,
 * load it and read the scene's counts and tables. The test of surface primitives instead builds
 * surfaces in memory and hands them straight to the scene, so that it can compare exact index
 * lists. Tables of cases reuse one scene and often one file name, which works because Load clears
 * the scene first.
 */
#include "tests/scene/scene_fixture.h"

#include "iwf/iwf_entity_data.h"

#include <cstring>

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One triangle in front of the origin.
IwfMeshDesc TriangleMesh(const std::string& name, int texture = -1, int material = -1)
{
    IwfMeshDesc mesh;
    mesh.name = name;
    mesh.surfaces.push_back(ListSurface({-1, -1, 5, 0, 1, 5, 1, -1, 5}, texture, material));
    return mesh;
}

IwfEntityDesc LightWithType(uint32_t type)
{
    IwfLightData light = DirectionalLight(1, 1, 1);
    light.lightType = type;
    return LightEntity(light, kIdentity);
}

// An unindexed surface as the scene receives it from a loaded file. The positions stay zero, as
// the tests that use it compare only indices and face counts. The count must fit the 16-bit
// vertexCount.
std::unique_ptr<IwfSurface> Positions(uint32_t count, uint8_t primitive)
{
    auto surface = std::make_unique<IwfSurface>();
    surface->vertexCount = static_cast<uint16_t>(count);
    surface->vertexPrimitive = primitive;
    surface->vertices = std::make_unique<IwfVertex[]>(count);
    std::memset(surface->vertices.get(), 0, sizeof(IwfVertex) * count);
    return surface;
}

// Copies the index buffer, read as 16-bit values with three per face, so that the result can be
// compared as one list.
std::vector<uint16_t> Triangles(SceneMesh& mesh)
{
    auto* indices = reinterpret_cast<uint16_t*>(mesh.IndexData());
    return std::vector<uint16_t>(indices, indices + mesh.FaceCount() * 3);
}

}  // namespace

TEST_F(SceneTest, LightsComeFromEntitiesUpToTheLimit)
{
    struct Case {
        std::vector<uint32_t> lightTypes;
        DWORD limit;
        DWORD expectedLights;
        D3DLIGHTTYPE firstType;
    };
    // The first light's type also shows the mapping: 0 is a point light, 1 a spot and 2
    // directional. In the last case the spot stands at index 0, so the ignored type 3 took up no
    // slot.
    const Case cases[] = {
        {{}, 8, 4, D3DLIGHT_DIRECTIONAL},                        // no light entity: the four defaults
        {{2}, 8, 1, D3DLIGHT_DIRECTIONAL},                       // one directional light only
        {{0, 1, 2, 0, 1, 2, 0, 1, 2, 0}, 8, 8, D3DLIGHT_POINT},  // the first eight of ten
        {{3, 1}, 8, 1, D3DLIGHT_SPOT},                           // type 3 is ignored
    };
    for (const Case& c : cases) {
        IwfWriter writer;
        writer.Mesh(TriangleMesh("m"));
        for (uint32_t type : c.lightTypes)
            writer.Entity(LightWithType(type));
        ASSERT_TRUE(Load(folder.WriteWorld("lights.iwf", writer), c.limit));
        EXPECT_EQ(scene.LightCount(), c.expectedLights) << c.lightTypes.size();
        EXPECT_EQ(scene.Light(0).Type, c.firstType);
    }
}

TEST_F(SceneTest, LightDataTooShortForALightIsIgnored)
{
    IwfWriter writer;
    writer.Mesh(TriangleMesh("m"));
    IwfEntityDesc shortLight = LightWithType(2);
    // Cut short, the entity is dropped without failing the load. The point light after it then
    // lands at index 0; had both been dropped, the four default lights would be there instead.
    shortLight.data.resize(40);
    writer.Entity(shortLight);
    writer.Entity(LightWithType(0));
    ASSERT_TRUE(Load(folder.WriteWorld("short.iwf", writer)));
    ASSERT_EQ(scene.LightCount(), 1u);
    EXPECT_EQ(scene.Light(0).Type, D3DLIGHT_POINT);
}

TEST_F(SceneTest, SurfacesBecomeTrianglesByPrimitive)
{
    // No file is loaded here, so the device has to be set by hand before the meshes are built.
    scene.SetDevice(target.device, true);
    SceneMesh mesh;
    mesh.SetFormat(kSceneVertexFvf, 2);

    auto strip = Positions(5, PRIMITIVE_TRIANGLE_STRIP);
    // Triangles go in before the vertices they name: the new indices start at the number of
    // vertices the mesh already holds. In the other order this strip would be numbered from 5.
    ASSERT_TRUE(scene.AddSurfaceTriangles(mesh, *strip, 0, false));
    ASSERT_TRUE(scene.AddSurfaceVertices(mesh, *strip));
    // Five strip vertices give three triangles. The middle one, 1 2 3, is stored as 1 3 2, because
    // every second triangle of a strip runs the other way round and would otherwise face
    // backwards.
    EXPECT_EQ(Triangles(mesh), (std::vector<uint16_t>{0, 1, 2, 1, 3, 2, 2, 3, 4}));

    // An indexed fan, numbered after the five vertices already present.
    auto fan = Positions(5, PRIMITIVE_TRIANGLE_LIST);
    fan->indexCount = 5;
    // The indices' own primitive decides: the vertices are marked as a list, yet a fan must come
    // out.
    fan->indexFlags = PRIMITIVE_TRIANGLE_FAN | INDEX_16BIT;
    fan->indices = std::make_unique<uint32_t[]>(5);
    // Counting down shows that the index values are followed and not the vertex order. 4 3 2 1 0
    // becomes 9 8 7 6 5 after the five vertices, and each triangle starts at 9.
    for (uint32_t i = 0; i < 5; ++i)
        fan->indices[i] = 4 - i;
    SceneMesh fanMesh;
    fanMesh.SetFormat(kSceneVertexFvf, 2);
    fanMesh.AddVertices(5, nullptr);
    ASSERT_TRUE(scene.AddSurfaceTriangles(fanMesh, *fan, 0, false));
    EXPECT_EQ(Triangles(fanMesh), (std::vector<uint16_t>{9, 8, 7, 9, 7, 6, 9, 6, 5}));

    // Two-sided: the list again with the first and third corners swapped.
    auto list = Positions(3, PRIMITIVE_TRIANGLE_LIST);
    SceneMesh listMesh;
    listMesh.SetFormat(kSceneVertexFvf, 2);
    // No vertices are added between the two calls, so both number their corners from 0.
    ASSERT_TRUE(scene.AddSurfaceTriangles(listMesh, *list, 0, false));
    ASSERT_TRUE(scene.AddSurfaceTriangles(listMesh, *list, 0, true));
    EXPECT_EQ(Triangles(listMesh), (std::vector<uint16_t>{0, 1, 2, 2, 1, 0}));

    // Too few positions, or a primitive the format does not have: no triangles.
    SceneMesh empty;
    empty.SetFormat(kSceneVertexFvf, 2);
    auto two = Positions(2, PRIMITIVE_TRIANGLE_FAN);
    // Six positions would be enough for two triangles, so the lack of faces is due to the
    // primitive alone.
    auto odd = Positions(6, 2);
    // Nothing to draw still counts as success; false would mean a failure.
    ASSERT_TRUE(scene.AddSurfaceTriangles(empty, *two, 0, false));
    ASSERT_TRUE(scene.AddSurfaceTriangles(empty, *odd, 0, false));
    EXPECT_EQ(empty.FaceCount(), 0u);
}

TEST_F(SceneTest, HiddenOnlyMeshIsSkippedAndTheRestLoads)
{
    IwfWriter writer;
    IwfMeshDesc hidden = TriangleMesh("hidden");
    hidden.surfaces[0].components |= SURFACE_RENDER_FLAGS;
    hidden.surfaces[0].renderFlags = RENDER_HIDDEN;
    writer.Mesh(hidden);
    writer.Mesh(TriangleMesh("shown"));
    ASSERT_TRUE(Load(folder.WriteWorld("hidden.iwf", writer)));
    // A mesh left with no visible surface makes neither a mesh nor an object, so index 0 is the
    // shown one.
    EXPECT_EQ(scene.MeshCount(), 1u);
    EXPECT_EQ(scene.ObjectCount(), 1u);
    EXPECT_EQ(scene.Mesh(0)->FaceCount(), 1u);
}

TEST_F(SceneTest, SurfaceIndicesPickTexturesAndMaterials)
{
    folder.WriteImage("A.png", 255, 0, 0);
    folder.WriteImage("B.png", 0, 255, 0);
    IwfWriter writer;
    IwfTextureDesc a, b;
    a.name = "A.png";
    b.name = "b.PNG";  // another letter case than the file on disk
    writer.Textures({a, b});
    writer.Materials({Material(1, 0, 0), Material(1, 0, 0)});
    writer.Mesh(TriangleMesh("first", 1, 0));
    writer.Mesh(TriangleMesh("second", 1, 1));  // equal material, another slot
    // With two textures loaded, index 3 is treated as no texture and does not fail the load; this
    // gives the attribute with texture -1.
    writer.Mesh(TriangleMesh("beyond", 3, 0));  // texture index past the loaded ones
    ASSERT_TRUE(Load(folder.WriteWorld("indices.iwf", writer)));
    ASSERT_EQ(scene.TextureCount(), 2u);
    EXPECT_NE(scene.Texture(1)->texture, nullptr);
    // One id for equal texture and material, even across meshes; one without texture.
    ASSERT_EQ(scene.AttributeCount(), 2u);
    EXPECT_EQ(scene.Attribute(0).textureIndex, 1);
    // The second mesh asked for material 1, but its values equal those of material 0, so it shares
    // this attribute and no entry names slot 1.
    EXPECT_EQ(scene.Attribute(0).materialIndex, 0);
    EXPECT_EQ(scene.Attribute(1).textureIndex, -1);
    EXPECT_EQ(scene.Attribute(1).materialIndex, 0);
}

TEST_F(SceneTest, OnlyTheFirstZarvoSkyBoxIsTaken)
{
    struct Case {
        const char* author;
        uint16_t type;
        bool second;
        DWORD expectedFaces;
    };
    // Both the author and the type must match. The last case adds a second matching entity, which
    // must change nothing.
    const Case cases[] = {
        {"ZARVO", ENTITY_SKY_BOX, false, 12},
        {"", ENTITY_SKY_BOX, false, 0},
        {"ZARVO", 0x0204, false, 0},
        {"ZARVO", ENTITY_SKY_BOX, true, 12},
    };
    for (int f = 0; f < 6; ++f)
        folder.WriteImage("sky" + std::to_string(f) + ".png", 0, 0, 200);
    for (const Case& c : cases) {
        IwfWriter writer;
        writer.Mesh(TriangleMesh("m"));
        IwfEntityDesc sky;
        sky.typeId = c.type;
        sky.authorId = c.author;
        sky.data = SkyBoxData("sky");
        writer.Entity(sky);
        if (c.second) {
            // No images with this prefix are written.
            sky.data = SkyBoxData("other");
            writer.Entity(sky);
        }
        ASSERT_TRUE(Load(folder.WriteWorld("sky.iwf", writer)));
        // Twelve faces are six sides of two triangles each.
        EXPECT_EQ(scene.SkyMesh().FaceCount(), c.expectedFaces) << c.author << " " << c.type;
        if (c.expectedFaces > 0) {
            // The second entity's images were never loaded.
            EXPECT_EQ(scene.TextureCount(), 6u);
            EXPECT_STREQ(scene.Texture(0)->name, "sky0.png");
        }
    }
}

TEST_F(SceneTest, FilesThatAreNotWorldsDoNotLoad)
{
    FILE* file = std::fopen(folder.File("notes.txt").c_str(), "wb");
    std::fputs("not a world", file);
    std::fclose(file);
    // A file with other content, a file that does not exist and an empty path all make Load return
    // false.
    EXPECT_FALSE(Load(folder.File("notes.txt")));
    EXPECT_FALSE(Load(folder.File("absent.iwf")));
    EXPECT_FALSE(Load(""));
}

TEST_F(SceneTest, FolderIsCutAtTheLastSeparator)
{
    struct Case {
        const char* path;
        const char* folder;
    };
    // A backslash wins over a slash even when the slash comes later: a/b\c/World.iwf is cut after
    // b\. Slashes count only in a path without a backslash, and a bare file name gives an empty
    // folder.
    const Case cases[] = {
        {"Data\\World.iwf", "Data\\"},
        {"a/b\\c/World.iwf", "a/b\\"},
        {"a/b/World.iwf", "a/b/"},
        {"World.iwf", ""},
    };
    for (const Case& c : cases) {
        // The result is not checked, as none of these files is created; the folder is set even
        // when the load fails.
        Load(c.path);
        EXPECT_STREQ(scene.Folder(), c.folder) << c.path;
    }
}
