// What the animated models cost a frame:
//   DemoFrameModelsVsStatic  the demo world from the start pose, a frame with its
//                            aircraft and windmills animated and drawn beside the
//                            same frame with their objects left out, in turn, in one
//                            run; goal: the models add at most 10 %. Medians of both
//                            and their ratio are the counters.
//   HundredAircraft          Scene::Animate and Render of a world placing the demo
//                            aircraft 100 times in view (one model, 99 cloned
//                            controllers): microseconds per placement for the
//                            animation step, for drawing (to glFinish, less the same
//                            frame without them) and both.
// Every timed frame ends in glFinish, so llvmpipe's rasterisation is inside the time.
// Run under Xvfb or with SDL_VIDEODRIVER=offscreen.
#include "model/animated_model.h"
#include "scene/scene.h"
#include "tools/iwf_writer/iwf_writer.h"
#include "tools/render/render_setup.h"
#include "view/player.h"
#include "view/start_pose.h"

#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kDemoWorld = TESSALY_DEMO_WORLD;
constexpr float kFrameSeconds = 1.0f / 60.0f;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// Leaves the model objects out of Animate and Render while it lives: an object
// without mesh or model is skipped by both.
class ModelsLeftOut {
public:
    explicit ModelsLeftOut(Scene& scene)
    {
        for (DWORD i = 0; i < scene.ObjectCount(); ++i) {
            SceneObject* object = scene.Object(i);
            if (object != nullptr && object->model != nullptr) {
                hidden.emplace_back(object, object->model);
                object->model = nullptr;
            }
        }
    }
    ~ModelsLeftOut()
    {
        for (auto& [object, model] : hidden)
            object->model = model;
    }

private:
    std::vector<std::pair<SceneObject*, AnimatedModel*>> hidden;
};

// One frame as the viewer makes it: animate by a frame's time, clear, draw, present.
double TimedFrame(IDirect3DDevice9* device, Scene& scene, Camera& camera)
{
    const auto start = Clock::now();
    AnimateScene(scene, kFrameSeconds);
    DrawFrames(device, scene, camera, 0.0f);
    glFinish();
    return Seconds(start);
}

void PlaceViewer(Player& player, const D3DXVECTOR3& position, float pitch, float yaw, int width, int height)
{
    player.SetCameraMode(FirstPerson);
    player.Shift(position - player.position, false);
    player.Rotate(pitch, yaw, 0.0f);
    player.camera->SetFieldOfView(kStartFieldOfView);
    player.camera->SetViewport(0, 0, DWORD(width), DWORD(height), kNearPlane, kFarPlane, nullptr);
}

