// The device's lifetime, back buffer, frame and resource creation.
#include "platform/d3d9/device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/d3d9/direct3d.h"
#include "platform/d3d9/gl.h"
#include "platform/win32/gl_window.h"

namespace d3d9gl {

// Takes a reference on the Direct3D object and remembers the GL context that is current now, the
// one MakeContextCurrent later compares with. No GL objects are made here: Initialise must follow,
// and it sets the default states again because the depth test and the viewport depend on the setup
// it stores.
Device::Device(Direct3D* direct3d, UINT adapter, HWND focusWindow, HWND deviceWindow, DWORD behaviour)
    : direct3d_(direct3d)
    , adapter_(adapter)
    , focusWindow_(focusWindow)
    , deviceWindow_(deviceWindow)
    , behaviour_(behaviour)
{
    direct3d_->AddRef();
    context_ = SDL_GL_GetCurrentContext();
    SetDefaultStates();
}

Device::~Device()
{
    // The display goes back to the desktop mode with the fullscreen device that changed it.
    if (!setup_.windowed && setup_.width != 0)
        gl_window::SetFullscreen(deviceWindow_, false, 0, 0, 0);
    // Done ahead of the context test, so that the references are dropped even when the window and
    // its context are gone.
    ReleaseBindings();
    // Framebuffers and vertex arrays belong to the window's context alone: with the
    // window gone they went with it, and their names may mean another context's objects.
    if (MakeContextCurrent()) {
        programs_.Clear();
        DestroyFramebuffers();
        if (vao_ != 0)
            glDeleteVertexArrays(1, &vao_);
        if (upBuffer_ != 0)
            glDeleteBuffers(1, &upBuffer_);
        glDeleteSamplers(kStages, samplers_);
    }
    // Released last, because this may be the final reference and Limits() reads through the
    // pointer.
    direct3d_->Release();
}

// Stores the setup and makes the GL objects. It returns false when a framebuffer cannot be
// completed or when GL has an error on record at the end. Whatever was made by then stays in the
// members, where the destructor finds it.
bool Device::Initialise(const BackBufferSetup& setup)
{
    MakeContextCurrent();
    setup_ = setup;
    // A core profile refuses to draw without a vertex array bound, so the device makes one of its
    // own.
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &upBuffer_);
    glGenSamplers(kStages, samplers_);
    if (!BuildFramebuffers())
        return false;
    SetDefaultStates();
    // The calls above bound objects without going through the cached flags, so the cache starts
    // out as unknown.
    InvalidateGlState();
    return glGetError() == GL_NO_ERROR;
}

const GlLimits& Device::Limits() const { return direct3d_->Limits(); }

// The methods here call this ahead of their GL work. When the context is already current it costs
// one comparison. Otherwise the window makes its context current and the cached GL state is
// dropped. A device that has no context yet adopts the one the window brings. False means the
// window could not do it.
bool Device::MakeContextCurrent()
{
    // Another window (a dialog, the chrome) may have taken the thread's context.
    if (SDL_GL_GetCurrentContext() != context_ || context_ == nullptr) {
        if (!gl_window::MakeCurrent(deviceWindow_))
            return false;
        if (context_ == nullptr)
            context_ = SDL_GL_GetCurrentContext();
        InvalidateGlState();
    }
    return true;
}

// ---- default state ----

