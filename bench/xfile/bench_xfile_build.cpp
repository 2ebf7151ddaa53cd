// The mesh build of the .x loader on its own (triangles, the point table, adjacency and
// the vertex stream) over a file read once: 1 000 000 vertices on a grid with normals and
// texture coordinates, 2 000 000 triangles, the faces in the grid's row order and the
// same faces in a shuffled order (where the build's arrays are met out of order).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "platform/d3dx/xfile/xfile_model.h"
#include "platform/d3dx/xfile/xfile_reader.h"
#include "tools/x_writer/x_writer.h"

namespace {

constexpr std::uint32_t kSide = 1000;

xfile::XFileData ReadGrid(bool shuffled)
{
    xwriter::XMeshDesc mesh;
    mesh.name = "Grid";
    for (std::uint32_t y = 0; y < kSide; ++y)
        for (std::uint32_t x = 0; x < kSide; ++x) {
            mesh.positions.insert(mesh.positions.end(), {float(x), float((x ^ y) & 7) * 0.1f, float(y)});
            mesh.normals.insert(mesh.normals.end(), {0.0f, 1.0f, 0.0f});
            mesh.uvs.insert(mesh.uvs.end(), {float(x) / kSide, float(y) / kSide});
        }
    std::vector<std::uint32_t> cells;
    for (std::uint32_t y = 0; y + 1 < kSide; ++y)
        for (std::uint32_t x = 0; x + 1 < kSide; ++x)
            cells.push_back(y * kSide + x);
    if (shuffled)
        std::shuffle(cells.begin(), cells.end(), std::mt19937(7));
    for (std::uint32_t a : cells) {
        std::uint32_t b = a + 1, c = a + kSide, d = c + 1;
        mesh.faceIndices.insert(mesh.faceIndices.end(), {a, c, b, b, c, d});
    }
    mesh.faceSizes.assign(mesh.faceIndices.size() / 3, 3);
    mesh.normalFaceIndices = mesh.faceIndices;
    xwriter::XWriter w(xwriter::XFormat::Binary);
    xwriter::WriteMesh(w, mesh);
    std::string bytes = w.Finish();
    xfile::XFileData file;
    xfile::ReadXFileFromMemory(bytes.data(), bytes.size(), &file, nullptr);
    return file;
}

void Build(benchmark::State& state, bool shuffled)
{
    xfile::XFileData file = ReadGrid(shuffled);
    if (file.objects.empty()) {
        state.SkipWithError("the grid did not read");
        return;
    }
    for (auto _ : state) {
        xfile::MeshData mesh;
        if (FAILED(xfile::BuildMesh(file, *file.objects[0], &mesh, nullptr))) {
            state.SkipWithError("build failed");
            return;
        }
        benchmark::DoNotOptimize(mesh.adjacency.data());
    }
    state.counters["faces"] = double(std::uint64_t{kSide - 1} * (kSide - 1) * 2);
}

BENCHMARK_CAPTURE(Build, grid, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Build, shuffled, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
