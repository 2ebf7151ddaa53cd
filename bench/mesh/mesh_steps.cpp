// mesh_steps [--fan N ordered|shuffled|reversed|embedded|book|same]...: the time of each step of the
// scene's mesh sequence on one fan at a time, to find the step whose time
// grows faster than the mesh does (run it on meshes of doubling size). Prints seconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/mesh/bench_meshes.h"
#include "platform/d3dx9mesh.h"
#include "tools/testkit/fake_device.h"
#include "tools/testkit/mesh_fixtures.h"

namespace {

// Timing begins when the object is created, so create it after any preparation that should not
// count.
struct Clock {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double Lap()
    {
        // One reading ends this lap and starts the next, so no time is lost between laps and they
        // add up to the whole span.
        auto now = std::chrono::steady_clock::now();
        double s = std::chrono::duration<double>(now - start).count();
        start = now;
        return s;
    }
};

// Runs the steps in place on the caller's mesh, changing it. A lap covers everything since the
// previous one, including small preparations such as filling the epsilons or copying the
// adjacency. The order matters: each adjacency is rebuilt because the weld and the optimisation
// change the mesh it describes.
void Steps(const std::string& name, ID3DXMesh* mesh)
{
    std::vector<DWORD> adj(std::size_t{mesh->GetNumFaces()} * 3);
    Clock c;
    mesh->GenerateAdjacency(0.001f, adj.data());
    const double adjacency1 = c.Lap();
    D3DXWELDEPSILONS eps;
    float* all = reinterpret_cast<float*>(&eps);
    for (std::size_t i = 0; i < sizeof eps / sizeof(float); ++i)
        all[i] = 0.001f;
    D3DXWeldVertices(mesh, 0, &eps, adj.data(), adj.data(), nullptr, nullptr);
    const double weld = c.Lap();
    mesh->GenerateAdjacency(0.001f, adj.data());
    const double adjacency2 = c.Lap();
    mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, adj.data(), adj.data(), nullptr, nullptr);
    const double optimize = c.Lap();
    mesh->GenerateAdjacency(0.001f, adj.data());
    const double adjacency3 = c.Lap();
    ID3DXMesh* input = mesh;
    // The extra reference lets the valid mesh and a cleaned one be released by the same call
    // later.
    input->AddRef();
    std::vector<DWORD> inputAdj = adj;
    HRESULT hr = D3DXValidMesh(mesh, adj.data(), nullptr);
    const double valid = c.Lap();
    double clean = 0;
    // No lap is taken when cleaning is skipped, so `clean` prints as 0 and the next lap still
    // starts right after validation.
    if (FAILED(hr)) {
        input->Release();
        input = nullptr;
        hr = D3DXCleanMesh(D3DXCLEAN_SIMPLIFICATION, mesh, adj.data(), &input, inputAdj.data(), nullptr);
        clean = c.Lap();
    }
    ID3DXPMesh* pmesh = nullptr;
    if (SUCCEEDED(hr))
        D3DXGeneratePMesh(input, inputAdj.data(), nullptr, nullptr, 50, D3DXMESHSIMP_FACE, &pmesh);
    // Taken even when no progressive mesh was built; a value near 0 can therefore mean that
    // cleaning failed, not that the step was fast.
    const double progressive = c.Lap();
    if (input != nullptr)
        input->Release();
    double base = 0;
    if (pmesh != nullptr) {
        pmesh->OptimizeBaseLOD(D3DXMESHOPT_VERTEXCACHE, nullptr);
        base = c.Lap();
        pmesh->Release();
    }
    std::printf(
        "%-32s faces %7lu adj %.3f weld %.3f adj %.3f opt %.3f adj %.3f valid %.3f clean %.3f pmesh %.3f "
        "base %.3f\n",
        name.c_str(), static_cast<unsigned long>(adj.size() / 3), adjacency1, weld, adjacency2, optimize, adjacency3,
        valid, clean, progressive, base);
}

