// What the viewer always asks of the device, shared with the render tool so that
// a tool's picture is drawn exactly as the viewer draws it.
#pragma once

#include "platform/clear_colour.h"
#include "platform/d3d9.h"

// Texture formats in the order the viewer prefers them, for images without and with alpha.
inline constexpr D3DFORMAT kTextureFormatCandidates[] = {D3DFMT_DXT3, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5};
inline constexpr D3DFORMAT kAlphaTextureFormatCandidates[] = {D3DFMT_DXT3, D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5,
                                                              D3DFMT_A4R4G4B4};

// The first of `formats` that the device takes as a texture format, or D3DFMT_UNKNOWN.
template <size_t N>
D3DFORMAT FirstTextureFormat(IDirect3D9* direct3d, UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT displayFormat,
                             const D3DFORMAT (&formats)[N])
{
    for (D3DFORMAT format : formats)
        if (SUCCEEDED(direct3d->CheckDeviceFormat(adapter, deviceType, displayFormat, 0, D3DRTYPE_TEXTURE, format)))
            return format;
    return D3DFMT_UNKNOWN;
}

// The values of the Max Anisotropy menu, in the order of its items.
inline constexpr UINT kAnisotropyValues[] = {1, 2, 4, 8, 16, 32, 64};

// The render states that never change, in the order the viewer sets them.
inline void SetFixedRenderStates(IDirect3DDevice9* device)
{
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, 0x0D0D0D);
}