static DWORD FloatBits(float value)
{
    DWORD bits;
    // Copying the bytes keeps the bit pattern and avoids the undefined behaviour of a pointer
    // cast: 1.0f gives 0x3F800000 and 64.0f gives 0x42800000.
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Rewrites the device's own copy of the Direct3D state without calling GL; the dirty flags set at
// the end mark what GL has yet to be told. The setup must be stored first, since the depth test
// and the viewport are taken from it.
void Device::SetDefaultStates()
{
    // States not named below stay 0, which for switches such as blending, alpha test and fog means
    // off.
    std::fill(std::begin(renderStates_), std::end(renderStates_), 0u);
    DWORD* rs = renderStates_;
    // Depth testing starts on just when the setup has a depth buffer.
    rs[D3DRS_ZENABLE] = setup_.depthFormat != D3DFMT_UNKNOWN ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGEND] = FloatBits(1.0f);
    rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
    rs[53] = rs[54] = rs[55] = 1;   // STENCILFAIL, STENCILZFAIL, STENCILPASS: KEEP
    rs[56] = D3DCMP_ALWAYS;         // STENCILFUNC
    rs[58] = rs[59] = 0xFFFFFFFFu;  // STENCILMASK, STENCILWRITEMASK
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
    rs[155] = FloatBits(1.0f);  // POINTSIZE_MIN
    rs[158] = FloatBits(1.0f);  // POINTSCALE_A
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
    rs[166] = FloatBits(64.0f);  // POINTSIZE_MAX
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = 1;                // ADD
    rs[172] = 3;                          // POSITIONDEGREE: cubic
    rs[173] = 1;                          // NORMALDEGREE: linear
    rs[178] = rs[179] = FloatBits(1.0f);  // MIN/MAXTESSELLATIONLEVEL
    rs[182] = FloatBits(1.0f);            // ADAPTIVETESS_Z
    rs[186] = rs[187] = rs[188] = 1;      // CCW stencil ops: KEEP
    rs[189] = D3DCMP_ALWAYS;
    rs[190] = rs[191] = rs[192] = 0xF;  // COLORWRITEENABLE1..3
    rs[193] = 0xFFFFFFFFu;              // BLENDFACTOR
    rs[207] = D3DBLEND_ONE;             // SRCBLENDALPHA
    rs[208] = D3DBLEND_ZERO;            // DESTBLENDALPHA
    rs[209] = 1;                        // BLENDOPALPHA: ADD

    for (int s = 0; s < kStages; ++s) {
        DWORD* ss = samplerStates_[s];
        std::fill(ss, ss + kSamplerStates, 0u);
        ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        ss[D3DSAMP_MAXANISOTROPY] = 1;
        samplerDirty_[s] = true;

        DWORD* ts = stageStates_[s];
        std::fill(ts, ts + kStageStates, 0u);
        // At first stage 0 alone works: it multiplies the texture by the current colour, which at
        // that stage is the diffuse colour, and takes alpha from the texture. A disabled colour
        // operation ends the chain, so stage 1 stops it there.
        ts[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        ts[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Stage n starts out reading texture coordinate set n.
        ts[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(s);
        ts[D3DTSS_COLORARG0] = ts[D3DTSS_ALPHAARG0] = ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }

    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    std::fill(std::begin(world_), std::end(world_), identity);
    view_ = projection_ = identity;
    std::fill(std::begin(textureTransforms_), std::end(textureTransforms_), identity);
    // Covers the whole back buffer with the full depth range, so a plain Clear right after a reset
    // counts as a whole clear in ClearsAll.
    viewport_ = {0, 0, setup_.width, setup_.height, 0.0f, 1.0f};
    material_ = {};
    lights_.clear();
    // The slots are pointers and are emptied together with the lights, so that none goes on
    // referring to a light that was dropped.
    std::fill(std::begin(slotLight_), std::end(slotLight_), nullptr);
    fvf_ = 0;

    fixedStateDirty_ = layoutDirty_ = keyDirty_ = derivedDirty_ = lightDataDirty_ = true;
    // The versions move on rather than going back to a start value, so a number remembered from
    // before the reset does not match the new state.
    ++transformVersion_;
    ++viewportVersion_;
    ++lightVersion_;
    ++materialVersion_;
    ++factorVersion_;
}

// Drops the references the device holds through its bindings.
void Device::ReleaseBindings()
{
    // The loop variable refers to the slot itself, so SafeRelease works on the member and not on a
    // copy of the pointer.
    for (IDirect3DBaseTexture9*& texture : textures_)
        SafeRelease(texture);
    if (stream_ != nullptr) {
        stream_->Release();
        // Cleared so that a later call does not release the same buffer twice: both Reset and the
        // destructor come through here.
        stream_ = nullptr;
    }
    if (indices_ != nullptr) {
        indices_->Release();
        indices_ = nullptr;
    }
    streamOffset_ = streamStride_ = 0;
    layoutDirty_ = keyDirty_ = true;
    indicesBound_ = false;
    textureBindingsValid_ = false;
}

// Forgets every GL binding and setting the device believes in: after a
// Present, or when another context was current, anything may have changed.
void Device::InvalidateGlState()
{
    // The shader key and the derived data are left alone: the Direct3D state has not changed, it
    // is only GL's side that is in doubt.
    fixedStateDirty_ = layoutDirty_ = true;
    for (bool& dirty : samplerDirty_)
        dirty = true;
    textureBindingsValid_ = false;
    baseLevelDirty_ = true;
    indicesBound_ = false;
    framebufferBound_ = false;
    vaoBound_ = false;
    samplerBound_ = false;
    // Zero names no program and no buffer, so no real name can match it and be taken as already
    // bound.
    currentProgram_ = 0;
    layoutBuffer_ = 0;
}

// ---- back buffer ----

// A single-sampled colour buffer is a texture, so that the window can draw the presented
// frame with its own chrome in one pass. Level 0 only, read texel for texel.
static GLuint MakePresentableTexture(const FormatInfo& colour, GLsizei width, GLsizei height)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Null data reserves storage without an upload. Format and type then only have to be legal, so
    // table entries of 0 fall back to RGBA bytes.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(colour.internalFormat), width, height, 0,
                 colour.glFormat != 0 ? colour.glFormat : GL_RGBA,
                 colour.glType != 0 ? colour.glType : GL_UNSIGNED_BYTE, nullptr);
    // GL's defaults, a mipmapping minifier and a top level of 1000, would make a texture with a
    // single level incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// Builds the back and front framebuffers from the stored setup. On failure the names already made
// stay in the members for DestroyFramebuffers to delete.
bool Device::BuildFramebuffers()
{
    const FormatInfo* colour = FindFormat(setup_.format);
    if (colour == nullptr)
        return false;
    const GLsizei w = static_cast<GLsizei>(setup_.width), h = static_cast<GLsizei>(setup_.height);

    glGenFramebuffers(1, &backFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, backFbo_);
    if (setup_.samples == 0) {
        // takes turns with the front buffer, which is a texture
        backColour_ = MakePresentableTexture(*colour, w, h);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backColour_, 0);
    } else {
        // Multisampled, back and front keep their roles: Present resolves this buffer into the
        // front texture, so it is never shown itself and can be a renderbuffer.
        glGenRenderbuffers(1, &backColour_);
        glBindRenderbuffer(GL_RENDERBUFFER, backColour_);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, setup_.samples, colour->internalFormat, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, backColour_);
    }
    if (setup_.depthFormat != D3DFMT_UNKNOWN) {
        const FormatInfo* depth = FindFormat(setup_.depthFormat);
        glGenRenderbuffers(1, &backDepth_);
        glBindRenderbuffer(GL_RENDERBUFFER, backDepth_);
        // The sample count must equal that of the colour buffer or the framebuffer is incomplete.
        // A count of 0 gives ordinary single-sampled storage.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, setup_.samples, depth->internalFormat, w, h);
        // A format with stencil bits goes on the combined attachment, since the depth attachment
        // alone would leave its stencil unused.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER,
                                  depth->stencilBits > 0 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                  GL_RENDERBUFFER, backDepth_);
    }
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

    // The presented frame: single-sampled, same format. Single-sampled, it takes turns with
    // the back buffer, so it shares the depth buffer.
    glGenFramebuffers(1, &frontFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, frontFbo_);
    frontColour_ = MakePresentableTexture(*colour, w, h);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frontColour_, 0);
    // After Present swaps the two, the former front framebuffer is drawn into. Without this
    // attachment that frame would have no depth buffer.
    if (setup_.samples == 0 && backDepth_ != 0) {
        const FormatInfo* depth = FindFormat(setup_.depthFormat);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER,
                                  depth->stencilBits > 0 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                  GL_RENDERBUFFER, backDepth_);
    }
    complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    framebufferBound_ = false;
    // MakePresentableTexture changed the texture binding of the active unit, so the remembered
    // bindings no longer hold.
    textureBindingsValid_ = false;
    // The new front texture has no defined content, so ReadPresentedFrame answers false until the
    // next Present.
    presented_ = false;
    backIsFront_ = false;
    return complete;
}

