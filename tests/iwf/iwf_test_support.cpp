/*
 * Passes bytes to the reader through a real file: LoadBytes writes them with TempFile, runs Load
 * and returns a thrown IwfError as a value, or nullopt on success. The files share one folder per
 * process.
 */
#include "tests/iwf/iwf_test_support.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

namespace {

// One folder per test process, removed when the process ends.
struct TempFolderOwner {
    std::filesystem::path path;
    TempFolderOwner()
    {
        path = std::filesystem::temp_directory_path() / ("tessaly-iwf-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
    }
    ~TempFolderOwner()
    {
        // With an error_code, a failed removal does not throw out of the destructor, which would
        // terminate the process.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

static const std::filesystem::path& TempFolder()
{
    static TempFolderOwner folder;
    return folder.path;
}

TempFile::TempFile(const std::vector<uint8_t>& bytes)
{
    // The counter gives each file its own name, so several can exist at once.
    static std::atomic<int> counter{0};
    path = (TempFolder() / ("world" + std::to_string(counter++) + ".iwf")).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

TempFile::~TempFile() { std::remove(path.c_str()); }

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
