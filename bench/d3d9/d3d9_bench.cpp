// The device against plain GL on the same machine, in the same run and context:
//  - 1 000 000 lit, textured triangles in 1 000 DrawIndexedPrimitive calls per frame,
//    beside a GL program drawing the same data with one fixed shader doing the same lighting;
//  - 10 000 SetTexture + SetMaterial + DrawIndexedPrimitive per frame, as calls per second.
// Frames end with glFinish so that the GPU (llvmpipe) work is inside the measurement.
#include <benchmark/benchmark.h>

// Must come before SDL_opengl.h, which otherwise leaves out the prototypes of the later GL
// functions used here, such as glGenFramebuffers.
#define GL_GLEXT_PROTOTYPES 1
#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/d3d9.h"
#include "platform/win32.h"
#include "platform/win32/gl_window.h"
#include "resources/resource.h"
#include "tools/cube/device_matrices.h"

namespace {

constexpr int kGrid = 708;  // 708 x 708 vertices: 999 698 triangles
// Both sides split the grid into this many draws, and the item counts of the full-frame benchmarks
// are built on it.
constexpr int kDraws = 1000;
// Width and height of the square back buffer and of the baseline's FBO, so both sides fill the
// same number of pixels.
constexpr UINT kSize = 256;

// Thirty-two bytes in the order that FVF 0x112 demands: position (0x002), normal (0x010), one
// texture coordinate pair (0x100). The GL side reads the same bytes at offsets 0, 12 and 24, so a
// change here has to be made in all three places.
struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};

// The benchmarks pump no messages of their own and need nothing beyond the default handling.
LRESULT CALLBACK Procedure(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

using device_matrices::Identity;

// A square view 0.5 to 20 units deep.
D3DMATRIX Perspective() { return device_matrices::PerspectiveScaled(1.5f, 1.0f, 0.5f, 20.0f); }

// The device side, built once by Shared and used by several benchmarks. Nothing releases it; it
// lasts until the process ends.
struct World {
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    IDirect3DTexture9* textures[2] = {};
    // The vertices and indices stay in memory after the upload because the GL side fills its own
    // buffers from them.
    std::vector<Vertex> vertices;
    std::vector<DWORD> indices;
    UINT trianglesPerDraw = 0;
    // Set as the last step of the setup; a benchmark must check it before touching the device.
    bool ok = false;
};

// A gently waved grid filling the view: per-vertex lighting varies everywhere.
void BuildGrid(World& w)
{
    w.vertices.resize(static_cast<size_t>(kGrid) * kGrid);
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            // Maps 0..707 to -1..1, so the first column lands on -1 and the last on exactly 1.
            const float fx = x / float(kGrid - 1) * 2 - 1, fy = y / float(kGrid - 1) * 2 - 1;
            const float h = 0.1f * std::sin(fx * 9) * std::cos(fy * 7);
            float nx = -0.9f * std::cos(fx * 9) * std::cos(fy * 7), ny = 0.7f * std::sin(fx * 9) * std::sin(fy * 7);
            // The 1 under the root is the square of the z part, -1, so the stored normal has unit
            // length and faces the viewer at the origin.
            const float len = std::sqrt(nx * nx + ny * ny + 1);
            // The grid lies around z = 3, inside the 0.5 to 20 depth range. Texture coordinates
            // run from -4 to 4, which repeats the texture eight times across.
            w.vertices[static_cast<size_t>(y) * kGrid + x] = {fx * 1.2f, fy * 1.2f, 3 + h,  nx / len,
                                                              ny / len,  -1 / len,  fx * 4, fy * 4};
        }
    // Both loops stop one short of the edge, since each cell reaches one vertex to the right and
    // one row down.
    for (int y = 0; y + 1 < kGrid; ++y)
        for (int x = 0; x + 1 < kGrid; ++x) {
            const DWORD i = static_cast<DWORD>(y * kGrid + x);
            // Two triangles sharing a diagonal. The first cell gives 0, 708, 1 and 1, 708, 709.
            const DWORD quad[6] = {i, i + kGrid, i + 1, i + 1, i + kGrid, i + kGrid + 1};
            w.indices.insert(w.indices.end(), quad, quad + 6);
        }
    // Whole-number division: 999 698 triangles over 1000 draws make 999 each, so a frame draws 999
    // 000 and the last 698 triangles of the grid are left out on both sides.
    w.trianglesPerDraw = static_cast<UINT>(w.indices.size() / 3 / kDraws);
}

