// Animated models in the scene: a lone X file, models placed by a world (shared,
// each further placement with its own controller), their drawing per placement,
// the sound keys of the cutscene, and why a load failed.
#include "tests/scene/scene_fixture.h"

#include "iwf/iwf_entity_data.h"
#include "model/animated_model.h"
#include "tools/x_writer/x_writer.h"
#include "view/camera.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>

using namespace xwriter;
namespace fs = std::filesystem;

namespace {

// A red (emissive, so lights do not matter) unit square facing the camera, two-sided.
XMeshDesc RedSquare()
{
    XMeshDesc mesh;
    mesh.name = "Square";
    mesh.positions = {-0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f, -0.5f, 0};
    mesh.faceSizes = {3, 3, 3, 3};
    mesh.faceIndices = {0, 1, 2, 0, 2, 3, 2, 1, 0, 3, 2, 0};
    mesh.faceMaterials = {0, 0, 0, 0};
    XMaterialDesc red;
    red.diffuse[0] = red.diffuse[1] = red.diffuse[2] = 0;
    red.emissive[0] = 1;
    mesh.materials = {red};
    return mesh;
}

struct ModelSpec {
    // The frame "Square" stands here unless an animation moves it.
    float frameX = 0, frameY = 0;
    // Empty: no animation. Otherwise a set that lifts the square from y 0 to 2 at
    // 1 s and back at 2 s, then loops.
    std::string setName;
    std::uint32_t periodTicks = 20;  // ticks at 10 per second
};

std::string WriteModel(const FixtureFolder& folder, const std::string& name, const ModelSpec& spec)
{
    XWriter w(XFormat::Text);
    w.StandardTemplates();
    if (!spec.setName.empty())
        WriteTicksPerSecond(w, 10);
    w.Begin("Frame", "Square");
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, spec.frameX, spec.frameY, 0, 1};
    WriteFrameTransform(w, matrix);
    WriteMesh(w, RedSquare());
    w.End();
    if (!spec.setName.empty()) {
        XAnimationSetDesc set;
        set.name = spec.setName;
        XAnimationDesc lift;
        lift.frame = "Square";
        const std::uint32_t half = spec.periodTicks / 2;
        lift.position = {{0, {0, 0, 0}}, {half, {0, 2, 0}}, {spec.periodTicks, {0, 0, 0}}};
        set.animations = {lift};
        WriteAnimationSet(w, set);
    }
    std::string path = folder.File(name);
    EXPECT_TRUE(w.WriteFile(path));
    return path;
}

D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

IwfEntityDesc Reference(const std::string& name, float x, float y, float z, std::uint32_t kind = 1)
{
    D3DXMATRIX m = Translation(x, y, z);
    IwfEntityDesc entity = ModelReferenceEntity(name, &m.m[0][0]);
    IwfModelReferenceData data;
    data.referenceKind = kind;
    data.name = name;
    entity.data = ModelReferenceEntityData(data);
    return entity;
}

// A world with one triangle (a world needs no more) and the given entities.
std::string WriteWorld(const FixtureFolder& folder, const std::string& name, const std::vector<IwfEntityDesc>& entities)
{
    IwfWriter writer;
    IwfMeshDesc mesh;
    mesh.name = "ground";
    mesh.surfaces.push_back(ListSurface({-1, -30, 50, 0, -29, 50, 1, -30, 50}, -1, -1));
    writer.Mesh(mesh);
    for (const IwfEntityDesc& entity : entities)
        writer.Entity(entity);
    return folder.WriteWorld(name, writer);
}

struct Pixel {
    int r, g, b;
    bool Red() const { return r > 200 && g < 60 && b < 60; }
};

