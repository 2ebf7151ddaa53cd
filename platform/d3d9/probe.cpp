/*
 * Opens a throwaway OpenGL context, records in a GlLimits what it can do, and answers the Direct3D
 * format and capability questions from that record. ProbeGl owns the window and context and hands
 * over to Measure, which tests attachments by building small framebuffers instead of reading
 * format lists. The format checks and FillCaps make no GL calls and so need no current context.
 * They do need a record ProbeGl has filled: in a default one no back-buffer or depth format is
 * usable.
 */
#include "platform/d3d9/probe.h"

#include <SDL.h>

#include <cstring>

#include "platform/d3d9/ffp.h"
#include "platform/d3d9/formats.h"
#include "platform/d3d9/gl.h"

namespace d3d9gl {

namespace {

// A core profile has no single extension string, so the names are fetched one by one by index.
// Whole names are compared, so a longer name that merely contains `name` does not match.
bool HasExtension(const char* name)
{
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const char* ext = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, i));
        if (ext != nullptr && std::strcmp(ext, name) == 0)
            return true;
    }
    return false;
}

// A framebuffer with the given attachments (0 = none) is complete, and every
// renderbuffer got exactly `samples` samples (0 = single-sampled).
bool TryFramebuffer(GLenum colour, GLenum depth, int samples)
{
    GLuint fbo = 0, rb[2] = {0, 0};
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(2, rb);
    bool exact = true;
    auto attach = [&](GLuint buffer, GLenum internal, GLenum point) {
        glBindRenderbuffer(GL_RENDERBUFFER, buffer);
        // GL may round a sample count up instead of refusing it. If 3 samples are asked for and 4
        // are allocated, the read-back below differs and the trial fails, although the framebuffer
        // itself may be complete.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internal, 16, 16);
        GLint got = -1;
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &got);
        if (got != samples)
            exact = false;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, buffer);
    };
    if (colour != 0)
        attach(rb[0], colour, GL_COLOR_ATTACHMENT0);
    else {
        // Without a colour attachment the draw and read buffers must be switched off, or GL 3.3
        // calls the framebuffer incomplete.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    }
    // A packed depth-stencil format has to fill both attachment points; the other depth formats
    // have no stencil part to attach.
    if (depth != 0)
        attach(rb[1], depth, depth == GL_DEPTH24_STENCIL8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(2, rb);
    glDeleteFramebuffers(1, &fbo);
    // A refused storage call shows up only as a GL error, so any error fails the trial. The loop
    // also empties the queue, which keeps one failed format from spoiling the next trial.
    while (glGetError() != GL_NO_ERROR) {
        exact = false;
    }
    return complete && exact;
}

// D32 is offered only where the buffer really keeps 32 bits of depth.
bool TrueDepth32()
{
    GLuint rb = 0;
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32, 16, 16);
    // GL may back this format with fewer bits than its name says, so the size actually allocated
    // is read back. An error resets it to 0, which fails the comparison.
    GLint bits = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_DEPTH_SIZE, &bits);
    glDeleteRenderbuffers(1, &rb);
    while (glGetError() != GL_NO_ERROR) {
        bits = 0;
    }
    return bits == 32;
}

// Needs a current context. The renderer string has to be read before the anisotropy decision that
// depends on it.
void Measure(GlLimits* limits)
{
    auto text = [](GLenum name) {
        // glGetString returns null on an error, and a std::string must not be built from null.
        const char* s = reinterpret_cast<const char*>(glGetString(name));
        return std::string(s != nullptr ? s : "");
    };
    limits->renderer = text(GL_RENDERER);
    limits->vendor = text(GL_VENDOR);
    limits->version = text(GL_VERSION);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limits->maxTextureSize);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limits->maxRenderbufferSize);
    glGetIntegerv(GL_MAX_SAMPLES, &limits->maxSamples);
    limits->anisotropic =
        (HasExtension("GL_EXT_texture_filter_anisotropic") || HasExtension("GL_ARB_texture_filter_anisotropic")) &&
        AnisotropyAtInteractiveRates(limits->renderer);
    if (limits->anisotropic) {
        GLfloat value = 1.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &value);
        limits->maxAnisotropy = value < 1.0f ? 1.0f : value;
    }
    limits->s3tc = HasExtension("GL_EXT_texture_compression_s3tc");

    // The result of FindFormat is used unchecked, so both candidate tables may list only formats
    // it knows. Slot i of the record belongs to entry i of the table; the depth array is already
    // full with four entries.
    for (size_t i = 0; i < std::size(kBackBufferFormats); ++i)
        limits->colourRenderable[i] = TryFramebuffer(FindFormat(kBackBufferFormats[i])->internalFormat, 0, 0);
    for (size_t i = 0; i < std::size(kDepthFormats); ++i) {
        const FormatInfo* info = FindFormat(kDepthFormats[i]);
        limits->depthRenderable[i] = TryFramebuffer(GL_RGBA8, info->internalFormat, 0);
        if (kDepthFormats[i] == D3DFMT_D32 && !TrueDepth32())
            limits->depthRenderable[i] = false;
    }
    limits->sampleCounts = 1;
    // Each count is tried by itself because the supported ones need not be contiguous. If exactly
    // 2, 4 and 8 work, the mask becomes 1 + 4 + 16 + 256 = 0x115.
    for (int n = 2; n <= 16 && n <= limits->maxSamples; ++n)
        if (TryFramebuffer(GL_RGBA8, GL_DEPTH24_STENCIL8, n))
            limits->sampleCounts |= 1u << n;
}

}  // namespace

