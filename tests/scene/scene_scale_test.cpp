// Worlds whose counts are as large as a file may make them: loading and drawing must
// take time in proportion to the world. A step that grows with the square of a count
// shows here as a test that runs past its time limit, not as a timed assertion.
#include "tests/scene/scene_fixture.h"

#include "tools/x_writer/x_writer.h"
#include "view/camera.h"

#include <cstring>

namespace {

D3DMATERIAL9 Plain(float r, float g, float b)
{
    D3DMATERIAL9 m;
    std::memset(&m, 0, sizeof(m));
    m.Diffuse = D3DCOLORVALUE{r, g, b, 1};
    return m;
}

IwfTextureDesc FileTexture(const std::string& name)
{
    IwfTextureDesc texture;
    texture.name = name;
    return texture;
}

IwfSurfaceDesc SmallTriangle(int at, int texture, int material)
{
    const float x = float(at % 200) * 2.0f, y = float(at / 200) * 2.0f;
    return ListSurface({x, y, 50, x + 1, y, 50, x, y + 1, 50}, texture, material);
}

// `frames` frames of the scene from the viewer's start, as the viewer draws them.
void DrawFrames(Scene& scene, RenderTarget& target, int frames)
{
    FirstPersonCamera camera(nullptr);
    camera.SetViewport(0, 0, 160, 120, 1.0f, 5000.0f, target.device);
    ApplyViewerRenderStates(target.device, camera, false);
    for (int frame = 0; frame < frames; ++frame) {
        target.device->BeginScene();
        scene.Render(camera);
        target.device->EndScene();
    }
    ReleaseDeviceBindings(target);
}

}  // namespace

// Repeated names (in any case) and byte-equal materials resolve to the first slot
// holding them; an equal pair is the first id made for it; hidden surfaces make no id.
TEST_F(SceneTest, AttributeIdsFollowTheFirstSlotOfEachNameAndMaterial)
{
    folder.WriteImage("Stone.png", 100, 100, 100);
    folder.WriteImage("grass.png", 0, 200, 0);
    IwfWriter writer;
    writer.Materials({Material(1, 0, 0), Material(1, 0, 0), Material(0, 1, 0)});
    writer.Textures(
        {FileTexture("Stone.png"), FileTexture("STONE.png"), FileTexture("grass.png"), FileTexture("missing.png")});
    struct Case {
        int texture, material;
        bool hidden;
        DWORD id;
        std::int32_t textureIndex, materialIndex;
    };
    const Case cases[] = {
        {1, 1, false, 0, 0, 0},      // the first slot of each, not the one named
        {0, 0, false, 0, 0, 0},      // the same pair
        {2, 2, true, 0, 0, 0},       // hidden: no id (checked by the count below)
        {2, 1, false, 1, 2, 0},      // material as an earlier entry has it
        {-1, 2, false, 2, -1, 2},    // no texture
        {3, -1, false, 3, 3, -1},    // a slot whose image did not load keeps its index
        {-1, -1, false, 4, -1, -1},  // neither
        {1, 2, false, 5, 0, 2},     {0, 2, false, 5, 0, 2},
    };
    IwfMeshDesc mesh;
    for (size_t i = 0; i < std::size(cases); ++i) {
        IwfSurfaceDesc surface = SmallTriangle(int(i), cases[i].texture, cases[i].material);
        if (cases[i].hidden) {
            surface.components |= SURFACE_RENDER_FLAGS;
            surface.renderFlags = RENDER_HIDDEN;
        }
        mesh.surfaces.push_back(surface);
    }
    writer.Mesh(mesh);
    ASSERT_TRUE(Load(folder.WriteWorld("names.iwf", writer)));
    ASSERT_EQ(scene.AttributeCount(), 6u);
    for (const Case& c : cases) {
        if (c.hidden)
            continue;
        SCOPED_TRACE(testing::Message() << "texture " << c.texture << " material " << c.material);
        EXPECT_EQ(scene.Attribute(c.id).textureIndex, c.textureIndex);
        EXPECT_EQ(scene.Attribute(c.id).materialIndex, c.materialIndex);
    }

    // Requests after the load follow the same rules.
    const D3DMATERIAL9 red = Plain(1, 0, 0);
    const D3DMATERIAL9 green = Plain(0, 1, 0);
    const D3DMATERIAL9 blue = Plain(0, 0, 1);
    struct Request {
        const char* texture;
        const D3DMATERIAL9* material;
        DWORD id;
        std::int32_t textureIndex, materialIndex;
    };
    const Request requests[] = {
        {"GRASS.png", &red, 1, 2, 0},     {"", nullptr, 4, -1, -1},   // an empty name is no texture
        {"stone.PNG", &green, 5, 0, 2},   {nullptr, &red, 6, -1, 0},  // a new pair of known parts
        {"grass.png", &blue, 7, 2, 3},                                // a new material takes the next slot
        {"Nowhere.png", &blue, 8, -1, 3},                             // no image: no texture slot
        {nullptr, &red, 6, -1, 0},
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(r.texture != nullptr ? r.texture : "(none)");
        const DWORD id = Scene::FindOrAddAttribute(&scene, r.texture, r.material, nullptr);
        EXPECT_EQ(id, r.id);
        EXPECT_EQ(scene.Attribute(id).textureIndex, r.textureIndex);
        EXPECT_EQ(scene.Attribute(id).materialIndex, r.materialIndex);
    }
    EXPECT_EQ(scene.MaterialCount(), 4u);
    EXPECT_EQ(scene.TextureCount(), 4u);
    EXPECT_EQ(scene.FindOrLoadTexture("stone.png"), scene.Texture(0)->texture);
}

