// tessaly-cube: a lit, textured cube spinning in a window, drawn through the
// Direct3D 9 interface alone. A check of the platform layer by eye.
//   tessaly-cube                     runs until the window is closed
//   tessaly-cube --frames N --png F  draws N frames, writes the last one to F and exits
#include <stb_image_write.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/d3d9.h"
#include "platform/win32.h"
#include "tools/cube/device_matrices.h"

namespace {

using device_matrices::Multiply;
using device_matrices::Perspective;
using device_matrices::RotationX;
using device_matrices::RotationY;

// The field order is the one kFvf describes: position, normal, then one pair of texture
// coordinates. The whole struct is copied into the vertex buffer and its size is the stream's
// stride, so a change here needs the same change in kFvf.
struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// Set by the window procedure or by WM_QUIT in the message loop; the main loop ends when it sees
// it.
bool quit = false;

// WM_CLOSE is not passed on to DefWindowProcA, which would destroy the window at once. The window
// therefore outlives the main loop, and main destroys it after the device is released.
LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE || message == WM_DESTROY) {
        quit = true;
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Six faces of four vertices each, with outward normals, wound clockwise seen from outside.
void BuildCube(Vertex* v, WORD* indices)
{
    // The outward normal n, and the directions u and w that run right and up across the face. In
    // each row u x w is -n, which is what makes the shared corner order clockwise from outside.
    struct Face {
        float n[3], u[3], w[3];
    };
    const Face faces[6] = {
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    // Top left, top right, bottom right, bottom left, as multiples of u and w.
    const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int f = 0; f < 6; ++f) {
        const Face& face = faces[f];
        for (int c = 0; c < 4; ++c) {
            Vertex& out = v[f * 4 + c];
            const float a = corners[c][0], b = corners[c][1];
            // The normal is also the centre of the face, so the cube runs from -1 to 1 on each
            // axis. The first corner of face 0 is (0, 0, -1) - (1, 0, 0) + (0, 1, 0) = (-1, 1,
            // -1).
            out.x = face.n[0] + a * face.u[0] + b * face.w[0];
            out.y = face.n[1] + a * face.u[1] + b * face.w[1];
            out.z = face.n[2] + a * face.u[2] + b * face.w[2];
            out.nx = face.n[0];
            out.ny = face.n[1];
            out.nz = face.n[2];
            out.u = (a + 1) * 0.5f;
            // b is flipped because v runs downwards in a texture: the top edge, b = 1, gets v = 0.
            out.v = (1 - b) * 0.5f;
        }
        // Corners are not shared between faces, since each face needs its own normal and texture
        // coordinates; hence 24 vertices and not 8.
        const WORD base = static_cast<WORD>(f * 4);
        const WORD quad[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 6; ++i)
            indices[f * 6 + i] = static_cast<WORD>(base + quad[i]);
    }
}

// A checker with a coloured border, made level by level with a 2 x 2 box filter.
IDirect3DTexture9* MakeTexture(IDirect3DDevice9* device)
{
    // Three levels of 128, 64 and 32 texels a side.
    const UINT size = 128, levels = 3;
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(size, size, levels, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)))
        return nullptr;
    std::string pixels(size * size * 4, '\0');
    for (UINT y = 0; y < size; ++y)
        for (UINT x = 0; x < size; ++x) {
            const bool border = x < 6 || y < 6 || x >= size - 6 || y >= size - 6;
            // Squares of 16 texels, eight to a side, with the top left one dark under the border.
            const bool dark = ((x / 16) + (y / 16)) % 2 == 0;
            const BYTE r = border ? 230
                           : dark ? 40
                                  : 250,
                       g = border ? 120
                           : dark ? 70
                                  : 240,
                       b = border ? 30
                           : dark ? 160
                                  : 220;
            BYTE* p = reinterpret_cast<BYTE*>(&pixels[(y * size + x) * 4]);
            // X8R8G8B8 is a little-endian 32-bit value, so blue comes first in memory.
            p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
        }
    UINT w = size;
    for (UINT level = 0; level < levels; ++level) {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(texture->LockRect(level, &locked, nullptr, 0))) {
            // Copied row by row because the driver's pitch may be wider than the w * 4 bytes of a
            // packed row.
            for (UINT y = 0; y < w; ++y)
                std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, &pixels[y * w * 4], w * 4);
            texture->UnlockRect(level);
        }
        const UINT half = w / 2;
        std::string next(half * half * 4, '\0');
        for (UINT y = 0; y < half; ++y)
            for (UINT x = 0; x < half; ++x)
                for (int c = 0; c < 4; ++c) {
                    // The cast to BYTE matters where char is signed: 250 would otherwise be read
                    // as -6 and spoil the average.
                    auto at = [&](UINT xx, UINT yy) { return static_cast<BYTE>(pixels[(yy * w + xx) * 4 + c]); };
                    // Adding 2 before dividing by 4 rounds to nearest: 40, 40, 40 and 230 sum to
                    // 350 and give 88, not 87.
                    next[(y * half + x) * 4 + c] =
                        static_cast<char>((at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                                           at(2 * x + 1, 2 * y + 1) + 2) /
                                          4);
                }
        pixels.swap(next);
        w = half;
    }
    return texture;
}

}  // namespace

