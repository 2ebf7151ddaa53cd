// Reads a whole world file into the records of iwf_records.h. One reader
// serves one load: Load, read the lists, ReleaseRecords (or destroy).
#pragma once

#include "iwf/chunk_file_reader.h"
#include "iwf/iwf_records.h"

#include <memory>
#include <vector>

class IwfReader : public ChunkFileReader {
public:
    IwfReader() = default;
    ~IwfReader() override;

    // Raises the IwfError of the first problem; the records read before it
    // stay in the lists until ReleaseRecords or destruction.
    void Load(const char* path);
    void ReleaseRecords();

    // In file order; the lists own their records.
    std::vector<std::unique_ptr<IwfMesh>> meshes;
    std::vector<std::unique_ptr<IwfTexture>> textures;
    std::vector<std::unique_ptr<IwfMaterial>> materials;
    std::vector<std::unique_ptr<IwfEntity>> entities;

private:
    friend struct IwfHandlers;
    std::vector<uint8_t> scratch;  // raw vertex and index blocks before decoding
};
