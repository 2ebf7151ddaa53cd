#include "tools/content/images.h"

#include <stb_easy_font.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>

static float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

static float Mix(float a, float b, float t) { return a + (b - a) * t; }

static float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }

static std::uint32_t Hash(int x, int y, std::uint32_t seed)
{
    std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

static float Lattice(int x, int y, int period, std::uint32_t seed)
{
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    return float(Hash(x, y, seed) & 0xffffu) / 65535.0f;
}

void Image::Set(int x, int y, float r, float g, float b)
{
    std::uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    p[0] = std::uint8_t(Clamp01(r) * 255.0f + 0.5f);
    p[1] = std::uint8_t(Clamp01(g) * 255.0f + 0.5f);
    p[2] = std::uint8_t(Clamp01(b) * 255.0f + 0.5f);
}

float TiledNoise(float x, float y, int period, std::uint32_t seed)
{
    int x0 = int(std::floor(x));
    int y0 = int(std::floor(y));
    float fx = Smooth(x - float(x0));
    float fy = Smooth(y - float(y0));
    float a = Lattice(x0, y0, period, seed);
    float b = Lattice(x0 + 1, y0, period, seed);
    float c = Lattice(x0, y0 + 1, period, seed);
    float d = Lattice(x0 + 1, y0 + 1, period, seed);
    return Mix(Mix(a, b, fx), Mix(c, d, fx), fy);
}

float TiledFractal(float x, float y, int period, int octaves, std::uint32_t seed)
{
    float sum = 0.0f;
    float weight = 0.5f;
    float total = 0.0f;
    for (int i = 0; i < octaves; ++i) {
        sum += TiledNoise(x, y, period, seed + std::uint32_t(i)) * weight;
        total += weight;
        x *= 2.0f;
        y *= 2.0f;
        period *= 2;
        weight *= 0.5f;
    }
    return sum / total;
}

// ---- sky ----

// Direction through (u, v) of a sky face, in the face layout of the scene's cube.
static void SkyDirection(int face, float u, float v, float& x, float& y, float& z)
{
    float a = -1.0f + 2.0f * u;
    float b = 1.0f - 2.0f * v;
    switch (face) {
    case 0:
        x = a;
        y = b;
        z = 1.0f;
        break;  // z = +10
    case 1:
        x = -a;
        y = b;
        z = -1.0f;
        break;  // z = -10
    case 2:
        x = -1.0f;
        y = b;
        z = a;
        break;  // x = -10
    case 3:
        x = 1.0f;
        y = b;
        z = -a;
        break;  // x = +10
    case 4:
        x = a;
        y = 1.0f;
        z = -b;
        break;  // y = +10 (v runs towards +z)
    default:
        x = a;
        y = -1.0f;
        z = b;
        break;  // y = -10 (v runs towards -z)
    }
    float length = std::sqrt(x * x + y * y + z * z);
    x /= length;
    y /= length;
    z /= length;
}

// Clouds from 3D-ish noise: two tiled 2D layers projected onto the sky dome.
static float Clouds(float x, float y, float z)
{
    if (y <= 0.02f)
        return 0.0f;
    // Project onto a plane above the viewer; far clouds bunch up at the horizon.
    float s = 1.0f / (y + 0.15f);
    float px = x * s * 1.6f + 8.0f;
    float pz = z * s * 1.6f + 8.0f;
    float n = TiledFractal(px, pz, 64, 5, 17u);
    float cover = Clamp01((n - 0.52f) * 3.2f);
    return cover * Clamp01(y * 6.0f);
}

Image SkyFace(int face, int size)
{
    Image image(size, size);
    // The sun stands where the world's sun light comes from.
    const float sunX = -0.80f, sunY = 0.50f, sunZ = -0.33f;
    float sunLength = std::sqrt(sunX * sunX + sunY * sunY + sunZ * sunZ);
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; ++i) {
            float x, y, z;
            SkyDirection(face, (float(i) + 0.5f) / float(size), (float(j) + 0.5f) / float(size), x, y, z);
            float up = Clamp01(y);
            // Deep blue overhead, pale near the horizon, hazy green-grey below it.
            float r = Mix(0.70f, 0.25f, std::pow(up, 0.6f));
            float g = Mix(0.82f, 0.48f, std::pow(up, 0.6f));
            float b = Mix(0.95f, 0.86f, std::pow(up, 0.6f));
            if (y < 0.0f) {
                float down = Clamp01(-y * 3.0f);
                r = Mix(r, 0.42f, down);
                g = Mix(g, 0.50f, down);
                b = Mix(b, 0.45f, down);
            }
            float sun = (x * sunX + y * sunY + z * sunZ) / sunLength;
            float glow = std::pow(Clamp01(sun), 24.0f) * 0.45f + std::pow(Clamp01(sun), 900.0f) * 1.5f;
            r += glow;
            g += glow * 0.95f;
            b += glow * 0.8f;
            float cloud = Clouds(x, y, z);
            float lit = 0.85f + 0.15f * Clamp01(sun);
            r = Mix(r, lit, cloud);
            g = Mix(g, lit, cloud);
            b = Mix(b, lit * 1.02f, cloud);
            image.Set(i, j, r, g, b);
        }
    }
    return image;
}

