/*
 * Describes how Direct3D pixel formats are stored in GL and works out sizes from formats and
 * vertex codes. FindFormat looks up a row of the constant table, and RowPitch and RowCount take
 * that row to size a surface in memory. DisplayFamily and FvfVertexSize stand apart from the table
 * and use only the code passed in. There is no mutable state, so calls may come in any order.
 */
#include "platform/d3d9/formats.h"

#include "platform/d3d9/gl.h"

namespace d3d9gl {

namespace {

// Short names keep each table row on one line. The four in braces say where the red, green, blue
// and alpha a shader reads come from: L8 uses {R, R, R, ONE} to spread its single channel as
// opaque grey.
constexpr int R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, ONE = GL_ONE, ZERO = GL_ZERO;

constexpr FormatKind C = FormatKind::Colour;
constexpr FormatKind X = FormatKind::Compressed;
constexpr FormatKind D = FormatKind::Depth;

// Formats without a channel read it as 1 (alpha of X formats, green and blue
// of red-only float formats), except A8, whose colour reads 0.
const FormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, C, 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {R, G, B, A}, true, true, 0, 0},
    {D3DFMT_X8R8G8B8, C, 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {R, G, B, ONE}, false, true, 0, 0},
    {D3DFMT_R8G8B8, C, 3, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, {R, G, B, A}, false, false, 0, 0},
    {D3DFMT_R5G6B5, C, 2, GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {R, G, B, A}, false, true, 0, 0},
    {D3DFMT_X1R5G5B5, C, 2, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, ONE}, false, true, 0, 0},
    {D3DFMT_A1R5G5B5, C, 2, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, A}, true, true, 0, 0},
    {D3DFMT_A4R4G4B4, C, 2, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, A}, true, false, 0, 0},
    {D3DFMT_X4R4G4B4, C, 2, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, ONE}, false, false, 0, 0},
    {D3DFMT_R3G3B2, C, 1, GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, {R, G, B, A}, false, false, 0, 0},
    {D3DFMT_A8, C, 1, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {ZERO, ZERO, ZERO, R}, true, false, 0, 0},
    {D3DFMT_A2B10G10R10, C, 4, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, {R, G, B, A}, true, false, 0, 0},
    {D3DFMT_A2R10G10B10, C, 4, GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, {R, G, B, A}, true, false, 0, 0},
    {D3DFMT_A8B8G8R8, C, 4, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, A}, true, false, 0, 0},
    {D3DFMT_X8B8G8R8, C, 4, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, ONE}, false, false, 0, 0},
    {D3DFMT_G16R16, C, 4, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, {R, G, ONE, ONE}, false, false, 0, 0},
    {D3DFMT_A16B16G16R16, C, 8, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, {R, G, B, A}, true, false, 0, 0},
    {D3DFMT_L8, C, 1, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, ONE}, false, false, 0, 0},
    {D3DFMT_A8L8, C, 2, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}, true, false, 0, 0},
    {D3DFMT_L16, C, 2, GL_R16, GL_RED, GL_UNSIGNED_SHORT, {R, R, R, ONE}, false, false, 0, 0},
    {D3DFMT_R16F, C, 2, GL_R16F, GL_RED, GL_HALF_FLOAT, {R, ONE, ONE, ONE}, false, false, 0, 0},
    {D3DFMT_G16R16F, C, 4, GL_RG16F, GL_RG, GL_HALF_FLOAT, {R, G, ONE, ONE}, false, false, 0, 0},
    {D3DFMT_A16B16G16R16F, C, 8, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, {R, G, B, A}, true, false, 0, 0},
    {D3DFMT_R32F, C, 4, GL_R32F, GL_RED, GL_FLOAT, {R, ONE, ONE, ONE}, false, false, 0, 0},
    {D3DFMT_G32R32F, C, 8, GL_RG32F, GL_RG, GL_FLOAT, {R, G, ONE, ONE}, false, false, 0, 0},
    {D3DFMT_A32B32G32R32F, C, 16, GL_RGBA32F, GL_RGBA, GL_FLOAT, {R, G, B, A}, true, false, 0, 0},
    // DXT2 and DXT4 hold premultiplied colour in the same bits as DXT3 and DXT5.
    {D3DFMT_DXT1, X, 8, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, {R, G, B, A}, true, false, 0, 0},
    {D3DFMT_DXT2, X, 16, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {R, G, B, A}, true, false, 0, 0},
    {D3DFMT_DXT3, X, 16, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {R, G, B, A}, true, false, 0, 0},
    {D3DFMT_DXT4, X, 16, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {R, G, B, A}, true, false, 0, 0},
    {D3DFMT_DXT5, X, 16, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {R, G, B, A}, true, false, 0, 0},
    // Only depth formats with an exact GL counterpart: D15S1 and D24X4S4 have none.
    {D3DFMT_D16, D, 2, GL_DEPTH_COMPONENT16, 0, 0, {R, G, B, A}, false, false, 16, 0},
    {D3DFMT_D24X8, D, 4, GL_DEPTH_COMPONENT24, 0, 0, {R, G, B, A}, false, false, 24, 0},
    {D3DFMT_D24S8, D, 4, GL_DEPTH24_STENCIL8, 0, 0, {R, G, B, A}, false, false, 24, 8},
    {D3DFMT_D32, D, 4, GL_DEPTH_COMPONENT32, 0, 0, {R, G, B, A}, false, false, 32, 0},
};

}  // namespace