class Frame {
public:
    explicit Frame(IDirect3DDevice9* device) { D3D9ReadPresentedFrame(device, &width, &height, &rgba); }
    ~Frame() { D3D9FreeFrame(rgba); }
    Pixel At(UINT x, UINT y) const
    {
        const BYTE* p = rgba + (size_t(y) * width + x) * 4;
        return Pixel{p[0], p[1], p[2]};
    }
    UINT width = 0, height = 0;
    BYTE* rgba = nullptr;
};

// Where a point of the world lands in the 160 x 120 picture of the camera at the
// origin looking along +z with a 60 degree field of view.
struct ScreenPoint {
    UINT x, y;
};
ScreenPoint Project(float x, float y, float z)
{
    const float halfHeight = z * std::tan(30.0f * 3.14159265f / 180.0f);
    const float halfWidth = halfHeight * 160.0f / 120.0f;
    return ScreenPoint{UINT(80.0f + x / halfWidth * 80.0f), UINT(60.0f - y / halfHeight * 60.0f)};
}

class ModelSceneTest : public SceneTest {
protected:
    bool LoadX(const std::string& path)
    {
        scene.Clear();
        scene.SetDevice(target.device, true);
        scene.SetTextureFormat(D3DFMT_X8R8G8B8);
        return scene.LoadXFile(path.c_str());
    }
    // As the viewer loads a file: a world first, then an X file, on the same scene.
    bool LoadEither(const std::string& path) { return Load(path) || scene.LoadXFile(path.c_str()); }
    void Draw()
    {
        FirstPersonCamera camera(nullptr);
        camera.SetFieldOfView(60.0f);
        camera.SetViewport(0, 0, 160, 120, 1.01f, 5000.0f, nullptr);
        ApplyViewerRenderStates(target.device, camera, false);
        DrawFrames(target.device, scene, camera, 0.0f);
    }
};

}  // namespace

TEST_F(ModelSceneTest, LoneModelWithoutAnimationIsOneObjectDrawnWithItsFrameMatrix)
{
    ModelSpec spec;
    spec.frameX = 2;  // the file's own frame matrix moves the square right
    std::string path = WriteModel(folder, "still.x", spec);
    ASSERT_TRUE(LoadX(path));
    ASSERT_EQ(scene.ModelCount(), 1u);
    ASSERT_EQ(scene.ObjectCount(), 1u);
    EXPECT_EQ(scene.Object(0)->model, scene.Model(0));
    EXPECT_EQ(scene.Object(0)->controller, nullptr);
    EXPECT_EQ(scene.Model(0)->Controller(), nullptr);
    EXPECT_STREQ(scene.Model(0)->FileName(), path.c_str());

    // The model's materials joined the scene's attribute table.
    ASSERT_GE(scene.AttributeCount(), 1u);
    scene.Object(0)->world = Translation(0, 0, 10);
    Draw();
    Frame frame(target.device);
    ScreenPoint right = Project(2, 0, 10);
    ScreenPoint centre = Project(0, 0, 10);
    EXPECT_TRUE(frame.At(right.x, right.y).Red()) << "the square at the frame's place";
    EXPECT_FALSE(frame.At(centre.x, centre.y).Red()) << "not at the model's origin";
}

TEST_F(ModelSceneTest, LoneModelHasExactlyTheFourDefaultLightsWhateverAFailedWorldLeft)
{
    // The world adds two lights, then fails on a model that is not there.
    IwfLightData light = DirectionalLight(1, 1, 1);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::string world = WriteWorld(
        folder, "lit.iwf", {LightEntity(light, identity), LightEntity(light, identity), Reference("gone.x", 0, 0, 0)});
    ASSERT_FALSE(Load(world));
    EXPECT_EQ(scene.LightCount(), 2u);
    ASSERT_TRUE(scene.LoadXFile(WriteModel(folder, "lone.x", ModelSpec{}).c_str()));
    ASSERT_EQ(scene.LightCount(), 4u);
    EXPECT_FLOAT_EQ(scene.Light(0).Diffuse.g, 0.92f);
    EXPECT_EQ(scene.Light(3).Type, D3DLIGHT_DIRECTIONAL);
    // What the world load added stays and is drawn with the model.
    EXPECT_EQ(scene.MeshCount(), 1u);
    EXPECT_EQ(scene.ObjectCount(), 2u);
}