// ---- surfaces ----

template <typename Shade>
static Image Fill(int size, Shade shade)
{
    Image image(size, size);
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i) {
            float r, g, b;
            shade(float(i) / float(size), float(j) / float(size), r, g, b);
            image.Set(i, j, r, g, b);
        }
    return image;
}

Image GrassImage(int size)
{
    return Fill(size, [](float u, float v, float& r, float& g, float& b) {
        float n = TiledFractal(u * 8.0f, v * 8.0f, 8, 5, 3u);
        float blades = TiledNoise(u * 64.0f, v * 64.0f, 64, 5u);
        float t = n * 0.7f + blades * 0.3f;
        r = Mix(0.20f, 0.42f, t);
        g = Mix(0.38f, 0.62f, t);
        b = Mix(0.12f, 0.22f, t);
    });
}

Image AsphaltImage(int size)
{
    return Fill(size, [](float u, float v, float& r, float& g, float& b) {
        float n = TiledFractal(u * 16.0f, v * 16.0f, 16, 4, 9u);
        float grey = Mix(0.22f, 0.34f, n);
        // The centre line: dashes along v.
        bool stripe = std::fabs(u - 0.5f) < 0.02f && std::fmod(v * 4.0f, 1.0f) < 0.55f;
        // Edge lines.
        bool edge = u < 0.04f || u > 0.96f;
        if (stripe || edge)
            grey = Mix(0.85f, 0.95f, n);
        r = grey;
        g = grey;
        b = grey * 1.03f;
    });
}

Image WaterImage(int size)
{
    return Fill(size, [](float u, float v, float& r, float& g, float& b) {
        float n = TiledFractal(u * 6.0f, v * 6.0f, 6, 5, 21u);
        float ripple = 0.5f + 0.5f * std::sin((u + n * 0.3f) * 6.2831853f * 8.0f);
        float t = n * 0.6f + ripple * 0.4f;
        r = Mix(0.08f, 0.20f, t);
        g = Mix(0.25f, 0.45f, t);
        b = Mix(0.45f, 0.70f, t);
    });
}

Image BrickImage(int size)
{
    return Fill(size, [](float u, float v, float& r, float& g, float& b) {
        const float rows = 16.0f, columns = 8.0f;
        float row = std::floor(v * rows);
        float shift = std::fmod(row, 2.0f) * 0.5f;
        float cu = std::fmod(u * columns + shift, 1.0f);
        float cv = std::fmod(v * rows, 1.0f);
        bool mortar = cu < 0.06f || cv < 0.1f;
        float n = TiledFractal(u * 16.0f, v * 16.0f, 16, 3, 33u);
        float tone = TiledNoise(std::floor(u * columns + shift), row, 64, 7u);
        if (mortar) {
            r = g = b = Mix(0.62f, 0.72f, n);
            return;
        }
        r = Mix(0.50f, 0.70f, tone) * Mix(0.85f, 1.0f, n);
        g = Mix(0.22f, 0.32f, tone) * Mix(0.85f, 1.0f, n);
        b = Mix(0.16f, 0.22f, tone) * Mix(0.85f, 1.0f, n);
    });
}

Image RoofImage(int size)
{
    return Fill(size, [](float u, float v, float& r, float& g, float& b) {
        float row = std::fmod(v * 12.0f, 1.0f);
        float n = TiledFractal(u * 12.0f, v * 12.0f, 12, 3, 41u);
        float shade = Mix(0.65f, 1.0f, row) * Mix(0.85f, 1.0f, n);
        r = 0.55f * shade;
        g = 0.18f * shade;
        b = 0.12f * shade;
    });
}

