// Loading a large animated .x file: D3DXLoadMeshHierarchyFromX on the text, binary and
// compressed forms beside libassimp on the same text file, in the same run.
//
// The model (generated into a temporary folder, deleted at the end): one mesh of
// 1 000 000 vertices and 2 000 000 triangles with normals, texture coordinates and four
// materials, under a frame animated by 1 000 rotation and 1 000 translation keys.
//
// Times come from Google Benchmark; peak memory from one load in a fresh process per
// loader (this program run with --measure), read back with wait4.
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "platform/d3dx9anim.h"
#include "tests/mesh/fake_device.h"
#include "tools/x_writer/x_writer.h"

namespace {

using namespace xwriter;

constexpr int kGrid = 1000;  // kGrid x kGrid vertices
constexpr std::uint32_t kTriangles = 2000000;
constexpr std::uint32_t kKeys = 1000;

std::string WriteModel(XFormat format)
{
    XWriter w(format);
    WriteTicksPerSecond(w, 4800);
    for (int m = 0; m < 4; ++m) {
        XMaterialDesc mat;
        mat.name = "Mat" + std::to_string(m);
        mat.diffuse[0] = 0.25f * float(m);
        mat.texture = "textures\\tile" + std::to_string(m) + ".png";
        WriteMaterial(w, mat);
    }
    w.Begin("Frame", "Terrain");
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    WriteFrameTransform(w, identity);
    XMeshDesc mesh;
    mesh.name = "Grid";
    mesh.positions.reserve(std::size_t{kGrid} * kGrid * 3);
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            float h = std::sin(float(x) * 0.01f) * std::cos(float(y) * 0.013f);
            mesh.positions.insert(mesh.positions.end(), {float(x) * 0.5f, h, float(y) * 0.5f});
            mesh.normals.insert(mesh.normals.end(), {0.0f, 1.0f, h * 0.1f});
            mesh.uvs.insert(mesh.uvs.end(), {float(x) / kGrid, float(y) / kGrid});
        }
    mesh.faceSizes.assign(kTriangles, 3);
    mesh.faceIndices.reserve(std::size_t{kTriangles} * 3);
    mesh.faceMaterials.reserve(kTriangles);
    std::uint32_t made = 0;
    for (int pass = 0; made < kTriangles; ++pass)
        for (int y = 0; y + 1 < kGrid && made < kTriangles; ++y)
            for (int x = 0; x + 1 < kGrid && made < kTriangles; ++x) {
                std::uint32_t a = y * kGrid + x, b = a + 1, c = a + kGrid, d = c + 1;
                std::uint32_t material = std::uint32_t(y * 4 / kGrid);
                mesh.faceIndices.insert(mesh.faceIndices.end(), {a, c, b});
                mesh.faceMaterials.push_back(material);
                if (++made == kTriangles)
                    break;
                mesh.faceIndices.insert(mesh.faceIndices.end(), {b, c, d});
                mesh.faceMaterials.push_back(material);
                ++made;
            }
    for (int m = 0; m < 4; ++m)
        mesh.materialReferences.push_back("Mat" + std::to_string(m));
    WriteMesh(w, mesh);
    mesh = XMeshDesc{};
    w.End();
    XAnimationSetDesc set;
    set.name = "Flyover";
    XAnimationDesc anim;
    anim.frame = "Terrain";
    for (std::uint32_t k = 0; k < kKeys; ++k) {
        float angle = float(k) * 0.01f;
        anim.rotation.push_back({k * 160, {std::cos(angle), 0.0f, std::sin(angle), 0.0f}});
        anim.position.push_back({k * 160, {float(k), 0.0f, float(k) * 0.5f}});
    }
    set.animations.push_back(anim);
    WriteAnimationSet(w, set);
    return w.Finish();
}

// Keeps the mesh of each container, nothing else: what a viewer needs at the least.
class LeanAllocator final : public ID3DXAllocateHierarchy {
public:
    virtual ~LeanAllocator() = default;
    HRESULT CreateFrame(const char* name, D3DXFRAME** out) override
    {
        auto* f = new D3DXFRAME{};
        if (name) {
            f->Name = new char[std::strlen(name) + 1];
            std::strcpy(f->Name, name);
        }
        *out = f;
        return S_OK;
    }
    HRESULT CreateMeshContainer(const char*, const D3DXMESHDATA* data, const D3DXMATERIAL*, const D3DXEFFECTINSTANCE*,
                                DWORD count, const DWORD*, ID3DXSkinInfo*, D3DXMESHCONTAINER** out) override
    {
        auto* c = new D3DXMESHCONTAINER{};
        c->MeshData = *data;
        data->pMesh->AddRef();
        c->NumMaterials = count;
        faces += data->pMesh->GetNumFaces();
        *out = c;
        return S_OK;
    }
    HRESULT DestroyFrame(D3DXFRAME* f) override
    {
        delete[] f->Name;
        delete f;
        return S_OK;
    }
    HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* c) override
    {
        c->MeshData.pMesh->Release();
        delete c;
        return S_OK;
    }
    std::uint64_t faces = 0;
};