// Makes a checkerboard with its whole mip chain. The caller gets the one reference to the texture.
IDirect3DTexture9* MakeTexture(IDirect3DDevice9* device, DWORD a, DWORD b)
{
    IDirect3DTexture9* t = nullptr;
    // A level count of 0 asks for the full chain: 64, 32 and so on down to 1, seven levels.
    device->CreateTexture(64, 64, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
    for (DWORD level = 0; level < t->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc;
        t->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT locked;
        t->LockRect(level, &locked, nullptr, 0);
        // The squares are 8 texels wide on every level, so a smaller level has fewer of them; from
        // 8 x 8 down the whole level has colour b. Rows are stepped by Pitch, which may be larger
        // than the width in bytes.
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
                    ((x / 8 + y / 8) & 1) ? a : b;
        t->UnlockRect(level);
    }
    return t;
}

// Builds the world on the first call and hands out the same one afterwards. Benchmarks call it
// before their timed loop, which keeps the setup out of the figures.
World& Shared()
{
    static World w;
    static bool made = false;
    if (made)
        return w;
    // Marked before the work starts, so a failed setup is not tried again; later callers get the
    // same world with ok still false.
    made = true;
    WNDCLASSA description = {};
    description.lpfnWndProc = Procedure;
    description.hInstance = GetModuleHandleA(nullptr);
    // SharedBaseline creates its window from this class too, and therefore depends on this
    // function having run.
    description.lpszClassName = "TessalyBench";
    RegisterClassA(&description);
    w.window = CreateWindowExA(0, "TessalyBench", "bench", WS_OVERLAPPEDWINDOW, 0, 0, kSize, kSize, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    w.d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (w.window == nullptr || w.d3d == nullptr)
        return w;
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = pp.BackBufferHeight = kSize;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    // Presenting does not wait for the vertical retrace, which would otherwise tie the times to
    // the monitor's refresh rate.
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (FAILED(w.d3d->CreateDevice(0, D3DDEVTYPE_HAL, w.window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &w.device)))
        return w;
    BuildGrid(w);
    // 501 264 vertices of 32 bytes are 16 040 448 bytes; the 2 999 094 indices of 4 bytes below
    // are 11 996 376.
    const UINT vbBytes = static_cast<UINT>(w.vertices.size() * sizeof(Vertex));
    const UINT ibBytes = static_cast<UINT>(w.indices.size() * 4);
    w.device->CreateVertexBuffer(vbBytes, D3DUSAGE_WRITEONLY, 0x112, D3DPOOL_MANAGED, &w.vb, nullptr);
    // The indices have to be 32 bits wide: 501 264 vertices are far more than 16 bits can number.
    w.device->CreateIndexBuffer(ibBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_MANAGED, &w.ib, nullptr);
    void* data = nullptr;
    w.vb->Lock(0, 0, &data, 0);
    std::memcpy(data, w.vertices.data(), vbBytes);
    w.vb->Unlock();
    w.ib->Lock(0, 0, &data, 0);
    std::memcpy(data, w.indices.data(), ibBytes);
    w.ib->Unlock();
    // The baseline's texture repeats these two colours; the second texture serves the state-change
    // benchmark.
    w.textures[0] = MakeTexture(w.device, 0xFFE0C080u, 0xFF305070u);
    w.textures[1] = MakeTexture(w.device, 0xFF80E0C0u, 0xFF703050u);
    w.ok = true;
    return w;
}

// Direction is the way the light travels. Its length is about 0.99, not 1, which is why the
// baseline divides by the length when it turns it into a vector toward the light.
D3DLIGHT9 Light()
{
    D3DLIGHT9 l = {};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {1, 1, 1, 1};
    l.Specular = {0.5f, 0.5f, 0.5f, 1};
    l.Ambient = {0.1f, 0.1f, 0.1f, 1};
    l.Direction = {0.3f, -0.5f, 0.8f};
    return l;
}

// The tint changes just the red of the diffuse colour, enough to make two materials differ.
// Emissive stays zero from the initializer.
D3DMATERIAL9 Material(float tint)
{
    D3DMATERIAL9 m = {};
    m.Diffuse = {tint, 0.9f, 0.8f, 1};
    m.Ambient = {1, 1, 1, 1};
    m.Specular = {0.4f, 0.4f, 0.4f, 1};
    m.Power = 16;
    return m;
}

// The viewer's states: what Application and Scene set every frame.
void SetViewerStates(World& w)
{
    // The states are set once before a timed loop, and the frames inside it rely on their staying
    // in force.
    IDirect3DDevice9* d = w.device;
    const D3DMATRIX identity = Identity(), projection = Perspective();
    d->SetTransform(D3DTS_WORLD, &identity);
    d->SetTransform(D3DTS_VIEW, &identity);
    d->SetTransform(D3DTS_PROJECTION, &projection);
    d->SetRenderState(D3DRS_LIGHTING, TRUE);
    d->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    // 0x0D is 13, which the baseline passes as 13 / 255 in uGlobalAmbient.
    d->SetRenderState(D3DRS_AMBIENT, 0x0D0D0D);
    d->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    // GL leaves culling off by default, so with this both sides draw every triangle whichever way
    // it faces.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const D3DLIGHT9 light = Light();
    d->SetLight(0, &light);
    d->LightEnable(0, TRUE);
    const D3DMATERIAL9 material = Material(1.0f);
    d->SetMaterial(&material);
    d->SetTexture(0, w.textures[0]);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    d->SetFVF(0x112);
    d->SetStreamSource(0, w.vb, 0, sizeof(Vertex));
    d->SetIndices(w.ib);
}

// Declared ahead because the benchmark below uses it before its definition.
void DeviceFrame(World& w);

void BM_D3D9_MillionLitTexturedTriangles(benchmark::State& state)
{
    World& w = Shared();
    if (!w.ok) {
        state.SkipWithError("no device");
        return;
    }
    SetViewerStates(w);
    for (auto _ : state)
        DeviceFrame(w);
    state.counters["triangles"] = static_cast<double>(w.trianglesPerDraw) * kDraws;
    // An item is a draw call, so the reported rate is calls per second; the triangle count goes
    // into a counter of its own.
    state.SetItemsProcessed(state.iterations() * kDraws);
}

// The same work in plain GL: own copies of the buffers and texture, one fixed program.
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 4) in vec2 aTexcoord;
uniform mat4 uWorldView;
uniform mat4 uWorldViewProj;
uniform mat3 uNormalMatrix;
uniform vec3 uToLight;
uniform vec3 uLightDiffuse, uLightSpecular, uLightAmbient;
uniform vec4 uDiffuse, uAmbient, uSpecular, uEmissive;
uniform vec3 uGlobalAmbient;
uniform float uPower;
out vec4 vColor0;
out vec4 vColor1;
out vec2 vTexcoord;
void main() {
    gl_Position = uWorldViewProj * vec4(aPosition, 1.0);
    vec3 P = (uWorldView * vec4(aPosition, 1.0)).xyz;
    vec3 N = normalize(uNormalMatrix * aNormal);
    float NdotL = max(dot(N, uToLight), 0.0);
    vec3 E = -normalize(P);
    float s = NdotL > 0.0 ? pow(max(dot(N, normalize(E + uToLight)), 1e-30), uPower) : 0.0;
    vColor0 = vec4(clamp(uEmissive.rgb + uAmbient.rgb * (uGlobalAmbient + uLightAmbient) +
                         uDiffuse.rgb * uLightDiffuse * NdotL, 0.0, 1.0), uDiffuse.a);
    vColor1 = vec4(clamp(uSpecular.rgb * uLightSpecular * s, 0.0, 1.0), 0.0);
    vTexcoord = aTexcoord;
})";
// The specular colour is added after the texture has been multiplied in, so highlights are not
// tinted by it. The sum is clamped and alpha comes from the texture.
const char* kFragmentShader = R"(#version 330 core
in vec4 vColor0;
in vec4 vColor1;
in vec2 vTexcoord;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() {
    vec4 t = texture(uTexture, vTexcoord);
    fragColor = vec4(clamp(t.rgb * vColor0.rgb + vColor1.rgb, 0.0, 1.0), t.a);
})";

