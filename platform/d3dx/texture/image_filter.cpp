/*
 * Scales pictures one axis at a time. BuildTaps works out which source pixels feed each
 * destination column or row and with what weight, and ResizeRows and ResizeColumns apply that
 * table to the four channels alike. ResizeImage picks the order of the two passes, while
 * NextMipLevel averages in integers where a box filter halves evenly and otherwise goes back
 * through ResizeImage. ApplyColorKey compares exact bytes, so it has to run before any scaling
 * blends the key colour into its neighbours.
 */
#include "platform/d3dx/texture/image_filter.h"

#include "platform/d3dx9tex.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The source pixels and weights that make one destination pixel along one axis.
struct Taps {
    // The taps of pixel i run from first[i] up to first[i] + count[i], so all pixels share two
    // flat arrays that must grow in step.
    std::vector<std::uint32_t> first;  // per destination pixel: index into `source` / `weight`
    std::vector<std::uint32_t> count;
    std::vector<std::uint32_t> source;
    std::vector<float> weight;
};

void AddTap(Taps& taps, std::int64_t s, std::uint32_t size, float w)
{
    // Dropping weights of zero keeps a pixel's tap list empty when nothing counts, which BuildTaps
    // relies on to detect that it needs the nearest pixel.
    if (w <= 0.0f)
        return;
    // Positions beyond the edge are clamped, so the border pixel is repeated and may appear in
    // several taps of one destination pixel.
    taps.source.push_back(std::uint32_t(std::clamp<std::int64_t>(s, 0, std::int64_t(size) - 1)));
    taps.weight.push_back(w);
}

Taps BuildTaps(std::uint32_t from, std::uint32_t to, std::uint32_t filterType)
{
    Taps taps;
    const double scale = double(from) / double(to);
    for (std::uint32_t i = 0; i < to; ++i) {
        const std::uint32_t start = std::uint32_t(taps.source.size());
        if (filterType == D3DX_FILTER_BOX && scale > 1.0) {
            // The destination pixel covers [lo, hi) in source units. Going from 3 to 2 pixels,
            // pixel 0 covers [0, 1.5) and takes source 0 with weight 1 and source 1 with 0.5,
            // which become 2/3 and 1/3.
            const double lo = i * scale, hi = (i + 1) * scale;
            for (std::int64_t s = std::int64_t(std::floor(lo)); double(s) < hi; ++s) {
                const double overlap = std::min(hi, double(s + 1)) - std::max(lo, double(s));
                AddTap(taps, s, from, float(overlap));
            }
        } else if (filterType == D3DX_FILTER_LINEAR || filterType == D3DX_FILTER_TRIANGLE) {
            // The half-pixel shifts align pixel centres. Going from 4 to 2 with the triangle
            // filter, pixel 0 has centre 0.5 and radius 2, so s runs from -1 to 2 with weights
            // 0.25, 0.75, 0.75 and 0.25; s = -1 is then clamped to 0.
            const double centre = (i + 0.5) * scale - 0.5;
            // The tent widens with the scale only when shrinking, so no source pixel is skipped;
            // linear keeps a radius of 1 and so takes at most two taps per axis.
            const double radius = filterType == D3DX_FILTER_TRIANGLE ? std::max(1.0, scale) : 1.0;
            for (std::int64_t s = std::int64_t(std::floor(centre - radius)) + 1; double(s) < centre + radius; ++s)
                AddTap(taps, s, from, float(1.0 - std::fabs(double(s) - centre) / radius));
        }
        if (taps.source.size() == start)  // point, or a box that magnifies
            AddTap(taps, std::int64_t((i + 0.5) * scale), from, 1.0f);
        float total = 0.0f;
        for (std::size_t k = start; k < taps.source.size(); ++k)
            total += taps.weight[k];
        // Weights are made to sum to 1, so a flat colour stays the same and taps clamped at the
        // border do not darken it.
        for (std::size_t k = start; k < taps.source.size(); ++k)
            taps.weight[k] /= total;
        taps.first.push_back(start);
        taps.count.push_back(std::uint32_t(taps.source.size() - start));
    }
    return taps;
}

