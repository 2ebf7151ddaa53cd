// Loading a large animated .x file: D3DXLoadMeshHierarchyFromX on the text, binary and
// compressed forms beside libassimp on the same text file, in the same run.
//
// The model (generated into a temporary folder, deleted at the end): one mesh of
// 1 000 000 vertices and 2 000 000 triangles with normals, texture coordinates and four
// materials, under a frame animated by 1 000 rotation and 1 000 translation keys.
//
// A user's viewer loads into a fresh process, whose heap has not been mapped by earlier
// work, so the figures that count come from fresh processes: this program re-run with
// --measure loads one file once and reports the time from its main to the loaded model;
// the peak resident memory of that process comes back through wait4. Assimp and ours take
// turns, round after round, so load on the machine falls on both alike; the medians and
// their ratios are printed first. Google Benchmark's repeated loads in this process follow
// as the warm figure (--fresh-only leaves them out).
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "platform/d3dx9anim.h"
#include "tools/testkit/fake_device.h"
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

// When the current load had its model in hand (before it is freed again).
std::chrono::steady_clock::time_point loadedAt;

bool LoadOurs(const std::string& path, std::uint64_t* faces)
{
    fake::Device device;
    LeanAllocator alloc;
    D3DXFRAME* root = nullptr;
    ID3DXAnimationController* controller = nullptr;
    HRESULT hr =
        D3DXLoadMeshHierarchyFromX(path.c_str(), D3DXMESH_MANAGED, &device, &alloc, nullptr, &root, &controller);
    loadedAt = std::chrono::steady_clock::now();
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
    loadedAt = std::chrono::steady_clock::now();
    if (scene == nullptr)
        return false;
    *faces = 0;
    for (unsigned i = 0; i < scene->mNumMeshes; ++i)
        *faces += scene->mMeshes[i]->mNumFaces;
    return true;
}

std::map<std::string, std::string> files;  // form -> path
std::map<std::string, double> peakMb;      // loader -> peak RSS of one load
std::string self;

struct FreshLoad {
    double seconds = -1;  // from the child's main to its loaded model
    double peakMb = -1;   // the child's peak resident memory
};

// One load in a process of its own.
FreshLoad MeasureFresh(const std::string& loader, const std::string& path)
{
    FreshLoad result;
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl(self.c_str(), self.c_str(), "--measure", loader.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buf[64] = {};
    std::size_t got = 0;
    while (pid > 0 && got + 1 < sizeof(buf)) {
        ssize_t n = read(fds[0], buf + got, sizeof(buf) - 1 - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return result;
    result.seconds = std::atof(buf);
    result.peakMb = double(usage.ru_maxrss) / 1024.0;
    return result;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Fresh-process loads, Assimp on the text file and ours on every form in turn.
void MeasureFreshLoads(int rounds)
{
    const char* forms[] = {"text", "binary", "bzip", "tzip"};
    std::map<std::string, std::vector<double>> seconds, peaks;
    for (int r = 0; r < rounds; ++r) {
        auto one = [&](const std::string& loader, const std::string& form) {
            FreshLoad l = MeasureFresh(loader, files[form]);
            seconds[loader + form].push_back(l.seconds);
            peaks[loader + form].push_back(l.peakMb);
            std::printf("round %d %-6s %-6s %8.3f s %8.1f MB\n", r + 1, loader.c_str(), form.c_str(), l.seconds,
                        l.peakMb);
        };
        for (const char* form : forms) {
            one("assimp", "text");
            one("ours", form);
        }
    }
    double assimpTime = Median(seconds["assimptext"]), assimpPeak = Median(peaks["assimptext"]);
    std::printf("\nfresh process, median of %d (Assimp loaded the text file before each of ours)\n", rounds);
    std::printf("%-10s %10s %10s %10s %10s\n", "loader", "seconds", "peak MB", "time/A", "peak/A");
    std::printf("%-10s %10.3f %10.1f\n", "assimp", assimpTime, assimpPeak);
    for (const char* form : forms) {
        double t = Median(seconds[std::string("ours") + form]), m = Median(peaks[std::string("ours") + form]);
        peakMb[std::string("ours") + form] = m;
        std::printf("%-10s %10.3f %10.1f %10.3f %10.3f\n", form, t, m, t / assimpTime, m / assimpPeak);
    }
    peakMb["assimptext"] = assimpPeak;
    std::fflush(stdout);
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
    auto started = std::chrono::steady_clock::now();
    if (argc == 4 && std::strcmp(argv[1], "--measure") == 0) {
        std::uint64_t faces = 0;
        bool ok = std::strcmp(argv[2], "assimp") == 0 ? LoadAssimp(argv[3], &faces) : LoadOurs(argv[3], &faces);
        std::printf("%.6f\n", std::chrono::duration<double>(loadedAt - started).count());
        return ok ? 0 : 1;
    }
    self = std::filesystem::canonical("/proc/self/exe").string();
    // --fresh-only [FOLDER]: the fresh-process table alone, on files already in FOLDER
    // (from --keep) or written for the run.
    bool freshOnly = argc >= 2 && std::strcmp(argv[1], "--fresh-only") == 0;
    std::string given = freshOnly && argc == 3 ? argv[2] : "";
    // --keep FOLDER writes the files there and leaves them (for profiling one load).
    bool keep = argc == 3 && std::strcmp(argv[1], "--keep") == 0;
    char scratch[] = "/tmp/tessaly-bench-xfile-XXXXXX";
    if (!keep && given.empty() && mkdtemp(scratch) == nullptr)
        return 1;
    std::string folder = keep ? argv[2] : !given.empty() ? given : scratch;
    std::filesystem::create_directories(folder);
    const std::pair<const char*, XFormat> forms[] = {
        {"text", XFormat::Text}, {"binary", XFormat::Binary}, {"bzip", XFormat::BinaryZip}, {"tzip", XFormat::TextZip}};
    for (const auto& [name, format] : forms) {
        std::string path = folder + "/model-" + name + ".x";
        files[name] = path;
        if (!given.empty())
            continue;
        std::string bytes = WriteModel(format);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
            return 1;
        std::fclose(f);
        std::fprintf(stderr, "%s: %.1f MB\n", path.c_str(), double(bytes.size()) / 1048576.0);
    }
    if (keep)
        return 0;
    MeasureFreshLoads(3);
    if (freshOnly) {
        if (given.empty())
            std::filesystem::remove_all(folder);
        return 0;
    }

    // The machine may be shared: three repetitions each, compare the medians.
    benchmark::RegisterBenchmark("Assimp/text", Load, std::string("assimp"), std::string("text"))
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
    for (const char* form : {"text", "binary", "bzip", "tzip"})
        benchmark::RegisterBenchmark((std::string("D3DXLoadMeshHierarchyFromX/") + form).c_str(), Load,
                                     std::string("ours"), std::string(form))
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}
