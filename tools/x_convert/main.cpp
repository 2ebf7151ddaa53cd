// tessaly-x-convert IN OUT --format text|binary|tzip|bzip [--float64]: reads any .x file
// the viewer reads and writes it in the encoding asked for (binary floats 32-bit unless
// --float64). Exit 0 on success; 1 with a one-line reason when IN cannot be read or OUT
// cannot be written; 2 on a wrong command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/d3dx/xfile/xfile_reader.h"
#include "tools/x_convert/x_convert.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: tessaly-x-convert IN OUT --format text|binary|tzip|bzip [--float64]\n");
    return 2;
}

bool ParseFormat(const char* name, xwriter::XFormat& format)
{
    static const struct {
        const char* name;
        xwriter::XFormat format;
    } kFormats[] = {{"text", xwriter::XFormat::Text},
                    {"binary", xwriter::XFormat::Binary},
                    {"tzip", xwriter::XFormat::TextZip},
                    {"bzip", xwriter::XFormat::BinaryZip}};
    for (const auto& f : kFormats)
        if (std::strcmp(name, f.name) == 0) {
            format = f.format;
            return true;
        }
    return false;
}

int Fail(const char* path, const std::string& reason)
{
    std::fprintf(stderr, "tessaly-x-convert: %s: %s\n", path, reason.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* paths[2] = {};
    int pathCount = 0;
    bool haveFormat = false;
    xwriter::XFormat format = xwriter::XFormat::Text;
    int floatBits = 32;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--format") == 0) {
            if (i + 1 >= argc || !ParseFormat(argv[i + 1], format))
                return Usage();
            haveFormat = true;
            ++i;
        } else if (std::strcmp(argv[i], "--float64") == 0) {
            floatBits = 64;
        } else if (argv[i][0] == '-' || argv[i][0] == '\0' || pathCount == 2) {
            return Usage();
        } else {
            paths[pathCount++] = argv[i];
        }
    }
    if (pathCount != 2 || !haveFormat)
        return Usage();

    xfile::XFileData file;
    std::string error;
    if (FAILED(xfile::ReadXFile(paths[0], &file, &error)))
        return Fail(paths[0], error.empty() ? "broken X file" : error);
    xconvert::ConvertResult result;
    if (!xconvert::ConvertXFile(file, format, floatBits, &result, &error))
        return Fail(paths[0], error);
    file = xfile::XFileData{};  // the tree is not needed while the new file is written

    std::FILE* out = std::fopen(paths[1], "wb");
    if (out == nullptr)
        return Fail(paths[1], std::string("cannot create: ") + std::strerror(errno));
    bool written = std::fwrite(result.bytes.data(), 1, result.bytes.size(), out) == result.bytes.size();
    if (std::fclose(out) != 0 || !written) {
        std::remove(paths[1]);
        return Fail(paths[1], "cannot write the whole file");
    }
    if (result.droppedObjects != 0)
        std::fprintf(stderr, "tessaly-x-convert: %s: %d object(s) of unknown types left out\n", paths[0],
                     result.droppedObjects);
    if (result.nonFiniteFloats != 0 && (format == xwriter::XFormat::Text || format == xwriter::XFormat::TextZip))
        std::fprintf(stderr, "tessaly-x-convert: %s: %d NaN or infinite value(s) written as 0\n", paths[0],
                     result.nonFiniteFloats);
    return 0;
}
