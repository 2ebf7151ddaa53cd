// What the machine's OpenGL offers, measured once with a hidden window when
// the Direct3D object is made: the caps, the Check* answers and the device's
// creation rules are all derived from this one record.
#pragma once

#include <string>

#include "platform/d3d9types.h"

namespace d3d9gl {

struct GlLimits {
    std::string renderer;
    std::string vendor;
    std::string version;
    int maxTextureSize = 0;
    int maxRenderbufferSize = 0;
    int maxSamples = 0;
    float maxAnisotropy = 1.0f;  // 1 without the anisotropic filtering extension
    bool anisotropic = false;
    bool s3tc = false;
    // Exact multisample counts (bit n set: n samples) a colour + depth renderbuffer
    // pair really gets; bit 0 stands for single-sampled.
    unsigned sampleCounts = 1;
    // D3DFORMATs that work as colour or depth attachments (bit per table slot).
    bool colourRenderable[8] = {};  // indexed like kBackBufferFormats
    bool depthRenderable[4] = {};   // indexed like kDepthFormats
};

// Candidate back-buffer and depth formats, in the order the checks use.
inline constexpr D3DFORMAT kBackBufferFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                                                   D3DFMT_A1R5G5B5};
inline constexpr D3DFORMAT kDepthFormats[] = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D32};

// Makes a hidden window with a GL 3.3 core context, measures, and destroys it.
// The current context of the calling thread is restored. False without GL.
bool ProbeGl(GlLimits* limits);

// False for the software rasterizers (llvmpipe, softpipe, swrast): their anisotropic sampling
// costs in proportion to the footprint at the last mip level, so with the short mip chains
// worlds load (three levels) one frame takes tens of seconds. The device offers anisotropic
// filtering only where it runs at interactive rates.
bool AnisotropyAtInteractiveRates(const std::string& renderer);

// Whether `format` works as a back buffer / as an automatic depth-stencil buffer.
bool IsBackBufferFormat(const GlLimits& limits, D3DFORMAT format);
bool IsDepthFormat(const GlLimits& limits, D3DFORMAT format);
// Whether textures of `format` can be created (usage 0 or dynamic).
bool IsTextureFormat(const GlLimits& limits, D3DFORMAT format);

// The device capabilities the HAL device reports on adapter `adapter`.
void FillCaps(const GlLimits& limits, UINT adapter, D3DCAPS9* caps);

}  // namespace d3d9gl
