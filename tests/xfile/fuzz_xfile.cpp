// libFuzzer target: any bytes as an .x file, in whatever encoding its header names.
// What reads well is also built into meshes and animation, as the loader would.
#include <cstddef>
#include <cstdint>
#include <map>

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

static void CountUses(const xfile::FrameData& frame, std::map<const xfile::XObject*, int>& uses)
{
    for (const xfile::XObject* object : frame.meshes)
        ++uses[object];
    for (const xfile::FrameData& child : frame.children)
        CountUses(child, uses);
}

// The loader's build, which frees the lists it has read as it goes, must make what the
// plain build makes from the same object.
static void CompareReleasingBuilds(xfile::XFileData& file, const xfile::ModelData& model, unsigned& bad)
{
    std::map<const xfile::XObject*, int> uses;
    CountUses(model.root, uses);
    for (const auto& [object, count] : uses) {
        if (count != 1)
            continue;
        xfile::MeshData plain, released;
        HRESULT a = xfile::BuildMesh(file, *object, &plain, nullptr, false);
        HRESULT b = xfile::BuildMeshReleasing(file, const_cast<xfile::XObject&>(*object), &released, nullptr);
        if (a != b)
            ++bad;
        else if (SUCCEEDED(a) && (plain.vertexCount != released.vertexCount || plain.fvf != released.fvf ||
                                  plain.indices != released.indices || plain.attributes != released.attributes ||
                                  plain.adjacency != released.adjacency))
            ++bad;
    }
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
    CompareReleasingBuilds(file, model, bad);
    if (bad != 0)
        __builtin_trap();           // a corner past the vertices, arrays out of step, or the two builds apart
    asm volatile("" : : "r"(sum));  // keeps the vertex reads
    return 0;
}