// Past the attribute table's end every request answers id 0; past the material
// table's a new material draws with the default one. Both tables full, each request
// is still answered from the indexes.
TEST_F(SceneTest, RequestsPastFullTablesKeepTheirAnswers)
{
    IwfWriter writer;
    std::vector<IwfMaterialDesc> materials;
    for (DWORD i = 0; i < Scene::MAX_MATERIALS + 10; ++i)
        materials.push_back(Material(float(i) / 2048.0f, 0, 0));
    writer.Materials(materials);
    std::vector<IwfTextureDesc> textures;
    for (DWORD i = 0; i < Scene::MAX_TEXTURES + 10; ++i)
        textures.push_back(FileTexture("t" + std::to_string(i) + ".png"));
    writer.Textures(textures);
    // Each mesh a new pair, twice round the attribute table.
    for (int i = 0; i < int(2 * Scene::MAX_ATTRIBUTES); ++i) {
        IwfMeshDesc mesh;
        mesh.surfaces.push_back(SmallTriangle(i, i % 65536, i % 1000));
        writer.Mesh(mesh);
    }
    ASSERT_TRUE(Load(folder.WriteWorld("full.iwf", writer)));
    EXPECT_EQ(scene.MaterialCount(), Scene::MAX_MATERIALS);
    EXPECT_EQ(scene.TextureCount(), Scene::MAX_TEXTURES);
    ASSERT_EQ(scene.AttributeCount(), Scene::MAX_ATTRIBUTES);
    EXPECT_EQ(scene.Attribute(Scene::MAX_ATTRIBUTES - 1).textureIndex, std::int32_t(Scene::MAX_TEXTURES - 1));
    EXPECT_EQ(scene.Attribute(1234).materialIndex, 234);

    const D3DMATERIAL9 fresh = Plain(0.25f, 0.5f, 0.75f);
    EXPECT_EQ(Scene::FindOrAddAttribute(&scene, "t5.png", &fresh, nullptr), 0u);
    EXPECT_EQ(Scene::FindOrAddAttribute(&scene, "T1234.PNG", &scene.Material(234), nullptr), 1234u);
    EXPECT_EQ(scene.MaterialCount(), Scene::MAX_MATERIALS);
}

