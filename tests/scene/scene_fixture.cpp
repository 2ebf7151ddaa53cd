/*
 * Builds the worlds and images the scene tests load and keeps the device they draw with. Each test
 * gets its own temporary folder and scene, while the render target is static and shared by the
 * tests of a suite. A test fills an IwfWriter with the help of the surface, material, light and
 * sky helpers, saves it with WriteWorld and passes the returned path to Load. The scene is cleared
 * after each test, before the suite destroys the target.
 */
#include "tests/scene/scene_fixture.h"

#include <stb_image_write.h>

#include <unistd.h>

namespace fs = std::filesystem;

RenderTarget SceneTest::target;

FixtureFolder::FixtureFolder()
{
    // The process id keeps parallel runs apart, the serial the folders of one run.
    static int serial = 0;
    path = fs::temp_directory_path() / ("tessaly_scene_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    fs::create_directories(path);
}

FixtureFolder::~FixtureFolder()
{
    // With an error code remove_all does not throw for a file it cannot delete; an exception
    // leaving a destructor would end the program.
    std::error_code error;
    fs::remove_all(path, error);
}

void FixtureFolder::WriteImage(const std::string& name, std::uint8_t r, std::uint8_t g, std::uint8_t b, int size) const
{
    std::vector<std::uint8_t> pixels(size_t(size) * size_t(size) * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
    }
    stbi_write_png(File(name).c_str(), size, size, 3, pixels.data(), size * 3);
}

std::string FixtureFolder::WriteWorld(const std::string& name, IwfWriter& writer) const
{
    std::string file = File(name);
    // EXPECT, since ASSERT returns without a value and does not compile in a function that returns
    // a string.
    EXPECT_TRUE(writer.Save(file));
    return file;
}

void SceneTest::SetUpTestSuite()
{
    std::string problem;
    if (!CreateRenderTarget(160, 120, target, problem))
        FAIL() << problem;
}

void SceneTest::TearDownTestSuite() { DestroyRenderTarget(target); }

void SceneTest::SetUp()
{
    // Skipping here keeps the test body from running, so bodies use the device unchecked.
    if (target.device == nullptr)
        GTEST_SKIP() << "no device";
}

void SceneTest::TearDown() { scene.Clear(); }

bool SceneTest::Load(const std::string& path, DWORD lightLimit)
{
    scene.Clear();
    scene.SetDevice(target.device, true);
    scene.SetTextureFormat(D3DFMT_X8R8G8B8);
    return scene.LoadIwf(path.c_str(), lightLimit, 0);
}

IwfSurfaceDesc ListSurface(const std::vector<float>& xyz, int texture, int material)
{
    IwfSurfaceDesc surface;
    surface.vertexPrimitive = PRIMITIVE_TRIANGLE_LIST;
    // Stops before an incomplete triple: 9 to 11 floats give three vertices.
    for (size_t i = 0; i + 2 < xyz.size(); i += 3) {
        IwfVertexDesc vertex;
        vertex.position[0] = xyz[i];
        vertex.position[1] = xyz[i + 1];
        vertex.position[2] = xyz[i + 2];
        // Points back at a camera at the origin that looks along +z.
        vertex.normal[2] = -1.0f;
        surface.vertices.push_back(vertex);
        surface.texCoords.push_back(0.0f);
        surface.texCoords.push_back(0.0f);
    }
    surface.indexFlags = PRIMITIVE_TRIANGLE_LIST | INDEX_16BIT;
    if (texture >= 0)
        surface.SetTexture(static_cast<uint16_t>(texture));
    if (material >= 0)
        surface.SetMaterial(static_cast<uint16_t>(material));
    return surface;
}

IwfMaterialDesc Material(float r, float g, float b)
{
    IwfMaterialDesc material;
    material.diffuse[0] = r;
    material.diffuse[1] = g;
    material.diffuse[2] = b;
    material.diffuse[3] = 1.0f;
    return material;
}

IwfLightData DirectionalLight(float r, float g, float b)
{
    IwfLightData light;
    light.lightType = 2;
    light.diffuse[0] = r;
    light.diffuse[1] = g;
    light.diffuse[2] = b;
    light.diffuse[3] = 1.0f;
    return light;
}

std::vector<uint8_t> SkyBoxData(const std::string& prefix)
{
    IwfSkyBoxData sky;
    for (uint32_t f = 0; f < SKY_BOX_FACE_COUNT; ++f)
        sky.names[f] = prefix + std::to_string(f) + ".png";
    return SkyBoxEntityData(sky);
}
