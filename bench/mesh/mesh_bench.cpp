// The scene's mesh sequence (weld, optimise, progressive mesh to 50 faces, optimise the
// base level, adjacency after each) on a 1 000 000-triangle grid, a 200 000-triangle
// irregular mesh and a 45 000-triangle one with 16-bit indices as the scene builds them, each step timed beside meshoptimizer's own simplification of the same
// welded mesh to 50 faces in the same run. Counters (seconds, bytes, ratios):
//   weld, optimize, pmesh, optimizeBase, sequence  the steps and their sum
//   meshoptSimplify                                 meshopt_simplify to 150 indices
//   ratio                                           sequence / meshoptSimplify (goal <= 3)
//   pmeshBytes, meshBytes, memoryRatio              progressive mesh against the plain mesh (goal <= 3)
//   buildPeakBytes                                  resident memory the whole sequence added at its peak
//                                                   (0 when freed memory of an earlier benchmark was reused)
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>

#include <meshoptimizer.h>

#include "bench/mesh/bench_meshes.h"
#include "platform/d3dx/mesh/mesh_objects.h"
#include "tools/testkit/fake_device.h"
#include "tools/testkit/mesh_fixtures.h"
#include "tools/testkit/scene_sequence.h"

using benchmeshes::IrregularMesh;
using benchmeshes::TiledGrid;
using fixtures::TestMesh;

namespace {

// The welded form of a mesh (shared vertices), for meshoptimizer's simplifier.
std::vector<uint32_t> WeldedIndices(const TestMesh& m, std::vector<float>* positions)
{
    std::vector<float> pos(m.vertices.size() * 3);
    for (size_t v = 0; v < m.vertices.size(); ++v)
        std::memcpy(&pos[v * 3], m.vertices[v].p, 12);
    std::vector<uint32_t> remap(m.vertices.size());
    size_t unique = meshopt_generateVertexRemap(remap.data(), m.indices.data(), m.indices.size(), pos.data(),
                                                m.vertices.size(), 12);
    positions->resize(unique * 3);
    meshopt_remapVertexBuffer(positions->data(), pos.data(), m.vertices.size(), 12, remap.data());
    std::vector<uint32_t> indices(m.indices.size());
    meshopt_remapIndexBuffer(indices.data(), m.indices.data(), m.indices.size(), remap.data());
    return indices;
}

// Resident set size now and its peak since the last reset (Linux /proc), in bytes.
size_t StatusBytes(const char* field)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return 0;
    char line[256];
    size_t kb = 0;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, field, std::strlen(field)) == 0)
            kb = std::strtoull(line + std::strlen(field), nullptr, 10);
    std::fclose(f);
    return kb * 1024;
}

void ResetPeak()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

void RunSequence(benchmark::State& state, const TestMesh& m, DWORD options = D3DXMESH_MANAGED | D3DXMESH_32BIT)
{
    fake::Device device;
    device.recordTriangles = false;
    std::vector<float> weldedPositions;
    std::vector<uint32_t> welded = WeldedIndices(m, &weldedPositions);
    for (auto _ : state) {
        // meshoptimizer's simplifier on the same (welded) mesh, same run
        std::vector<uint32_t> out(welded.size());
        auto start = std::chrono::steady_clock::now();
        size_t kept = meshopt_simplify(out.data(), welded.data(), welded.size(), weldedPositions.data(),
                                       weldedPositions.size() / 3, 12, 150, FLT_MAX, 0, nullptr);
        double simplify = sequence::Seconds(start);

        state.PauseTiming();
        ID3DXMesh* mesh = fixtures::MakeMesh(m, &device, options);
        const size_t indexSize = (options & D3DXMESH_32BIT) ? 4 : 2;
        double meshBytes = double(m.vertices.size() * 32 + m.indices.size() * indexSize + m.FaceCount() * 4);
        state.ResumeTiming();

        ResetPeak();
        const size_t residentBefore = StatusBytes("VmRSS:");
        ID3DXPMesh* pmesh = nullptr;
        sequence::StepTimes t;
        HRESULT hr = sequence::RunSceneSequence(mesh, 50, &pmesh, &t);
        const size_t peak = StatusBytes("VmHWM:");
        if (FAILED(hr)) {
            state.SkipWithError("sequence failed");
            break;
        }
        state.PauseTiming();
        double total = t.weld + t.optimize + t.progressive + t.optimizeBase;
        state.counters["weld"] = t.weld;
        state.counters["optimize"] = t.optimize;
        state.counters["pmesh"] = t.progressive;
        state.counters["optimizeBase"] = t.optimizeBase;
        state.counters["sequence"] = total;
        state.counters["meshoptSimplify"] = simplify;
        state.counters["meshoptFaces"] = double(kept / 3);
        state.counters["ratio"] = total / simplify;
        state.counters["maxFaces"] = pmesh->GetMaxFaces();
        state.counters["minFaces"] = pmesh->GetMinFaces();
        double pmeshBytes = double(d3dxmesh::AsPMesh(pmesh)->MemoryBytes());
        state.counters["pmeshBytes"] = pmeshBytes;
        state.counters["meshBytes"] = meshBytes;
        state.counters["memoryRatio"] = pmeshBytes / meshBytes;
        state.counters["buildPeakBytes"] = peak > residentBefore ? double(peak - residentBefore) : 0.0;
        // any level can be reached and drawn
        auto levels = std::chrono::steady_clock::now();
        for (DWORD n : {pmesh->GetMinFaces(), pmesh->GetMaxFaces() / 2, pmesh->GetMaxFaces(), DWORD(1000)}) {
            pmesh->SetNumFaces(n);
            pmesh->DrawSubset(0);
            pmesh->DrawSubset(1);
        }
        state.counters["levelSteps"] = sequence::Seconds(levels);
        pmesh->Release();
        state.ResumeTiming();
    }
}

void BM_SceneSequence_Grid1M(benchmark::State& state)
{
    static const TestMesh grid = TiledGrid(1000, 500, 100);
    RunSequence(state, grid);
}

void BM_SceneSequence_Irregular200k(benchmark::State& state)
{
    static const TestMesh mesh = IrregularMesh(316);
    RunSequence(state, mesh);
}

// A mesh of the size and index width the scene builds from a world (16-bit indices).
void BM_SceneSequence_Irregular45k16(benchmark::State& state)
{
    static const TestMesh mesh = IrregularMesh(150);
    RunSequence(state, mesh, D3DXMESH_MANAGED);
}

}  // namespace

BENCHMARK(BM_SceneSequence_Grid1M)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_SceneSequence_Irregular200k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_SceneSequence_Irregular45k16)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

BENCHMARK_MAIN();