// Attribute locations are written into the vertex shader, so nothing has to be bound before
// linking. A failed link is not reported here: glUseProgram then raises a GL error, which
// SharedBaseline finds in its closing glGetError.
GLuint Program()
{
    auto compile = [](GLenum type, const char* text) {
        GLuint s = glCreateShader(type);
        glShaderSource(s, 1, &text, nullptr);
        glCompileShader(s);
        return s;
    };
    GLuint p = glCreateProgram();
    glAttachShader(p, compile(GL_VERTEX_SHADER, kVertexShader));
    glAttachShader(p, compile(GL_FRAGMENT_SHADER, kFragmentShader));
    glLinkProgram(p);
    return p;
}

// The plain GL side lives in a second window's context (sharing nothing with the
// device's state), so that switching between the two is what a context switch is.
struct Baseline {
    HWND window = nullptr;
    // rb[0] is the colour buffer and rb[1] depth with stencil; buffers[0] holds the vertices and
    // buffers[1] the indices.
    GLuint fbo = 0, rb[2] = {}, vao = 0, buffers[2] = {}, texture = 0, program = 0;
    // Indices per draw, not per frame: 999 triangles make 2997.
    GLsizei count = 0;
    bool ok = false;
};

// Builds the GL side once, from the vertices and indices of the shared world. The bindings made
// here stay in this context for good: PlainGlFrame binds nothing and relies on the FBO, vertex
// array, program and texture left in place.
Baseline& SharedBaseline()
{
    static Baseline b;
    static bool made = false;
    World& w = Shared();
    if (made || !w.ok)
        return b;
    made = true;
    b.window = CreateWindowExA(0, "TessalyBench", "baseline", WS_OVERLAPPEDWINDOW, 0, 0, kSize, kSize, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    // From here on the GL calls go to the baseline window's context and not to the device's.
    if (b.window == nullptr || !gl_window::MakeCurrent(b.window))
        return b;
    glGenFramebuffers(1, &b.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, b.fbo);
    glGenRenderbuffers(2, b.rb);
    glBindRenderbuffer(GL_RENDERBUFFER, b.rb[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, b.rb[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, b.rb[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kSize, kSize);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, b.rb[1]);
    glGenVertexArrays(1, &b.vao);
    glBindVertexArray(b.vao);
    glGenBuffers(2, b.buffers);
    glBindBuffer(GL_ARRAY_BUFFER, b.buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(w.vertices.size() * sizeof(Vertex)), w.vertices.data(),
                 GL_STATIC_DRAW);
    // The index buffer binding is recorded in the vertex array, so that has to be bound first.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(w.indices.size() * 4), w.indices.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glEnableVertexAttribArray(1);
    // The normal starts after three floats of 4 bytes; the texture coordinates below start after
    // six, at 24.
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(24));
    std::vector<DWORD> texels(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            texels[y * 64 + x] = ((x / 8 + y / 8) & 1) ? 0xFFE0C080u : 0xFF305070u;
    glGenTextures(1, &b.texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, b.texture);
    // GL_BGRA with the reversed packed type reads a DWORD as 0xAARRGGBB, the device's layout:
    // 0xFFE0C080 is red E0, green C0, blue 80.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    b.program = Program();
    const GLuint program = b.program;
    glUseProgram(program);
    // The same values the device gets, set once: identity world and view.
    const D3DMATRIX projection = Perspective(), identity = Identity();
    const float normalMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    auto at = [&](const char* name) { return glGetUniformLocation(program, name); };
    // No transposing is needed: Direct3D's row-major matrices for row vectors have the same memory
    // layout as GL's column-major ones for column vectors.
    glUniformMatrix4fv(at("uWorldViewProj"), 1, GL_FALSE, &projection._11);
    glUniformMatrix4fv(at("uWorldView"), 1, GL_FALSE, &identity._11);
    glUniformMatrix3fv(at("uNormalMatrix"), 1, GL_FALSE, normalMatrix);
    const float len = std::sqrt(0.3f * 0.3f + 0.5f * 0.5f + 0.8f * 0.8f);
    // The light's direction reversed and made unit length, roughly (-0.30, 0.51, -0.81), since the
    // shader's dot product wants the vector toward the light.
    glUniform3f(at("uToLight"), -0.3f / len, 0.5f / len, -0.8f / len);
    const D3DLIGHT9 light = Light();
    const D3DMATERIAL9 material = Material(1.0f);
    glUniform3fv(at("uLightDiffuse"), 1, &light.Diffuse.r);
    glUniform3fv(at("uLightSpecular"), 1, &light.Specular.r);
    glUniform3fv(at("uLightAmbient"), 1, &light.Ambient.r);
    glUniform4fv(at("uDiffuse"), 1, &material.Diffuse.r);
    glUniform4fv(at("uAmbient"), 1, &material.Ambient.r);
    glUniform4fv(at("uSpecular"), 1, &material.Specular.r);
    glUniform4fv(at("uEmissive"), 1, &material.Emissive.r);
    glUniform3f(at("uGlobalAmbient"), 13 / 255.0f, 13 / 255.0f, 13 / 255.0f);
    glUniform1f(at("uPower"), material.Power);
    glUniform1i(at("uTexture"), 0);
    glViewport(0, 0, kSize, kSize);
    glEnable(GL_DEPTH_TEST);
    // GL starts with GL_LESS; this is the device's default comparison. Dithering, on by default in
    // GL and off in Direct3D, is switched off below for the same reason.
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_DITHER);
    // Close to the device's clear colour 0xFF79D3FF: 0x79 is 121, or 0.47 of 255, and 0xD3 is 211,
    // or 0.83.
    glClearColor(0.47f, 0.83f, 1.0f, 1.0f);
    b.count = static_cast<GLsizei>(w.trianglesPerDraw * 3);
    // Any GL error raised during the setup leaves its flag standing until here, so one check
    // covers all of it.
    b.ok = glGetError() == GL_NO_ERROR;
    return b;
}

// Makes its context current each time because a device frame may have run in between. That switch
// is part of the measured time.
void PlainGlFrame(const Baseline& b)
{
    gl_window::MakeCurrent(b.window);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int i = 0; i < kDraws; ++i)
        glDrawElements(GL_TRIANGLES, b.count, GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(static_cast<size_t>(i) * b.count * 4));
    glFinish();
}

// There is no Present here, so the window swap stays out of the figure.
void DeviceFrame(World& w)
{
    const UINT vertexCount = static_cast<UINT>(w.vertices.size());
    w.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF79D3FFu, 1.0f, 0);
    w.device->BeginScene();
    // The start is counted in indices, not bytes: draw 1 begins at 2997, the same triangles as
    // draw 1 of the GL side.
    for (int i = 0; i < kDraws; ++i)
        w.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, i * w.trianglesPerDraw * 3,
                                       w.trianglesPerDraw);
    w.device->EndScene();
    // glFinish waits for the context that is current, so this counts on the device's calls having
    // left the device's own context current.
    glFinish();
}

