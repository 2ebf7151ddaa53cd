// libFuzzer target: any bytes as an .x file, in whatever encoding its header names.
// What reads well is also built into meshes and animation, as the loader would.
#include <cstddef>
#include <cstdint>

#include "platform/d3dx/xfile/xfile_model.h"
#include "platform/d3dx/xfile/xfile_reader.h"

static void BuildMeshes(const xfile::XFileData& file, const xfile::FrameData& frame, unsigned& sum)
{
    for (const xfile::XObject* object : frame.meshes) {
        xfile::MeshData mesh;
        if (SUCCEEDED(xfile::BuildMesh(file, *object, &mesh, nullptr))) {
            // Touch what the loader copies into the D3DX mesh.
            for (std::uint32_t i : mesh.indices)
                sum += i < mesh.vertexCount ? 0u : 1u;
            if (!mesh.vertices.empty())
                sum += mesh.vertices.back();
        }
    }
    for (const xfile::FrameData& child : frame.children)
        BuildMeshes(file, child, sum);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    xfile::XFileData file;
    if (FAILED(xfile::ReadXFileFromMemory(data, size, &file, nullptr)))
        return 0;
    xfile::ModelData model;
    if (FAILED(xfile::BuildModel(file, &model, nullptr)))
        return 0;
    unsigned sum = 0;
    BuildMeshes(file, model.root, sum);
    if (sum != 0)
        __builtin_trap();  // a triangle corner past the vertices
    return 0;
}
