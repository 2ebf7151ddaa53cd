// Fixture files for the reader tests: each test writes its world with the
// writer into a temporary folder and loads it.
#pragma once

#include "iwf/iwf_reader.h"
#include "tools/iwf_writer/iwf_writer.h"

#include <optional>
#include <string>
#include <vector>

// A file in a per-process temporary folder, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t>& bytes);
    ~TempFile();
    const char* Path() const { return path.c_str(); }

private:
    std::string path;
};

// Loads bytes with a fresh reader; the error raised, if any.
std::optional<IwfError> LoadBytes(IwfReader& reader, const std::vector<uint8_t>& bytes);
