// The mesh operations of the scene's sequence outside the progressive builder, each on
// its own, on the benchmark meshes in the state the sequence hands them over: adjacency
// at epsilon 0.001, the weld, the vertex-cache optimisation (with its adjacency) and the
// validation. Each run starts from a fresh copy of its input (made outside the timing).
// Counter: faces per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/mesh/bench_meshes.h"
#include "platform/d3dx9mesh.h"
#include "tools/testkit/fake_device.h"
#include "tools/testkit/mesh_fixtures.h"

namespace {

using fixtures::TestMesh;

enum class Step { Adjacency, Weld, Optimize, Validate };

struct Input {
    ID3DXMesh* mesh = nullptr;
    std::vector<DWORD> adjacency;
};

// The mesh as the step meets it in the sequence: welded before the optimisation, welded
// and optimised before the validation.
Input Prepare(const TestMesh& m, DWORD options, Step step, IDirect3DDevice9* device)
{
    Input in;
    in.mesh = fixtures::MakeMesh(m, device, options);
    in.adjacency.resize(size_t(m.FaceCount()) * 3);
    DWORD* adj = in.adjacency.data();
    in.mesh->GenerateAdjacency(0.001f, adj);
    if (step == Step::Adjacency || step == Step::Weld)
        return in;
    D3DXWELDEPSILONS eps;
    float* all = reinterpret_cast<float*>(&eps);
    for (size_t i = 0; i < sizeof eps / sizeof(float); ++i)
        all[i] = 0.001f;
    D3DXWeldVertices(in.mesh, 0, &eps, adj, adj, nullptr, nullptr);
    in.mesh->GenerateAdjacency(0.001f, adj);
    if (step == Step::Optimize)
        return in;
    in.mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, adj, adj, nullptr, nullptr);
    in.mesh->GenerateAdjacency(0.001f, adj);
    return in;
}

void RunStep(benchmark::State& state, const TestMesh& m, DWORD options, Step step)
{
    fake::Device device;
    device.recordTriangles = false;
    for (auto _ : state) {
        state.PauseTiming();
        Input in = Prepare(m, options, step, &device);
        DWORD* adj = in.adjacency.data();
        D3DXWELDEPSILONS eps;
        float* all = reinterpret_cast<float*>(&eps);
        for (size_t i = 0; i < sizeof eps / sizeof(float); ++i)
            all[i] = 0.001f;
        state.ResumeTiming();
        HRESULT hr = S_OK;
        switch (step) {
        case Step::Adjacency: hr = in.mesh->GenerateAdjacency(0.001f, adj); break;
        case Step::Weld: hr = D3DXWeldVertices(in.mesh, 0, &eps, adj, adj, nullptr, nullptr); break;
        case Step::Optimize: hr = in.mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, adj, adj, nullptr, nullptr); break;
        case Step::Validate: hr = D3DXValidMesh(in.mesh, adj, nullptr); break;
        }
        benchmark::DoNotOptimize(hr);
        state.PauseTiming();
        in.mesh->Release();
        state.ResumeTiming();
    }
    state.counters["faces"] = benchmark::Counter(double(m.FaceCount()), benchmark::Counter::kIsIterationInvariantRate);
}

const TestMesh& Grid1M()
{
    static const TestMesh mesh = benchmeshes::TiledGrid(1000, 500, 100);
    return mesh;
}

const TestMesh& Irregular200k()
{
    static const TestMesh mesh = benchmeshes::IrregularMesh(316);
    return mesh;
}

const TestMesh& Irregular45k()
{
    static const TestMesh mesh = benchmeshes::IrregularMesh(150);
    return mesh;
}

void BM_Ops_Grid1M(benchmark::State& state)
{
    RunStep(state, Grid1M(), D3DXMESH_MANAGED | D3DXMESH_32BIT, Step(state.range(0)));
}

void BM_Ops_Irregular200k(benchmark::State& state)
{
    RunStep(state, Irregular200k(), D3DXMESH_MANAGED | D3DXMESH_32BIT, Step(state.range(0)));
}

void BM_Ops_Irregular45k16(benchmark::State& state)
{
    RunStep(state, Irregular45k(), D3DXMESH_MANAGED, Step(state.range(0)));
}

// 200 000 triangles round one vertex, shuffled: each step's time must grow with the faces,
// not with the centre's valence times the faces.
void BM_Ops_FanShuffled(benchmark::State& state)
{
    static const TestMesh fan = fixtures::Fan(200000, fixtures::FanOrder::Shuffled);
    RunStep(state, fan, D3DXMESH_MANAGED | D3DXMESH_32BIT, Step(state.range(0)));
}

// 0 adjacency, 1 weld, 2 vertex-cache optimisation, 3 validation
BENCHMARK(BM_Ops_Grid1M)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ops_Irregular200k)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ops_Irregular45k16)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ops_FanShuffled)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