// A fan with an ordinary grid beside it, the grid's faces split before and after the fan's.
fixtures::TestMesh EmbeddedFan(uint32_t n)
{
    fixtures::TestMesh fan = fixtures::Fan(n, fixtures::FanOrder::Shuffled);
    fixtures::TestMesh grid = fixtures::Grid(60);
    fixtures::TestMesh m;
    m.vertices = fan.vertices;
    // Grid vertices follow the fan's, so grid indices are shifted by this amount: after 101 fan
    // vertices, grid index 7 becomes 108.
    const uint32_t base = uint32_t(m.vertices.size());
    for (fixtures::Vertex v : grid.vertices) {
        // Shrinks the grid to a twentieth and moves it aside in x: a vertex at x 20, y 20 lands at
        // x 4, y 1.
        v.p[0] = 3.0f + v.p[0] * 0.05f;
        v.p[1] *= 0.05f;
        m.vertices.push_back(v);
    }
    // Rounds down, so with an odd count the second part gets the extra face.
    const uint32_t half = grid.FaceCount() / 2;
    auto addGrid = [&](uint32_t from, uint32_t to) {
        for (uint32_t f = from; f < to; ++f)
            m.AddFace(base + grid.indices[f * 3], base + grid.indices[f * 3 + 1], base + grid.indices[f * 3 + 2]);
    };
    addGrid(0, half);
    for (uint32_t f = 0; f < fan.FaceCount(); ++f)
        m.AddFace(fan.indices[f * 3], fan.indices[f * 3 + 1], fan.indices[f * 3 + 2]);
    addGrid(half, grid.FaceCount());
    return m;
}

// `n` faces on one edge, each with its own third corner, alternately wound.
fixtures::TestMesh Book(uint32_t n)
{
    fixtures::TestMesh m;
    // The two ends of the shared edge, which runs along z; every face uses both.
    m.vertices = {fixtures::V(0, 0, 0), fixtures::V(0, 0, 1)};
    for (uint32_t i = 0; i < n; ++i) {
        // Spreads the third corners evenly round the edge on a unit circle. With n = 4, page 1 is
        // at a quarter turn, near (0, 1, 0.5), and becomes face (0, 1, 3), since its vertex
        // follows the two of the edge.
        const float a = 6.2831853f * float(i) / float(n);
        m.vertices.push_back(fixtures::V(std::cos(a), std::sin(a), 0.5f));
        if (i % 2)
            m.AddFace(0, 1, i + 2);
        else
            m.AddFace(1, 0, i + 2);
    }
    return m;
}

// One triangle `n` times, alternately wound.
fixtures::TestMesh SameFace(uint32_t n)
{
    // Just three vertices for any n, so all the faces meet on the same three edges and any of them
    // could be paired with many others.
    fixtures::TestMesh m;
    m.vertices = {fixtures::V(0, 0, 0), fixtures::V(1, 0, 0), fixtures::V(0, 1, 0)};
    for (uint32_t i = 0; i < n; ++i)
        if (i % 2)
            m.AddFace(0, 1, 2);
        else
            m.AddFace(0, 2, 1);
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    fake::Device device;
    device.recordTriangles = false;
    for (int i = 1; i < argc; ++i) {
        // Both values must be present: for "--fan 1000 book" argc is 4 and i + 2 is 3. The index
        // then moves over them, and the loop's own increment reaches the next option.
        if (std::strcmp(argv[i], "--fan") == 0 && i + 2 < argc) {
            const uint32_t n = uint32_t(std::strtoul(argv[i + 1], nullptr, 10));
            const std::string kind = argv[i + 2];
            i += 2;
            // A kind not listed here, "ordered" included, gives the default fan, though the
            // printed name shows the word as typed.
            fixtures::TestMesh m = kind == "embedded"   ? EmbeddedFan(n)
                                   : kind == "book"     ? Book(n)
                                   : kind == "same"     ? SameFace(n)
                                   : kind == "shuffled" ? fixtures::Fan(n, fixtures::FanOrder::Shuffled)
                                   : kind == "reversed" ? fixtures::Fan(n, fixtures::FanOrder::Reversed)
                                                        : fixtures::Fan(n);
            // Indices are 32-bit at every size, so doubling the mesh changes neither the index
            // width nor runs into the 16-bit vertex limit.
            ID3DXMesh* mesh = fixtures::MakeMesh(m, &device, D3DXMESH_MANAGED | D3DXMESH_32BIT);
            Steps("fan " + std::to_string(n) + " " + kind, mesh);
            mesh->Release();
        } else {
            // Stops at the first argument it cannot use; fans before it have already been timed
            // and printed.
            std::printf("usage: mesh_steps [--fan N ordered|shuffled|reversed|embedded|book|same]...\n");
            return 2;
        }
    }
    return 0;
}