// Fractal noise between two colours; `stretchU` and `stretchV` set the grain.
struct NoiseLook {
    float stretchU, stretchV;
    int period, octaves;
    std::uint32_t seed;
    float dark[3], light[3];
};

static Image NoiseImage(int size, const NoiseLook& look)
{
    return Fill(size, [&look](float u, float v, float& r, float& g, float& b) {
        float n = TiledFractal(u * look.stretchU, v * look.stretchV, look.period, look.octaves, look.seed);
        r = Mix(look.dark[0], look.light[0], n);
        g = Mix(look.dark[1], look.light[1], n);
        b = Mix(look.dark[2], look.light[2], n);
    });
}

Image BarkImage(int size)
{
    // Stretched along v: fibres running up the trunk.
    return NoiseImage(size, {16.0f, 2.0f, 16, 4, 51u, {0.25f, 0.16f, 0.08f}, {0.42f, 0.28f, 0.14f}});
}

Image LeavesImage(int size)
{
    return NoiseImage(size, {10.0f, 10.0f, 10, 5, 61u, {0.06f, 0.22f, 0.06f}, {0.22f, 0.46f, 0.14f}});
}

Image SandImage(int size)
{
    return NoiseImage(size, {12.0f, 12.0f, 12, 5, 71u, {0.68f, 0.60f, 0.42f}, {0.82f, 0.74f, 0.54f}});
}

