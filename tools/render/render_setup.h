// A hidden window with a device, and the steps the viewer takes to load and draw
// a world, for the render tool and for tests that look at the scene's pixels.
#pragma once

#include "platform/d3d9.h"
#include "platform/win32.h"

#include <string>

class Camera;
class Scene;

struct RenderTarget {
    HWND window = nullptr;
    IDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DFORMAT displayFormat = D3DFMT_UNKNOWN;
    D3DFORMAT textureFormat = D3DFMT_UNKNOWN;
    DWORD maxActiveLights = 8;
};

// A hidden window of the given client size and a HAL device drawing into it.
bool CreateRenderTarget(int width, int height, RenderTarget& target, std::string& problem);
// Safe on a target that was only partly made.
void DestroyRenderTarget(RenderTarget& target);

// Unbinds the buffers and texture the last draw left on the device, so that clearing the
// scene releases them: the device keeps a reference to what is bound.
void ReleaseDeviceBindings(RenderTarget& target);

// Clear, hand over device and texture format, then the world file first, else an X file.
bool LoadWorldLikeTheViewer(Scene& scene, const RenderTarget& target, const char* path);

// The viewer's fixed render states, linear filters, the vertex format and the camera's transforms.
void ApplyViewerRenderStates(IDirect3DDevice9* device, Camera& camera, bool wireframe);

// Animates the scene as the viewer's frames do, in frames of 1/60 s, up to `seconds`
// (callback keys fire and clones move as in the viewer).
void AnimateScene(Scene& scene, float seconds);

// Animates the scene up to `seconds`, clears to the viewer's sky colour, draws the
// scene once and presents it.
void DrawFrames(IDirect3DDevice9* device, Scene& scene, Camera& camera, float seconds);
