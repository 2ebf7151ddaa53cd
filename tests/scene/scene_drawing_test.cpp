#include "tests/scene/scene_fixture.h"

#include "view/camera.h"

#include <cstdlib>

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct Pixel {
    int r, g, b;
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

void ExpectColour(const Pixel& actual, const Pixel& expected, int tolerance, const char* where)
{
    EXPECT_LE(std::abs(actual.r - expected.r), tolerance) << where << " r " << actual.r;
    EXPECT_LE(std::abs(actual.g - expected.g), tolerance) << where << " g " << actual.g;
    EXPECT_LE(std::abs(actual.b - expected.b), tolerance) << where << " b " << actual.b;
}

// A red quad two units tall, five units ahead, facing the camera at the origin.
IwfMeshDesc RedWall()
{
    IwfMeshDesc mesh;
    mesh.name = "wall";
    mesh.surfaces.push_back(ListSurface({-1, 1, 5, 1, 1, 5, 1, -1, 5, -1, 1, 5, 1, -1, 5, -1, -1, 5}, -1, 0));
    return mesh;
}

}  // namespace

// The sky box sits behind everything, the wall is lit by the world's light and
// drawn with the identity world matrix (not the sky's translation).
TEST_F(SceneTest, SkyBehindLitWallAtItsOwnPlace)
{
    const std::uint8_t faceColours[6][3] = {{0, 0, 200},   {0, 200, 0},   {200, 200, 0},
                                            {0, 200, 200}, {200, 0, 200}, {90, 90, 90}};
    for (int f = 0; f < 6; ++f)
        folder.WriteImage("sky" + std::to_string(f) + ".png", faceColours[f][0], faceColours[f][1], faceColours[f][2]);
    IwfWriter writer;
    writer.Materials({Material(1, 0, 0)});
    writer.Mesh(RedWall());
    IwfLightData light = DirectionalLight(1, 1, 1);
    float matrix[16];
    std::copy(kIdentity, kIdentity + 16, matrix);
    matrix[8] = 0;
    matrix[9] = 0;
    matrix[10] = 1;  // the light travels along +z onto the wall's front
    writer.Entity(LightEntity(light, matrix));
    IwfEntityDesc sky;
    sky.typeId = ENTITY_SKY_BOX;
    sky.authorId = "ZARVO";
    sky.data = SkyBoxData("sky");
    writer.Entity(sky);
    ASSERT_TRUE(Load(folder.WriteWorld("drawing.iwf", writer)));

    FirstPersonCamera camera(nullptr);
    camera.SetFieldOfView(60.0f);
    camera.SetViewport(0, 0, 160, 120, 1.01f, 5000.0f, nullptr);
    ApplyViewerRenderStates(target.device, camera, false);
    DrawFrames(target.device, scene, camera, 0.0f);

    Frame frame(target.device);
    ASSERT_EQ(frame.width, 160u);
    ExpectColour(frame.At(80, 60), {255, 0, 0}, 8, "wall centre");
    // The wall's top edge at y = 1 lands near row 39; lifted by the sky's 1.3 it would reach row 12.
    ExpectColour(frame.At(80, 45), {255, 0, 0}, 8, "below the wall's top");
    ExpectColour(frame.At(80, 25), {0, 0, 200}, 8, "above the wall: the front sky face");
    ExpectColour(frame.At(3, 3), {0, 0, 200}, 8, "corner: the front sky face");
}

TEST_F(SceneTest, WorldWithoutLightsIsLitByTheDefaults)
{
    IwfWriter writer;
    writer.Materials({Material(1, 1, 1)});
    writer.Mesh(RedWall());
    ASSERT_TRUE(Load(folder.WriteWorld("unlit.iwf", writer)));
    ASSERT_EQ(scene.LightCount(), 4u);

    FirstPersonCamera camera(nullptr);
    camera.SetFieldOfView(60.0f);
    camera.SetViewport(0, 0, 160, 120, 1.01f, 5000.0f, nullptr);
    ApplyViewerRenderStates(target.device, camera, false);
    DrawFrames(target.device, scene, camera, 0.0f);
    Frame frame(target.device);
    // Only light 3 (0, 0.707, 0.707) reaches the front of the wall: 0.6 x 0.707; the material has no ambient.
    Pixel centre = frame.At(80, 60);
    int expected = int(0.6f * 0.707107f * 255.0f + 0.5f);
    ExpectColour(centre, {expected, expected, expected}, 6, "default-lit wall");
    // Without a sky box the clear colour shows around it.
    ExpectColour(frame.At(3, 3), {121, 211, 255}, 2, "clear colour");
}
