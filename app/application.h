// The Application: the one object that owns the main window and its menu, the
// Direct3D object and device, the device settings in force, the scene, the player
// with its camera, the frame timer and the render-state choices, and runs the
// start-up, the message loop with its frames, and the shutdown.
#pragma once

#include "app/frame_timer.h"
#include "device/device_settings.h"
#include "platform/d3d9.h"
#include "platform/win32.h"
#include "scene/scene.h"
#include "view/player.h"

class Application {
public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The start-up sequence. A command line that is not empty is the name of the file to
    // open instead of the start-up world; the other two arguments are not used.
    bool Initialize(HINSTANCE instance, LPSTR commandLine, int showCommand);
    // Runs until the quit message arrives; returns 0.
    int RunMessageLoop();
    // Releases the display; may be called more than once; returns true.
    bool Shutdown();

    bool SetUpDisplay();
    bool LoadWorld();
    void SetUpPlayer();
    void SelectCameraMode(CameraMode mode);
    void AdvanceFrame();

    // Input (input.cpp).
    void ProcessInput();

    // Render states and texture formats (render_states.cpp).
    bool CheckDeviceCapabilities();
    void ApplyRenderStates();
    void UpdateRenderStateMenu();

    // Window messages and menu commands (window_messages.cpp).
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void ResizeDisplay(WPARAM sizeType);
    void ToggleFullscreen();
    bool OpenWorldFile();
    // Opens `fileName` as File > Open does once its dialog has chosen (a dropped file too).
    bool OpenNamedFile(const char* fileName);
    void ChangeDevice();

    Scene scene;
    Player player;
    Camera* camera = nullptr;  // the player's current camera, not owned
    FrameTimer timer;
    UINT shownFrameRate = 0;
    HWND window = nullptr;
    HICON icon = nullptr;
    HMENU menu = nullptr;
    bool deviceLost = false;
    bool active = false;
    IDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    DeviceSettings deviceSettings;
    D3DFILLMODE fillMode = D3DFILL_SOLID;
    D3DTEXTUREFILTERTYPE magFilter = D3DTEXF_LINEAR;
    D3DTEXTUREFILTERTYPE minFilter = D3DTEXF_LINEAR;
    D3DTEXTUREFILTERTYPE mipFilter = D3DTEXF_LINEAR;
    UINT maxAnisotropy = 1;
    D3DFORMAT textureFormat = D3DFMT_UNKNOWN;
    D3DFORMAT alphaTextureFormat = D3DFMT_UNKNOWN;
    bool magFilterSupported[10] = {};
    bool minFilterSupported[10] = {};
    bool mipFilterSupported[10] = {};
    UINT maxAnisotropySupported = 0;
    INT viewportX = 0;
    INT viewportY = 0;
    INT viewportWidth = 0;
    INT viewportHeight = 0;
    POINT dragAnchor = {0, 0};
    char* worldFileName = nullptr;
    // Set before Initialize: a start that fails shows why in a message box as well as on
    // stderr (for starts from a desktop launcher, which has no terminal).
    bool startFailuresInDialog = false;

private:
    void UnbindDeviceResources();
    bool LoadIntoScene(const char* path);
    void SetCameraViewport();
};
