// The scene's costs a user feels:
//   StartUpToFirstFrame  window, Direct3D object, device, the demo world loaded the
//                        way the viewer loads it, and one frame drawn and presented;
//                        the first run of the process (cold) is reported beside the
//                        warm mean.
//   LoadIwfLargeWorld    Scene::LoadIwf of a generated world of over a million
//                        triangles; LoadIwfLargeWorldSteps shows the share of each
//                        mesh-building step.
//   DemoFrameVsPlainGl   frames of the demo world from the start pose, each one
//                        followed by the same triangles drawn by a plain GL program
//                        in the same context; goal: the scene within 1.3x of it.
//                        Medians of both and their ratio are the counters; the
//                        variants with one light or uncompressed textures show
//                        what the gap is made of. The plain program here does
//                        less than the scene asks: one light, no specular,
//                        uncompressed textures.
//   DemoFrameLikeForLike the fair measure of the device's overhead: the plain
//                        program does the frame's own work (every light of the
//                        scene, specular, the scene's materials and textures in
//                        their stored format, the sky first without depth writes,
//                        the same clear, presented through the window's path),
//                        still with one fixed shader. Frames of the two
//                        alternate, in turn first; drawing (to glFinish) and
//                        presenting (to glFinish) are timed apart.
// Every timed frame ends in glFinish, so llvmpipe's rasterisation is inside the
// time, not just the submission. Run under Xvfb or with SDL_VIDEODRIVER=offscreen.
// TESSALY_BENCH_DUMP=DIR writes both programs' pictures of the demo world there
// (plain_*: the one-light program, fair_plain_*: the like-for-like one;
// fair_after_*: both again after the interleaved frames).
// time_tessaly_first_frame.sh times the real viewer's own start-up from outside.
#include "bench/scene/large_world.h"
#include "bench/scene/plain_gl_renderer.h"
#include "platform/clear_colour.h"
#include "platform/win32/gl_window.h"
#include "scene/scene.h"
#include "tools/render/render_setup.h"
#include "view/player.h"
#include "view/start_pose.h"

#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>
#include <benchmark/benchmark.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* const kDemoWorld = TESSALY_DEMO_WORLD;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// Where the viewer stands when a world has just been opened.
void PlaceAtStart(Player& player, int width, int height)
{
    player.SetCameraMode(FirstPerson);
    player.maxHorizontalSpeed = player.maxVerticalSpeed = 90.0f;
    player.friction = 400.0f;
    player.Shift(kStartPosition - player.position, false);
    player.Rotate(kStartPitch, kStartYaw, 0.0f);
    player.camera->SetFieldOfView(kStartFieldOfView);
    player.camera->SetViewport(0, 0, DWORD(width), DWORD(height), kNearPlane, kFarPlane, nullptr);
}

std::uint64_t SceneTriangles(Scene& scene)
{
    std::uint64_t triangles = scene.SkyMesh().FaceCount();
    for (DWORD i = 0; i < scene.ObjectCount(); ++i)
        if (SceneObject* object = scene.Object(i); object != nullptr && object->mesh != nullptr)
            triangles += object->mesh->FaceCount();
    return triangles;
}

// ---------------------------------------------------------------- start-up

struct StartUp {
    double device = 0;  // window, Direct3D object, device
    double load = 0;
    double frame = 0;  // camera, render states, one frame drawn, presented and finished
    double Total() const { return device + load + frame; }
    std::uint64_t triangles = 0;
};

// The viewer's window is 400 x 400.
bool MeasureStartUp(StartUp& times, std::string& problem)
{
    RenderTarget target;
    auto start = Clock::now();
    if (!CreateRenderTarget(400, 400, target, problem)) {
        DestroyRenderTarget(target);
        return false;
    }
    times.device = Seconds(start);
    bool ok = true;
    {
        Scene scene;
        start = Clock::now();
        ok = LoadWorldLikeTheViewer(scene, target, kDemoWorld);
        times.load = Seconds(start);
        if (ok) {
            start = Clock::now();
            Player player;
            PlaceAtStart(player, 400, 400);
            ApplyViewerRenderStates(target.device, *player.camera, false);
            DrawFrames(target.device, scene, *player.camera, 0.0f);
            glFinish();
            times.frame = Seconds(start);
            times.triangles = SceneTriangles(scene);
        } else {
            problem = std::string("the demo world does not load: ") + kDemoWorld;
        }
        scene.Clear();
    }
    DestroyRenderTarget(target);
    return ok;
}

StartUp coldStartUp;
bool coldStartUpMeasured = false;

