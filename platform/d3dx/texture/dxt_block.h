// S3TC blocks: 4 x 4 pixels in 8 bytes (DXT1) or 16 bytes (DXT2 .. DXT5).
//
//   colour block (8 bytes, every format): colour0, colour1 as R5G6B5 words,
//     then 16 two-bit indices, pixel 0 in the lowest bits. Four colours
//     (c0, c1, 2/3 c0 + 1/3 c1, 1/3 c0 + 2/3 c1) when colour0 > colour1 or
//     the block belongs to DXT2 .. DXT5; otherwise three (c0, c1, half way)
//     and index 3 is transparent black (DXT1 only).
//   DXT2/DXT3 alpha (8 bytes before the colour block): 16 four-bit alphas,
//     pixel 0 in the low nibble of byte 0.
//   DXT4/DXT5 alpha (8 bytes before the colour block): alpha0, alpha1, then
//     16 three-bit indices into 8 values (alpha0 > alpha1) or 6 values plus
//     0 and 255.
//   DXT2 and DXT4 hold colour premultiplied by alpha.
#pragma once

#include "platform/d3d9types.h"

#include <cstdint>

inline constexpr std::uint32_t DXT_BLOCK_PIXELS = 16;

bool IsDxtFormat(D3DFORMAT format);
std::uint32_t DxtBlockBytes(D3DFORMAT format);  // 8, 16, or 0 for other formats

// `rgba` is the block's 16 pixels, row by row, 4 bytes each.
void EncodeDxtBlock(D3DFORMAT format, const std::uint8_t rgba[64], std::uint8_t* block);
void DecodeDxtBlock(D3DFORMAT format, const std::uint8_t* block, std::uint8_t rgba[64]);