// Adding a half before the cast truncates gives round to nearest, and the clamp keeps 255 from
// becoming 255.5 or more.
std::uint8_t ToByte(float v) { return std::uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

RgbaImage ResizeRows(const RgbaImage& src, std::uint32_t width, std::uint32_t filterType)
{
    if (width == src.width)
        return src;
    // One table serves every row, since the taps depend on the column alone.
    const Taps taps = BuildTaps(src.width, width, filterType);
    RgbaImage out(width, src.height);
    for (std::uint32_t y = 0; y < src.height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (std::uint32_t k = taps.first[x]; k < taps.first[x] + taps.count[x]; ++k) {
                const std::uint8_t* p = src.At(taps.source[k], y);
                for (int c = 0; c < 4; ++c)
                    sum[c] += p[c] * taps.weight[k];
            }
            for (int c = 0; c < 4; ++c)
                out.At(x, y)[c] = ToByte(sum[c]);
        }
    return out;
}

RgbaImage ResizeColumns(const RgbaImage& src, std::uint32_t height, std::uint32_t filterType)
{
    if (height == src.height)
        return src;
    const Taps taps = BuildTaps(src.height, height, filterType);
    RgbaImage out(src.width, height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < src.width; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (std::uint32_t k = taps.first[y]; k < taps.first[y] + taps.count[y]; ++k) {
                const std::uint8_t* p = src.At(x, taps.source[k]);
                for (int c = 0; c < 4; ++c)
                    sum[c] += p[c] * taps.weight[k];
            }
            for (int c = 0; c < 4; ++c)
                out.At(x, y)[c] = ToByte(sum[c]);
        }
    return out;
}

RgbaImage CopyWithoutScaling(const RgbaImage& src, std::uint32_t width, std::uint32_t height)
{
    RgbaImage out(width, height);  // zero: transparent black
    // Only the top left corner common to both sizes is copied; a larger result keeps its zeroed
    // pixels to the right and below.
    const std::uint32_t w = std::min(width, src.width), h = std::min(height, src.height);
    for (std::uint32_t y = 0; y < h; ++y)
        std::copy_n(src.At(0, y), std::size_t(w) * 4, out.At(0, y));
    return out;
}

}  // namespace

RgbaImage ResizeImage(const RgbaImage& source, std::uint32_t width, std::uint32_t height, std::uint32_t filterType)
{
    if (width == 0 || height == 0 || source.Empty())
        return RgbaImage();
    if (width == source.width && height == source.height)
        return source;
    // This has to come before the two passes, because BuildTaps would treat the type as point
    // sampling and stretch the picture.
    if (filterType == D3DX_FILTER_NONE)
        return CopyWithoutScaling(source, width, height);
    // Shrink first along the axis that loses the most, so the intermediate stays small.
    if (std::uint64_t(width) * source.height <= std::uint64_t(source.width) * height)
        return ResizeColumns(ResizeRows(source, width, filterType), height, filterType);
    // The products are the intermediate pixel counts, in 64 bits so that they cannot wrap. From
    // 1024 x 64 to 64 x 128 they are 4096 against 131072, so rows would go first; this line takes
    // the opposite case.
    return ResizeRows(ResizeColumns(source, height, filterType), width, filterType);
}

RgbaImage NextMipLevel(const RgbaImage& level, std::uint32_t filterType)
{
    const std::uint32_t width = std::max(1u, level.width / 2), height = std::max(1u, level.height / 2);
    const bool halvesX = level.width == 1 || level.width % 2 == 0;
    const bool halvesY = level.height == 1 || level.height % 2 == 0;
    // Without a filter ResizeImage would crop the level instead of shrinking it, so NONE becomes
    // POINT here.
    if (filterType != D3DX_FILTER_BOX || !halvesX || !halvesY)
        return ResizeImage(level, width, height, filterType == D3DX_FILTER_NONE ? D3DX_FILTER_POINT : filterType);
    RgbaImage out(width, height);
    // An axis that is already 1 pixel long has no second neighbour, so it adds no samples: a 1 x 8
    // level averages 2 pixels, not 4.
    const std::uint32_t dx = level.width > 1 ? 1 : 0, dy = level.height > 1 ? 1 : 0;
    const std::uint32_t samples = (1 + dx) * (1 + dy);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t sx = x * 2 > level.width - 1 ? level.width - 1 : x * 2;
            const std::uint32_t sy = y * 2 > level.height - 1 ? level.height - 1 : y * 2;
            for (int c = 0; c < 4; ++c) {
                std::uint32_t sum = level.At(sx, sy)[c];
                if (dx)
                    sum += level.At(sx + 1, sy)[c];
                if (dy)
                    sum += level.At(sx, sy + 1)[c];
                if (dx && dy)
                    sum += level.At(sx + 1, sy + 1)[c];
                // Half the sample count is added to round to nearest: a sum of 10 over 4 samples
                // gives (10 + 2) / 4 = 3.
                out.At(x, y)[c] = std::uint8_t((sum + samples / 2) / samples);
            }
        }
    return out;
}

void ApplyColorKey(RgbaImage& image, D3DCOLOR key)
{
    if (key == 0)
        return;
    // The key holds alpha in its top byte while pixels are stored red first, so 0xFFFF00FF matches
    // the bytes FF 00 FF FF.
    const std::uint8_t a = std::uint8_t(key >> 24), r = std::uint8_t(key >> 16), g = std::uint8_t(key >> 8),
                       b = std::uint8_t(key);
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        std::uint8_t* p = &image.pixels[i];
        if (p[0] == r && p[1] == g && p[2] == b && p[3] == a)
            p[0] = p[1] = p[2] = p[3] = 0;
    }
}

// Looks at every fourth byte from the first alpha on and stops at the first that is not 255, so
// one pixel of 254 is enough; an empty picture has no transparency.
bool HasTransparency(const RgbaImage& image)
{
    for (std::size_t i = 3; i < image.pixels.size(); i += 4)
        if (image.pixels[i] != 255)
            return true;
    return false;
}
