// The large meshes the mesh sequence is measured on, shared by the benchmark and the
// digest that checks two builds give the same results on them.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>

#include "tools/testkit/mesh_fixtures.h"

namespace benchmeshes {

using fixtures::TestMesh;

// Tiles of `tile` x `tile` quads, each with its own border vertices (as separate IWF
// surfaces are), covering `qx` x `qy` quads over a gentle wave.
TestMesh TiledGrid(uint32_t qx, uint32_t qy, uint32_t tile)
{
    TestMesh m;
    for (uint32_t ty = 0; ty < qy; ty += tile)
        for (uint32_t tx = 0; tx < qx; tx += tile) {
            uint32_t w = std::min(tile, qx - tx), h = std::min(tile, qy - ty);
            uint32_t base = uint32_t(m.vertices.size());
            for (uint32_t y = 0; y <= h; ++y)
                for (uint32_t x = 0; x <= w; ++x) {
                    float px = float(tx + x), py = float(ty + y);
                    float z = 3.0f * std::sin(px * 0.01f) * std::cos(py * 0.013f);
                    m.vertices.push_back(fixtures::V(px, py, z, px / qx, py / qy));
                }
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    uint32_t a = base + y * (w + 1) + x, b = a + w + 1;
                    m.AddFace(a, b, b + 1);
                    m.AddFace(a, b + 1, a + 1);
                }
        }
    return m;
}

// Jittered points, random diagonals and bumpy heights; two attribute halves.
TestMesh IrregularMesh(uint32_t q)
{
    TestMesh m;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> jitter(-0.35f, 0.35f);
    for (uint32_t y = 0; y <= q; ++y)
        for (uint32_t x = 0; x <= q; ++x) {
            bool border = x == 0 || y == 0 || x == q || y == q;
            float px = float(x) + (border ? 0 : jitter(rng)), py = float(y) + (border ? 0 : jitter(rng));
            float z = 4.0f * std::sin(px * 0.05f) * std::sin(py * 0.031f) + 0.3f * std::sin(px * 0.7f + py * 0.4f);
            m.vertices.push_back(fixtures::V(px, py, z, px / q, py / q));
        }
    for (uint32_t y = 0; y < q; ++y)
        for (uint32_t x = 0; x < q; ++x) {
            uint32_t a = y * (q + 1) + x, b = a + q + 1;
            DWORD attr = x < q / 2 ? 0 : 1;
            if (rng() & 1) {
                m.AddFace(a, b, b + 1, attr);
                m.AddFace(a, b + 1, a + 1, attr);
            } else {
                m.AddFace(a, b, a + 1, attr);
                m.AddFace(a + 1, b, b + 1, attr);
            }
        }
    return m;
}

}  // namespace benchmeshes
