// tessaly-render: loads a world headless through the real scene code, places the
// camera like the viewer does at start-up, animates the scene up to --time in
// frames of 1/60 s, draws a frame and writes a PNG.
//   tessaly-render WORLD --out FILE.png [--size WxH] [--pos x,y,z] [--pitch D]
//                  [--yaw D] [--roll D] [--time S] [--fill solid|wireframe]
#include "platform/d3d9.h"
#include "platform/win32.h"
#include "scene/scene.h"
#include "tools/render/render_setup.h"
#include "view/player.h"
#include "view/start_pose.h"

#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Options {
    const char* world = nullptr;
    const char* out = nullptr;
    int width = 800;
    int height = 600;
    bool hasPosition = false;
    D3DXVECTOR3 position = {0, 0, 0};
    bool hasAngles = false;
    float pitch = 0, yaw = 0, roll = 0;
    float time = 0;
    bool wireframe = false;
};

bool ParseTriple(const char* text, D3DXVECTOR3& out)
{
    return std::sscanf(text, "%f,%f,%f", &out.x, &out.y, &out.z) == 3;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& problem)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto needValue = [&]() {
            if (value == nullptr)
                problem = arg + " needs a value";
            return value != nullptr;
        };
        if (arg == "--out") {
            if (!needValue())
                return false;
            options.out = value;
        } else if (arg == "--size") {
            if (!needValue() || std::sscanf(value, "%dx%d", &options.width, &options.height) != 2 ||
                options.width <= 0 || options.height <= 0 || options.width > 8192 || options.height > 8192) {
                problem = "--size takes WIDTHxHEIGHT";
                return false;
            }
        } else if (arg == "--pos") {
            if (!needValue() || !ParseTriple(value, options.position)) {
                problem = "--pos takes x,y,z";
                return false;
            }
            options.hasPosition = true;
        } else if (arg == "--pitch" || arg == "--yaw" || arg == "--roll" || arg == "--time") {
            if (!needValue())
                return false;
            float number = std::strtof(value, nullptr);
            if (arg == "--time")
                options.time = number;
            else {
                options.hasAngles = true;
                (arg == "--pitch" ? options.pitch : arg == "--yaw" ? options.yaw : options.roll) = number;
            }
        } else if (arg == "--fill") {
            if (!needValue() || (std::strcmp(value, "solid") != 0 && std::strcmp(value, "wireframe") != 0)) {
                problem = "--fill takes solid or wireframe";
                return false;
            }
            options.wireframe = std::strcmp(value, "wireframe") == 0;
        } else if (arg.rfind("--", 0) == 0) {
            problem = "unknown option " + arg;
            return false;
        } else if (options.world == nullptr) {
            options.world = argv[i];
        } else {
            problem = "more than one world named";
            return false;
        }
        if (arg.rfind("--", 0) == 0)
            ++i;
    }
    // The scene is animated frame by frame up to the time asked for.
    if (!(options.time >= 0.0f && options.time <= 3600.0f)) {
        problem = "--time takes seconds from 0 to 3600";
        return false;
    }
    if (options.world == nullptr || options.out == nullptr) {
        problem = "usage: tessaly-render WORLD --out FILE.png [--size WxH] [--pos x,y,z] [--pitch D] [--yaw D] "
                  "[--roll D] [--time S] [--fill solid|wireframe]";
        return false;
    }
    return true;
}

// The start pose of the viewer, or the one the options ask for, applied through the player.
void PlaceViewer(Player& player, const Options& options, int width, int height)
{
    player.SetCameraMode(FirstPerson);
    player.maxHorizontalSpeed = player.maxVerticalSpeed = 90.0f;
    player.friction = 400.0f;
    D3DXVECTOR3 target = options.hasPosition ? options.position : kStartPosition;
    player.Shift(target - player.position, false);
    if (options.hasAngles)
        player.Rotate(options.pitch, options.yaw, options.roll);
    else
        player.Rotate(kStartPitch, kStartYaw, 0.0f);
    player.camera->SetFieldOfView(kStartFieldOfView);
    player.camera->SetViewport(0, 0, DWORD(width), DWORD(height), kNearPlane, kFarPlane, nullptr);
}

bool WritePng(IDirect3DDevice9* device, const char* path)
{
    UINT width = 0, height = 0;
    BYTE* rgba = nullptr;
    if (!D3D9ReadPresentedFrame(device, &width, &height, &rgba))
        return false;
    int ok = stbi_write_png(path, int(width), int(height), 4, rgba, int(width) * 4);
    D3D9FreeFrame(rgba);
    return ok != 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // A picture has no sound: callback keys passed on the way to --time stay silent.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Options options;
    std::string problem;
    if (!ParseOptions(argc, argv, options, problem)) {
        std::fprintf(stderr, "tessaly-render: %s\n", problem.c_str());
        return 1;
    }

    RenderTarget target;
    if (!CreateRenderTarget(options.width, options.height, target, problem)) {
        std::fprintf(stderr, "tessaly-render: %s\n", problem.c_str());
        return 1;
    }

    int status = 0;
    {
        Scene scene;
        if (!LoadWorldLikeTheViewer(scene, target, options.world)) {
            std::fprintf(stderr, "tessaly-render: cannot load %s: %s\n", options.world,
                         scene.LoadFailure());
            status = 1;
        } else {
            Player player;
            PlaceViewer(player, options, options.width, options.height);
            ApplyViewerRenderStates(target.device, *player.camera, options.wireframe);
            DrawFrames(target.device, scene, *player.camera, options.time);
            if (!WritePng(target.device, options.out)) {
                std::fprintf(stderr, "tessaly-render: cannot write %s\n", options.out);
                status = 1;
            }
        }
        scene.Clear();
    }
    DestroyRenderTarget(target);
    return status;
}