TEST_F(ModelSceneTest, OneFileInTwoLetterCasesIsOneModelWithAClonedControllerForTheSecond)
{
    ModelSpec spec;
    spec.setName = "Lift";
    WriteModel(folder, "Lift.x", spec);
    std::string world =
        WriteWorld(folder, "twice.iwf",
                   {Reference("Lift.x", -2, 0, 10), Reference("LIFT.X", 2, 0, 10), Reference("lift.x", 0, 3, 10)});
    ASSERT_TRUE(Load(world)) << scene.LoadFailure();
    ASSERT_EQ(scene.ModelCount(), 1u);
    ASSERT_EQ(scene.ObjectCount(), 4u);  // the ground and three placements
    AnimatedModel* model = scene.Model(0);
    EXPECT_EQ(model->Controller(), nullptr) << "the first placement took the model's controller";
    ID3DXAnimationController* controllers[3];
    for (int i = 0; i < 3; ++i) {
        SceneObject* object = scene.Object(DWORD(1 + i));
        EXPECT_EQ(object->model, model);
        ASSERT_NE(object->controller, nullptr) << "placement " << i;
        controllers[i] = object->controller;
    }
    EXPECT_NE(controllers[0], controllers[1]);
    EXPECT_NE(controllers[1], controllers[2]);
    EXPECT_FLOAT_EQ(scene.Object(2)->world._41, 2.0f) << "each placement keeps its own matrix";
    ID3DXAnimationSet* set = nullptr;
    ASSERT_EQ(controllers[2]->GetAnimationSet(0, &set), S_OK);
    EXPECT_STREQ(set->GetName(), "Lift");
    set->Release();
}

TEST_F(ModelSceneTest, ReferencesOfOtherKindsAreIgnored)
{
    std::string world =
        WriteWorld(folder, "kinds.iwf", {Reference("absent.x", 0, 0, 0, 0), Reference("absent.x", 0, 0, 0, 2)});
    ASSERT_TRUE(Load(world));
    EXPECT_EQ(scene.ModelCount(), 0u);
    EXPECT_EQ(scene.ObjectCount(), 1u);
}

TEST_F(ModelSceneTest, AMissingModelFailsTheWorldAndTheWorldIsNoXFileEither)
{
    std::string world = WriteWorld(folder, "missing.iwf", {Reference("nowhere.x", 0, 0, 0)});
    EXPECT_FALSE(LoadEither(world));
    EXPECT_EQ(scene.ModelCount(), 0u);
    const std::string reason = scene.LoadFailure();
    EXPECT_NE(reason.find("nowhere.x: not found"), std::string::npos) << reason;
}

TEST_F(ModelSceneTest, APathOf260CharactersOrMoreIsRefused)
{
    // folder + name: 259 characters still load, 260 do not.
    const std::string prefix = folder.Path().string() + "/";
    ASSERT_LT(prefix.size() + 3, 259u);
    const std::string fits(259 - prefix.size() - 2, 'a');
    WriteModel(folder, fits + ".x", ModelSpec{});
    ASSERT_TRUE(Load(WriteWorld(folder, "fits.iwf", {Reference(fits + ".x", 0, 0, 0)}))) << scene.LoadFailure();
    EXPECT_EQ(scene.ModelCount(), 1u);

    const std::string tooLong(fits.size() + 1, 'b');
    WriteModel(folder, tooLong + ".x", ModelSpec{});
    EXPECT_FALSE(Load(WriteWorld(folder, "long.iwf", {Reference(tooLong + ".x", 0, 0, 0)})));
    EXPECT_EQ(scene.ModelCount(), 0u);
    EXPECT_NE(std::string(scene.LoadFailure()).find("longer than 259"), std::string::npos) << scene.LoadFailure();
}

