// The small vector arithmetic of the content generator.
#pragma once

#include <algorithm>
#include <cmath>

namespace demo {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

constexpr float kPi = 3.14159265f;

inline Vec3 Add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Scale(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A vector of length 1e-8 or less has no usable direction, so it comes back as straight up, (0, 1,
// 0), instead of being divided by nearly zero.
inline Vec3 Normalize(Vec3 a)
{
    float length = std::sqrt(Dot(a, a));
    return length > 1e-8f ? Scale(a, 1.0f / length) : Vec3{0, 1, 0};
}
inline float SmoothStep(float edge0, float edge1, float x)
{
    // Clamping holds the result at 0 or 1 beyond the edges. With edges 0 and 2, x = 0.5 gives t =
    // 0.25 and a result of 0.15625.
    float t = std::min(1.0f, std::max(0.0f, (x - edge0) / (edge1 - edge0)));
    return t * t * (3.0f - 2.0f * t);
}

}  // namespace demo
