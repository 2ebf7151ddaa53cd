// The DirectDraw Surface (.dds) file as the texture loader reads it.
//
// Layout (all fields little-endian 32-bit unless noted):
//
//   offset  size  record
//   0       4     magic "DDS " (0x20534444)
//   4       124   DdsHeader
//     4       4     size            always 124
//     8       4     flags           DDSD_* : which fields below are valid
//     12      4     height          pixels of the top level
//     16      4     width
//     20      4     pitchOrLinearSize  not trusted: recomputed from the format
//     24      4     depth           volume textures only
//     28      4     mipMapCount     levels stored, valid with DDSD_MIPMAPCOUNT
//     32      44    reserved1[11]
//     76      32    DdsPixelFormat
//       76      4     size          32
//       80      4     flags         DDPF_* : FourCC, RGB, luminance, alpha
//       84      4     fourCC        "DXT1" .. "DXT5" (or a D3DFORMAT number)
//       88      4     rgbBitCount   8, 16, 24 or 32 for uncompressed data
//       92      16    rBitMask, gBitMask, bBitMask, aBitMask
//     108     4     caps            DDSCAPS_*
//     112     4     caps2           DDSCAPS2_* : cube map, volume
//     116     12    caps3, caps4, reserved2
//   128     ...   surface data: the top level, then each smaller level in turn.
//                 A cube map stores its six faces one after another, each with
//                 its mip chain; the loader takes the first face.
//
// Level sizes: each level halves width and height (never below 1). A block
// compressed level holds max(1, (w + 3) / 4) * max(1, (h + 3) / 4) blocks of
// 8 bytes (DXT1) or 16 bytes (DXT2 .. DXT5). An uncompressed level holds h rows
// of (w * rgbBitCount + 7) / 8 bytes each, without padding.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t DDS_MAGIC = 0x20534444u;  // "DDS "
inline constexpr std::uint32_t DDS_HEADER_SIZE = 124;
inline constexpr std::uint32_t DDS_PIXELFORMAT_SIZE = 32;
inline constexpr std::uint32_t DDS_DATA_OFFSET = 4 + DDS_HEADER_SIZE;
// A 2D texture never has more levels than a 2^31 wide image could.
inline constexpr std::uint32_t DDS_MAX_MIP_LEVELS = 32;

// DdsHeader.flags
inline constexpr std::uint32_t DDSD_CAPS = 0x1u;
inline constexpr std::uint32_t DDSD_HEIGHT = 0x2u;
inline constexpr std::uint32_t DDSD_WIDTH = 0x4u;
inline constexpr std::uint32_t DDSD_PITCH = 0x8u;
inline constexpr std::uint32_t DDSD_PIXELFORMAT = 0x1000u;
inline constexpr std::uint32_t DDSD_MIPMAPCOUNT = 0x20000u;
inline constexpr std::uint32_t DDSD_LINEARSIZE = 0x80000u;
inline constexpr std::uint32_t DDSD_DEPTH = 0x800000u;

// DdsPixelFormat.flags
inline constexpr std::uint32_t DDPF_ALPHAPIXELS = 0x1u;
inline constexpr std::uint32_t DDPF_ALPHA = 0x2u;
inline constexpr std::uint32_t DDPF_FOURCC = 0x4u;
inline constexpr std::uint32_t DDPF_RGB = 0x40u;
inline constexpr std::uint32_t DDPF_LUMINANCE = 0x20000u;

// DdsHeader.caps, caps2
inline constexpr std::uint32_t DDSCAPS_COMPLEX = 0x8u;
inline constexpr std::uint32_t DDSCAPS_TEXTURE = 0x1000u;
inline constexpr std::uint32_t DDSCAPS_MIPMAP = 0x400000u;
inline constexpr std::uint32_t DDSCAPS2_CUBEMAP = 0x200u;
inline constexpr std::uint32_t DDSCAPS2_VOLUME = 0x200000u;

struct DdsPixelFormat {
    std::uint32_t size;
    std::uint32_t flags;
    std::uint32_t fourCC;
    std::uint32_t rgbBitCount;
    std::uint32_t rBitMask;
    std::uint32_t gBitMask;
    std::uint32_t bBitMask;
    std::uint32_t aBitMask;
};
static_assert(sizeof(DdsPixelFormat) == DDS_PIXELFORMAT_SIZE);

struct DdsHeader {
    std::uint32_t size;
    std::uint32_t flags;
    std::uint32_t height;
    std::uint32_t width;
    std::uint32_t pitchOrLinearSize;
    std::uint32_t depth;
    std::uint32_t mipMapCount;
    std::uint32_t reserved1[11];
    DdsPixelFormat pixelFormat;
    std::uint32_t caps;
    std::uint32_t caps2;
    std::uint32_t caps3;
    std::uint32_t caps4;
    std::uint32_t reserved2;
};
static_assert(sizeof(DdsHeader) == DDS_HEADER_SIZE);
