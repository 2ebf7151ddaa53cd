/*
 * Calls the scene directly, without a world that loads, to check how its attribute, texture,
 * material and light tables fill and empty. Attribute requests pair an optional texture name with
 * an optional material; the test compares the ids returned, the slots behind them and the table
 * counts. Those requests build on each other, so their order matters. The other tests set state on
 * the scene and read it back, one of them across a Clear.
 */
#include "tests/scene/scene_fixture.h"

#include <cstring>

namespace {

// Zeroes the whole struct before setting the diffuse colour, so two calls give byte-equal
// materials; a field left unset could make equal requests take separate slots.
D3DMATERIAL9 Red()
{
    D3DMATERIAL9 m;
    std::memset(&m, 0, sizeof(m));
    m.Diffuse = D3DCOLORVALUE{1, 0, 0, 1};
    return m;
}

}  // namespace

TEST_F(SceneTest, EqualAttributeRequestsShareOneId)
{
    folder.WriteImage("Stone.png", 100, 100, 100);
    scene.SetDevice(target.device, true);
    scene.SetTextureFormat(D3DFMT_X8R8G8B8);
    // The folder comes from the last file given to a loader.
    scene.LoadIwf(folder.File("missing.iwf").c_str(), 8, 0);
    D3DMATERIAL9 red = Red();
    D3DMATERIAL9 green = Red();
    green.Diffuse = D3DCOLORVALUE{0, 1, 0, 1};

    DWORD first = Scene::FindOrAddAttribute(&scene, "Stone.png", &red, nullptr);
    DWORD again = Scene::FindOrAddAttribute(&scene, "STONE.PNG", &red, nullptr);
    EXPECT_EQ(first, again);
    EXPECT_EQ(scene.AttributeCount(), 1u);

    DWORD other = Scene::FindOrAddAttribute(&scene, "stone.png", &green, nullptr);
    EXPECT_NE(other, first);
    // An id stands for a pair of indexes, so green needs a new id while its texture index stays
    // that of red.
    EXPECT_EQ(scene.Attribute(other).textureIndex, scene.Attribute(first).textureIndex);
    EXPECT_EQ(scene.TextureCount(), 1u);  // loaded once
    EXPECT_EQ(scene.MaterialCount(), 2u);

    // Another object at another address, so the match has to come from the contents, not the
    // pointer.
    D3DMATERIAL9 redCopy = Red();
    DWORD untextured = Scene::FindOrAddAttribute(&scene, nullptr, &redCopy, nullptr);
    EXPECT_EQ(scene.Attribute(untextured).textureIndex, -1);
    EXPECT_EQ(scene.MaterialCount(), 2u);  // byte-equal material is not added again

    DWORD bare = Scene::FindOrAddAttribute(&scene, nullptr, nullptr, nullptr);
    EXPECT_EQ(scene.Attribute(bare).textureIndex, -1);
    EXPECT_EQ(scene.Attribute(bare).materialIndex, -1);

    DWORD missing = Scene::FindOrAddAttribute(&scene, "Nowhere.png", &red, nullptr);
    EXPECT_EQ(scene.Attribute(missing).textureIndex, -1);  // no image: an id without texture
}

TEST_F(SceneTest, ClearKeepsTheFormatAndTheWhiteDefault)
{
    scene.SetDevice(target.device, true);
    scene.SetTextureFormat(D3DFMT_R5G6B5);
    // Lights are in place before Clear, so the zero count below shows that Clear removed them.
    scene.SetDefaultLights();
    scene.Clear();
    EXPECT_EQ(scene.TextureFormat(), D3DFMT_R5G6B5);
    EXPECT_EQ(scene.LightCount(), 0u);
    EXPECT_EQ(scene.DefaultMaterial().Diffuse.r, 1.0f);
    EXPECT_EQ(scene.DefaultMaterial().Diffuse.a, 1.0f);
    EXPECT_EQ(scene.DefaultMaterial().Ambient.r, 0.0f);
}

TEST_F(SceneTest, DefaultLightsAreTheFourDirectionalOnes)
{
    scene.SetDefaultLights();
    ASSERT_EQ(scene.LightCount(), 4u);
    EXPECT_EQ(scene.Light(0).Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(scene.Light(0).Diffuse.g, 0.92f);
    EXPECT_FLOAT_EQ(scene.Light(1).Direction.x, -0.819f);
    EXPECT_FLOAT_EQ(scene.Light(1).Specular.r, 0.6f);
    EXPECT_FLOAT_EQ(scene.Light(3).Direction.z, 0.707107f);
    EXPECT_EQ(scene.Light(3).Specular.r, 0.0f);
    EXPECT_EQ(scene.Light(2).Diffuse.a, 0.0f);
}