void BM_PlainGL_MillionLitTexturedTriangles(benchmark::State& state)
{
    Baseline& b = SharedBaseline();
    if (!b.ok) {
        state.SkipWithError("no baseline");
        return;
    }
    for (auto _ : state)
        PlainGlFrame(b);
    state.SetItemsProcessed(state.iterations() * kDraws);
}

// Both frames in turn, so that the load of the machine weighs on both alike. llvmpipe
// shades on every core, so on a shared machine a frame's time follows the load of the
// moment: the benchmarks that draw one kind of frame alone run seconds apart and their
// figures may disagree with these by a factor of two either way (both kinds were seen
// to take half as long, or twice, as in the runs alone, with the same pixels). Only the
// pairs are compared: the order inside a pair alternates, and the medians of the
// per-frame times are reported, so that a burst of load on one frame does not count.
void BM_Interleaved_D3D9_Over_PlainGL(benchmark::State& state)
{
    World& w = Shared();
    Baseline& b = SharedBaseline();
    if (!w.ok || !b.ok) {
        state.SkipWithError("no device");
        return;
    }
    SetViewerStates(w);
    std::vector<double> device, plain, ratios;
    bool deviceFirst = true;
    // Wall-clock milliseconds for one call. The frame ends in glFinish, so the drawing itself is
    // inside the interval.
    auto timed = [](auto&& frame) {
        auto start = std::chrono::steady_clock::now();
        frame();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    // One iteration holds a frame of each kind, so the library's own time per iteration is the sum
    // of the two; the counters set at the end carry the comparison.
    for (auto _ : state) {
        double d = 0, p = 0;
        if (deviceFirst) {
            d = timed([&] { DeviceFrame(w); });
            p = timed([&] { PlainGlFrame(b); });
        } else {
            p = timed([&] { PlainGlFrame(b); });
            d = timed([&] { DeviceFrame(w); });
        }
        deviceFirst = !deviceFirst;
        device.push_back(d);
        plain.push_back(p);
        // A time of zero would make the ratio infinite, so such a pair gives none.
        if (p > 0)
            ratios.push_back(d / p);
    }
    // Takes its vector by value because nth_element reorders it. For an even count the upper of
    // the two middle values is returned: 1, 2, 3, 4 gives 3.
    auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    state.counters["d3d9_ms"] = median(device);
    state.counters["gl_ms"] = median(plain);
    state.counters["ratio"] = median(ratios);  // of the pairs, each under one moment's load
}

// Many small draws with a texture and a material change each: the state-tracking cost.
void BM_D3D9_TextureMaterialDrawCalls(benchmark::State& state)
{
    World& w = Shared();
    if (!w.ok) {
        state.SkipWithError("no device");
        return;
    }
    SetViewerStates(w);
    const int calls = 10000;
    D3DMATERIAL9 materials[2] = {Material(1.0f), Material(0.5f)};
    const UINT vertexCount = static_cast<UINT>(w.vertices.size());
    for (auto _ : state) {
        w.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF79D3FFu, 1.0f, 0);
        w.device->BeginScene();
        for (int i = 0; i < calls; ++i) {
            // The texture changes on every call and the material on every second one: calls 0 to 3
            // use textures 0, 1, 0, 1 with materials 0, 0, 1, 1, and then the pattern repeats.
            w.device->SetTexture(0, w.textures[i & 1]);
            w.device->SetMaterial(&materials[(i >> 1) & 1]);
            // Each draw is one grid cell, six indices long. The last of the 10 000 ends at index
            // 60 000, well inside the buffer.
            w.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, static_cast<UINT>(i) * 6, 2);
        }
        w.device->EndScene();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * calls);
}