// The stored setup must still describe the buffers being deleted, because its sample count tells
// whether the back colour is a texture or a renderbuffer.
void Device::DestroyFramebuffers()
{
    // The window keeps showing the last frame (under a dialog, while a reset is under way).
    gl_window::TakeBackFramebuffer(deviceWindow_, frontFbo_);
    MakeContextCurrent();
    const GLuint fbos[2] = {backFbo_, frontFbo_};
    glDeleteFramebuffers(2, fbos);
    // textures and renderbuffers have names of their own: each is deleted as what it is
    const GLuint textures[2] = {frontColour_, setup_.samples == 0 ? backColour_ : 0u};
    // With 4 samples the textures are {front, 0} and the renderbuffers {depth, colour}. GL ignores
    // the name 0 when deleting, so absent buffers need no test.
    const GLuint renderbuffers[2] = {backDepth_, setup_.samples == 0 ? 0u : backColour_};
    glDeleteTextures(2, textures);
    glDeleteRenderbuffers(2, renderbuffers);
    // Zeroed so that a second call, such as the destructor's after a failed reset, does not delete
    // names that may be in use again.
    backFbo_ = frontFbo_ = backColour_ = backDepth_ = frontColour_ = 0;
    framebufferBound_ = false;
}

// Drawing is about to start in a back buffer whose content is still the front buffer's:
// it is copied back unless a clear of all of its colour comes first.
void Device::PrepareBackBuffer(bool wholeColourCleared)
{
    // Present sets this flag in the single-sampled case alone, so a multisampled back buffer
    // leaves here at once.
    if (!backIsFront_)
        return;
    backIsFront_ = false;
    if (wholeColourCleared)
        return;
    const GLint w = static_cast<GLint>(setup_.width), h = static_cast<GLint>(setup_.height);
    // A blit is cut by the scissor rectangle, so one left over from a clear or a draw would copy
    // just part of the frame.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frontFbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, backFbo_);
    // Colour is enough: both framebuffers share the depth buffer, so its content needs no copy.
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Scissor and colour mask were changed behind the cached state, so the next draw has to set
    // them again.
    fixedStateDirty_ = true;
    framebufferBound_ = false;
}

