// mesh_digest [FILE.x...]: runs the scene's mesh sequence (adjacency, weld, adjacency,
// vertex-cache optimisation, adjacency, validation, cleaning when invalid, progressive
// mesh to 50 faces, base level optimised) on the benchmark meshes, the test fixtures and
// every mesh of the .x files given, and prints one line per mesh with a hash of what
// each step hands out: results, vertices, indices, attribute ids and table, every
// adjacency, validation messages, the progressive records and the faces of several
// levels. Two builds of the mesh area give the same results when their digests are
// equal (diff them).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/mesh/bench_meshes.h"
#include "platform/d3dx/mesh/mesh_objects.h"
#include "platform/d3dx9anim.h"
#include "tools/testkit/digest.h"
#include "tools/testkit/fake_device.h"
#include "tools/testkit/mesh_fixtures.h"

namespace {

using Hash = testkit::Digest;

// Sizes and options go into the hash before the contents. A lock that fails adds nothing, so the
// digest then rests on the parts that could be read. Plain and progressive meshes both come
// through here, the latter once for each level that HashProgressive sets.
void HashMesh(ID3DXBaseMesh* mesh, Hash& h)
{
    const DWORD faces = mesh->GetNumFaces(), vertices = mesh->GetNumVertices();
    h.Value(faces);
    h.Value(vertices);
    h.Value(mesh->GetOptions());
    void* p = nullptr;
    if (SUCCEEDED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &p))) {
        // Widening to size_t before the multiplication keeps the byte count from wrapping at 32
        // bits.
        h.Bytes(p, std::size_t{vertices} * mesh->GetNumBytesPerVertex());
        mesh->UnlockVertexBuffer();
    }
    if (SUCCEEDED(mesh->LockIndexBuffer(D3DLOCK_READONLY, &p))) {
        // The index width follows the mesh options: 10 faces take 60 bytes with 16-bit indices and
        // 120 with 32-bit ones. Using the wrong width would read past the buffer or leave half of
        // it out.
        const bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
        h.Bytes(p, std::size_t{faces} * 3 * (wide ? 4 : 2));
        mesh->UnlockIndexBuffer();
    }
    DWORD size = 0;
    // The first call, with a null table, only asks for the number of ranges; the second fills an
    // array of that size. Without a table the count stays 0 and the empty array is hashed.
    mesh->GetAttributeTable(nullptr, &size);
    std::vector<D3DXATTRIBUTERANGE> table(size);
    if (size > 0)
        mesh->GetAttributeTable(table.data(), &size);
    h.Array(table);
    // AsMesh gives null for a mesh that is not the plain kind; a progressive mesh has its face
    // attributes hashed in HashProgressive instead.
    if (auto* plain = d3dxmesh::AsMesh(mesh)) {
        h.Array(plain->store.attributes);
    }
}

// Three neighbour entries per face, sized from the current face count, so a progressive mesh is
// covered at the level it is set to. The result code is hashed ahead of the entries.
void HashAdjacency(ID3DXBaseMesh* mesh, float epsilon, Hash& h)
{
    std::vector<DWORD> adjacency(std::size_t{mesh->GetNumFaces()} * 3);
    h.Value(mesh->GenerateAdjacency(epsilon, adjacency.data()));
    h.Array(adjacency);
}

void HashValidation(ID3DXMesh* mesh, const DWORD* adjacency, Hash& h)
{
    ID3DXBuffer* messages = nullptr;
    h.Value(D3DXValidMesh(mesh, adjacency, &messages));
    // The message buffer is optional, and when one is handed out the caller owns it and must
    // release it.
    if (messages != nullptr) {
        h.Bytes(messages->GetBufferPointer(), messages->GetBufferSize());
        messages->Release();
    }
}

// Hashes the stored records first, then the mesh they produce at several levels, so a fault in
// replaying them shows even when the records agree. The mesh is left at its maximum face count,
// whatever level it had on entry.
void HashProgressive(ID3DXPMesh* pmesh, Hash& h)
{
    d3dxmesh::PMesh* own = d3dxmesh::AsPMesh(pmesh);
    const d3dxmesh::ProgressiveRecords& r = own->levels;
    h.Value(r.maxFaces);
    h.Value(r.maxVertices);
    h.Array(r.faceLevel);
    h.Array(r.changes);
    h.Array(r.explicitFrom);
    h.Array(r.collapses);
    h.Array(own->FaceAttributes());
    h.Value(pmesh->GetMinFaces());
    h.Value(pmesh->GetMaxFaces());
    // With 1000 faces at most and 50 at least, the levels are 1000, 750, 500, 125 and 50. On a
    // small mesh an eighth can fall below the minimum; HashMesh reads the face count back, so the
    // hash describes the level really reached.
    const DWORD levels[] = {pmesh->GetMaxFaces(), pmesh->GetMaxFaces() * 3 / 4, pmesh->GetMaxFaces() / 2,
                            pmesh->GetMaxFaces() / 8, pmesh->GetMinFaces()};
    for (DWORD faces : levels) {
        pmesh->SetNumFaces(faces);
        HashMesh(pmesh, h);
    }
    // The loop ends at the smallest level, so the full one is restored before the adjacency is
    // taken over all faces.
    pmesh->SetNumFaces(pmesh->GetMaxFaces());
    HashAdjacency(pmesh, 0.001f, h);
}