// The same small draws in plain GL: a texture bind, the material uniforms and the draw.
void BM_PlainGL_TextureUniformDrawCalls(benchmark::State& state)
{
    World& w = Shared();
    if (!w.ok) {
        state.SkipWithError("no device");
        return;
    }
    // This runs in the context of the world's own window, not the baseline's. The objects below
    // are therefore made for this benchmark alone and deleted at its end.
    gl_window::MakeCurrent(w.window);
    GLuint fbo, rb[2], vao, buffers[2], textures[2];
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(2, rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kSize, kSize);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(w.vertices.size() * sizeof(Vertex)), w.vertices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(w.indices.size() * 4), w.indices.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(24));
    glGenTextures(2, textures);
    // Both textures hold the same flat grey; they are separate objects, so each bind in the loop
    // is still a change.
    std::vector<DWORD> texels(64 * 64, 0xFF808080u);
    for (GLuint t : textures) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    }
    // A sampler object left on unit 0 would override the filters set on the textures.
    glBindSampler(0, 0);
    const GLuint program = Program();
    glUseProgram(program);
    const D3DMATRIX projection = Perspective(), identity = Identity();
    const float normalMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    glUniformMatrix4fv(glGetUniformLocation(program, "uWorldViewProj"), 1, GL_FALSE, &projection._11);
    glUniformMatrix4fv(glGetUniformLocation(program, "uWorldView"), 1, GL_FALSE, &identity._11);
    glUniformMatrix3fv(glGetUniformLocation(program, "uNormalMatrix"), 1, GL_FALSE, normalMatrix);
    // Just these two uniforms change per draw. Their locations are looked up once, outside the
    // timed loop; the light uniforms keep the zero that linking gives them.
    const GLint diffuse = glGetUniformLocation(program, "uDiffuse"),
                ambient = glGetUniformLocation(program, "uAmbient");
    glViewport(0, 0, kSize, kSize);
    glEnable(GL_DEPTH_TEST);
    // State from earlier work in this context may still be in force. Scissoring and the write
    // masks also limit glClear, so they are reset along with culling.
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    const D3DMATERIAL9 materials[2] = {Material(1.0f), Material(0.5f)};
    const int calls = 10000;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int i = 0; i < calls; ++i) {
            glBindTexture(GL_TEXTURE_2D, textures[i & 1]);
            // Follows the same pattern as the device's loop, so both change texture and material
            // on the same calls.
            const D3DMATERIAL9& m = materials[(i >> 1) & 1];
            glUniform4fv(diffuse, 1, &m.Diffuse.r);
            glUniform4fv(ambient, 1, &m.Ambient.r);
            // Six indices of 4 bytes make 24 bytes per draw, the same cells as on the device side.
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(static_cast<size_t>(i) * 24));
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * calls);
    // The program is still in use here, so GL only marks it and frees it once another program
    // takes its place. Textures and buffers, by contrast, are unbound from this context as they
    // are deleted.
    glDeleteProgram(program);
    glDeleteTextures(2, textures);
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &vao);
    glDeleteRenderbuffers(2, rb);
    glDeleteFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    w.device->Present(nullptr, nullptr, nullptr, nullptr);
}

