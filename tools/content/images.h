// Procedural images for the demo world: every pixel comes from a formula here,
// so the generated world has no content of any other origin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // top-down rows of r, g, b

    Image(int w, int h) : width(w), height(h), rgb(size_t(w) * size_t(h) * 3) {}
    void Set(int x, int y, float r, float g, float b);
};

// Smooth value noise in [0, 1] that tiles with period `period` cells.
float TiledNoise(float x, float y, int period, std::uint32_t seed);
// Sum of octaves of TiledNoise, also tiling.
float TiledFractal(float x, float y, int period, int octaves, std::uint32_t seed);

// One face of the sky box, looking along the face's plane normal. Face order and
// orientation are those of the scene's sky cube; colours depend only on the
// direction, so neighbouring faces meet without a seam.
Image SkyFace(int face, int size);

Image GrassImage(int size);
Image AsphaltImage(int size);
Image WaterImage(int size);
Image BrickImage(int size);
Image RoofImage(int size);
Image BarkImage(int size);
Image LeavesImage(int size);
Image SandImage(int size);
Image SignImage(int size);
// The demo models' texture atlases.
Image AircraftImage(int size);
Image WindmillImage(int size);

// Writes by extension: .png, .jpg, .bmp or .tga. False on failure.
bool WriteImage(const Image& image, const std::string& path);
