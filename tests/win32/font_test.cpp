// The interface face: DejaVu Sans at the line of an 8-point face where the file is, ImGui's
// own font where it is missing, is not a font, or is a broken one (never a crash).
#include "platform/win32/internal.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class FontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        context = ImGui::CreateContext();
        folder = fs::temp_directory_path() / ("tessaly-font-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        ImGui::DestroyContext(context);
        fs::remove_all(folder);
    }
    std::string Write(const char* name, const std::string& bytes)
    {
        fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // The first `size` bytes of a file (a real face cut short), or filler where it is missing.
    static std::string Truncated(const char* path, size_t size)
    {
        std::string bytes(size, '\0');
        std::ifstream file(path, std::ios::binary);
        file.read(bytes.data(), static_cast<std::streamsize>(size));
        return bytes;
    }
    ImGuiContext* context = nullptr;
    fs::path folder;
};

}  // namespace

TEST_F(FontTest, MissingOrBrokenFacesFallBackToTheBuiltInFont)
{
    const std::string cases[] = {
        (folder / "missing.ttf").string(),
        Write("text.ttf", std::string(4096, 'x')),
        // A TrueType tag over a table directory that points nowhere.
        Write("broken.ttf", std::string("\x00\x01\x00\x00\x00\x40\x00\x00", 8) + std::string(2048, '\xFF')),
        Write("truncated.ttf", Truncated(win32::InterfaceFontPath(), 20000)),
    };
    for (const std::string& path : cases) {
        ImFontAtlas atlas;
        ASSERT_NE(win32::AddInterfaceFont(&atlas, path), nullptr) << path;
        ASSERT_EQ(atlas.ConfigData.Size, 1);
        EXPECT_EQ(std::string(atlas.ConfigData[0].Name).rfind("ProggyClean", 0), 0u) << path;
        EXPECT_TRUE(atlas.Build()) << path;
    }
}

TEST_F(FontTest, DejaVuSansHasTheLineOfAnEightPointFace)
{
    if (!fs::exists(win32::InterfaceFontPath()))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    ImFontAtlas atlas;
    ImFont* font = win32::AddInterfaceFont(&atlas, win32::InterfaceFontPath());
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(atlas.ConfigData.Size, 1);
    EXPECT_STREQ(atlas.ConfigData[0].Name, "DejaVu Sans, 8 pt");
    EXPECT_FLOAT_EQ(atlas.ConfigData[0].SizePixels, 13.0f);
    ASSERT_TRUE(atlas.Build());
    EXPECT_GT(font->FindGlyphNoFallback('A')->AdvanceX, 5.0f);
}
