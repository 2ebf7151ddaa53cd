// Scaling an RgbaImage to the texture's size, making the smaller mip levels,
// and the colour key. Filter types are the low byte of the D3DX_FILTER_* flags.
#pragma once

#include "platform/d3d9types.h"
#include "platform/d3dx/texture/rgba_image.h"

#include <cstdint>

// D3DX_FILTER_NONE: no scaling, what lies outside the source is transparent black.
// POINT: nearest pixel. LINEAR: the four nearest pixels. TRIANGLE: every source
// pixel under the destination pixel's footprint, weighted by a tent. BOX: the
// source pixels the destination pixel covers, weighted by the area covered.
RgbaImage ResizeImage(const RgbaImage& source, std::uint32_t width, std::uint32_t height, std::uint32_t filterType);

// The next level of a mip chain: half the size, at least 1. A box filter
// averages each 2 x 2 square exactly; odd sizes and other filters go through
// ResizeImage.
RgbaImage NextMipLevel(const RgbaImage& level, std::uint32_t filterType);

// Pixels equal to `key` (as A8R8G8B8, alpha included) become transparent black.
// A key of 0 does nothing.
void ApplyColorKey(RgbaImage& image, D3DCOLOR key);

bool HasTransparency(const RgbaImage& image);
