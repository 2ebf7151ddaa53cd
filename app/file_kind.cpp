/*
 * Explains in words why a file did not load, by looking at its first bytes and then running the
 * readers on it again. WhyNeitherKind picks the path: a file recognised as one kind gets that
 * reader's reason, any other gets both. What the readers load here is thrown away; only the reason
 * is kept.
 */
#include "app/file_kind.h"

#include "iwf/chunk_file_reader.h"
#include "iwf/iwf_reader.h"
#include "platform/d3dx/xfile/xfile_model.h"
#include "platform/d3dx/xfile/xfile_reader.h"
#include "platform/files.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace cli {

namespace {

// The first `size` bytes of the file; fewer when it is shorter.
size_t ReadStart(const char* path, unsigned char* bytes, size_t size)
{
    std::FILE* file = OpenResolvedFile(path, "rb");
    if (file == nullptr)
        return 0;
    size_t got = std::fread(bytes, 1, size, file);
    std::fclose(file);
    return got;
}

std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

}  // namespace

std::string WhyNotIwf(const char* path)
{
    if (!ChunkFileReader::IsIwfFile(path)) {
        unsigned char start[16] = {};
        size_t got = ReadStart(path, start, sizeof start);
        // Fewer than four bytes cannot show a wrong mark, so such a file falls through to the
        // length message.
        if (got >= 4 && std::memcmp(start, "IIWF", 4) != 0)
            return "no \"IIWF\" mark at its start";
        if (got < sizeof start)
            return "shorter than the 16-byte header";
        // Assembled little-endian, so byte 7 is the major and byte 6 the minor number: bytes 4 to
        // 7 of 0, 0, 5, 1 print as 1.5.
        uint32_t version =
            uint32_t(start[4]) | uint32_t(start[5]) << 8 | uint32_t(start[6]) << 16 | uint32_t(start[7]) << 24;
        char text[96];
        std::snprintf(text, sizeof text, "version %u.%u, where 2.0 is read", version >> 24, (version >> 16) & 0xFF);
        return text;
    }
    IwfReader reader;
    try {
        reader.Load(path);
    } catch (IwfError error) {
        return std::string("its records do not read (") + IwfErrorName(error) + ")";
    }
    return "";
}

std::string WhyNotX(const char* path)
{
    xfile::XFileData file;
    xfile::ModelData model;
    std::string error;
    // The model is built only if reading succeeded, so `error` comes from the first step that
    // failed.
    if (SUCCEEDED(xfile::ReadXFile(path, &file, &error)) && SUCCEEDED(xfile::BuildModel(file, &model, &error)))
        return "";
    return error.empty() ? "broken X file" : OneLine(error);
}

bool LooksLikeXFile(const char* path)
{
    unsigned char start[4] = {};
    // A file shorter than four bytes is never taken for an X file.
    return ReadStart(path, start, sizeof start) == sizeof start && std::memcmp(start, "xof ", 4) == 0;
}

std::string WhyNeitherKind(const char* path)
{
    // The readers may take a file that the scene still refuses (no mesh to draw, say).
    if (ChunkFileReader::IsIwfFile(path)) {
        std::string why = WhyNotIwf(path);
        return "broken IWF world: " + (why.empty() ? std::string("nothing in it could be loaded") : why);
    }
    if (LooksLikeXFile(path)) {
        std::string why = WhyNotX(path);
        return "broken X file: " + (why.empty() ? std::string("its model could not be loaded") : why);
    }
    return "not an IWF world: " + WhyNotIwf(path) + "; not an X file: " + WhyNotX(path);
}

}  // namespace cli