// Binds nothing while the flag says the back buffer is bound. Code that binds another framebuffer
// has to clear the flag, or drawing would go to the wrong target.
void Device::BindFramebuffer()
{
    if (framebufferBound_)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, backFbo_);
    framebufferBound_ = true;
}

// ---- lost devices ----

bool Device::Occluded() const { return !setup_.windowed && gl_window::IsOccluded(deviceWindow_); }

// Moves at most one step per call: Ok to Lost when a fullscreen window is covered, Lost to
// NotReset when it shows again. NotReset is left only through Reset. A window covered and
// uncovered between two calls is not noticed, so the device stays Ok.
void Device::UpdateCooperation()
{
    if (cooperation_ == Cooperation::Ok && Occluded())
        cooperation_ = Cooperation::Lost;
    else if (cooperation_ == Cooperation::Lost && !gl_window::IsOccluded(deviceWindow_))
        cooperation_ = Cooperation::NotReset;
}

HRESULT Device::TestCooperativeLevel()
{
    UpdateCooperation();
    switch (cooperation_) {
    case Cooperation::Ok: return D3D_OK;
    case Cooperation::Lost: return D3DERR_DEVICELOST;
    default: return D3DERR_DEVICENOTRESET;
    }
}

// Rebuilds the buffers for new parameters and puts the state back to the defaults. The failures up
// to ResolvePresentation leave the old framebuffers in place. One in BuildFramebuffers comes after
// they are gone, and the device stays NotReset until a later reset succeeds.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* presentation)
{
    if (presentation == nullptr)
        return D3DERR_INVALIDCALL;
    // An open scene ends here even if the reset fails further down.
    inScene_ = false;
    UpdateCooperation();
    // A windowed reset may go ahead while the device is lost, since being covered matters to
    // fullscreen devices alone.
    if (cooperation_ == Cooperation::Lost && !presentation->Windowed)
        return D3DERR_DEVICELOST;
    // Device-memory resources would not survive: the application must release them first.
    if (defaultPoolResources_ > 0) {
        cooperation_ = Cooperation::NotReset;
        return D3DERR_INVALIDCALL;
    }
    // Leaving fullscreen first, so that a windowed size of 0 takes the windowed client area.
    if (presentation->Windowed && !setup_.windowed) {
        gl_window::SetFullscreen(deviceWindow_, false, 0, 0, 0);
        // Recorded at once, so that the destructor and Occluded treat the device as windowed even
        // if resolving the parameters fails next.
        setup_.windowed = true;
    }
    MakeContextCurrent();
    BackBufferSetup setup;
    const HRESULT resolved = direct3d_->ResolvePresentation(adapter_, deviceWindow_, *presentation, &setup);
    if (FAILED(resolved)) {
        cooperation_ = Cooperation::NotReset;
        return resolved;
    }
    if (!setup.windowed)
        gl_window::SetFullscreen(deviceWindow_, true, static_cast<int>(setup.width), static_cast<int>(setup.height),
                                 static_cast<int>(setup.parameters.FullScreen_RefreshRateInHz));
    MakeContextCurrent();
    DestroyFramebuffers();
    // Stored after DestroyFramebuffers, which needs the old sample count, and before
    // BuildFramebuffers and SetDefaultStates, which read the new size and formats.
    setup_ = setup;
    if (!BuildFramebuffers()) {
        cooperation_ = Cooperation::NotReset;
        return D3DERR_NOTAVAILABLE;
    }
    ReleaseBindings();
    SetDefaultStates();
    InvalidateGlState();
    *presentation = setup.parameters;
    // A fullscreen window can be covered already at this point. The buffers are then ready but the
    // call reports a lost device, and the application has to reset again once the window shows.
    cooperation_ = Occluded() ? Cooperation::Lost : Cooperation::Ok;
    return cooperation_ == Cooperation::Ok ? D3D_OK : D3DERR_DEVICELOST;
}

