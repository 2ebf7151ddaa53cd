// Icon 102: a 32 x 32 picture made here, a sky-blue tile with a green tessellated hill
// under a white sun, outlined in dark blue.
#include "platform/win32.h"
#include "resources/resource.h"

#include <array>
#include <cmath>

namespace {

constexpr int kSize = 32;

struct Rgba {
    BYTE r, g, b, a;
};

Rgba PixelAt(int x, int y)
{
    const Rgba outline = {20, 60, 120, 255}, sky = {121, 211, 255, 255}, sun = {255, 250, 225, 255};
    const Rgba grassLight = {96, 178, 72, 255}, grassDark = {62, 136, 52, 255};
    // Rounded square: the corners stay transparent.
    float dx = std::fabs(x + 0.5f - kSize / 2.0f), dy = std::fabs(y + 0.5f - kSize / 2.0f);
    float cornerX = std::fmax(dx - 11.0f, 0.0f), cornerY = std::fmax(dy - 11.0f, 0.0f);
    float corner = std::sqrt(cornerX * cornerX + cornerY * cornerY);
    if (corner > 5.0f)
        return {0, 0, 0, 0};
    if (corner > 3.8f || dx > 14.9f || dy > 14.9f)
        return outline;
    // The hill: a curve across the lower half, filled with alternating triangles.
    float hill = 19.0f + 5.0f * std::cos((x - 20.0f) / 9.0f);
    if (y > hill) {
        int cell = (x / 4) + (y / 4);
        bool upper = (x % 4) > (y % 4);
        return ((cell + (upper ? 1 : 0)) % 2 == 0) ? grassLight : grassDark;
    }
    float sx = x + 0.5f - 10.0f, sy = y + 0.5f - 10.0f;
    if (sx * sx + sy * sy < 16.0f)
        return sun;
    return sky;
}

const std::array<BYTE, kSize * kSize * 4>& Pixels()
{
    static const std::array<BYTE, kSize* kSize* 4> pixels = [] {
        std::array<BYTE, kSize * kSize * 4> made{};
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                Rgba p = PixelAt(x, y);
                BYTE* out = &made[static_cast<size_t>(y * kSize + x) * 4];
                out[0] = p.r;
                out[1] = p.g;
                out[2] = p.b;
                out[3] = p.a;
            }
        return made;
    }();
    return pixels;
}

const ICONIMAGE kIcon = {kSize, kSize, Pixels().data()};
const bool kRegistered = RegisterResource(RT_GROUP_ICON, IDI_MAINICON, &kIcon, 1);

}  // namespace
