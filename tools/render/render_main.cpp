// tessaly-render: loads a world headless through the real scene code, places the
// camera like the viewer does at start-up, animates the scene up to --time in
// frames of 1/60 s, draws a frame and writes a PNG.
//   tessaly-render [OPTION]... WORLD --out FILE.png
// Exit 0 when the picture was written; 1 when the world or the picture failed (or the run was
// interrupted); 2 on a wrong command line.
#include "platform/d3d9.h"
#include "platform/win32.h"
#include "platform/win32/desktop.h"
#include "scene/scene.h"
#include "app/command_line.h"
#include "app/file_kind.h"
#include "tools/render/render_setup.h"
#include "view/player.h"
#include "view/start_pose.h"

#include <stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMaxSize = 8192;
constexpr double kMaxAngle = 360.0;
constexpr double kMaxSeconds = 3600.0;  // an hour of frames at most, so a run always ends

struct Options {
    std::string world;
    std::string out;
    int width = 800;
    int height = 600;
    bool hasPosition = false;
    float position[3] = {0, 0, 0};
    // Each angle the command line does not give stays the viewer's start angle.
    float pitch = kStartPitch, yaw = kStartYaw, roll = 0;
    float time = 0;
    bool wireframe = false;
};

bool Angle(const char* option, const char* value, float& angle, std::string& problem)
{
    double number = 0;
    if (!cli::ParseNumber(option, value, -kMaxAngle, kMaxAngle, number, problem))
        return false;
    angle = float(number);
    return true;
}

std::vector<cli::Option> OptionTable(Options& options)
{
    return {
        {"--out", "FILE.png", "the picture to write (required)",
         [&](const char* v, std::string&) {
             options.out = v;
             return true;
         }},
        {"--size", "WxH", "picture size, 1..8192 each (800x600)",
         [&](const char* v, std::string& p) {
             return cli::ParseSize("--size", v, kMaxSize, options.width, options.height, p);
         }},
        {"--pos", "x,y,z", "camera position (the viewer's start position)",
         [&](const char* v, std::string& p) {
             options.hasPosition = cli::ParseTriple("--pos", v, options.position, p);
             return options.hasPosition;
         }},
        {"--pitch", "DEG", "camera pitch, -360..360 (the start pitch)",
         [&](const char* v, std::string& p) { return Angle("--pitch", v, options.pitch, p); }},
        {"--yaw", "DEG", "camera yaw, -360..360 (the start yaw)",
         [&](const char* v, std::string& p) { return Angle("--yaw", v, options.yaw, p); }},
        {"--roll", "DEG", "camera roll, -360..360 (0)",
         [&](const char* v, std::string& p) { return Angle("--roll", v, options.roll, p); }},
        {"--time", "S", "seconds of animation before the frame, 0..3600 (0)",
         [&](const char* v, std::string& p) {
             double seconds = 0;
             if (!cli::ParseNumber("--time", v, 0, kMaxSeconds, seconds, p))
                 return false;
             options.time = float(seconds);
             return true;
         }},
        {"--fill", "solid|wireframe", "fill mode (solid)",
         [&](const char* v, std::string& p) {
             if (std::strcmp(v, "solid") != 0 && std::strcmp(v, "wireframe") != 0) {
                 p = std::string("--fill: solid or wireframe (got '") + v + "')";
                 return false;
             }
             options.wireframe = std::strcmp(v, "wireframe") == 0;
             return true;
         }},
    };
}

// The start pose of the viewer, or the one the options ask for, applied through the player.
void PlaceViewer(Player& player, const Options& options, int width, int height)
{
    player.SetCameraMode(FirstPerson);
    player.maxHorizontalSpeed = player.maxVerticalSpeed = 90.0f;
    player.friction = 400.0f;
    D3DXVECTOR3 target = options.hasPosition
                             ? D3DXVECTOR3(options.position[0], options.position[1], options.position[2])
                             : kStartPosition;
    player.Shift(target - player.position, false);
    player.Rotate(options.pitch, options.yaw, options.roll);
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

int Fail(const std::string& message)
{
    std::fprintf(stderr, "tessaly-render: %s\n", message.c_str());
    return cli::kExitFailure;
}

// Loads, draws and writes with the target made; the scene's objects are gone on return.
int Render(const Options& options, RenderTarget& target)
{
    Scene scene;
    int status = cli::kExitSuccess;
    if (!LoadWorldLikeTheViewer(scene, target, options.world.c_str())) {
        // A file of neither kind gives both readers' reasons; a world or model that is broken
        // (or names a model that is missing) gives the scene's.
        const char* path = options.world.c_str();
        const bool known = cli::WhyNotIwf(path).empty() || cli::LooksLikeXFile(path);
        status = Fail(options.world + ": " + (known ? std::string(scene.LoadFailure()) : cli::WhyNeitherKind(path)));
    } else if (desktop::QuitSignalled()) {
        status = Fail("interrupted");
    } else {
        Player player;
        PlaceViewer(player, options, options.width, options.height);
        ApplyViewerRenderStates(target.device, *player.camera, options.wireframe);
        DrawFrames(target.device, scene, *player.camera, options.time);
        if (!WritePng(target.device, options.out.c_str()))
            status = Fail("cannot write " + options.out);
    }
    ReleaseDeviceBindings(target);
    scene.Clear();
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    // A picture has no sound: callback keys passed on the way to --time stay silent.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Ctrl+C lets the run end through the same releases as a finished one.
    desktop::EndOnQuitSignals();
    Options options;
    const cli::Program program = {"tessaly-render", "WORLD",
                                  "Draws a world (or an X file) as the viewer shows it at start-up, into a PNG.", 1, 1};
    std::vector<std::string> operands;
    int status = cli::Parse(program, OptionTable(options), argc, argv, operands);
    if (status >= 0)
        return status;
    if (options.out.empty())
        return cli::UsageError(program, "--out FILE.png is required");
    options.world = operands[0];
    std::string problem = cli::FileProblem(options.world);
    if (!problem.empty())
        return Fail(options.world + ": " + problem);

    RenderTarget target;
    if (!CreateRenderTarget(options.width, options.height, target, problem))
        status = Fail(problem);
    else
        status = desktop::QuitSignalled() ? Fail("interrupted") : Render(options, target);
    DestroyRenderTarget(target);
    return status;
}
