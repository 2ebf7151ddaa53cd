// The command-line manner of the tools: a table of command lines and what each
// gives.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Parsed {
    int status = -1;
    std::vector<std::string> operands;
    long count = 0;
    double angle = 0;
    bool flag = false;
    int width = 0, height = 0;
    float position[3] = {0, 0, 0};
    std::string err;
};

Parsed ParseLine(std::vector<std::string> words)
{
    Parsed parsed;
    const cli::Program program = {"tool", "FILE", "Does a thing.", 1, 1};
    const std::vector<cli::Option> options = {
        {"--count", "N", "how many",
         [&](const char* v, std::string& p) { return cli::ParseInteger("--count", v, 1, 10, parsed.count, p); }},
        {"--angle", "D", "degrees",
         [&](const char* v, std::string& p) { return cli::ParseNumber("--angle", v, -90, 90, parsed.angle, p); }},
        {"--size", "WxH", "size",
         [&](const char* v, std::string& p) {
             return cli::ParseSize("--size", v, 8192, parsed.width, parsed.height, p);
         }},
        {"--pos", "x,y,z", "position",
         [&](const char* v, std::string& p) { return cli::ParseTriple("--pos", v, parsed.position, p); }},
        {"--flag", nullptr, "a switch",
         [&](const char*, std::string&) {
             parsed.flag = true;
             return true;
         }},
    };
    words.insert(words.begin(), "tool");
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    parsed.status = cli::Parse(program, options, int(argv.size()), argv.data(), parsed.operands);
    testing::internal::GetCapturedStdout();
    parsed.err = testing::internal::GetCapturedStderr();
    return parsed;
}

TEST(CommandLineTest, AcceptsBothValueFormsFlagsAndTheEndOfOptions)
{
    Parsed a = ParseLine({"--count=3", "--angle", "-45.5", "world.iwf", "--flag", "--size", "640x480"});
    EXPECT_EQ(a.status, -1) << a.err;
    EXPECT_EQ(a.count, 3);
    EXPECT_DOUBLE_EQ(a.angle, -45.5);
    EXPECT_TRUE(a.flag);
    EXPECT_EQ(a.width, 640);
    EXPECT_EQ(a.height, 480);
    EXPECT_EQ(a.operands, std::vector<std::string>{"world.iwf"});

    Parsed b = ParseLine({"--pos=1,-2.5,3e2", "--", "--odd-name.iwf"});
    EXPECT_EQ(b.status, -1) << b.err;
    EXPECT_FLOAT_EQ(b.position[1], -2.5f);
    EXPECT_FLOAT_EQ(b.position[2], 300.0f);
    EXPECT_EQ(b.operands, std::vector<std::string>{"--odd-name.iwf"});
}

TEST(CommandLineTest, HelpAndVersionEndWithZero)
{
    for (const char* word : {"--help", "-h", "--version"})
        EXPECT_EQ(ParseLine({word}).status, 0) << word;
    // --help wins even over a line that would be wrong.
    EXPECT_EQ(ParseLine({"--bogus", "--help"}).status, 2);
    EXPECT_EQ(ParseLine({"x.iwf", "--help"}).status, 0);
}

TEST(CommandLineTest, UsageErrorsEndWithTwoAndSayWhatIsWrong)
{
    struct Case {
        std::vector<std::string> words;
        const char* message;
    } cases[] = {
        {{"--bogus", "f"}, "unknown option '--bogus'"},
        {{"f", "--count"}, "--count needs a value (N)"},
        {{"f", "--flag=yes"}, "--flag takes no value"},
        {{"f", "--count", "abc"}, "--count: 1..10 (got 'abc')"},
        {{"f", "--count", "11"}, "--count: 1..10"},
        {{"f", "--count", "3 "}, "--count: 1..10"},
        {{"f", "--count", ""}, "--count: 1..10"},
        {{"f", "--count", "99999999999999999999"}, "--count: 1..10"},
        {{"f", "--angle", "abc"}, "--angle: a number -90..90 (got 'abc')"},
        {{"f", "--angle", "1e3"}, "--angle: a number -90..90"},
        {{"f", "--angle", "nan"}, "--angle: a number -90..90"},
        {{"f", "--angle=12deg"}, "--angle: a number -90..90"},
        {{"f", "--size", "640x480junk"}, "--size: 1..8192 x 1..8192 (got '640x480junk')"},
        {{"f", "--size", "0x480"}, "--size: 1..8192 x 1..8192"},
        {{"f", "--size", "640"}, "--size: 1..8192 x 1..8192"},
        {{"f", "--size", "8193x1"}, "--size: 1..8192 x 1..8192"},
        {{"f", "--size", "x480"}, "--size: 1..8192 x 1..8192"},
        {{"f", "--pos", "1,2"}, "--pos: three numbers x,y,z"},
        {{"f", "--pos", "1,2,3,4"}, "--pos: three numbers x,y,z"},
        {{"f", "--pos", "1,,3"}, "--pos: three numbers x,y,z"},
        {{}, "missing FILE"},
        {{"a", "b"}, "unexpected argument 'b'"},
    };
    for (const Case& c : cases) {
        Parsed parsed = ParseLine(c.words);
        std::string line;
        for (const std::string& w : c.words)
            line += w + " ";
        EXPECT_EQ(parsed.status, 2) << line;
        EXPECT_NE(parsed.err.find(std::string("tool: ") + c.message), std::string::npos) << line << "-> " << parsed.err;
        EXPECT_NE(parsed.err.find("Try 'tool --help'"), std::string::npos) << line;
    }
}

TEST(CommandLineTest, EachWayAFileCannotBeReadHasItsOwnMessage)
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("cli_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::string readable = (folder / "world.iwf").string();
    std::string locked = (folder / "locked.iwf").string();
    std::ofstream(readable) << "x";
    std::ofstream(locked) << "x";
    chmod(locked.c_str(), 0);

    EXPECT_EQ(cli::FileProblem(readable), "");
    EXPECT_EQ(cli::FileProblem((folder / "missing.iwf").string()), "no such file");
    EXPECT_EQ(cli::FileProblem((folder / "missing" / "deeper.iwf").string()), "no such file");
    EXPECT_EQ(cli::FileProblem(folder.string()), "is a directory");
    if (geteuid() != 0) {  // root reads any file
        EXPECT_EQ(cli::FileProblem(locked), "cannot be read: Permission denied");
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
