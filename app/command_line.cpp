/*
 * Turns an argument vector into applied options and a list of operands, and offers strict parsers
 * for integers, numbers, sizes and triples. Parse walks argv once, looks each option up in the
 * caller's table and hands the value to that option's `apply`; operands are counted only after the
 * walk. Sizes and triples are cut into parts that go through the integer and number parsers.
 * Failures travel as text in `problem`, which UsageError turns into a stderr message and an exit
 * status. FileProblem stands apart and tests whether a named file opens for reading.
 */
#include "app/command_line.h"

#include "platform/files.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace cli {

namespace {

// The returned pointer refers into `options`, so it holds only while the table is unchanged; the
// first of two equal names wins.
const Option* FindOption(const std::vector<Option>& options, const std::string& name)
{
    for (const Option& option : options)
        if (name == option.name)
            return &option;
    return nullptr;
}

void PrintHelp(const Program& program, const std::vector<Option>& options)
{
    std::printf("usage: %s [OPTION]... %s\n%s\n\noptions:\n", program.name, program.operands, program.summary);
    for (const Option& option : options) {
        std::string left = option.name;
        if (option.valueName != nullptr)
            left += std::string(" ") + option.valueName;
        std::printf("  %-22s %s\n", left.c_str(), option.help);
    }
    std::printf("  %-22s %s\n  %-22s %s\n", "-h, --help", "show this help and exit", "--version",
                "show the version and exit");
}

std::string Quoted(const char* text) { return std::string("'") + text + "'"; }

std::string RangeText(double min, double max)
{
    char text[96];
    std::snprintf(text, sizeof text, "%g..%g", min, max);
    return text;
}

}  // namespace

const char* Version() { return TESSALY_VERSION; }

int UsageError(const Program& program, const std::string& problem)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program.name, problem.c_str(),
                 program.name);
    return kExitUsage;
}

int Parse(const Program& program, const std::vector<Option>& options, int argc, char** argv,
          std::vector<std::string>& operands)
{
    operands.clear();
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" and an empty argument are shorter than two characters and so count as
        // operands; after "--" everything does.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Acts as soon as it is met: options before it have already been applied, and arguments
        // after it are not looked at.
        if (arg == "-h" || arg == "--help") {
            PrintHelp(program, options);
            return kExitSuccess;
        }
        if (arg == "--version") {
            std::printf("%s %s\n", program.name, Version());
            return kExitSuccess;
        }
        size_t equals = arg.find('=');
        // Without '=' `equals` is npos and the whole argument is the name; "--size=640x480" is cut
        // at index 6 into "--size".
        std::string name = arg.substr(0, equals);
        const Option* option = FindOption(options, name);
        if (option == nullptr)
            return UsageError(program, "unknown option " + Quoted(name.c_str()));
        const char* value = nullptr;
        if (option->valueName == nullptr) {
            if (equals != std::string::npos)
                return UsageError(program, name + " takes no value");
        } else if (equals != std::string::npos) {
            // Points into argv, not into the local copy `arg`. "--size=" yields an empty string
            // here, not null.
            value = argv[i] + equals + 1;
        } else if (i + 1 < argc) {
            // Takes the next argument whatever it looks like, so a value may begin with a dash,
            // such as a negative number; the increment keeps it from being parsed again.
            value = argv[++i];
        } else {
            return UsageError(program, name + " needs a value (" + option->valueName + ")");
        }
        std::string problem;
        if (!option->apply(value, problem))
            return UsageError(
                program, problem.empty() ? name + ": " + Quoted(value ? value : "") + " is not accepted" : problem);
    }
    if (operands.size() < program.minOperands)
        return UsageError(program, std::string("missing ") + program.operands);
    // The index is valid because there are more than maxOperands entries, and it picks the first
    // surplus one.
    if (operands.size() > program.maxOperands)
        return UsageError(program, "unexpected argument " + Quoted(operands[program.maxOperands].c_str()));
    return -1;
}

bool ParseInteger(const char* option, const char* text, long min, long max, long& out, std::string& problem)
{
    // Written before any check so that each failing return leaves the message in place; success
    // clears it.
    problem =
        std::string(option) + ": " + std::to_string(min) + ".." + std::to_string(max) + " (got " + Quoted(text) + ")";
    if (text == nullptr || *text == '\0' || std::strchr(" \t\n+", *text) != nullptr)
        return false;
    // strtol reports overflow through errno but never resets it, so an old error would otherwise
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // `end` must reach the terminator: "12px" stops at 'p' and fails. `out` is left alone on
    // failure.
    if (errno != 0 || *end != '\0' || value < min || value > max)
        return false;
    out = value;
    problem.clear();
    return true;
}

bool ParseNumber(const char* option, const char* text, double min, double max, double& out, std::string& problem)
{
    problem = std::string(option) + ": a number " + RangeText(min, max) + " (got " + Quoted(text) + ")";
    if (text == nullptr || *text == '\0' || std::strchr(" \t\n", *text) != nullptr)
        return false;
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    // The finite test is needed for NaN, which strtod accepts and which would pass both range
    // comparisons.
    if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < min || value > max)
        return false;
    out = value;
    problem.clear();
    return true;
}

bool ParseSize(const char* option, const char* text, int max, int& width, int& height, std::string& problem)
{
    std::string limit = std::string(option) + ": 1.." + std::to_string(max) + " x 1.." + std::to_string(max) +
                        " (got " + Quoted(text) + ")";
    const char* cross = std::strchr(text, 'x');
    if (cross == nullptr) {
        problem = limit;
        return false;
    }
    std::string first(text, cross);
    long w = 0, h = 0;
    // ParseInteger words its message for a single number, so a failure replaces it with the limits
    // of the whole size.
    if (!ParseInteger(option, first.c_str(), 1, max, w, problem) ||
        !ParseInteger(option, cross + 1, 1, max, h, problem)) {
        problem = limit;
        return false;
    }
    width = int(w);
    height = int(h);
    return true;
}

bool ParseTriple(const char* option, const char* text, float out[3], std::string& problem)
{
    std::string limit = std::string(option) + ": three numbers x,y,z (got " + Quoted(text) + ")";
    std::string rest = text;
    double values[3];
    for (int i = 0; i < 3; ++i) {
        size_t comma = rest.find(',');
        // The first two rounds need a comma and the third must not have one, so "1,2" fails in
        // round two and "1,2,3,4" in round three.
        if ((i < 2) != (comma != std::string::npos)) {
            problem = limit;
            return false;
        }
        std::string part = rest.substr(0, comma);
        if (!ParseNumber(option, part.c_str(), -1e30, 1e30, values[i], problem)) {
            problem = limit;
            return false;
        }
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
    // Copied only once all three parts have parsed, so a failure leaves `out` untouched.
    for (int i = 0; i < 3; ++i)
        out[i] = float(values[i]);
    return true;
}

std::string FileProblem(const std::string& name)
{
    std::string path = ResolvePath(name.c_str());
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? "no such file"
                                                   : std::string("cannot be read: ") + std::strerror(errno);
    // Checked before opening, since fopen in read mode can succeed on a directory.
    if (S_ISDIR(status.st_mode))
        return "is a directory";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return std::string("cannot be read: ") + std::strerror(errno);
    std::fclose(file);
    return "";
}

}  // namespace cli