bool AnisotropyAtInteractiveRates(const std::string& renderer)
{
    // Searched as a substring because drivers add details such as versions to the renderer name.
    // An empty name matches nothing and counts as hardware.
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (renderer.find(software) != std::string::npos)
            return false;
    return true;
}

bool ProbeGl(GlLimits* limits)
{
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previousContext = SDL_GL_GetCurrentContext();

    // SDL reads these attributes when the window and context are created, so they must be set
    // first. They are global and stay in force for contexts created later.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window == nullptr)
        return false;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    bool ok = false;
    if (context != nullptr) {
        if (SDL_GL_MakeCurrent(window, context) == 0) {
            Measure(limits);
            // The field starts at 0, so a positive value shows that the GL queries really
            // delivered something.
            ok = limits->maxTextureSize > 0;
        }
        // The context is released from the thread before it is deleted, and deleted before its
        // window goes.
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(window);
    // Creating the probe context displaced the caller's one, which would otherwise leave the
    // caller's next GL calls without a context.
    if (previousContext != nullptr)
        SDL_GL_MakeCurrent(previousWindow, previousContext);
    return ok;
}

bool IsBackBufferFormat(const GlLimits& limits, D3DFORMAT format)
{
    // A format outside the candidate table is refused even if GL could render to it.
    for (size_t i = 0; i < std::size(kBackBufferFormats); ++i)
        if (kBackBufferFormats[i] == format)
            return limits.colourRenderable[i];
    return false;
}

bool IsDepthFormat(const GlLimits& limits, D3DFORMAT format)
{
    for (size_t i = 0; i < std::size(kDepthFormats); ++i)
        if (kDepthFormats[i] == format)
            return limits.depthRenderable[i];
    return false;
}

bool IsTextureFormat(const GlLimits& limits, D3DFORMAT format)
{
    // Colour formats in the table are accepted without a measurement; only the compressed ones
    // depend on an extension.
    const FormatInfo* info = FindFormat(format);
    if (info == nullptr || info->kind == FormatKind::Depth)
        return false;
    if (info->kind == FormatKind::Compressed)
        return limits.s3tc;
    return true;
}

void FillCaps(const GlLimits& limits, UINT adapter, D3DCAPS9* caps)
{
    // Must come first: a field not set below stays 0, which reports the feature as absent. The
    // shader versions are left that way, so callers see a fixed-function device.
    std::memset(caps, 0, sizeof(*caps));
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->AdapterOrdinal = adapter;
    caps->Caps2 = D3DCAPS2_DYNAMICTEXTURES;
    // Swap control is driver-dependent (Xvfb refuses it): only what a refused
    // interval still means is promised.
    caps->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    caps->DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TLVERTEXVIDEOMEMORY |
                    D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
                    D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX |
                    D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_PUREDEVICE;
    caps->PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                              D3DPMISCCAPS_COLORWRITEENABLE;
    caps->RasterCaps =
        D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_SCISSORTEST;
    // Anisotropy is announced here, in the filter caps and in MaxAnisotropy; all three follow the
    // same flag so that they cannot contradict each other.
    if (limits.anisotropic)
        caps->RasterCaps |= D3DPRASTERCAPS_ANISOTROPY;
    const DWORD allCompares = 0xFF;
    caps->ZCmpCaps = allCompares;
    caps->AlphaCmpCaps = allCompares;
    caps->SrcBlendCaps = 0x3FF;  // ZERO .. INVDESTCOLOR
    caps->DestBlendCaps = 0x3FF;
    caps->ShadeCaps =
        D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
    // Leaving out the POW2 and SQUAREONLY flags tells callers that texture sizes are not
    // restricted to powers of two or to squares.
    caps->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
    caps->TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                              D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    if (limits.anisotropic)
        caps->TextureFilterCaps |= D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    caps->TextureAddressCaps =
        D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER;
    caps->LineCaps = 0x2 | 0x4 | 0x10;  // ZTEST, BLEND, ... as rasterised by GL lines
    caps->MaxTextureWidth = static_cast<DWORD>(limits.maxTextureSize);
    caps->MaxTextureHeight = static_cast<DWORD>(limits.maxTextureSize);
    caps->MaxTextureRepeat = 8192;
    caps->MaxTextureAspectRatio = static_cast<DWORD>(limits.maxTextureSize);
    // The cast drops any fraction, and Measure keeps the value at 1 or more, so the result is
    // never 0.
    caps->MaxAnisotropy = limits.anisotropic ? static_cast<DWORD>(limits.maxAnisotropy) : 1;
    caps->MaxVertexW = 1e10f;
    caps->GuardBandLeft = -32768.0f;
    caps->GuardBandTop = -32768.0f;
    caps->GuardBandRight = 32767.0f;
    caps->GuardBandBottom = 32767.0f;
    caps->FVFCaps = 8;                            // texture coordinate sets
    caps->TextureOpCaps = 0x1 | 0x2 | 0x4 | 0x8;  // DISABLE, SELECTARG1, SELECTARG2, MODULATE
    caps->MaxTextureBlendStages = 1;
    caps->MaxSimultaneousTextures = 1;
    caps->VertexProcessingCaps = D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                                 D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
    caps->MaxActiveLights = kMaxLights;
    caps->MaxPointSize = 1.0f;
    caps->MaxPrimitiveCount = 0xFFFFFF;
    caps->MaxVertexIndex = 0xFFFFFF;
    caps->MaxStreams = 1;
    caps->MaxStreamStride = 255;
    caps->MasterAdapterOrdinal = adapter;
    caps->AdapterOrdinalInGroup = 0;
    caps->NumberOfAdaptersInGroup = 1;
    caps->NumSimultaneousRTs = 1;
    caps->StretchRectFilterCaps =
        D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
}

}  // namespace d3d9gl