// Present against the least a window can do with a finished frame: one blit of an
// FBO of the same size to the window and the swap. Both sides draw into the same
// window, the plain one from a second context of its own: with two windows one lies
// over the other on the screen and the server clips the hidden one's swaps, which
// made that side look up to 25 % cheaper than the other. The frames alternate, and
// both end in glFinish. The second pair's window carries the viewer's menu bar, its
// client area still the back buffer's size: what the viewer's frames cost.
constexpr int kPresentWidth = 800, kPresentHeight = 600;

// One window with two GL users: the device and a plain context that owns the FBO. Like the world,
// it is kept until the process ends.
struct PresentPair {
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    SDL_GLContext plainContext = nullptr;
    GLuint fbo = 0, colour = 0;
    bool ok = false;
};

// Fills the pair step by step and returns false at the first failure, leaving what was made so far
// in the pair. The result becomes the pair's ok flag.
bool MakePresentPair(PresentPair& pair, bool menuBar)
{
    WNDCLASSA description = {};
    description.lpfnWndProc = Procedure;
    description.hInstance = GetModuleHandleA(nullptr);
    description.lpszClassName = "TessalyPresentBench";
    // The second pair finds the class already registered and this call fails harmlessly; a class
    // that is really missing shows up as a null window below.
    RegisterClassA(&description);
    RECT r = {0, 0, kPresentWidth, kPresentHeight};
    // Grows the wanted client area to the outer window size, with room for a menu bar when there
    // will be one.
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, menuBar);
    pair.window = CreateWindowExA(0, "TessalyPresentBench", "present", WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
                                  r.bottom - r.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    pair.d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (pair.window == nullptr || pair.d3d == nullptr)
        return false;
    if (menuBar) {
        HMENU menu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINMENU));
        if (menu == nullptr || !SetMenu(pair.window, menu))
            return false;
    }
    RECT client = {};
    GetClientRect(pair.window, &client);
    // A client area of another size would make one side scale or clip its copy, so the pair is
    // refused instead. The check comes after SetMenu, which takes its height from the window.
    if (client.right != kPresentWidth || client.bottom != kPresentHeight)
        return false;
    ShowWindow(pair.window, SW_SHOW);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = kPresentWidth;
    pp.BackBufferHeight = kPresentHeight;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (FAILED(pair.d3d->CreateDevice(0, D3DDEVTYPE_HAL, pair.window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                      &pair.device)))
        return false;
    // the frame itself is drawn once, outside the time
    pair.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF79D3FFu, 1.0f, 0);
    SDL_Window* sdl = gl_window::SdlWindow(pair.window);
    pair.plainContext = SDL_GL_CreateContext(sdl);  // made current
    if (pair.plainContext == nullptr)
        return false;
    glGenFramebuffers(1, &pair.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, pair.fbo);
    glGenRenderbuffers(1, &pair.colour);
    glBindRenderbuffer(GL_RENDERBUFFER, pair.colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kPresentWidth, kPresentHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, pair.colour);
    // The same sky colour as the device's frame, painted once: the timed part just copies it.
    glClearColor(0.47f, 0.83f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Back to the window's own framebuffer, the target of the later blits.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return glGetError() == GL_NO_ERROR;
}

