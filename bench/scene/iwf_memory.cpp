// Heap that Scene::LoadIwf adds while it loads the large world (over a million
// triangles), against the file's size: goal at most 2.5x. Each load runs in a fresh
// process (this program starts itself again), so the figure is what a user's viewer
// meets, not a heap that earlier rounds have shaped.
//
// Every malloc, calloc, realloc and free of the process is counted (the scene's
// builder arrays are C allocations, and the driver keeps buffer copies in the heap
// too), so the peak is the real one. A second fresh process replays the loading one
// step at a time the way the scene does it, and prints the peak reached during each
// step and what stays live after it: which step holds the peak, and what it holds.
//
// Run under Xvfb or with SDL_VIDEODRIVER=offscreen.
#include "bench/scene/large_world.h"
#include "iwf/iwf_reader.h"
#include "model/scene_mesh.h"
#include "platform/d3dx/mesh/mesh_objects.h"
#include "scene/scene.h"
#include "tools/render/render_setup.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {

size_t liveBytes = 0;
size_t peakBytes = 0;

void Count(void* p)
{
    if (p == nullptr)
        return;
    liveBytes += malloc_usable_size(p);
    peakBytes = std::max(peakBytes, liveBytes);
}

void Uncount(void* p)
{
    if (p != nullptr)
        liveBytes -= malloc_usable_size(p);
}

}  // namespace

// The process's allocator, counted. operator new goes through malloc in libstdc++.
extern "C" void* malloc(size_t size)
{
    void* p = __libc_malloc(size);
    Count(p);
    return p;
}

extern "C" void* calloc(size_t count, size_t size)
{
    void* p = __libc_calloc(count, size);
    Count(p);
    return p;
}

extern "C" void* realloc(void* old, size_t size)
{
    Uncount(old);
    void* p = __libc_realloc(old, size);
    if (p == nullptr && size != 0)
        Count(old);  // the old block stays
    else
        Count(p);
    return p;
}

extern "C" void free(void* p)
{
    Uncount(p);
    __libc_free(p);
}