// Sixteen thousand meshes each of its own texture, drawn for 150 frames: offering
// every mesh every attribute id took some six minutes; each its own ids, seconds.
TEST_F(SceneTest, ManyMeshesOfManyTexturesDrawInTimeOfTheirMeshes)
{
    constexpr int kMeshes = 16000;
    IwfWriter writer;
    std::vector<IwfTextureDesc> textures;
    for (int i = 0; i < kMeshes; ++i)
        textures.push_back(FileTexture("t" + std::to_string(i) + ".png"));
    writer.Textures(textures);
    for (int i = 0; i < kMeshes; ++i) {
        IwfMeshDesc mesh;
        mesh.surfaces.push_back(SmallTriangle(i, i, -1));
        writer.Mesh(mesh);
    }
    ASSERT_TRUE(Load(folder.WriteWorld("many.iwf", writer)));
    ASSERT_EQ(scene.ObjectCount(), DWORD(kMeshes));
    ASSERT_EQ(scene.AttributeCount(), Scene::MAX_ATTRIBUTES);

    DrawFrames(scene, target, 150);
}

// A model of a hundred nested frames placed a hundred times, among a full attribute
// table, drawn for 400 frames: offering each placement every id walked its frames
// ten thousand times a frame (some six minutes in all); its own ids, once.
TEST_F(SceneTest, ManyPlacementsOfADeepModelDrawInTimeOfTheirFrames)
{
    using namespace xwriter;
    XWriter x(XFormat::Text);
    x.StandardTemplates();
    constexpr int kDepth = 100;
    for (int f = 0; f < kDepth; ++f)
        x.Begin("Frame", "F" + std::to_string(f));
    XMeshDesc tip;
    tip.name = "Tip";
    tip.positions = {0, 0, 0, 0, 1, 0, 1, 0, 0};
    tip.faceSizes = {3};
    tip.faceIndices = {0, 1, 2};
    WriteMesh(x, tip);
    for (int f = 0; f < kDepth; ++f)
        x.End();
    ASSERT_TRUE(x.WriteFile(folder.File("deep.x")));

    IwfWriter writer;
    std::vector<IwfTextureDesc> textures;
    for (DWORD i = 0; i < Scene::MAX_ATTRIBUTES; ++i)
        textures.push_back(FileTexture("t" + std::to_string(i) + ".png"));
    writer.Textures(textures);
    for (int i = 0; i < 100; ++i) {
        const float at[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(i % 10) * 2, float(i / 10) * 2, 30, 1};
        writer.Entity(ModelReferenceEntity("deep.x", at));
    }
    ASSERT_TRUE(Load(folder.WriteWorld("deep.iwf", writer)));
    ASSERT_EQ(scene.ObjectCount(), 100u);
    // The texture slots named above give every request an id of its own.
    for (DWORD i = scene.AttributeCount(); i < Scene::MAX_ATTRIBUTES; ++i)
        Scene::FindOrAddAttribute(&scene, ("t" + std::to_string(i) + ".png").c_str(), nullptr, nullptr);
    ASSERT_EQ(scene.AttributeCount(), Scene::MAX_ATTRIBUTES);

    DrawFrames(scene, target, 400);
}

// 120 000 meshes, then 120 000 placements of one model: each
// placement after the first found the model's first placement by a search past every
// mesh (80 000 of each took over three minutes); it is now noted once.
TEST_F(SceneTest, ManyPlacementsBehindManyMeshesFindTheirFirstAtOnce)
{
    using namespace xwriter;
    XWriter x(XFormat::Text);
    x.StandardTemplates();
    WriteMovingTriangle(x, "Arm", "Arm");
    ASSERT_TRUE(x.WriteFile(folder.File("arm.x")));

    constexpr int kCount = 120000;
    IwfWriter writer;
    for (int i = 0; i < kCount; ++i) {
        IwfMeshDesc mesh;
        mesh.surfaces.push_back(SmallTriangle(i, -1, -1));
        writer.Mesh(mesh);
    }
    for (int i = 0; i < kCount; ++i) {
        const float at[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(i % 200) * 2, float(i / 200) * 2, 30, 1};
        writer.Entity(ModelReferenceEntity("arm.x", at));
    }
    ASSERT_TRUE(Load(folder.WriteWorld("placed.iwf", writer)));
    EXPECT_EQ(scene.ObjectCount(), 2u * kCount);
}
