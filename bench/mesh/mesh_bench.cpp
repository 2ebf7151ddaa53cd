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

#include "platform/d3dx/mesh/mesh_objects.h"
#include "tools/testkit/fake_device.h"
#include "tools/testkit/mesh_fixtures.h"
#include "tools/testkit/scene_sequence.h"

using fixtures::TestMesh;

namespace {

// Tiles of `tile` x `tile` quads, each with its own border vertices (as separate IWF
// surfaces are), covering `qx` x `qy` quads over a gentle wave.
TestMesh TiledGrid(uint32_t qx, uint32_t qy, uint32_t tile)
{
    TestMesh m;
    for (uint32_t ty = 0; ty < qy; ty += tile)
        for (uint32_t tx = 0; tx < qx; tx += tile) {
            uint32_t w = std::min(tile, qx - tx), h = std::min(tile, qy - ty);
            uint32_t base = uint32_t(m.vertices.size());
            for (uint32_t y = 0; y <= h; ++y)
                for (uint32_t x = 0; x <= w; ++x) {
                    float px = float(tx + x), py = float(ty + y);
                    float z = 3.0f * std::sin(px * 0.01f) * std::cos(py * 0.013f);
                    m.vertices.push_back(fixtures::V(px, py, z, px / qx, py / qy));
                }
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    uint32_t a = base + y * (w + 1) + x, b = a + w + 1;
                    m.AddFace(a, b, b + 1);
                    m.AddFace(a, b + 1, a + 1);
                }
        }
    return m;
}

// Jittered points, random diagonals and bumpy heights; two attribute halves.
TestMesh IrregularMesh(uint32_t q)
{
    TestMesh m;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> jitter(-0.35f, 0.35f);
    for (uint32_t y = 0; y <= q; ++y)
        for (uint32_t x = 0; x <= q; ++x) {
            bool border = x == 0 || y == 0 || x == q || y == q;
            float px = float(x) + (border ? 0 : jitter(rng)), py = float(y) + (border ? 0 : jitter(rng));
            float z = 4.0f * std::sin(px * 0.05f) * std::sin(py * 0.031f) + 0.3f * std::sin(px * 0.7f + py * 0.4f);
            m.vertices.push_back(fixtures::V(px, py, z, px / q, py / q));
        }
    for (uint32_t y = 0; y < q; ++y)
        for (uint32_t x = 0; x < q; ++x) {
            uint32_t a = y * (q + 1) + x, b = a + q + 1;
            DWORD attr = x < q / 2 ? 0 : 1;
            if (rng() & 1) {
                m.AddFace(a, b, b + 1, attr);
                m.AddFace(a, b + 1, a + 1, attr);
            } else {
                m.AddFace(a, b, a + 1, attr);
                m.AddFace(a + 1, b, b + 1, attr);
            }
        }
    return m;
}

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