// Makes the finished back buffer the front one and has the window show it. The window argument is
// ignored: the frame goes to the device window. A device that is not Ok gets D3DERR_DEVICELOST,
// also when a reset is what it needs; TestCooperativeLevel tells the two apart.
HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND, const RGNDATA* dirtyRegion)
{
    if (inScene_)
        return D3DERR_INVALIDCALL;
    if ((sourceRect != nullptr || destRect != nullptr || dirtyRegion != nullptr) &&
        setup_.parameters.SwapEffect != D3DSWAPEFFECT_COPY)
        return D3DERR_INVALIDCALL;
    UpdateCooperation();
    if (cooperation_ != Cooperation::Ok)
        return D3DERR_DEVICELOST;
    MakeContextCurrent();
    const GLint w = static_cast<GLint>(setup_.width), h = static_cast<GLint>(setup_.height);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (setup_.samples > 0) {
        // a resolve cannot also turn the rows over: the window does that as it copies
        glBindFramebuffer(GL_READ_FRAMEBUFFER, backFbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frontFbo_);
        // Source and target rectangles have the same size, which GL demands when it resolves
        // samples.
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else if (!backIsFront_) {
        // Nothing is copied: the finished back buffer becomes the front one. With nothing
        // drawn since the last present the front buffer already holds this frame.
        std::swap(backFbo_, frontFbo_);
        // Framebuffer and texture names change places together, so each framebuffer keeps its own
        // attachment: back 1 and front 2 become back 2 and front 1.
        std::swap(backColour_, frontColour_);
        // The new back buffer still holds an older frame. The flag makes PrepareBackBuffer bring
        // the latest one over before drawing, so content appears to survive a Present.
        backIsFront_ = true;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The window works from the device's own framebuffer, which is why DestroyFramebuffers takes
    // it back before deleting it.
    gl_window::ShowLentFramebuffer(deviceWindow_, frontFbo_, w, h, setup_.swapInterval, true);
    presented_ = true;
    // The window drew its chrome with GL: nothing the device set can be trusted.
    MakeContextCurrent();
    InvalidateGlState();
    return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT swapChain, UINT backBuffer, DWORD, IDirect3DSurface9** surface)
{
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (swapChain != 0 || backBuffer >= setup_.parameters.BackBufferCount)
        return D3DERR_INVALIDCALL;
    // Repeated calls hand out the same surface, with one more reference each time.
    backBufferSurface_.AddRef();
    *surface = &backBufferSurface_;
    return D3D_OK;
}

HRESULT Device::BeginScene()
{
    if (inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene()
{
    if (!inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

// Whether a clear with these rectangles covers the whole back buffer.
bool Device::ClearsAll(DWORD count, const D3DRECT* rects) const
{
    const LONG w = static_cast<LONG>(setup_.width), h = static_cast<LONG>(setup_.height);
    // A smaller viewport cuts the clear, so pixels outside it must be kept.
    if (viewport_.X != 0 || viewport_.Y != 0 || viewport_.Width != setup_.width || viewport_.Height != setup_.height)
        return false;
    if (count == 0)
        return true;
    // Rectangles are tested one at a time, not as a union: at 800 x 600, two halves 0..400 and
    // 400..800 give false. That costs a copy the clear then covers, but loses no pixels.
    for (DWORD i = 0; i < count; ++i)
        if (rects[i].x1 <= 0 && rects[i].y1 <= 0 && rects[i].x2 >= w && rects[i].y2 >= h)
            return true;
    return false;
}

// Arguments are checked before the device's condition, so a bad call fails even while the device
// is lost, and a correct one then returns D3D_OK without drawing.
HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    if (count > 0 && rects == nullptr)
        return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) == 0)
        return D3DERR_INVALIDCALL;
    const FormatInfo* depth = setup_.depthFormat != D3DFMT_UNKNOWN ? FindFormat(setup_.depthFormat) : nullptr;
    if ((flags & D3DCLEAR_ZBUFFER) && depth == nullptr)
        return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) && (depth == nullptr || depth->stencilBits == 0))
        return D3DERR_INVALIDCALL;
    if (cooperation_ != Cooperation::Ok)
        return D3D_OK;
    MakeContextCurrent();
    // Has to come before BindFramebuffer, because the copy changes the framebuffer bindings. A
    // clear of depth alone passes false, so the previous picture is brought back first.
    PrepareBackBuffer((flags & D3DCLEAR_TARGET) && ClearsAll(count, rects));
    BindFramebuffer();

    // A clear is bounded by the viewport, never by the write masks.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glEnable(GL_SCISSOR_TEST);
    // The masks and the scissor test set here are not those of the render states, so the next draw
    // must set them again.
    fixedStateDirty_ = true;
    // Each channel becomes a fraction of 255: 0x80FF0000 gives red 1.0, green and blue 0 and alpha
    // 128 / 255, about 0.5.
    glClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                 ((color >> 24) & 0xFF) / 255.0f);
    // Values outside 0..1 are pulled to the nearer end; for stencil, the low 8 bits are used.
    glClearDepth(std::clamp(z, 0.0f, 1.0f));
    glClearStencil(static_cast<GLint>(stencil & 0xFF));
    GLbitfield bits = 0;
    if (flags & D3DCLEAR_TARGET)
        bits |= GL_COLOR_BUFFER_BIT;
    if (flags & D3DCLEAR_ZBUFFER)
        bits |= GL_DEPTH_BUFFER_BIT;
    if (flags & D3DCLEAR_STENCIL)
        bits |= GL_STENCIL_BUFFER_BIT;

    const LONG vx1 = static_cast<LONG>(viewport_.X), vy1 = static_cast<LONG>(viewport_.Y);
    const LONG vx2 = vx1 + static_cast<LONG>(viewport_.Width), vy2 = vy1 + static_cast<LONG>(viewport_.Height);
    const D3DRECT whole = {vx1, vy1, vx2, vy2};
    // Without rectangles the loop runs once, with the viewport as its rectangle.
    const DWORD n = count > 0 ? count : 1;
    for (DWORD i = 0; i < n; ++i) {
        const D3DRECT& r = count > 0 ? rects[i] : whole;
        // Cuts the rectangle to the viewport. With a viewport from (100, 50) to (300, 150), the
        // rectangle (0, 0)-(150, 300) becomes (100, 50)-(150, 150), a scissor of 50 x 100. A
        // rectangle outside, or with its corners reversed, ends up empty and is skipped.
        const LONG x1 = std::max(r.x1, vx1), y1 = std::max(r.y1, vy1);
        const LONG x2 = std::min(r.x2, vx2), y2 = std::min(r.y2, vy2);
        if (x2 <= x1 || y2 <= y1)
            continue;
        // The y value is not turned over: the buffer keeps Direct3D's top row at GL's row 0.
        glScissor(x1, y1, x2 - x1, y2 - y1);
        glClear(bits);
    }
    return D3D_OK;
}

