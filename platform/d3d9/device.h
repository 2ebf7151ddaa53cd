// The Direct3D 9 device over OpenGL 3.3 core in its window's context.
//
// The device draws into its own framebuffer (the back buffer, multisampled if
// asked). Present makes it the front buffer (a multisampled one is resolved into
// the front buffer instead), which the window draws from directly until the next
// present; it is also what the read-back returns. Single-sampled, the two buffers
// take turns, and the back buffer gets the presented frame back only when drawing
// starts with anything less than a clear of all of it. The back buffer keeps
// Direct3D's top row as GL's row 0, so that Direct3D's top-left fill rule and
// rectangles map onto GL's bottom-left ones; the window turns the rows over as it
// copies the frame. Every Set* call only
// records the value and marks what it touches; the GL state, the generated
// program and its uniforms are brought up to date at the next draw or clear.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/d3d9.h"
#include "platform/d3d9/ffp.h"
#include "platform/d3d9/probe.h"
#include "platform/d3d9/resources.h"

namespace d3d9gl {

class Direct3D;

inline constexpr int kStages = 8;
inline constexpr int kRenderStates = 256;
inline constexpr int kSamplerStates = 14;
inline constexpr int kStageStates = 33;
inline constexpr int kWorldMatrices = 256;

enum class Cooperation { Ok, Lost, NotReset };

// The resolved present parameters the back buffer was built from.
struct BackBufferSetup {
    UINT width = 0;
    UINT height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE;
    DWORD multiSampleQuality = 0;
    int samples = 0;                         // GL sample count, 0 for none
    D3DFORMAT depthFormat = D3DFMT_UNKNOWN;  // UNKNOWN: no depth buffer
    bool windowed = true;
    int swapInterval = 1;
    D3DPRESENT_PARAMETERS parameters{};
};

class Device final : public ComObject<IDirect3DDevice9, IID_IDirect3DDevice9> {
public:
    Device(Direct3D* direct3d, UINT adapter, HWND focusWindow, HWND deviceWindow, DWORD behaviour);
    ~Device() override;

    // Makes the GL objects for `setup`; false if GL refused them.
    bool Initialise(const BackBufferSetup& setup);

    // frame and lifetime
    HRESULT TestCooperativeLevel() override;
    HRESULT GetDirect3D(IDirect3D9** direct3d) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* presentation) override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                    const RGNDATA* dirtyRegion) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, DWORD type, IDirect3DSurface9** surface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    UINT GetAvailableTextureMem() override;

    // resources
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, void** sharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               void** sharedHandle) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                              void** sharedHandle) override;

    // transforms, viewport, lights, material
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT GetMaterial(D3DMATERIAL9* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override;

    // states
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;

    // drawing
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                                 UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                            UINT vertexStride) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** indices) override;

    // ---- used by resources and the read-back ----
    bool MakeContextCurrent();  // false when the window (and so its context) is gone
    void ResourceCreated(D3DPOOL pool) { defaultPoolResources_ += pool == D3DPOOL_DEFAULT ? 1 : 0; }
    void ResourceDestroyed(D3DPOOL pool) { defaultPoolResources_ -= pool == D3DPOOL_DEFAULT ? 1 : 0; }
    // A resource bound its GL object to a binding the device caches.
    void ForgetTextureBindings() { textureBindingsValid_ = false; }
    const BackBufferSetup& Setup() const { return setup_; }
    const GlLimits& Limits() const;
    bool ReadPresentedFrame(UINT* width, UINT* height, BYTE** rgba);

private:
    // device.cpp
    void SetDefaultStates();
    void ReleaseBindings();
    bool BuildFramebuffers();
    void DestroyFramebuffers();
    void InvalidateGlState();
    bool Occluded() const;
    void UpdateCooperation();

    // device_draw.cpp
    bool PrepareDraw();
    void ApplyFixedGlState();
    void ApplyVertexLayout(unsigned buffer, UINT offset, UINT stride);
    void BindVertexArray();
    void ApplyTextures();
    void ApplyUniforms(FfpProgram* program);
    FfpKey BuildKey();
    void UpdateDerivedTransforms();
    void UpdateLightData();
    void BindFramebuffer();
    void PrepareBackBuffer(bool wholeColourCleared);
    bool ClearsAll(DWORD count, const D3DRECT* rects) const;

    Direct3D* direct3d_;
    UINT adapter_;
    HWND focusWindow_;
    HWND deviceWindow_;
    DWORD behaviour_;
    SDL_GLContext context_ = nullptr;

    BackBufferSetup setup_;
    Cooperation cooperation_ = Cooperation::Ok;
    bool inScene_ = false;
    int defaultPoolResources_ = 0;
    BackBufferSurface backBufferSurface_{this};

    // GL objects of the device (in its window's context)
    unsigned backFbo_ = 0, backColour_ = 0, backDepth_ = 0;
    unsigned frontFbo_ = 0, frontColour_ = 0;  // the presented frame, lent to the window
    bool presented_ = false;
    // Single-sampled: the back buffer's content is the front buffer's (taken turns at the
    // last present, nothing drawn since), not yet copied back.
    bool backIsFront_ = false;
    unsigned vao_ = 0;
    unsigned upBuffer_ = 0;  // DrawPrimitiveUP streaming buffer
    unsigned samplers_[kStages] = {};
    FfpCache programs_;

    // recorded state
    DWORD renderStates_[kRenderStates] = {};
    DWORD samplerStates_[kStages][kSamplerStates] = {};
    DWORD stageStates_[kStages][kStageStates] = {};
    D3DMATRIX world_[kWorldMatrices];
    D3DMATRIX view_, projection_;
    D3DMATRIX textureTransforms_[8];
    D3DVIEWPORT9 viewport_{};
    D3DMATERIAL9 material_{};
    struct LightSlot {
        D3DLIGHT9 light;
        bool enabled;
    };
    std::map<DWORD, LightSlot> lights_;  // any index may be used; ordered for slot assignment
    IDirect3DBaseTexture9* textures_[kStages] = {};
    DWORD fvf_ = 0;
    VertexBuffer* stream_ = nullptr;
    UINT streamOffset_ = 0, streamStride_ = 0;
    IndexBuffer* indices_ = nullptr;

    // what the GL side still has to catch up with
    bool fixedStateDirty_ = true;
    bool layoutDirty_ = true;
    bool keyDirty_ = true;
    bool samplerDirty_[kStages] = {};
    bool baseLevelDirty_ = true;  // stage 0's texture or its MAXMIPLEVEL changed
    bool textureBindingsValid_ = false;
    bool indicesBound_ = false;
    bool framebufferBound_ = false;
    bool vaoBound_ = false;
    bool samplerBound_ = false;
    bool derivedDirty_ = true;
    std::uint64_t transformVersion_ = 1, viewportVersion_ = 1, lightVersion_ = 1, materialVersion_ = 1,
                  factorVersion_ = 1;
    bool lightDataDirty_ = true;
    FfpKey key_;
    FfpProgram* program_ = nullptr;
    unsigned currentProgram_ = 0;
    unsigned layoutBuffer_ = 0;

    // derived, CPU side
    float worldView_[16], worldViewProj_[16], normalMatrix_[9];
    float lightData_[kMaxLights * kLightVectors * 4];
    const D3DLIGHT9* slotLight_[kMaxLights] = {};  // the light of each program slot
};

}  // namespace d3d9gl
