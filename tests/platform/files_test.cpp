/*
 * Builds a small folder tree with mixed-case names, then checks that Windows-style paths resolve
 * to the names on disk and that opening fails with null when there is no such file.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

class ResolvePathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        root = fs::temp_directory_path() / ("tessaly_files_" + std::to_string(::getpid()));
        fs::create_directories(root / "Data" / "Textures");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a test looks for it.
        std::ofstream(root / "Data" / "Textures" / "Grass.jpg") << "x";
        std::ofstream(root / "Data" / "world.IWF") << "x";
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST_F(ResolvePathTest, FindsFilesWrittenTheWindowsWay)
{
    struct Case {
        const char* given;
        const char* expected;
    };
    const Case cases[] = {
        {"Data\\Textures\\Grass.jpg", "Data/Textures/Grass.jpg"},
        {"DATA\\textures\\GRASS.JPG", "Data/Textures/Grass.jpg"},
        {"data/World.iwf", "Data/world.IWF"},
        {"Data\\Missing\\Grass.jpg", "Data/Missing/Grass.jpg"},
    };
    for (const Case& c : cases) {
        std::string given = (root.string() + "/") + c.given;
        // In the last case `Missing` matches nothing, so the rest keeps its spelling and only the
        // separators change.
        EXPECT_EQ(ResolvePath(given.c_str()), root.string() + "/" + c.expected) << c.given;
    }
}

TEST_F(ResolvePathTest, OpensOnlyWhatExists)
{
    std::string upper = root.string() + "\\DATA\\WORLD.iwf";
    std::FILE* file = OpenResolvedFile(upper.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(OpenResolvedFile(nullptr, "rb"), nullptr);
    EXPECT_EQ(OpenResolvedFile("", "rb"), nullptr);
    std::string missing = root.string() + "/Data/none.iwf";
    EXPECT_EQ(OpenResolvedFile(missing.c_str(), "rb"), nullptr);
}