UINT Device::GetAvailableTextureMem()
{
    return 512u * 1024u * 1024u;  // GL 3.3 core cannot tell; a figure a viewer can plan with
}

HRESULT Device::GetDirect3D(IDirect3D9** direct3d)
{
    if (direct3d == nullptr)
        return D3DERR_INVALIDCALL;
    direct3d_->AddRef();
    *direct3d = direct3d_;
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps)
{
    if (caps == nullptr)
        return D3DERR_INVALIDCALL;
    FillCaps(Limits(), adapter_, caps);
    return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters)
{
    if (parameters == nullptr)
        return D3DERR_INVALIDCALL;
    parameters->AdapterOrdinal = adapter_;
    // The device type is not kept by the constructor, so HAL is reported in each case.
    parameters->DeviceType = D3DDEVTYPE_HAL;
    parameters->hFocusWindow = focusWindow_;
    parameters->BehaviorFlags = behaviour_;
    return D3D_OK;
}

// ---- resources ----

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, void** sharedHandle)
{
    if (texture == nullptr || sharedHandle != nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const UINT limit = static_cast<UINT>(Limits().maxTextureSize);
    if (width == 0 || height == 0 || width > limit || height > limit || pool > D3DPOOL_SCRATCH)
        return D3DERR_INVALIDCALL;
    // The same rules CheckDeviceFormat answers with.
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_AUTOGENMIPMAP))
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    // Also guards the FindFormat result, which is dereferenced below without a test.
    if (!IsTextureFormat(Limits(), format))
        return D3DERR_INVALIDCALL;
    // Counts the halvings of the longer side down to 1: 300 x 200 goes through 150, 75, 37, 18, 9,
    // 4, 2 and 1, so the chain has 9 levels. A request for 0 gets all 9, and 10 is refused.
    UINT chain = 1;
    for (UINT size = std::max(width, height); size > 1; size >>= 1)
        ++chain;
    if (levels == 0)
        levels = chain;
    if (levels > chain)
        return D3DERR_INVALIDCALL;
    MakeContextCurrent();
    // The contents are kept in memory: a size the machine cannot hold is an error, not an abort.
    try {
        *texture = new Texture(this, width, height, levels, usage, *FindFormat(format), pool);
    } catch (const std::bad_alloc&) {
        // The pointer is assigned after construction succeeds, so the caller still sees the null
        // stored above.
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                   void** sharedHandle)
{
    if (buffer == nullptr || sharedHandle != nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || pool > D3DPOOL_SCRATCH)
        return D3DERR_INVALIDCALL;
    // An fvf of 0 skips the check. Otherwise the format must have a size and the buffer must hold
    // at least one vertex: position and diffuse colour take 12 + 4 = 16 bytes, so a length of 12
    // is refused.
    if (fvf != 0 && (FvfVertexSize(fvf) == 0 || length < FvfVertexSize(fvf)))
        return D3DERR_INVALIDCALL;
    MakeContextCurrent();
    try {
        *buffer = new VertexBuffer(this, length, usage, fvf, pool);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, void** sharedHandle)
{
    if (buffer == nullptr || sharedHandle != nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // Indices are 16 or 32 bits wide; another format is refused before anything is allocated.
    if (length == 0 || pool > D3DPOOL_SCRATCH || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    MakeContextCurrent();
    try {
        *buffer = new IndexBuffer(this, length, usage, format, pool);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

// ---- read-back ----

bool Device::ReadPresentedFrame(UINT* width, UINT* height, BYTE** rgba)
{
    if (!presented_ || width == nullptr || height == nullptr || rgba == nullptr)
        return false;
    MakeContextCurrent();
    const UINT w = setup_.width, h = setup_.height;
    // Widened to size_t before multiplying, so that on a 64-bit build the byte count of a large
    // frame is not cut to 32 bits.
    const size_t row = static_cast<size_t>(w) * 4;
    // The block passes to the caller, who gives it back through D3D9FreeFrame. The output
    // arguments are written only once the read is done, so a false return leaves them as they
    // were.
    BYTE* pixels = static_cast<BYTE*>(std::malloc(row * h));
    if (pixels == nullptr)
        return false;
    // The front buffer holds Direct3D's top row first, as the caller wants it.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frontFbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // The read binding now points at the front framebuffer, so the back buffer must be bound again
    // before drawing.
    framebufferBound_ = false;
    // A format without alpha gives no useful fourth byte, so bytes 3, 7, 11 and so on are set to
    // 255 and the picture comes out opaque.
    if (!FindFormat(setup_.format)->alpha)
        for (size_t i = 3; i < row * h; i += 4)
            pixels[i] = 255;
    *width = w;
    *height = h;
    *rgba = pixels;
    return true;
}

}  // namespace d3d9gl

bool D3D9ReadPresentedFrame(IDirect3DDevice9* device, UINT* width, UINT* height, BYTE** rgba)
{
    if (device == nullptr)
        return false;
    // The cast is not checked at run time, so the pointer must come from this implementation's
    // CreateDevice.
    return static_cast<d3d9gl::Device*>(device)->ReadPresentedFrame(width, height, rgba);
}

// Uses free to match the malloc in ReadPresentedFrame; a null pointer does nothing.
void D3D9FreeFrame(BYTE* rgba) { std::free(rgba); }