bool LoadOurs(const std::string& path, std::uint64_t* faces)
{
    fake::Device device;
    LeanAllocator alloc;
    D3DXFRAME* root = nullptr;
    ID3DXAnimationController* controller = nullptr;
    HRESULT hr = D3DXLoadMeshHierarchyFromX(path.c_str(), D3DXMESH_MANAGED, &device, &alloc, nullptr, &root,
                                            &controller);
    if (FAILED(hr))
        return false;
    *faces = alloc.faces;
    if (controller)
        controller->Release();
    D3DXFrameDestroy(root, &alloc);
    return true;
}

bool LoadAssimp(const std::string& path, std::uint64_t* faces)
{
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0);
    if (scene == nullptr)
        return false;
    *faces = 0;
    for (unsigned i = 0; i < scene->mNumMeshes; ++i)
        *faces += scene->mMeshes[i]->mNumFaces;
    return true;
}

std::map<std::string, std::string> files;   // form -> path
std::map<std::string, double> peakMb;       // loader -> peak RSS of one load
std::string self;

// Peak resident memory of one load in a process of its own.
double MeasurePeak(const std::string& loader, const std::string& path)
{
    pid_t pid = fork();
    if (pid == 0) {
        execl(self.c_str(), self.c_str(), "--measure", loader.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_maxrss) / 1024.0;
}

void Load(benchmark::State& state, const std::string& loader, const std::string& form)
{
    const std::string& path = files[form];
    std::uint64_t faces = 0;
    for (auto _ : state) {
        bool ok = loader == "assimp" ? LoadAssimp(path, &faces) : LoadOurs(path, &faces);
        if (!ok) {
            state.SkipWithError("load failed");
            return;
        }
    }
    state.counters["faces"] = double(faces);
    state.counters["fileMB"] = double(std::filesystem::file_size(path)) / 1048576.0;
    state.counters["peakMB"] = peakMb[loader + form];
}

}  // namespace

int main(int argc, char** argv)
{
    self = std::filesystem::canonical("/proc/self/exe").string();
    if (argc == 4 && std::strcmp(argv[1], "--measure") == 0) {
        std::uint64_t faces = 0;
        bool ok = std::strcmp(argv[2], "assimp") == 0 ? LoadAssimp(argv[3], &faces) : LoadOurs(argv[3], &faces);
        return ok ? 0 : 1;
    }
    // --keep FOLDER writes the files there and leaves them (for profiling one load).
    bool keep = argc == 3 && std::strcmp(argv[1], "--keep") == 0;
    char scratch[] = "/tmp/tessaly-bench-xfile-XXXXXX";
    if (!keep && mkdtemp(scratch) == nullptr)
        return 1;
    std::string folder = keep ? argv[2] : scratch;
    std::filesystem::create_directories(folder);
    const std::pair<const char*, XFormat> forms[] = {
        {"text", XFormat::Text}, {"binary", XFormat::Binary}, {"bzip", XFormat::BinaryZip}, {"tzip", XFormat::TextZip}};
    for (const auto& [name, format] : forms) {
        std::string path = folder + "/model-" + name + ".x";
        std::string bytes = WriteModel(format);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
            return 1;
        std::fclose(f);
        files[name] = path;
        std::fprintf(stderr, "%s: %.1f MB\n", path.c_str(), double(bytes.size()) / 1048576.0);
    }
    if (keep)
        return 0;
    peakMb["assimptext"] = MeasurePeak("assimp", files["text"]);
    for (const char* form : {"text", "binary", "bzip", "tzip"})
        peakMb[std::string("ours") + form] = MeasurePeak("ours", files[form]);

    // The machine may be shared: three repetitions each, compare the medians.
    benchmark::RegisterBenchmark("Assimp/text", Load, std::string("assimp"), std::string("text"))
        ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
    for (const char* form : {"text", "binary", "bzip", "tzip"})
        benchmark::RegisterBenchmark((std::string("D3DXLoadMeshHierarchyFromX/") + form).c_str(), Load,
                                     std::string("ours"), std::string(form))
            ->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}
