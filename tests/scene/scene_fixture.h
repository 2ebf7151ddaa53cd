// Worlds written with the IWF writer into a temporary folder, and a hidden
// window with a real device to load and draw them.
#pragma once

#include "scene/scene.h"
#include "tools/iwf_writer/iwf_writer.h"
#include "tools/render/render_setup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A folder of fixture files, removed with the object.
class FixtureFolder {
public:
    FixtureFolder();
    ~FixtureFolder();
    const std::filesystem::path& Path() const { return path; }
    std::string File(const std::string& name) const { return (path / name).string(); }
    // A solid-colour PNG of the given size.
    void WriteImage(const std::string& name, std::uint8_t r, std::uint8_t g, std::uint8_t b, int size = 8) const;
    std::string WriteWorld(const std::string& name, IwfWriter& writer) const;

private:
    std::filesystem::path path;
};

// One device for the whole test program.
class SceneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    bool Load(const std::string& path, DWORD lightLimit = 8);

    static RenderTarget target;
    FixtureFolder folder;
    Scene scene;
};

// Surfaces for fixtures.
IwfSurfaceDesc ListSurface(const std::vector<float>& xyz, int texture, int material);
IwfMaterialDesc Material(float r, float g, float b);
IwfLightData DirectionalLight(float r, float g, float b);
std::vector<uint8_t> SkyBoxData(const std::string& prefix);