void StartUpToFirstFrame(benchmark::State& state)
{
    StartUp sum;
    std::string problem;
    for (auto _ : state) {
        StartUp times;
        if (!MeasureStartUp(times, problem)) {
            state.SkipWithError(problem.c_str());
            return;
        }
        state.SetIterationTime(times.Total());
        sum.device += times.device;
        sum.load += times.load;
        sum.frame += times.frame;
        sum.triangles = times.triangles;
    }
    const double n = double(state.iterations());
    state.counters["device_ms"] = 1e3 * sum.device / n;
    state.counters["load_ms"] = 1e3 * sum.load / n;
    state.counters["first_frame_ms"] = 1e3 * sum.frame / n;
    state.counters["triangles"] = double(sum.triangles);
    if (coldStartUpMeasured) {
        state.counters["cold_total_ms"] = 1e3 * coldStartUp.Total();
        state.counters["cold_device_ms"] = 1e3 * coldStartUp.device;
        state.counters["cold_load_ms"] = 1e3 * coldStartUp.load;
    }
}
BENCHMARK(StartUpToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// ---------------------------------------------------------------- loading a large world

// One hidden window and device for the loading benchmarks.
RenderTarget loadingTarget;
bool loadingTargetTried = false;

RenderTarget& LoadingTarget()
{
    if (!loadingTargetTried) {
        loadingTargetTried = true;
        std::string problem;
        if (!CreateRenderTarget(64, 64, loadingTarget, problem))
            DestroyRenderTarget(loadingTarget);
    }
    return loadingTarget;
}

LargeWorld largeWorld;

void LoadIwfLargeWorld(benchmark::State& state)
{
    RenderTarget& target = LoadingTarget();
    if (target.device == nullptr || largeWorld.file.empty()) {
        state.SkipWithError("no device or no large world");
        return;
    }
    double seconds = 0;
    std::uint64_t triangles = 0;
    for (auto _ : state) {
        auto scene = std::make_unique<Scene>();
        scene->SetDevice(target.device, true);
        scene->SetTextureFormat(target.textureFormat);
        const auto start = Clock::now();
        const bool loaded = scene->LoadIwf(largeWorld.file.c_str(), target.maxActiveLights, 0);
        const double elapsed = Seconds(start);
        if (!loaded) {
            state.SkipWithError("the large world does not load");
            return;
        }
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        triangles = 0;
        for (DWORD i = 0; i < scene->MeshCount(); ++i) {
            ID3DXPMesh* progressive = scene->Mesh(i)->ProgressiveMesh();
            triangles += progressive != nullptr ? progressive->GetMaxFaces() : scene->Mesh(i)->FaceCount();
        }
        scene->Clear();
    }
    const double mean = seconds / double(state.iterations());
    state.counters["triangles"] = double(largeWorld.triangles);
    state.counters["triangles_kept"] = double(triangles);  // at the finest level, after welding
    state.counters["meshes"] = double(largeWorld.meshes);
    state.counters["file_MB"] = double(largeWorld.fileBytes) / 1e6;
    state.counters["seconds"] = mean;
    state.counters["Mtriangles_per_s"] = double(largeWorld.triangles) / mean / 1e6;
}
BENCHMARK(LoadIwfLargeWorld)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void LoadIwfLargeWorldSteps(benchmark::State& state)
{
    RenderTarget& target = LoadingTarget();
    if (target.device == nullptr || largeWorld.file.empty()) {
        state.SkipWithError("no device or no large world");
        return;
    }
    LoadStages stages;
    for (auto _ : state) {
        if (!MeasureLoadStages(largeWorld.file.c_str(), target.device, target.textureFormat, stages)) {
            state.SkipWithError("the step-by-step replay failed");
            return;
        }
        state.SetIterationTime(stages.Total());
    }
    const double total = stages.Total();
    auto share = [&](double part) { return 100.0 * part / total; };
    state.counters["read_pct"] = share(stages.read);
    state.counters["triangulate_pct"] = share(stages.triangulate);
    state.counters["build_pct"] = share(stages.build);
    state.counters["weld_pct"] = share(stages.weld);
    state.counters["optimise_pct"] = share(stages.optimise);
    state.counters["progressive_pct"] = share(stages.progressive);
    state.counters["seconds"] = total;
}
BENCHMARK(LoadIwfLargeWorldSteps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// ---------------------------------------------------------------- frame time

// The demo world on a window of one size, drawn by the scene and by the plain program.
struct FrameSetup {
    RenderTarget target;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<Player> player;
    std::unique_ptr<PlainGlRenderer> plain;
    std::string problem;
    std::uint64_t sceneTriangles = 0;
    DWORD lights = 0;

    ~FrameSetup()
    {
        plain.reset();
        if (scene)
            scene->Clear();
        scene.reset();
        DestroyRenderTarget(target);
    }
};

void DumpPictures(FrameSetup& setup, int width, int height, const char* sceneName, const char* plainName)
{
    const char* folder = std::getenv("TESSALY_BENCH_DUMP");
    if (folder == nullptr)
        return;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    UINT w = 0, h = 0;
    BYTE* rgba = nullptr;
    if (D3D9ReadPresentedFrame(setup.target.device, &w, &h, &rgba)) {
        const std::string file = std::string(folder) + "/" + sceneName + size + ".png";
        stbi_write_png(file.c_str(), int(w), int(h), 4, rgba, int(w) * 4);
        D3D9FreeFrame(rgba);
    }
    std::vector<std::uint8_t> pixels = setup.plain->ReadPixels();
    stbi_write_png((std::string(folder) + "/" + plainName + size + ".png").c_str(), width, height, 4, pixels.data(),
                   width * 4);
}

// How a frame benchmark loads the world. The viewer's own way is lightLimit 0
// (the device's limit) and its preferred texture format; the others show where
// the time goes.
struct FrameVariant {
    int width = 800;
    int height = 600;
    int lightLimit = 0;
    bool uncompressedTextures = false;
    PlainWork plainWork = PlainWork::Sunlit;
    auto Key() const { return std::tuple(width, height, lightLimit, uncompressedTextures, plainWork); }
};

std::map<decltype(FrameVariant().Key()), std::unique_ptr<FrameSetup>> frameSetups;

FrameSetup* FrameSetupFor(const FrameVariant& variant)
{
    auto& slot = frameSetups[variant.Key()];
    if (slot)
        return slot.get();
    const int width = variant.width, height = variant.height;
    slot = std::make_unique<FrameSetup>();
    FrameSetup& setup = *slot;
    if (!CreateRenderTarget(width, height, setup.target, setup.problem))
        return slot.get();
    setup.scene = std::make_unique<Scene>();
    if (variant.lightLimit > 0)
        setup.target.maxActiveLights = DWORD(variant.lightLimit);
    if (variant.uncompressedTextures)
        setup.target.textureFormat = D3DFMT_X8R8G8B8;
    if (!LoadWorldLikeTheViewer(*setup.scene, setup.target, kDemoWorld)) {
        setup.problem = std::string("the demo world does not load: ") + kDemoWorld;
        return slot.get();
    }
    setup.sceneTriangles = SceneTriangles(*setup.scene);
    setup.lights = setup.scene->LightCount();
    setup.player = std::make_unique<Player>();
    PlaceAtStart(*setup.player, width, height);
    ApplyViewerRenderStates(setup.target.device, *setup.player->camera, false);
    DrawFrames(setup.target.device, *setup.scene, *setup.player->camera, 0.0f);
    setup.plain = std::make_unique<PlainGlRenderer>();
    if (!setup.plain->Build(*setup.scene, setup.target.window, width, height, variant.plainWork, setup.problem)) {
        setup.plain.reset();
        return slot.get();
    }
    Camera& camera = *setup.player->camera;
    setup.plain->Draw(camera.ViewMatrix(), camera.ProjectionMatrix(), camera.Position());
    if (variant.lightLimit == 0 && !variant.uncompressedTextures)
        DumpPictures(setup, width, height, "scene_",
                     variant.plainWork == PlainWork::LikeScene ? "fair_plain_" : "plain_");
    return slot.get();
}

void SceneFrame(FrameSetup& setup, bool present)
{
    IDirect3DDevice9* device = setup.target.device;
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColour, 1.0f, 0);
    device->BeginScene();
    setup.scene->Render(*setup.player->camera);
    device->EndScene();
    if (present)
        device->Present(nullptr, nullptr, nullptr, nullptr);
    glFinish();
}

void PlainFrame(FrameSetup& setup, bool present)
{
    Camera& camera = *setup.player->camera;
    setup.plain->Draw(camera.ViewMatrix(), camera.ProjectionMatrix(), camera.Position());
    if (present)
        setup.plain->Present();
    glFinish();
}

// Arguments: width, height, whether each frame is presented, the scene's light
// limit (0: the device's, as the viewer loads) and whether its textures are
// stored uncompressed instead of in the viewer's preferred format.
void DemoFrameVsPlainGl(benchmark::State& state)
{
    FrameVariant variant;
    variant.width = int(state.range(0));
    variant.height = int(state.range(1));
    const bool present = state.range(2) != 0;
    variant.lightLimit = int(state.range(3));
    variant.uncompressedTextures = state.range(4) != 0;
    FrameSetup* setup = FrameSetupFor(variant);
    if (!setup->problem.empty() || !setup->plain) {
        state.SkipWithError(setup->problem.c_str());
        return;
    }
    // One untimed frame each: programs compiled, buffers uploaded, caches warm.
    SceneFrame(*setup, present);
    PlainFrame(*setup, present);

    std::vector<double> sceneTimes, plainTimes;
    for (auto _ : state) {
        auto start = Clock::now();
        SceneFrame(*setup, present);
        const double scene = Seconds(start);
        start = Clock::now();
        PlainFrame(*setup, present);
        plainTimes.push_back(Seconds(start));
        sceneTimes.push_back(scene);
        state.SetIterationTime(scene);
    }
    if (!present) {
        // A presented frame makes the device forget the GL state it believes in,
        // which the plain program, sharing the context, has changed meanwhile.
        setup->target.device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    const double sceneMedian = Median(sceneTimes), plainMedian = Median(plainTimes);
    state.counters["scene_ms"] = 1e3 * sceneMedian;
    state.counters["plain_ms"] = 1e3 * plainMedian;
    state.counters["ratio"] = plainMedian > 0 ? sceneMedian / plainMedian : 0;
    state.counters["scene_tris"] = double(setup->sceneTriangles);
    state.counters["plain_tris"] = double(setup->plain->Triangles());
    state.counters["plain_draws"] = double(setup->plain->DrawCalls());
    state.counters["scene_lights"] = double(setup->lights);
}
BENCHMARK(DemoFrameVsPlainGl)
    ->ArgNames({"w", "h", "present", "lights", "rgb"})
    ->Args({800, 600, 1, 0, 0})
    ->Args({800, 600, 0, 0, 0})
    ->Args({400, 400, 1, 0, 0})
    ->Args({800, 600, 0, 1, 0})
    ->Args({800, 600, 0, 0, 1})
    ->Args({800, 600, 0, 1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// One frame's two halves, each run to glFinish so that llvmpipe's work lands in
// the half that caused it. `submit` is the part of `draw` before glFinish: on
// llvmpipe the calling thread shades the vertices and bins the triangles while
// the calls are made, and the pixels are filled by its worker threads after.
struct FrameHalves {
    double submit = 0;
    double draw = 0;
    double present = 0;
    double Total() const { return draw + present; }
};

FrameHalves TimedSceneFrame(FrameSetup& setup)
{
    IDirect3DDevice9* device = setup.target.device;
    FrameHalves times;
    auto start = Clock::now();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColour, 1.0f, 0);
    device->BeginScene();
    setup.scene->Render(*setup.player->camera);
    device->EndScene();
    times.submit = Seconds(start);
    glFinish();
    times.draw = Seconds(start);
    start = Clock::now();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    glFinish();
    times.present = Seconds(start);
    return times;
}

FrameHalves TimedPlainFrame(FrameSetup& setup)
{
    Camera& camera = *setup.player->camera;
    FrameHalves times;
    auto start = Clock::now();
    setup.plain->Draw(camera.ViewMatrix(), camera.ProjectionMatrix(), camera.Position());
    times.submit = Seconds(start);
    glFinish();
    times.draw = Seconds(start);
    start = Clock::now();
    setup.plain->Present();
    glFinish();
    times.present = Seconds(start);
    return times;
}

double Quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::size_t(q * double(values.size() - 1) + 0.5)];
}

// Arguments: width, height. The scene loads as the viewer loads it; the plain
// program does the same work (see the top of the file). Counters are medians of
// interleaved frames; ratio_p25/p75 are quartiles of the frame-by-frame ratio.
// A frame's draw splits into submit (calls made: vertices shaded, triangles
// binned) and fill (the wait in glFinish: pixels shaded).
void DemoFrameLikeForLike(benchmark::State& state)
{
    FrameVariant variant;
    variant.width = int(state.range(0));
    variant.height = int(state.range(1));
    variant.plainWork = PlainWork::LikeScene;
    FrameSetup* setup = FrameSetupFor(variant);
    if (!setup->problem.empty() || !setup->plain) {
        state.SkipWithError(setup->problem.c_str());
        return;
    }
    TimedSceneFrame(*setup);
    TimedPlainFrame(*setup);

    std::vector<double> sceneDraw, scenePresent, sceneTotal, plainDraw, plainPresent, plainTotal, pairRatio;
    std::vector<double> sceneSubmit, plainSubmit, sceneFill, plainFill;
    bool sceneFirst = true;
    for (auto _ : state) {
        FrameHalves scene, plain;
        if (sceneFirst) {
            scene = TimedSceneFrame(*setup);
            plain = TimedPlainFrame(*setup);
        } else {
            plain = TimedPlainFrame(*setup);
            scene = TimedSceneFrame(*setup);
        }
        sceneFirst = !sceneFirst;
        sceneSubmit.push_back(scene.submit);
        plainSubmit.push_back(plain.submit);
        sceneFill.push_back(scene.draw - scene.submit);
        plainFill.push_back(plain.draw - plain.submit);
        sceneDraw.push_back(scene.draw);
        scenePresent.push_back(scene.present);
        sceneTotal.push_back(scene.Total());
        plainDraw.push_back(plain.draw);
        plainPresent.push_back(plain.present);
        plainTotal.push_back(plain.Total());
        pairRatio.push_back(plain.Total() > 0 ? scene.Total() / plain.Total() : 0);
        state.SetIterationTime(scene.Total());
    }
    // The pictures once more after the interleaved frames: neither program may
    // have left the other a state that changes what it draws.
    TimedSceneFrame(*setup);
    DumpPictures(*setup, variant.width, variant.height, "fair_after_scene_", "fair_after_plain_");

    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    const double sceneMs = 1e3 * Median(sceneTotal), plainMs = 1e3 * Median(plainTotal);
    const double sceneDrawMs = 1e3 * Median(sceneDraw), plainDrawMs = 1e3 * Median(plainDraw);
    const double scenePresentMs = 1e3 * Median(scenePresent), plainPresentMs = 1e3 * Median(plainPresent);
    state.counters["scene_ms"] = sceneMs;
    state.counters["plain_ms"] = plainMs;
    state.counters["ratio"] = ratio(sceneMs, plainMs);
    state.counters["ratio_p25"] = Quantile(pairRatio, 0.25);
    state.counters["ratio_p75"] = Quantile(pairRatio, 0.75);
    state.counters["scene_draw_ms"] = sceneDrawMs;
    state.counters["plain_draw_ms"] = plainDrawMs;
    state.counters["draw_ratio"] = ratio(sceneDrawMs, plainDrawMs);
    state.counters["scene_submit_ms"] = 1e3 * Median(sceneSubmit);
    state.counters["plain_submit_ms"] = 1e3 * Median(plainSubmit);
    const double sceneFillMs = 1e3 * Median(sceneFill), plainFillMs = 1e3 * Median(plainFill);
    state.counters["scene_fill_ms"] = sceneFillMs;
    state.counters["plain_fill_ms"] = plainFillMs;
    state.counters["fill_ratio"] = ratio(sceneFillMs, plainFillMs);
    state.counters["scene_present_ms"] = scenePresentMs;
    state.counters["plain_present_ms"] = plainPresentMs;
    state.counters["scene_tris"] = double(setup->sceneTriangles);
    state.counters["plain_tris"] = double(setup->plain->Triangles());
    state.counters["plain_draws"] = double(setup->plain->DrawCalls());
    state.counters["scene_lights"] = double(setup->lights);
    state.counters["plain_lights"] = double(setup->plain->Lights());
    state.counters["plain_dxt_textures"] = double(setup->plain->CompressedTextures());
    state.counters["plain_scene_textures"] = double(setup->plain->SceneTexturesCopied());
}
BENCHMARK(DemoFrameLikeForLike)
    ->ArgNames({"w", "h"})
    ->Args({800, 600})
    ->Args({400, 400})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // The process's first start-up pays for the video system and the first context.
    std::string problem;
    coldStartUpMeasured = MeasureStartUp(coldStartUp, problem);
    if (!coldStartUpMeasured)
        std::fprintf(stderr, "bench_scene: start-up failed: %s\n", problem.c_str());
    if (!WriteLargeWorld(largeWorld, problem)) {
        std::fprintf(stderr, "bench_scene: %s\n", problem.c_str());
        largeWorld = LargeWorld{};
    }

    benchmark::RunSpecifiedBenchmarks();

    // Devices and windows go while the video system is still there.
    frameSetups.clear();
    DestroyRenderTarget(loadingTarget);
    RemoveLargeWorld(largeWorld);
    benchmark::Shutdown();
    return 0;
}
