// libFuzzer target: any bytes as an .x file, in whatever encoding its header names.
// What reads well is also built into meshes and animation, as the loader would.
#include <cstddef>
#include <cstdint>

#include "platform/d3dx/xfile/xfile_model.h"
#include "platform/d3dx/xfile/xfile_reader.h"

static void BuildMeshes(const xfile::XFileData& file, const xfile::FrameData& frame, unsigned& bad, unsigned& sum)
{
    for (const xfile::XObject* object : frame.meshes) {
        xfile::MeshData mesh;
        if (SUCCEEDED(xfile::BuildMesh(file, *object, &mesh, nullptr))) {
            // Touch what the loader copies into the D3DX mesh.
            for (std::uint32_t i : mesh.indices)
                bad += i < mesh.vertexCount ? 0u : 1u;
            if (mesh.vertices.size() != std::size_t{mesh.vertexCount} * mesh.stride ||
                mesh.adjacency.size() != mesh.indices.size() || mesh.attributes.size() * 3 != mesh.indices.size())
                ++bad;
            for (DWORD a : mesh.attributes)
                bad += a < mesh.materials.size() ? 0u : 1u;
            if (!mesh.vertices.empty())
                sum += mesh.vertices.back();
        }
    }
    for (const xfile::FrameData& child : frame.children)
        BuildMeshes(file, child, bad, sum);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    xfile::XFileData file;
    if (FAILED(xfile::ReadXFileFromMemory(data, size, &file, nullptr)))
        return 0;
    xfile::ModelData model;
    if (FAILED(xfile::BuildModel(file, &model, nullptr)))
        return 0;
    unsigned bad = 0, sum = 0;
    BuildMeshes(file, model.root, bad, sum);
    if (bad != 0)
        __builtin_trap();  // a triangle corner past the vertices, or arrays out of step
    asm volatile("" : : "r"(sum));  // keeps the vertex reads
    return 0;
}