namespace {

double Mb(size_t bytes) { return double(bytes) / 1e6; }

// Peaks of the replay, above the heap before the load.
struct Step {
    const char* name;
    size_t peak = 0;   // highest during the step
    size_t after = 0;  // live once it is done
};

int MeasureLoad(const char* path, double fileBytes)
{
    RenderTarget target;
    std::string problem;
    if (!CreateRenderTarget(64, 64, target, problem)) {
        std::fprintf(stderr, "no device: %s\n", problem.c_str());
        return 1;
    }
    auto scene = std::make_unique<Scene>();
    scene->SetDevice(target.device, true);
    scene->SetTextureFormat(target.textureFormat);
    const size_t baseline = liveBytes;
    peakBytes = liveBytes;
    if (!scene->LoadIwf(path, target.maxActiveLights, 0)) {
        std::fprintf(stderr, "the world does not load\n");
        return 1;
    }
    const size_t peak = peakBytes - baseline, kept = liveBytes - baseline;
    std::printf("%.0f %.0f\n", double(peak), double(kept));
    (void)fileBytes;
    scene.reset();
    DestroyRenderTarget(target);
    return 0;
}

// The scene's loading, one step at a time (see MeasureLoadStages, which times the same
// steps): records, each mesh's source arrays, then its records released, the D3DX
// mesh, weld, optimise, the progressive mesh, optimise.
int MeasureSteps(const char* path)
{
    RenderTarget target;
    std::string problem;
    if (!CreateRenderTarget(64, 64, target, problem))
        return 1;
    Scene scene;
    scene.SetDevice(target.device, true);
    scene.SetTextureFormat(target.textureFormat);
    Step steps[] = {{"read records"}, {"source arrays"}, {"release records"}, {"D3DX mesh"},
                    {"weld"},         {"optimise"},      {"progressive"},     {"optimise base"}};
    const size_t baseline = liveBytes;
    auto begin = [&] { peakBytes = liveBytes; };
    auto end = [&](Step& s) {
        s.peak = std::max(s.peak, peakBytes - baseline);
        s.after = liveBytes - baseline;
    };
    auto reader = std::make_unique<IwfReader>();
    begin();
    try {
        reader->Load(path);
    } catch (...) {
        return 1;
    }
    end(steps[0]);
    std::vector<std::unique_ptr<SceneMesh>> built;
    for (auto& source : reader->meshes) {
        auto mesh = std::make_unique<SceneMesh>();
        mesh->SetFormat(kSceneVertexFvf, 2);
        begin();
        for (const auto& surface : source->surfaces) {
            if (surface->renderFlags & RENDER_HIDDEN)
                continue;
            const bool twoSided = (surface->renderFlags & RENDER_TWO_SIDED) != 0;
            if (!scene.AddSurfaceTriangles(*mesh, *surface, 0, false) ||
                (twoSided && !scene.AddSurfaceTriangles(*mesh, *surface, 0, true)) ||
                !scene.AddSurfaceVertices(*mesh, *surface))
                return 1;
        }
        end(steps[1]);
        begin();
        source.reset();
        end(steps[2]);
        if (mesh->FaceCount() == 0)
            continue;
        begin();
        if (FAILED(mesh->Build(D3DXMESH_MANAGED, target.device, true)))
            return 1;
        end(steps[3]);
        begin();
        mesh->Weld(0, nullptr);
        end(steps[4]);
        begin();
        mesh->Optimize(D3DXMESHOPT_VERTEXCACHE, nullptr, nullptr);
        end(steps[5]);
        begin();
        if (FAILED(mesh->GenerateProgressiveMesh(nullptr, nullptr, 50, D3DXMESHSIMP_FACE, true)))
            return 1;
        end(steps[6]);
        begin();
        mesh->Optimize(D3DXMESHOPT_VERTEXCACHE, nullptr, nullptr);
        end(steps[7]);
        built.push_back(std::move(mesh));
    }
    reader.reset();
    size_t progressiveBytes = 0, vertices = 0, faces = 0;
    size_t vertexBytes = 0, levelBytes = 0, changeBytes = 0, collapseBytes = 0;
    for (const auto& mesh : built) {
        if (ID3DXPMesh* progressive = mesh->ProgressiveMesh()) {
            const d3dxmesh::PMesh* p = d3dxmesh::AsPMesh(progressive);
            progressiveBytes += p->MemoryBytes();
            vertexBytes += p->store.vertices.capacity();
            levelBytes += p->store.indices.capacity();
            changeBytes +=
                p->levels.changes.capacity() * sizeof(d3dxmesh::CornerChange) + p->levels.explicitFrom.capacity() * 4;
            collapseBytes += p->levels.collapses.capacity() * sizeof(d3dxmesh::CollapseRecord);
            vertices += progressive->GetMaxVertices();
            faces += progressive->GetMaxFaces();
        }
    }
    std::printf("  kept progressive meshes: %.1f MB (%zu vertices, %zu faces at full detail)\n", Mb(progressiveBytes),
                vertices, faces);
    std::printf("    vertices %.1f, drawn indices %.1f, changes %.1f, collapses %.1f, per-face rest %.1f MB\n",
                Mb(vertexBytes), Mb(levelBytes), Mb(changeBytes), Mb(collapseBytes),
                Mb(progressiveBytes - vertexBytes - levelBytes - changeBytes - collapseBytes));
    for (const Step& s : steps)
        std::printf("  %-16s peak %7.1f MB   live after %7.1f MB\n", s.name, Mb(s.peak), Mb(s.after));
    built.clear();
    DestroyRenderTarget(target);
    return 0;
}

bool RunFresh(const std::string& self, const char* mode, const std::string& path, std::string* output)
{
    const std::string command = "'" + self + "' " + mode + " '" + path + "'";
    std::FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return false;
    char line[512];
    output->clear();
    while (std::fgets(line, sizeof line, p) != nullptr)
        *output += line;
    return pclose(p) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--load") == 0)
        return MeasureLoad(argv[2], 0);
    if (argc == 3 && std::strcmp(argv[1], "--steps") == 0)
        return MeasureSteps(argv[2]);

    LargeWorld world;
    std::string problem;
    if (!WriteLargeWorld(world, problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::printf("world: %.1f MB, %llu triangles in %u meshes\n", Mb(world.fileBytes),
                (unsigned long long)world.triangles, world.meshes);
    int failures = 0;
    for (int run = 0; run < 3; ++run) {
        std::string out;
        double peak = 0, kept = 0;
        if (!RunFresh(self, "--load", world.file, &out) || std::sscanf(out.c_str(), "%lf %lf", &peak, &kept) != 2) {
            ++failures;
            continue;
        }
        std::printf(
            "LoadIwf in a fresh process: peak added %.1f MB = %.2f x the file (goal <= 2.5), "
            "%.0f bytes a triangle; kept %.1f MB\n",
            Mb(size_t(peak)), peak / double(world.fileBytes), peak / double(world.triangles), Mb(size_t(kept)));
    }
    std::string out;
    if (RunFresh(self, "--steps", world.file, &out))
        std::printf("step by step, above the heap before the load:\n%s", out.c_str());
    else
        ++failures;
    RemoveLargeWorld(world);
    return failures == 0 ? 0 : 1;
}
