/*
 * Makes a Direct3D 9 device on a window that is never shown, loads a world into a scene and draws
 * a single frame of it after stepping the animation on an artificial clock. CreateRenderTarget
 * fills the RenderTarget that loading, unbinding and destruction then work on. The calls build on
 * each other: create, load, set the render states with a camera already placed, draw, unbind,
 * clear the scene and destroy the target last. Time comes from counted frames and not from the
 * machine's clock, so a slow run animates by the same steps as a fast one.
 */
#include "tools/render/render_setup.h"

#include "app/fixed_render_states.h"
#include "app/frame_timer.h"

#include "scene/scene.h"
#include "view/camera.h"

#include <cmath>

namespace {

LRESULT CALLBACK HiddenWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

// A clock that moves exactly one frame of 1/60 s between two readings of the
// timer, so that a drawing at time S shows what the viewer shows after S seconds
// of smooth frames.
struct SteppedClock {
    static constexpr LONGLONG kFramesPerSecond = 60;
    // Both readings below derive from this one count, so the counter and the milliseconds cannot
    // drift apart.
    LONGLONG frames = 0;

    static bool Frequency(void*, LONGLONG* countsPerSecond)
    {
        *countsPerSecond = kFramesPerSecond;
        return true;
    }
    static LONGLONG Counter(void* context) { return static_cast<SteppedClock*>(context)->frames; }
    static DWORD Milliseconds(void* context)
    {
        // Multiplying before dividing keeps the rounding from adding up: frames 1, 2 and 3 read
        // 16, 33 and 50 ms, where adding 16 per frame would give 48.
        return static_cast<DWORD>(static_cast<SteppedClock*>(context)->frames * 1000 / kFramesPerSecond);
    }
};

}  // namespace

// Each failure returns at once with `problem` set and leaves what was already made in `target`, so
// the caller runs DestroyRenderTarget after a failure too.
bool CreateRenderTarget(int width, int height, RenderTarget& target, std::string& problem)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = HiddenWindowProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "TessalyRender";
    RegisterClassA(&windowClass);
    RECT frame = {0, 0, width, height};
    // Grows the client rectangle by border and caption, which can push left and top below zero.
    // The window size is therefore taken as differences: with borders of 8, a width of 800 becomes
    // -8..808, that is 816.
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    target.window =
        CreateWindowExA(0, "TessalyRender", "Tessaly render", WS_OVERLAPPEDWINDOW, 0, 0, frame.right - frame.left,
                        frame.bottom - frame.top, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (target.window == nullptr) {
        problem = "no window could be created (is a display available?)";
        return false;
    }
    target.direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (target.direct3d == nullptr) {
        problem = "no compatible Direct3D object could be created";
        return false;
    }
    D3DDISPLAYMODE mode = {};
    target.direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
    target.displayFormat = mode.Format;

    D3DPRESENT_PARAMETERS presentation = {};
    presentation.BackBufferWidth = UINT(width);
    presentation.BackBufferHeight = UINT(height);
    presentation.BackBufferFormat = D3DFMT_X8R8G8B8;
    presentation.BackBufferCount = 1;
    presentation.SwapEffect = D3DSWAPEFFECT_DISCARD;
    presentation.hDeviceWindow = target.window;
    presentation.Windowed = TRUE;
    presentation.EnableAutoDepthStencil = TRUE;
    presentation.AutoDepthStencilFormat = D3DFMT_D24S8;
    // Present need not wait for the display's vertical refresh.
    presentation.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    HRESULT result = target.direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, target.window,
                                                   D3DCREATE_HARDWARE_VERTEXPROCESSING, &presentation, &target.device);
    if (FAILED(result)) {
        problem = "device creation failed";
        return false;
    }
    // When the query fails, the limit keeps the default that RenderTarget gives it.
    D3DCAPS9 caps = {};
    if (SUCCEEDED(target.device->GetDeviceCaps(&caps)))
        target.maxActiveLights = caps.MaxActiveLights;
    target.textureFormat = FirstTextureFormat(target.direct3d, D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, target.displayFormat,
                                              kTextureFormatCandidates);
    return true;
}

// Goes backwards through the creation order: the device before the Direct3D object that made it,
// and the window last because the device presents into it.
void DestroyRenderTarget(RenderTarget& target)
{
    SafeRelease(target.device);
    SafeRelease(target.direct3d);
    if (target.window != nullptr) {
        DestroyWindow(target.window);
        // A destroyed window is freed once the queue is next looked at, as its procedure
        // might still have been running.
        MSG msg;
        // The null window takes in every message of this thread, and they are dropped without
        // being dispatched.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    target.window = nullptr;
}

void ReleaseDeviceBindings(RenderTarget& target)
{
    if (target.device == nullptr)
        return;
    // Covers stream 0, the indices and texture stage 0. A scene that binds further streams or
    // stages needs them unbound here as well.
    target.device->SetStreamSource(0, nullptr, 0, 0);
    target.device->SetIndices(nullptr);
    target.device->SetTexture(0, nullptr);
}

bool LoadWorldLikeTheViewer(Scene& scene, const RenderTarget& target, const char* path)
{
    scene.Clear();
    scene.SetDevice(target.device, true);
    scene.SetTextureFormat(target.textureFormat);
    if (scene.LoadIwf(path, target.maxActiveLights, 0))
        return true;
    return scene.LoadXFile(path);
}

// Takes the view and projection from the camera as it stands, so position, field of view and
// viewport must be set before this call.
void ApplyViewerRenderStates(IDirect3DDevice9* device, Camera& camera, bool wireframe)
{
    // Comes first so that the filters and fill mode set below have the last word.
    SetFixedRenderStates(device);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 1);
    device->SetRenderState(D3DRS_FILLMODE, wireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    camera.ApplyView(device);
    camera.ApplyProjection(device);
}

// Each call starts a new clock at zero but does not reset the scene, so a second call animates
// further from where the first one stopped.
void AnimateScene(Scene& scene, float seconds)
{
    SteppedClock stepped;
    FrameTimer timer(FrameClock{&stepped, SteppedClock::Frequency, SteppedClock::Counter, SteppedClock::Milliseconds});
    // Rounds to the nearest whole frame: 0.5 s gives 30 frames, 0.01 s gives 1 and 0.008 s gives
    // none.
    const long frames = std::lround(double(seconds) * SteppedClock::kFramesPerSecond);
    for (long frame = 0; frame < frames; ++frame) {
        // The clock steps before the timer reads it, so the first Advance already finds one frame
        // gone by.
        ++stepped.frames;
        timer.Advance(0.0f);
        scene.Animate(timer);
    }
}

void DrawFrames(IDirect3DDevice9* device, Scene& scene, Camera& camera, float seconds)
{
    AnimateScene(scene, seconds);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColour, 1.0f, 0);
    device->BeginScene();
    scene.Render(camera);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
}