TEST_F(ModelSceneTest, PlacementsOfOneModelAdvanceOncePerFrameAndAreDrawnInTheirOwnPoses)
{
    ModelSpec spec;
    spec.setName = "Lift";
    WriteModel(folder, "lift.x", spec);
    ASSERT_TRUE(Load(WriteWorld(folder, "pair.iwf", {Reference("lift.x", -2, 0, 10), Reference("lift.x", 2, 0, 10)})));
    ASSERT_EQ(scene.ObjectCount(), 3u);
    ID3DXAnimationController* left = scene.Object(1)->controller;
    ID3DXAnimationController* right = scene.Object(2)->controller;
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);

    AnimateScene(scene, 0.25f);
    EXPECT_NEAR(left->GetTime(), 0.25, 1e-4) << "advanced once per frame";
    EXPECT_NEAR(right->GetTime(), 0.25, 1e-4) << "advanced once per frame";

    // Half a lift more for the right one only: it stands at y = 1.5, the left at 0.5.
    right->AdvanceTime(0.5, nullptr);
    Draw();
    Frame frame(target.device);
    struct Probe {
        float x, y;
        bool red;
        const char* what;
    };
    const Probe probes[] = {
        {-2, 0.5f, true, "the left square at its pose"},
        {2, 1.5f, true, "the right square at its pose"},
        {-2, 1.5f, false, "the left one is lower"},
        {2, 0.5f, false, "the right one is higher"},
    };
    for (const Probe& p : probes) {
        ScreenPoint at = Project(p.x, p.y, 10);
        EXPECT_EQ(frame.At(at.x, at.y).Red(), p.red) << p.what;
    }
}

TEST_F(ModelSceneTest, ClearDeletesAModelPlacedTwiceOnceAndTheSceneLoadsAgain)
{
    ModelSpec spec;
    spec.setName = "Lift";
    WriteModel(folder, "lift.x", spec);
    std::string world = WriteWorld(folder, "again.iwf", {Reference("lift.x", 0, 0, 0), Reference("lift.x", 1, 0, 0)});
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(Load(world));
        EXPECT_EQ(scene.ModelCount(), 1u);
        scene.Clear();
        EXPECT_EQ(scene.ModelCount(), 0u);
        EXPECT_EQ(scene.ObjectCount(), 0u);
    }
}

// Why a load failed, as the viewer's message says it: the loader that knew the
// file speaks for it.
TEST_F(ModelSceneTest, LoadFailureSaysWhy)
{
    std::ofstream(folder.File("notes.txt")) << "neither a world nor a model";
    // A world cut off in the middle of its chunks.
    std::string whole = WriteWorld(folder, "whole.iwf", {});
    std::string bytes;
    {
        std::ifstream in(whole, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(folder.File("cut.iwf"), std::ios::binary) << bytes.substr(0, bytes.size() - 20);
    // An X file whose text breaks off inside its mesh.
    std::string model = WriteModel(folder, "good.x", ModelSpec{});
    {
        std::ifstream in(model, std::ios::binary);
        std::string text(std::istreambuf_iterator<char>(in), {});
        std::ofstream(folder.File("cut.x"), std::ios::binary) << text.substr(0, text.size() * 2 / 3);
    }
    struct Case {
        std::string file;
        std::string reason;
    };
    const Case cases[] = {
        {"absent.iwf", "not found"},
        {"notes.txt", "not a world or .x file"},
        {"cut.iwf", "broken world file"},
        {"cut.x", "at byte"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(LoadEither(folder.File(c.file))) << c.file;
        const std::string reason = scene.LoadFailure();
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.file << ": " << reason;
    }
    scene.Clear();
    EXPECT_STREQ(scene.LoadFailure(), "");
}
