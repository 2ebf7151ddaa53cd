// The loader's working picture: 8-bit red, green, blue, alpha per pixel, rows
// top to bottom without padding. Every decoder produces one, every filter and
// encoder consumes one, so each stage can be tested on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

    RgbaImage() = default;
    RgbaImage(std::uint32_t w, std::uint32_t h) : width(w), height(h), pixels(std::size_t(w) * h * 4) {}

    std::uint8_t* At(std::uint32_t x, std::uint32_t y) { return &pixels[(std::size_t(y) * width + x) * 4]; }
    const std::uint8_t* At(std::uint32_t x, std::uint32_t y) const { return &pixels[(std::size_t(y) * width + x) * 4]; }
    bool Empty() const { return width == 0 || height == 0; }
};
