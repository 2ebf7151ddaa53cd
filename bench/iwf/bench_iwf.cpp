// Reading a large world into records beside a plain fread of the same file.
// The world (over 1 000 000 vertices in over 100 surfaces, position, normal
// and one uv pair per vertex, 16-bit triangle lists) is written with the
// writer into a temporary folder when the program starts. Goals: the reader
// takes at most 3x the fread time; the records peak at most 2x the file size.
//
// The benchmarks repeat in one process, whose heap is mapped after the first round;
// a viewer loads once into a fresh one. So the program also starts itself again for
// each of a few single loads and single freads, alternating, and prints those first-load
// figures beside the warm ones: they are the ones the goals are read from.
#include "iwf/iwf_reader.h"
#include "tools/iwf_writer/iwf_writer.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

// free matches the malloc in Allocate: these functions replace the global ones.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Live and peak heap bytes, counted in the global allocation functions.
static size_t liveBytes = 0;
static size_t peakBytes = 0;

static void* Allocate(size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (p == nullptr)
        return nullptr;
    liveBytes += malloc_usable_size(p);
    if (liveBytes > peakBytes)
        peakBytes = liveBytes;
    return p;
}

static void Free(void* p)
{
    if (p == nullptr)
        return;
    liveBytes -= malloc_usable_size(p);
    std::free(p);
}

void* operator new(size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, size_t) noexcept { Free(p); }
void operator delete[](void* p, size_t) noexcept { Free(p); }

namespace {

constexpr int MESHES = 18;
constexpr int SURFACES_PER_MESH = 7;      // 58 800 vertices a mesh: within 16-bit indices
constexpr int GRID_W = 84, GRID_H = 100;  // 8 400 vertices a surface

std::string worldPath;
uint64_t worldSize = 0;
uint64_t worldVertices = 0;

IwfSurfaceDesc GridSurface(int mesh, int surface)
{
    IwfSurfaceDesc s;
    s.SetTexture(uint16_t(surface));
    s.SetMaterial(uint16_t(mesh % 4));
    s.vertices.resize(GRID_W * GRID_H);
    s.texCoords.resize(GRID_W * GRID_H * 2);
    for (int y = 0; y < GRID_H; ++y) {
        for (int x = 0; x < GRID_W; ++x) {
            IwfVertexDesc& v = s.vertices[y * GRID_W + x];
            v.position[0] = float(mesh * 100 + x);
            v.position[1] = float((x * 7 + y * 3) % 11) * 0.1f;
            v.position[2] = float(surface * 100 + y);
            v.normal[1] = 1;
            s.texCoords[(y * GRID_W + x) * 2] = float(x) / GRID_W;
            s.texCoords[(y * GRID_W + x) * 2 + 1] = float(y) / GRID_H;
        }
    }
    for (int y = 0; y + 1 < GRID_H; ++y) {
        for (int x = 0; x + 1 < GRID_W; ++x) {
            uint32_t a = y * GRID_W + x, b = a + 1, c = a + GRID_W, d = c + 1;
            s.indices.insert(s.indices.end(), {a, c, b, b, c, d});
        }
    }
    return s;
}

bool WriteWorld(const std::string& path)
{
    IwfWriter w;
    std::vector<IwfMaterialDesc> materials(4);
    std::vector<IwfTextureDesc> textures(SURFACES_PER_MESH);
    for (int i = 0; i < SURFACES_PER_MESH; ++i)
        textures[i].name = "Texture" + std::to_string(i) + ".png";
    w.Materials(materials);
    w.Textures(textures);
    for (int m = 0; m < MESHES; ++m) {
        IwfMeshDesc mesh;
        mesh.name = "Mesh" + std::to_string(m);
        for (int s = 0; s < SURFACES_PER_MESH; ++s) {
            mesh.surfaces.push_back(GridSurface(m, s));
            worldVertices += GRID_W * GRID_H;
        }
        w.Mesh(mesh);
    }
    if (!w.Save(path))
        return false;
    worldSize = std::filesystem::file_size(path);
    return true;
}

void BM_Fread(benchmark::State& state)
{
    for (auto _ : state) {
        std::FILE* f = std::fopen(worldPath.c_str(), "rb");
        std::unique_ptr<char[]> data(new char[worldSize]);
        size_t got = std::fread(data.get(), 1, worldSize, f);
        std::fclose(f);
        if (got != worldSize)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(data.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * worldSize));
}

// The same read into a buffer that is already mapped: the bare cost of the I/O.
void BM_FreadWarmBuffer(benchmark::State& state)
{
    std::unique_ptr<char[]> data(new char[worldSize]());
    for (auto _ : state) {
        std::FILE* f = std::fopen(worldPath.c_str(), "rb");
        size_t got = std::fread(data.get(), 1, worldSize, f);
        std::fclose(f);
        if (got != worldSize)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(data.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * worldSize));
}

void BM_IwfReaderLoad(benchmark::State& state)
{
    size_t peakOverBaseline = 0;
    for (auto _ : state) {
        size_t baseline = liveBytes;
        peakBytes = liveBytes;
        {
            IwfReader reader;
            try {
                reader.Load(worldPath.c_str());
            } catch (IwfError e) {
                state.SkipWithError(IwfErrorName(e));
                break;
            }
            benchmark::DoNotOptimize(reader.meshes.data());
        }
        peakOverBaseline = std::max(peakOverBaseline, peakBytes - baseline);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * worldSize));
    state.counters["file_MB"] = double(worldSize) / 1e6;
    state.counters["records_peak_MB"] = double(peakOverBaseline) / 1e6;
    state.counters["peak_per_file_byte"] = double(peakOverBaseline) / double(worldSize);
    state.counters["vertices"] = double(worldVertices);
}