void DemoFrameModelsVsStatic(benchmark::State& state)
{
    RenderTarget target;
    std::string problem;
    if (!CreateRenderTarget(400, 400, target, problem)) {
        DestroyRenderTarget(target);
        state.SkipWithError(problem.c_str());
        return;
    }
    {
        Scene scene;
        if (!LoadWorldLikeTheViewer(scene, target, kDemoWorld) || scene.ModelCount() == 0) {
            state.SkipWithError("the demo world does not load with its models");
        } else {
            Player player;
            PlaceViewer(player, kStartPosition, kStartPitch, kStartYaw, 400, 400);
            ApplyViewerRenderStates(target.device, *player.camera, false);
            for (int warm = 0; warm < 10; ++warm)
                TimedFrame(target.device, scene, *player.camera);
            std::vector<double> animated, still;
            bool animatedFirst = true;
            for (auto _ : state) {
                double withModels = 0, without = 0;
                for (int turn = 0; turn < 2; ++turn) {
                    if ((turn == 0) == animatedFirst) {
                        withModels = TimedFrame(target.device, scene, *player.camera);
                    } else {
                        ModelsLeftOut leftOut(scene);
                        without = TimedFrame(target.device, scene, *player.camera);
                    }
                }
                animatedFirst = !animatedFirst;
                animated.push_back(withModels);
                still.push_back(without);
                state.SetIterationTime(withModels);
            }
            const double a = Median(animated), s = Median(still);
            state.counters["models_ms"] = 1e3 * a;
            state.counters["static_ms"] = 1e3 * s;
            state.counters["ratio"] = s > 0 ? a / s : 0;
            state.counters["placements"] = double(scene.ObjectCount() - scene.MeshCount());
        }
        scene.Clear();
    }
    DestroyRenderTarget(target);
}
BENCHMARK(DemoFrameModelsVsStatic)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// A world of one small floor and 100 placements of the demo aircraft, 10 by 10, all
// in front of a viewer at the origin looking along +z.
std::string WriteHundredAircraft(const fs::path& folder)
{
    const fs::path data = fs::path(kDemoWorld).parent_path();
    fs::create_directories(folder);
    std::error_code error;
    for (const char* name : {"AnimLandscape.x", "Aircraft.png"})
        fs::copy_file(data / name, folder / name, fs::copy_options::overwrite_existing, error);
    IwfWriter writer;
    IwfMeshDesc floor;
    floor.name = "floor";
    IwfSurfaceDesc surface;
    surface.vertexPrimitive = PRIMITIVE_TRIANGLE_LIST;
    surface.indexFlags = PRIMITIVE_TRIANGLE_LIST | INDEX_16BIT;
    const std::array<float, 3> corners[3] = {{-200, -5, 0}, {0, -5, 400}, {200, -5, 0}};
    for (const std::array<float, 3>& corner : corners) {
        IwfVertexDesc vertex;
        std::copy(corner.begin(), corner.end(), vertex.position);
        vertex.normal[1] = 1.0f;
        surface.vertices.push_back(vertex);
        surface.texCoords.push_back(0.0f);
        surface.texCoords.push_back(0.0f);
    }
    floor.surfaces.push_back(surface);
    writer.Mesh(floor);
    for (int row = 0; row < 10; ++row) {
        for (int column = 0; column < 10; ++column) {
            D3DXMATRIX place;
            D3DXMatrixTranslation(&place, (column - 4.5f) * 14.0f, (row - 4.5f) * 8.0f, 120.0f + row * 6.0f);
            writer.Entity(ModelReferenceEntity("AnimLandscape.x", &place.m[0][0]));
        }
    }
    const std::string world = (folder / "Hundred.iwf").string();
    return writer.Save(world) ? world : std::string();
}

void HundredAircraft(benchmark::State& state)
{
    const fs::path folder = fs::temp_directory_path() / ("tessaly-bench-hundred-" + std::to_string(::getpid()));
    const std::string world = WriteHundredAircraft(folder);
    RenderTarget target;
    std::string problem;
    if (world.empty() || !CreateRenderTarget(400, 400, target, problem)) {
        DestroyRenderTarget(target);
        fs::remove_all(folder);
        state.SkipWithError(world.empty() ? "the world could not be written" : problem.c_str());
        return;
    }
    {
        Scene scene;
        if (!LoadWorldLikeTheViewer(scene, target, world.c_str())) {
            state.SkipWithError(scene.LoadFailure());
        } else {
            Player player;
            PlaceViewer(player, D3DXVECTOR3(0, 0, 0), 0.0f, 0.0f, 400, 400);
            ApplyViewerRenderStates(target.device, *player.camera, false);
            const double placements = double(scene.ObjectCount() - scene.MeshCount());
            std::vector<double> animate, draw, empty;
            for (int warm = 0; warm < 5; ++warm)
                TimedFrame(target.device, scene, *player.camera);
            for (auto _ : state) {
                auto start = Clock::now();
                AnimateScene(scene, kFrameSeconds);
                animate.push_back(Seconds(start));
                start = Clock::now();
                DrawFrames(target.device, scene, *player.camera, 0.0f);
                glFinish();
                draw.push_back(Seconds(start));
                {
                    ModelsLeftOut leftOut(scene);
                    start = Clock::now();
                    DrawFrames(target.device, scene, *player.camera, 0.0f);
                    glFinish();
                    empty.push_back(Seconds(start));
                }
                state.SetIterationTime(animate.back() + draw.back());
            }
            const double a = Median(animate), d = std::max(0.0, Median(draw) - Median(empty));
            state.counters["placements"] = placements;
            state.counters["animate_us_per_placement"] = 1e6 * a / placements;
            state.counters["draw_us_per_placement"] = 1e6 * d / placements;
            state.counters["total_us_per_placement"] = 1e6 * (a + d) / placements;
        }
        scene.Clear();
    }
    DestroyRenderTarget(target);
    fs::remove_all(folder);
}
BENCHMARK(HundredAircraft)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
