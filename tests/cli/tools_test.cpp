// The tools' one command-line manner, run as a user runs them: each command line of the
// table gives its exit status and says what it must on stdout or stderr. In the sanitizer
// build these runs are the tools' leak and memory checks as well.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Runs a tool headless: no display, no Wayland runtime folder, SDL's own choice of driver.
ToolRun RunTool(const std::string& tool, const std::string& arguments, const fs::path& scratch)
{
    fs::path out = scratch / "stdout.txt", err = scratch / "stderr.txt";
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER " + tool + " " +
                          arguments + " >" + out.string() + " 2>" + err.string();
    ToolRun run;
    int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    return run;
}

class ToolsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = fs::temp_directory_path() / ("tools_test_" + std::to_string(getpid()));
        fs::create_directories(folder / "sub");
        ASSERT_EQ(RunTool(TESSALY_MAKE_DEMO_PATH, (folder / "demo").string(), folder).status, 0);
        std::string world = ReadAll(folder / "demo" / "AnimLandscape.iwf");
        std::ofstream(folder / "cut.iwf", std::ios::binary) << world.substr(0, 100);
        std::ofstream(folder / "garbage.bin", std::ios::binary) << "hello, this is neither kind of file";
        std::ofstream(folder / "broken.x", std::ios::binary) << "xof 0303txt 0032\nFrame a { FrameTransformMatrix {";
    }
    static void TearDownTestSuite() { fs::remove_all(folder); }
    static fs::path folder;
};
fs::path ToolsTest::folder;

struct Case {
    const char* tool;
    std::string arguments;
    int status;
    std::string out;  // expected within stdout
    std::string err;  // expected within stderr; every case's stderr must hold nothing else
};

TEST_F(ToolsTest, EachCommandLineGivesItsStatusAndMessage)
{
    const std::string world = (folder / "demo" / "AnimLandscape.iwf").string();
    const std::string f = folder.string();
    const Case cases[] = {
        // --help, -h and --version on every tool
        {TESSALY_RENDER_PATH, "--help", 0, "usage: tessaly-render [OPTION]... WORLD", ""},
        {TESSALY_INSPECT_PATH, "-h", 0, "usage: tessaly-inspect [OPTION]... FILE", ""},
        {TESSALY_MAKE_DEMO_PATH, "--help", 0, "usage: tessaly-make-demo [OPTION]... OUTPUT_FOLDER", ""},
        {TESSALY_RENDER_PATH, "--version", 0, "tessaly-render ", ""},
        {TESSALY_INSPECT_PATH, "--version", 0, "tessaly-inspect ", ""},
        {TESSALY_MAKE_DEMO_PATH, "--version", 0, "tessaly-make-demo ", ""},
        // usage errors: 2, naming the limit
        {TESSALY_RENDER_PATH, world + " --out x.png --size 640x480junk", 2, "",
         "tessaly-render: --size: 1..8192 x 1..8192 (got '640x480junk')"},
        {TESSALY_RENDER_PATH, world + " --out x.png --pitch abc", 2, "", "tessaly-render: --pitch: a number -360..360"},
        {TESSALY_RENDER_PATH, world, 2, "", "tessaly-render: --out FILE.png is required"},
        {TESSALY_RENDER_PATH, world + " --out", 2, "", "tessaly-render: --out needs a value"},
        {TESSALY_INSPECT_PATH, "--bogus " + world, 2, "", "tessaly-inspect: unknown option '--bogus'"},
        {TESSALY_INSPECT_PATH, "", 2, "", "tessaly-inspect: missing FILE"},
        {TESSALY_MAKE_DEMO_PATH, "a b", 2, "", "tessaly-make-demo: unexpected argument 'b'"},
        // files that cannot be read: 1, each its own message
        {TESSALY_INSPECT_PATH, f + "/missing.iwf", 1, "", "tessaly-inspect: " + f + "/missing.iwf: no such file"},
        {TESSALY_INSPECT_PATH, f + "/sub", 1, "", "tessaly-inspect: " + f + "/sub: is a directory"},
        {TESSALY_INSPECT_PATH, f + "/cut.iwf", 1, "", "broken world file (IWF_ERROR_BAD_MARKER"},
        {TESSALY_INSPECT_PATH, f + "/broken.x", 1, "", "tessaly-inspect: " + f + "/broken.x: "},
        {TESSALY_INSPECT_PATH, f + "/garbage.bin", 1, "",
         "garbage.bin: not an IWF world: no \"IIWF\" mark at its start; not an X file: "},
        {TESSALY_RENDER_PATH, f + "/missing.iwf --out x.png", 1, "", f + "/missing.iwf: no such file"},
        {TESSALY_RENDER_PATH, f + "/sub --out x.png", 1, "", f + "/sub: is a directory"},
        {TESSALY_RENDER_PATH, f + "/garbage.bin --out x.png", 1, "", "not an IWF world: "},
        {TESSALY_RENDER_PATH, f + "/cut.iwf --out " + f + "/cut.png", 1, "", "cut.iwf: broken IWF world: "},
        {TESSALY_MAKE_DEMO_PATH, f + "/garbage.bin/demo", 1, "", "cannot make the folder"},
        // what works: the version as major.minor, nothing on stderr
        {TESSALY_INSPECT_PATH, world, 0, "{\"format\": \"iwf\", \"version\": \"2.0\", ", ""},
        {TESSALY_RENDER_PATH, world + " --out=" + f + "/start.png --size 64x48", 0, "", ""},
    };
    for (const Case& c : cases) {
        ToolRun run = RunTool(c.tool, c.arguments, folder);
        std::string line = fs::path(c.tool).filename().string() + " " + c.arguments;
        EXPECT_EQ(run.status, c.status) << line << "\n" << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << line << "\nstdout: " << run.out;
        if (c.err.empty())
            EXPECT_EQ(run.err, "") << line;
        else
            EXPECT_NE(run.err.find(c.err), std::string::npos) << line << "\nstderr: " << run.err;
        EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << line << "\n" << run.err;
    }
}

TEST_F(ToolsTest, RenderYawAloneKeepsTheStartPitch)
{
    const std::string world = (folder / "demo" / "AnimLandscape.iwf").string();
    fs::path start = folder / "pose-start.png", yaw = folder / "pose-yaw.png", pitch = folder / "pose-pitch.png";
    ASSERT_EQ(RunTool(TESSALY_RENDER_PATH, world + " --size 64x48 --out " + start.string(), folder).status, 0);
    // The start yaw given alone: the start pose exactly. A level pitch: another picture.
    ASSERT_EQ(RunTool(TESSALY_RENDER_PATH, world + " --size 64x48 --yaw 199 --out " + yaw.string(), folder).status, 0);
    ASSERT_EQ(RunTool(TESSALY_RENDER_PATH, world + " --size 64x48 --yaw 199 --pitch=0 --out " + pitch.string(), folder)
                  .status,
              0);
    EXPECT_EQ(ReadAll(start), ReadAll(yaw));
    EXPECT_NE(ReadAll(start), ReadAll(pitch));
}

}  // namespace