BENCHMARK(BM_Fread)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FreadWarmBuffer)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_IwfReaderLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps each benchmark's time per iteration for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.iterations > 0)
                seconds[run.run_name.function_name] = run.real_accumulated_time / double(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

// One load (or one fread) of `path` in this fresh process: prints its seconds and the
// heap it peaked at.
int FirstLoad(const std::string& what, const std::string& path)
{
    worldSize = std::filesystem::file_size(path);
    const size_t baseline = liveBytes;
    peakBytes = liveBytes;
    auto start = std::chrono::steady_clock::now();
    if (what == "fread") {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr)
            return 1;
        std::unique_ptr<char[]> data(new char[worldSize]);
        size_t got = std::fread(data.get(), 1, worldSize, f);
        std::fclose(f);
        if (got != worldSize)
            return 1;
        benchmark::DoNotOptimize(data.get());
    } else {
        IwfReader reader;
        try {
            reader.Load(path.c_str());
        } catch (IwfError) {
            return 1;
        }
        benchmark::DoNotOptimize(reader.meshes.data());
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %zu\n", seconds, peakBytes - baseline);
    return 0;
}

// Runs this program again as `--first-load WHAT PATH`; false when it failed.
bool RunFresh(const char* self, const char* what, double* seconds, double* peak)
{
    std::string command = std::string("'") + self + "' --first-load " + what + " '" + worldPath + "'";
    std::FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return false;
    int got = std::fscanf(p, "%lf %lf", seconds, peak);
    return pclose(p) == 0 && got == 2;
}

void ReportFirstLoads(const char* self)
{
    constexpr int kRounds = 5;
    std::vector<double> load, fread, peak;
    for (int i = 0; i < kRounds; ++i) {
        double s = 0, b = 0;
        if (RunFresh(self, "fread", &s, &b))
            fread.push_back(s);
        if (RunFresh(self, "load", &s, &b)) {
            load.push_back(s);
            peak.push_back(b);
        }
    }
    if (load.empty() || fread.empty()) {
        std::printf("first load in a fresh process: failed\n");
        return;
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf(
        "first load in a fresh process (median of %d, alternating): reader %.1f ms, fread %.1f ms, "
        "reader / fread %.2f; records peak %.1f MB = %.2f x the file\n",
        kRounds, median(load) * 1e3, median(fread) * 1e3, median(load) / median(fread), median(peak) / 1e6,
        median(peak) / double(worldSize));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--first-load")
        return FirstLoad(argv[2], argv[3]);

    auto folder = std::filesystem::temp_directory_path() / ("tessaly-bench-iwf-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    worldPath = (folder / "large.iwf").string();
    if (!WriteWorld(worldPath)) {
        std::fprintf(stderr, "cannot write %s\n", worldPath.c_str());
        return 1;
    }
    std::printf("world: %.1f MB, %llu vertices in %d surfaces\n", double(worldSize) / 1e6,
                (unsigned long long)worldVertices, MESHES * SURFACES_PER_MESH);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto fread = reporter.seconds.find("BM_Fread");
    auto load = reporter.seconds.find("BM_IwfReaderLoad");
    if (fread != reporter.seconds.end() && load != reporter.seconds.end())
        std::printf("warm reader / fread time: %.2f (goal: at most 3)\n", load->second / fread->second);
    ReportFirstLoads(std::filesystem::read_symlink("/proc/self/exe").c_str());
    std::filesystem::remove_all(folder);
    return 0;
}