// Returns null for a format without a row, which callers must check before using the result. The
// pointer refers to static data and must not be freed.
const FormatInfo* FindFormat(D3DFORMAT format)
{
    for (const FormatInfo& info : kFormats)
        if (info.format == format)
            return &info;
    return nullptr;
}

// For compressed formats bytes counts one 4x4 block, otherwise one pixel. DXT1 at width 10 needs 3
// blocks, so 24 bytes, and even width 1 takes a whole block. Rows carry no padding: R8G8B8 at
// width 5 is 15 bytes, which does not fit GL's default 4-byte row alignment.
unsigned RowPitch(const FormatInfo& info, unsigned width)
{
    if (info.kind == FormatKind::Compressed)
        return ((width + 3) / 4) * info.bytes;
    return width * info.bytes;
}

// Counts rows of blocks for compressed formats, so that RowPitch times RowCount is the size of the
// image: a 10x10 DXT1 image is 24 * 3 = 72 bytes.
unsigned RowCount(const FormatInfo& info, unsigned height)
{
    if (info.kind == FormatKind::Compressed)
        return (height + 3) / 4;
    return height;
}

// Maps formats that differ only in alpha, and all the 16-bit ones, to a single representative.
// UNKNOWN marks a format outside these families; test for it before comparing two results, since
// two such formats would compare equal.
D3DFORMAT DisplayFamily(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8: return D3DFMT_X8R8G8B8;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: return D3DFMT_R5G6B5;
    case D3DFMT_A2R10G10B10: return D3DFMT_A2R10G10B10;
    default: return D3DFMT_UNKNOWN;
    }
}

// Adds up the bytes of one vertex; XYZ, NORMAL, DIFFUSE and one default texture set give 12 + 12 +
// 4 + 8 = 36. A result of 0 stands for a rejected code, but a code with no components gives 0 too.
unsigned FvfVertexSize(DWORD fvf)
{
    unsigned size = 0;
    if (fvf & D3DFVF_RESERVED0)
        return 0;
    // The position field is a code and not a set of independent flags, so it is masked and
    // compared whole. Each XYZB step adds one 4-byte value to the 12 bytes of XYZ, as in 12 + 3 *
    // 4 = 24 for XYZB3.
    switch (fvf & D3DFVF_POSITION_MASK) {
    case 0: break;
    case D3DFVF_XYZ: size = 12; break;
    case D3DFVF_XYZRHW: size = 16; break;
    case D3DFVF_XYZW: size = 16; break;
    case D3DFVF_XYZB1: size = 16; break;
    case D3DFVF_XYZB2: size = 20; break;
    case D3DFVF_XYZB3: size = 24; break;
    case D3DFVF_XYZB4: size = 28; break;
    case D3DFVF_XYZB5: size = 32; break;
    default: return 0;
    }
    if (fvf & D3DFVF_NORMAL)
        size += 12;
    if (fvf & D3DFVF_PSIZE)
        size += 4;
    if (fvf & D3DFVF_DIFFUSE)
        size += 4;
    if (fvf & D3DFVF_SPECULAR)
        size += 4;
    // The count field is four bits wide and can express up to 15 sets, more than the eight
    // allowed.
    const unsigned sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (sets > 8)
        return 0;
    // Indexed by the two-bit size code, whose order is not numeric: code 0 means two floats, so a
    // plain set needs no extra bits, and code 3 means one.
    static const unsigned kDims[4] = {2, 3, 4, 1};
    // Set i has its code at bit 16 + 2 * i. With two sets coded 0 and 1 this adds 8 + 12 = 20
    // bytes. The limit of eight sets keeps the shift at 30 or below, inside the 32-bit code.
    for (unsigned i = 0; i < sets; ++i)
        size += 4 * kDims[(fvf >> (16 + 2 * i)) & 3];
    return size;
}

}  // namespace d3d9gl