Image SignImage(int size)
{
    // A white board with a blue border and the viewer's name across it.
    Image image = Fill(size, [](float u, float v, float& r, float& g, float& b) {
        bool border = u < 0.06f || u > 0.94f || v < 0.12f || v > 0.88f;
        float n = TiledFractal(u * 8.0f, v * 8.0f, 8, 3, 81u) * 0.08f;
        r = border ? 0.10f : 0.92f - n;
        g = border ? 0.25f : 0.92f - n;
        b = border ? 0.60f : 0.90f - n;
    });
    char text[] = "TESSALY";
    static char quads[8192];
    unsigned char colour[4] = {255, 255, 255, 255};
    int count = stb_easy_font_print(0, 0, text, colour, quads, sizeof(quads));
    float width = float(stb_easy_font_width(text));
    float height = 7.0f;
    // Letters fill most of the board; each font quad is rasterised as a rectangle.
    float scale = float(size) * 0.78f / width;
    float left = (float(size) - width * scale) / 2.0f;
    float top = (float(size) - height * scale) / 2.0f;
    const float* q = reinterpret_cast<const float*>(quads);
    for (int i = 0; i < count; ++i, q += 16) {
        int x0 = int(left + q[0] * scale), y0 = int(top + q[1] * scale);
        int x1 = int(left + q[8] * scale), y1 = int(top + q[9] * scale);
        for (int y = std::max(0, y0); y < std::min(size, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(size, x1); ++x)
                image.Set(x, y, 0.72f, 0.12f, 0.08f);
    }
    return image;
}

// ---- models ----

static bool Band(float x, float from, float to) { return x >= from && x < to; }

Image AircraftImage(int size)
{
    // An atlas in the aircraft's layout: the fuselage in the top half (u from nose to
    // tail, v once round from the top over the right side), the wings below it (u from
    // the left tip to the right, v round the section from the leading edge over the
    // top), then the tailplane and the fin.
    return Fill(size, [](float u, float v, float& r, float& g, float& b) {
        const float white[3] = {0.94f, 0.94f, 0.92f}, red[3] = {0.72f, 0.08f, 0.07f}, glass[3] = {0.12f, 0.16f, 0.22f},
                    grey[3] = {0.74f, 0.75f, 0.76f};
        const float* c = white;
        float grain = TiledFractal(u * 16.0f, v * 16.0f, 16, 3, 91u) * 0.05f;
        if (v < 0.5f) {
            float around = v * 2.0f * 360.0f;  // degrees from the top, towards the right
            float side = std::min(around, 360.0f - around);
            if (u < 0.13f)
                c = red;  // the cowling
            else if (Band(side, 96.0f, 106.0f) || (Band(side, 86.0f, 90.0f) && u < 0.8f))
                c = red;  // the cheat line and its pinstripe
            else if (side > 140.0f)
                c = grey;  // the belly
            else if (Band(u, 0.15f, 0.2f) && side < 40.0f)
                c = glass;  // the windscreen
            else if (Band(u, 0.19f, 0.37f) && Band(side, 42.0f, 76.0f) && !Band(u, 0.275f, 0.285f))
                c = glass;  // the cabin windows, in two panes
            if (Band(std::fmod(u, 0.12f), 0.0f, 0.004f) && u > 0.13f)
                grain += 0.12f;  // panel seams
        } else if (v < 0.75f) {
            float across = (v - 0.5f) * 4.0f;  // 0 leading edge, 0.5 trailing edge, 1 back
            if (u < 0.06f || u > 0.94f)
                c = red;  // the tips
            else if (across > 0.55f && across < 0.95f)
                c = grey;  // the underside
            if (Band(across, 0.4f, 0.41f) && (u < 0.35f || u > 0.65f))
                grain += 0.15f;  // aileron hinge lines
        } else {
            // The tailplane runs from u 0 to 0.5 across its span, the fin from 0 to 1 up it.
            if (v >= 0.875f && u > 0.55f)
                c = red;  // the top of the fin
            if (v < 0.875f && (u < 0.04f || Band(u, 0.46f, 0.5f)))
                c = red;  // the tailplane tips
        }
        r = c[0] - grain;
        g = c[1] - grain;
        b = c[2] - grain;
    });
}

Image WindmillImage(int size)
{
    // The tower's plaster over a stone footing with the door and a window (top half,
    // u from the foot up, v once round from the front), the cap's boards, then the
    // sails' lattice of bars over cloth, the same on each face of a sail.
    return Fill(size, [](float u, float v, float& r, float& g, float& b) {
        float grain = TiledFractal(u * 16.0f, v * 16.0f, 16, 4, 97u);
        float c[3] = {0.86f, 0.84f, 0.78f};
        if (v < 0.5f) {
            float around = v * 2.0f * 8.0f;  // sides, from the front
            float across = around - std::floor(around);
            if (u < 0.1f) {
                c[0] = 0.5f, c[1] = 0.48f, c[2] = 0.44f;  // stone
            } else if (around < 1.0f && Band(across, 0.3f, 0.7f) && u < 0.3f) {
                c[0] = 0.3f, c[1] = 0.18f, c[2] = 0.1f;  // the door
            } else if (Band(std::floor(around), 2.0f, 3.0f) && Band(across, 0.35f, 0.65f) && Band(u, 0.55f, 0.68f)) {
                c[0] = 0.12f, c[1] = 0.14f, c[2] = 0.18f;  // a window
            }
            float shade = 0.9f + 0.1f * grain;
            for (float& k : c)
                k *= shade;
        } else if (v < 0.75f) {
            float plank = std::fmod(u * 24.0f, 1.0f);
            float dark = plank < 0.08f ? 0.6f : 0.85f + 0.15f * grain;
            c[0] = 0.36f * dark, c[1] = 0.22f * dark, c[2] = 0.14f * dark;
        } else {
            float face = std::fmod((v - 0.75f) * 16.0f, 1.0f);
            bool bar = std::fmod(u * 10.0f, 1.0f) < 0.12f || face < 0.1f || face > 0.9f || Band(face, 0.47f, 0.53f);
            if (bar) {
                c[0] = 0.34f, c[1] = 0.24f, c[2] = 0.16f;
            } else {
                c[0] = 0.82f - 0.1f * grain, c[1] = 0.78f - 0.1f * grain, c[2] = 0.68f - 0.1f * grain;
            }
        }
        r = c[0], g = c[1], b = c[2];
    });
}

bool WriteImage(const Image& image, const std::string& path)
{
    std::string extension = path.size() >= 4 ? path.substr(path.size() - 4) : std::string();
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const void* data = image.rgb.data();
    if (extension == ".png")
        return stbi_write_png(path.c_str(), image.width, image.height, 3, data, image.width * 3) != 0;
    if (extension == ".jpg")
        return stbi_write_jpg(path.c_str(), image.width, image.height, 3, data, 92) != 0;
    if (extension == ".bmp")
        return stbi_write_bmp(path.c_str(), image.width, image.height, 3, data) != 0;
    if (extension == ".tga")
        return stbi_write_tga(path.c_str(), image.width, image.height, 3, data) != 0;
    return false;
}
