// How each D3DFORMAT the device offers is laid out in memory and which GL
// format holds it. Memory is little-endian: A8R8G8B8 texels are the bytes
// B, G, R, A. One table serves CheckDeviceFormat and the creation calls, so
// their answers cannot drift apart.
#pragma once

#include "platform/d3d9types.h"

namespace d3d9gl {

enum class FormatKind {
    Colour,      // plain texels
    Compressed,  // 4x4 blocks
    Depth,       // depth (and maybe stencil) buffers only
};

struct FormatInfo {
    D3DFORMAT format;
    FormatKind kind;
    unsigned bytes;           // per texel, or per 4x4 block when compressed
    unsigned internalFormat;  // GL internal format
    unsigned glFormat;        // GL pixel format of the D3D memory layout (0: compressed/depth)
    unsigned glType;          // GL pixel type of the D3D memory layout
    int swizzle[4];           // GL_TEXTURE_SWIZZLE_R/G/B/A, 0 = identity
    bool alpha;               // carries an alpha channel
    bool backBuffer;          // may be a back buffer (colour renderbuffer)
    int depthBits;            // depth formats
    int stencilBits;
};

// The entry of `format`; null when the device does not know it at all.
const FormatInfo* FindFormat(D3DFORMAT format);

// Bytes of one row of texels (or of 4x4 blocks) of a level `width` wide.
unsigned RowPitch(const FormatInfo& info, unsigned width);
// Number of rows of texels (or blocks) of a level `height` high.
unsigned RowCount(const FormatInfo& info, unsigned height);

// The display-mode family a format belongs to: the same value for formats that
// differ only in alpha (and for the two 16-bit families, as the documentation
// of EnumAdapterModes treats them alike). D3DFMT_UNKNOWN for non-display formats.
D3DFORMAT DisplayFamily(D3DFORMAT format);

// Bytes of one vertex of flexible vertex format `fvf`; 0 for an invalid format.
unsigned FvfVertexSize(DWORD fvf);

}  // namespace d3d9gl