// Pads to 16 digits so the columns line up: 255 becomes 00000000000000ff. The buffer has room for
// these and the terminator.
std::string Hex(std::uint64_t h)
{
    char buf[24];
    std::snprintf(buf, sizeof(buf), "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// The sequence as the scene's mesh container runs it, one hash per step.
void Digest(const std::string& name, ID3DXMesh* mesh)
{
    // Separate hashes show where two builds part. Each step works on the output of the one before,
    // so an early difference usually spreads to the right; look at the leftmost column that
    // differs.
    Hash weld, optimize, validate, progressive, base;
    std::vector<DWORD> adjacency(std::size_t{mesh->GetNumFaces()} * 3);
    weld.Value(mesh->GenerateAdjacency(0.001f, adjacency.data()));
    weld.Array(adjacency);
    D3DXWELDEPSILONS eps;
    // The structure holds nothing but floats, so it can be filled as an array, giving every vertex
    // component the same tolerance.
    float* all = reinterpret_cast<float*>(&eps);
    for (std::size_t i = 0; i < sizeof eps / sizeof(float); ++i)
        all[i] = 0.001f;
    // The same array serves as input and output adjacency. What the weld hands back is hashed
    // first, because the next GenerateAdjacency overwrites it.
    weld.Value(D3DXWeldVertices(mesh, 0, &eps, adjacency.data(), adjacency.data(), nullptr, nullptr));
    weld.Array(adjacency);
    HashMesh(mesh, weld);
    weld.Value(mesh->GenerateAdjacency(0.001f, adjacency.data()));
    weld.Array(adjacency);

    optimize.Value(
        mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, adjacency.data(), adjacency.data(), nullptr, nullptr));
    optimize.Array(adjacency);
    HashMesh(mesh, optimize);
    optimize.Value(mesh->GenerateAdjacency(0.001f, adjacency.data()));
    optimize.Array(adjacency);

    HashValidation(mesh, adjacency.data(), validate);
    // From here `input` is the mesh to simplify and owns one reference, either a second one on
    // `mesh` or the one on the cleaned mesh. That is why one Release further down serves both
    // cases.
    ID3DXMesh* input = mesh;
    input->AddRef();
    std::vector<DWORD> inputAdjacency = adjacency;
    // HashValidation keeps its result to itself, so validation runs again without messages to get
    // the code that decides about cleaning.
    HRESULT hr = D3DXValidMesh(mesh, adjacency.data(), nullptr);
    validate.Value(hr);
    if (FAILED(hr)) {
        input->Release();
        // Cleared first so that a failed clean leaves no mesh to release. `hr` then takes the
        // result of the clean, which decides whether the progressive mesh is built.
        input = nullptr;
        hr = D3DXCleanMesh(D3DXCLEAN_SIMPLIFICATION, mesh, adjacency.data(), &input, inputAdjacency.data(), nullptr);
        validate.Value(hr);
        validate.Array(inputAdjacency);
        if (SUCCEEDED(hr))
            HashMesh(input, validate);
    }
    ID3DXPMesh* pmesh = nullptr;
    if (SUCCEEDED(hr)) {
        hr = D3DXGeneratePMesh(input, inputAdjacency.data(), nullptr, nullptr, 50, D3DXMESHSIMP_FACE, &pmesh);
        progressive.Value(hr);
    }
    if (input != nullptr)
        input->Release();
    // Without a progressive mesh nothing more is added, and `base` prints the hash of no data.
    if (pmesh != nullptr) {
        HashProgressive(pmesh, progressive);
        std::vector<DWORD> remap(pmesh->GetMaxFaces());
        base.Value(pmesh->OptimizeBaseLOD(D3DXMESHOPT_VERTEXCACHE, remap.data()));
        base.Array(remap);
        // The records, levels and adjacency are hashed a second time, since optimising the base
        // level may reorder what they refer to.
        HashProgressive(pmesh, base);
        pmesh->Release();
    }
    // The face count comes from the adjacency array, which keeps its first size, so it is the
    // count before any step ran.
    std::printf("%-40s faces %7lu weld %s optimize %s validate %s progressive %s base %s\n", name.c_str(),
                static_cast<unsigned long>(adjacency.size() / 3), Hex(weld.h).c_str(), Hex(optimize.h).c_str(),
                Hex(validate.h).c_str(), Hex(progressive.h).c_str(), Hex(base.h).c_str());
}

void DigestFixture(const std::string& name, const fixtures::TestMesh& m, IDirect3DDevice9* device, DWORD options)
{
    ID3DXMesh* mesh = fixtures::MakeMesh(m, device, options);
    // A mesh that cannot be made still gets its line, which keeps the outputs of two builds
    // aligned.
    if (mesh == nullptr) {
        std::printf("%-40s not made\n", name.c_str());
        return;
    }
    Digest(name, mesh);
    mesh->Release();
}

// Keeps every mesh of a loaded hierarchy.
class Collector final : public ID3DXAllocateHierarchy {
public:
    // Each entry owns a reference, which the reader of the list must release.
    std::vector<ID3DXMesh*> meshes;

    virtual ~Collector() = default;
    HRESULT CreateFrame(const char*, D3DXFRAME** out) override
    {
        *out = new D3DXFRAME{};
        return S_OK;
    }
    HRESULT CreateMeshContainer(const char*, const D3DXMESHDATA* data, const D3DXMATERIAL*, const D3DXEFFECTINSTANCE*,
                                DWORD, const DWORD*, ID3DXSkinInfo*, D3DXMESHCONTAINER** out) override
    {
        // This reference keeps the mesh alive after the loader lets go of its own. The container
        // returned below does not point to the mesh, so destroying the hierarchy leaves the
        // collected meshes alone.
        data->pMesh->AddRef();
        meshes.push_back(data->pMesh);
        *out = new D3DXMESHCONTAINER{};
        return S_OK;
    }
    HRESULT DestroyFrame(D3DXFRAME* f) override
    {
        delete f;
        return S_OK;
    }
    HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* c) override
    {
        delete c;
        return S_OK;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    fake::Device device;
    device.recordTriangles = false;
    using namespace fixtures;
    TestMesh twins = Grid(3);
    twins.AddFace(0, 5, 1);  // a back-facing twin of face 0
    TestMesh thirdFace = Grid(4, 0.5f);
    thirdFace.vertices.push_back(V(0.5f, 0.5f, 1.0f));
    thirdFace.AddFace(0, 6, uint32_t(thirdFace.vertices.size() - 1));  // a third face on an edge
    TestMesh repeated = GridWithSeam(8);
    // The corners keep their order, so these repeats face the same way as the originals, unlike
    // the twin above.
    for (uint32_t f = 0; f < 6; ++f)
        repeated.AddFace(repeated.indices[f * 3], repeated.indices[f * 3 + 1], repeated.indices[f * 3 + 2], 1);
    const struct {
        const char* name;
        TestMesh mesh;
        DWORD options;
    } meshes[] = {
        {"fixture/quad_with_seam", QuadWithSeam(), D3DXMESH_MANAGED},
        {"fixture/cube_split_normals", CubeWithSplitNormals(), D3DXMESH_MANAGED},
        {"fixture/bowtie", Bowtie(), D3DXMESH_MANAGED},
        {"fixture/degenerate_out_of_range", DegenerateAndOutOfRange(), D3DXMESH_MANAGED},
        {"fixture/grid24_wavy", Grid(24, 2.0f), D3DXMESH_MANAGED | D3DXMESH_32BIT},
        {"fixture/grid_with_seam", GridWithSeam(20), D3DXMESH_MANAGED},
        {"fixture/backfacing_twin", twins, D3DXMESH_MANAGED},
        {"fixture/third_face_on_edge", thirdFace, D3DXMESH_MANAGED},
        {"fixture/repeated_faces", repeated, D3DXMESH_MANAGED},
        {"bench/tiled_grid_200k", benchmeshes::TiledGrid(400, 250, 100), D3DXMESH_MANAGED | D3DXMESH_32BIT},
        {"bench/irregular_200k", benchmeshes::IrregularMesh(316), D3DXMESH_MANAGED | D3DXMESH_32BIT},
        {"bench/irregular_45k_16bit", benchmeshes::IrregularMesh(150), D3DXMESH_MANAGED},
    };
    for (const auto& m : meshes)
        DigestFixture(m.name, m.mesh, &device, m.options);
    // Recognised only as the first argument. Stepping argv and argc past it lets the file loop
    // start at 1 either way: with "--grid1m a.x", argv[1] becomes a.x.
    if (argc > 1 && std::strcmp(argv[1], "--grid1m") == 0) {
        DigestFixture("bench/tiled_grid_1m", benchmeshes::TiledGrid(1000, 500, 100), &device,
                      D3DXMESH_MANAGED | D3DXMESH_32BIT);
        ++argv;
        --argc;
    }
    for (int i = 1; i < argc; ++i) {
        Collector collector;
        D3DXFRAME* root = nullptr;
        HRESULT hr =
            D3DXLoadMeshHierarchyFromX(argv[i], D3DXMESH_MANAGED, &device, &collector, nullptr, &root, nullptr);
        // A file that does not load is reported and skipped; the exit code stays 0.
        if (FAILED(hr)) {
            std::printf("%s load failed %08lx\n", argv[i], static_cast<unsigned long>(hr));
            continue;
        }
        for (std::size_t m = 0; m < collector.meshes.size(); ++m) {
            // Meshes are numbered in the order the loader created them, so the second mesh of a.x
            // is printed as a.x#1.
            Digest(std::string(argv[i]) + "#" + std::to_string(m), collector.meshes[m]);
            collector.meshes[m]->Release();
        }
        // The frames and containers came from this collector's `new`, so they must go back through
        // the same object.
        D3DXFrameDestroy(root, &collector);
    }
    return 0;
}
