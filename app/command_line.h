// The command-line manner every Tessaly program shares: --help / -h and
// --version,
// "--opt=value" as well as "--opt value", "--" before operands that start with
// a dash, usage errors on stderr with exit status 2, strict numbers whose
// messages name their limits, and one message for each way a named file cannot
// be read.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cli {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// One option of a program's table. An option with a valueName takes a value;
// `apply` gets it (null for a flag) and answers false with `problem` set when
// it is not acceptable.
struct Option {
    const char* name;       // "--size"
    const char* valueName;  // "WxH", or null for a flag
    const char* help;
    std::function<bool(const char* value, std::string& problem)> apply;
};

struct Program {
    const char* name;      // "tessaly-render"
    const char* operands;  // "WORLD", shown after the name in the usage line
    const char* summary;   // one line: what the program does
    size_t minOperands;
    size_t maxOperands;
};

// Parses argv against the table. Returns -1 when the program should go on, with
// the operands in `operands`; otherwise the exit status: 0 after --help or
// --version was printed on stdout, 2 after a usage error was printed on stderr.
int Parse(const Program& program, const std::vector<Option>& options, int argc, char** argv,
          std::vector<std::string>& operands);

// Prints "NAME: problem" and the hint to --help on stderr; returns 2.
int UsageError(const Program& program, const std::string& problem);

// The version every program reports.
const char* Version();

// Strict numbers: the whole text, nothing before or after, within the limits.
// On failure `problem` names the option and its limits.
bool ParseInteger(const char* option, const char* text, long min, long max, long& out, std::string& problem);
bool ParseNumber(const char* option, const char* text, double min, double max, double& out, std::string& problem);
// "WIDTHxHEIGHT", each 1..max.
bool ParseSize(const char* option, const char* text, int max, int& width, int& height, std::string& problem);
// "x,y,z", each a finite number.
bool ParseTriple(const char* option, const char* text, float out[3], std::string& problem);

// Why `path` cannot be read as a file: "no such file", "is a directory",
// "cannot be read: Permission denied", …; empty when it can.
std::string FileProblem(const std::string& path);

}  // namespace cli