int main(int argc, char** argv)
{
    // Zero means no limit. atoi also gives 0 for text that is not a number, so such an argument
    // runs until the window is closed.
    int frames = 0;
    const char* png = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc)
            png = argv[++i];
        else {
            std::fprintf(stderr, "usage: tessaly-cube [--frames N] [--png FILE]\n");
            return 2;
        }
    }

    WNDCLASSA description = {};
    description.lpfnWndProc = Procedure;
    description.hInstance = GetModuleHandleA(nullptr);
    description.lpszClassName = "TessalyCube";
    RegisterClassA(&description);
    HWND window = CreateWindowExA(0, "TessalyCube", "Tessaly cube", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  400, 400, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    IDirect3D9* d3d = window != nullptr ? Direct3DCreate9(D3D_SDK_VERSION) : nullptr;
    if (d3d == nullptr) {
        std::fprintf(stderr, "tessaly-cube: no window or no Direct3D\n");
        return 1;
    }
    ShowWindow(window, SW_SHOWNORMAL);

    D3DPRESENT_PARAMETERS pp = {};
    // In a window, an unknown format takes that of the desktop, and the back buffer size left at
    // zero takes that of the client area.
    pp.BackBufferFormat = D3DFMT_UNKNOWN;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    IDirect3DDevice9* device = nullptr;
    if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                 &device))) {
        std::fprintf(stderr, "tessaly-cube: device creation failed\n");
        d3d->Release();
        return 1;
    }

    Vertex vertices[24];
    WORD indices[36];
    BuildCube(vertices, indices);
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    void* data = nullptr;
    // Managed buffers, like the managed texture, survive a device Reset, so the loop below never
    // has to fill them again.
    device->CreateVertexBuffer(sizeof(vertices), D3DUSAGE_WRITEONLY, kFvf, D3DPOOL_MANAGED, &vb, nullptr);
    device->CreateIndexBuffer(sizeof(indices), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
    if (vb == nullptr || ib == nullptr) {
        std::fprintf(stderr, "tessaly-cube: no buffers\n");
        return 1;
    }
    // A size of zero locks the whole buffer.
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, vertices, sizeof(vertices));
    vb->Unlock();
    ib->Lock(0, 0, &data, 0);
    std::memcpy(data, indices, sizeof(indices));
    ib->Unlock();
    IDirect3DTexture9* texture = MakeTexture(device);

    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 0.95f, 0.9f, 1.0f};
    light.Specular = {0.6f, 0.6f, 0.6f, 1.0f};
    // The direction in which the light travels: to the left, down and away from the camera, so it
    // comes from the upper right on the viewer's side.
    light.Direction = {-0.5f, -0.7f, 0.6f};
    D3DMATERIAL9 material = {};
    material.Diffuse = material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    material.Specular = {0.5f, 0.5f, 0.5f, 1.0f};
    material.Power = 20.0f;

    int frame = 0;
    while (!quit) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                quit = true;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // Leaves before another frame is drawn once the window has been asked to close.
        if (quit)
            break;
        if (device->TestCooperativeLevel() == D3DERR_DEVICENOTRESET) {
            D3DPRESENT_PARAMETERS again = pp;
            // CreateDevice writes the size it chose back into pp. Zeroing it in the copy lets
            // Reset take the window's present client size.
            again.BackBufferWidth = again.BackBufferHeight = 0;
            device->Reset(&again);
        }
        D3DVIEWPORT9 viewport;
        device->GetViewport(&viewport);
        D3DMATRIX view = {};
        view._11 = view._22 = view._33 = view._44 = 1;
        view._43 = 5.0f;  // the camera 5 units before the cube
        // The aspect ratio is read from the viewport each frame, so a new back buffer size does
        // not stretch the cube. Its corners lie within 1.74 of the centre, so depths of about 3.2
        // to 6.8 stay well inside the 0.5 to 50 range.
        const D3DMATRIX projection =
            Perspective(0.8f, static_cast<float>(viewport.Width) / static_cast<float>(viewport.Height), 0.5f, 50.0f);
        // The angles depend on the frame number and not on the clock, so a given --frames count
        // ends on the same pose. With --frames 60 the last frame drawn is number 59, with angles
        // of 2.67 and 1.149.
        const D3DMATRIX world = Multiply(RotationY(0.9f + frame * 0.03f), RotationX(0.5f + frame * 0.011f));
        device->SetTransform(D3DTS_WORLD, &world);
        device->SetTransform(D3DTS_VIEW, &view);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        // Reset puts device state back to its defaults, so lights, textures, streams and render
        // states are set again for every frame.
        device->SetRenderState(D3DRS_AMBIENT, D3DCOLOR_XRGB(60, 60, 70));
        device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
        device->SetLight(0, &light);
        device->LightEnable(0, TRUE);
        device->SetMaterial(&material);
        device->SetTexture(0, texture);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        device->SetFVF(kFvf);
        device->SetStreamSource(0, vb, 0, sizeof(Vertex));
        device->SetIndices(ib);

        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(121, 211, 255), 1.0f, 0);
        device->BeginScene();
        // 12 triangles use the 36 indices, which refer to all 24 vertices.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 24, 0, 12);
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        ++frame;
        // Tested after Present, so the frame read back below is the last one counted.
        if (frames > 0 && frame >= frames)
            break;
    }

    int status = 0;
    if (png != nullptr) {
        UINT width = 0, height = 0;
        BYTE* rgba = nullptr;
        // Closing the window early also leads here, and the last presented frame is still written.
        // The pixels are packed RGBA rows of width * 4 bytes and must be given back with
        // D3D9FreeFrame.
        if (D3D9ReadPresentedFrame(device, &width, &height, &rgba)) {
            if (!stbi_write_png(png, static_cast<int>(width), static_cast<int>(height), 4, rgba,
                                static_cast<int>(width) * 4))
                status = 1;
            D3D9FreeFrame(rgba);
        } else {
            status = 1;
        }
        if (status != 0)
            std::fprintf(stderr, "tessaly-cube: could not write %s\n", png);
    }
    // The device holds references to whatever is bound, so these are dropped before the resources,
    // the device and the Direct3D object are released in turn.
    device->SetTexture(0, nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    if (texture != nullptr)
        texture->Release();
    vb->Release();
    ib->Release();
    device->Release();
    d3d->Release();
    DestroyWindow(window);
    return status;
}
