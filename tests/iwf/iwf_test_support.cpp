#include "tests/iwf/iwf_test_support.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

static std::filesystem::path TempFolder()
{
    static std::filesystem::path folder = [] {
        auto p = std::filesystem::temp_directory_path() / ("tessaly-iwf-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

TempFile::TempFile(const std::vector<uint8_t>& bytes)
{
    static std::atomic<int> counter{0};
    path = (TempFolder() / ("world" + std::to_string(counter++) + ".iwf")).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

TempFile::~TempFile()
{
    std::remove(path.c_str());
}

std::optional<IwfError> LoadBytes(IwfReader& reader, const std::vector<uint8_t>& bytes)
{
    TempFile file(bytes);
    try {
        reader.Load(file.Path());
    } catch (IwfError error) {
        return error;
    }
    return std::nullopt;
}