// Keeps one pair without a menu bar and one with it. Each is made when first asked for and, as in
// Shared, a failure is not tried again.
PresentPair& SharedPresentPair(bool menuBar)
{
    static PresentPair pairs[2];
    static bool made[2] = {false, false};
    PresentPair& pair = pairs[menuBar ? 1 : 0];
    if (!made[menuBar ? 1 : 0]) {
        made[menuBar ? 1 : 0] = true;
        pair.ok = MakePresentPair(pair, menuBar);
    }
    return pair;
}

// The plain side: its FBO into the bottom of the window (the client area), then the swap.
void PlainBlitAndSwap(const PresentPair& pair)
{
    SDL_Window* sdl = gl_window::SdlWindow(pair.window);
    // Needed on every call, since a Present by the device may have come in between; the cost of
    // the switch is counted on this side.
    SDL_GL_MakeCurrent(sdl, pair.plainContext);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, pair.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Source and target rectangles are equal, so pixels are copied one to one and the filter has
    // no effect.
    glBlitFramebuffer(0, 0, kPresentWidth, kPresentHeight, 0, 0, kPresentWidth, kPresentHeight, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    SDL_GL_SwapWindow(sdl);
    glFinish();
}

// The body of both present benchmarks. It uses the scheme of the interleaved frames: alternate the
// order inside a pair, collect the times, report medians.
void PresentOverBlitAndSwap(benchmark::State& state, bool menuBar)
{
    PresentPair& pair = SharedPresentPair(menuBar);
    if (!pair.ok) {
        state.SkipWithError("no device");
        return;
    }
    std::vector<double> present, blit, ratios;
    auto timed = [](auto&& work) {
        auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    // Nothing is drawn between presents, so the time is that of bringing a finished frame to the
    // window.
    auto devicePresent = [&] {
        pair.device->Present(nullptr, nullptr, nullptr, nullptr);
        glFinish();
    };
    auto plainBlit = [&] { PlainBlitAndSwap(pair); };
    bool deviceFirst = true;
    for (auto _ : state) {
        double d = 0, p = 0;
        if (deviceFirst) {
            d = timed(devicePresent);
            p = timed(plainBlit);
        } else {
            p = timed(plainBlit);
            d = timed(devicePresent);
        }
        deviceFirst = !deviceFirst;
        present.push_back(d);
        blit.push_back(p);
        if (p > 0)
            ratios.push_back(d / p);
    }
    auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    state.counters["present_ms"] = median(present);
    state.counters["blit_swap_ms"] = median(blit);
    // The median of the pairs' own ratios, which need not equal the quotient of the two medians
    // above.
    state.counters["ratio"] = median(ratios);
}

void BM_Present_Over_BlitAndSwap(benchmark::State& state) { PresentOverBlitAndSwap(state, false); }  // goal <= 1.15

void BM_Present_WithMenuBar_Over_BlitAndSwap(benchmark::State& state) { PresentOverBlitAndSwap(state, true); }

// Benchmarks run in the order they are registered. Each one asks for its shared objects itself, so
// any of them can also be run alone through a filter.
BENCHMARK(BM_D3D9_MillionLitTexturedTriangles)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainGL_MillionLitTexturedTriangles)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Twice the time of the others, as every iteration draws two full frames.
BENCHMARK(BM_Interleaved_D3D9_Over_PlainGL)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(BM_D3D9_TextureMaterialDrawCalls)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainGL_TextureUniformDrawCalls)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Present_Over_BlitAndSwap)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Present_WithMenuBar_Over_BlitAndSwap)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
