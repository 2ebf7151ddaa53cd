// Small meshes for the mesh tests, in the scene's vertex format (position, normal, one
// texture pair: FVF 0x112, 32 bytes), and the helpers that turn them into mesh objects.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3dx/mesh/geometry.h"
#include "platform/d3dx9mesh.h"

namespace fixtures {

constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

struct Vertex {
    float p[3];
    float n[3];
    float uv[2];
};

struct TestMesh {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<DWORD> attributes;
    d3dxmesh::FvfLayout layout;

    TestMesh() { d3dxmesh::ParseFvf(kFvf, &layout); }
    uint32_t FaceCount() const { return uint32_t(indices.size() / 3); }
    d3dxmesh::MeshArrays View() const
    {
        d3dxmesh::MeshArrays m;
        m.vertices = reinterpret_cast<const BYTE*>(vertices.data());
        m.vertexCount = uint32_t(vertices.size());
        m.layout = &layout;
        m.indices = indices.data();
        m.faceCount = FaceCount();
        m.attributes = attributes.empty() ? nullptr : attributes.data();
        return m;
    }
    void AddFace(uint32_t a, uint32_t b, uint32_t c, DWORD attribute = 0)
    {
        indices.insert(indices.end(), {a, b, c});
        attributes.push_back(attribute);
    }
};

inline Vertex V(float x, float y, float z, float u = 0, float v = 0, float nx = 0, float ny = 0, float nz = 1)
{
    return Vertex{{x, y, z}, {nx, ny, nz}, {u, v}};
}

// Two triangles over the unit square whose diagonal is a texture seam: the diagonal's
// two corners exist twice with different texture coordinates.
inline TestMesh QuadWithSeam()
{
    TestMesh m;
    m.vertices = {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0),       V(1, 1, 0, 1, 1),
                  V(0, 1, 0, 0, 1), V(0, 0, 0, 0.5f, 0.5f), V(1, 1, 0, 0.6f, 0.6f)};
    m.AddFace(0, 1, 2);
    m.AddFace(4, 5, 3);
    return m;
}

// A unit cube with a vertex per face corner (24), so each corner has three normals;
// attribute id = side. All sides wound the same way seen from outside.
inline TestMesh CubeWithSplitNormals()
{
    TestMesh m;
    const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int f = 0; f < 6; ++f) {
        const float* nn = n[f];
        float u[3] = {0, 0, 0};
        u[nn[0] != 0 ? 1 : (nn[1] != 0 ? 2 : 0)] = 1;  // u x w = n with w = n x u
        float w[3] = {nn[1] * u[2] - nn[2] * u[1], nn[2] * u[0] - nn[0] * u[2], nn[0] * u[1] - nn[1] * u[0]};
        const float su[4] = {-1, 1, 1, -1}, sw[4] = {-1, -1, 1, 1};
        uint32_t base = uint32_t(m.vertices.size());
        for (int c = 0; c < 4; ++c) {
            float p[3];
            for (int a = 0; a < 3; ++a)
                p[a] = 0.5f * (nn[a] + u[a] * su[c] + w[a] * sw[c]);
            m.vertices.push_back(V(p[0], p[1], p[2], (su[c] + 1) / 2, (sw[c] + 1) / 2, nn[0], nn[1], nn[2]));
        }
        m.AddFace(base, base + 1, base + 2, DWORD(f));
        m.AddFace(base, base + 2, base + 3, DWORD(f));
    }
    return m;
}

// Two triangles touching only at vertex 0.
inline TestMesh Bowtie()
{
    TestMesh m;
    m.vertices = {V(0, 0, 0), V(1, 1, 0), V(1, -1, 0), V(-1, -1, 0), V(-1, 1, 0)};
    m.AddFace(0, 1, 2);
    m.AddFace(0, 3, 4);
    return m;
}

// Face 1 repeats a vertex; face 2 names vertex 9 of 4.
inline TestMesh DegenerateAndOutOfRange()
{
    TestMesh m;
    m.vertices = {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0)};
    m.AddFace(0, 1, 2);
    m.AddFace(1, 1, 2);
    m.AddFace(0, 2, 9);
    m.AddFace(0, 2, 3);
    return m;
}

// n x n quads over [0, n] x [0, n] in z = 0, shared vertices, two faces per quad.
inline TestMesh Grid(uint32_t n, float height = 0.0f)
{
    TestMesh m;
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x) {
            float z = height * std::sin(float(x) * 0.7f) * std::cos(float(y) * 0.45f);
            m.vertices.push_back(V(float(x), float(y), z, float(x) / n, float(y) / n));
        }
    auto at = [n](uint32_t x, uint32_t y) { return y * (n + 1) + x; };
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            m.AddFace(at(x, y), at(x, y + 1), at(x + 1, y + 1));
            m.AddFace(at(x, y), at(x + 1, y + 1), at(x + 1, y));
        }
    return m;
}

// How the triangles of a fan are laid down.
enum class FanOrder { Ordered, Shuffled, Reversed };

// `n` triangles around one centre vertex (vertex 0) on the unit circle in z = 0: the
// vertex every triangle shares is what makes a per-vertex search long.
inline TestMesh Fan(uint32_t n, FanOrder order = FanOrder::Ordered)
{
    TestMesh m;
    m.vertices.push_back(V(0, 0, 0, 0.5f, 0.5f));
    for (uint32_t i = 0; i < n; ++i) {
        const float a = 6.2831853f * float(i) / float(n);
        m.vertices.push_back(V(std::cos(a), std::sin(a), 0, 0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)));
    }
    std::vector<uint32_t> turn(n);
    for (uint32_t i = 0; i < n; ++i)
        turn[i] = i;
    if (order == FanOrder::Shuffled) {
        uint32_t state = 12345;  // a fixed small generator: the same order on every machine
        for (uint32_t i = n; i > 1; --i) {
            state = state * 1664525u + 1013904223u;
            std::swap(turn[i - 1], turn[(state >> 8) % i]);
        }
    }
    for (uint32_t i : turn) {
        const uint32_t a = i + 1, b = (i + 1) % n + 1;
        if (order == FanOrder::Reversed)
            m.AddFace(0, b, a);
        else
            m.AddFace(0, a, b);
    }
    return m;
}

// A grid whose left half (x < n/2) has attribute 0 and texture chart u in [0, 0.45], the right
// half attribute 1 and chart u in [0.55, 1]. The middle column exists twice, once per chart.
inline TestMesh GridWithSeam(uint32_t n)
{
    TestMesh m;
    const uint32_t half = n / 2;
    std::vector<uint32_t> left((n + 1) * (n + 1)), right((n + 1) * (n + 1));
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x) {
            uint32_t id = y * (n + 1) + x;
            if (x <= half) {
                left[id] = uint32_t(m.vertices.size());
                m.vertices.push_back(V(float(x), float(y), 0, 0.45f * x / half, float(y) / n));
            }
            if (x >= half) {
                right[id] = uint32_t(m.vertices.size());
                m.vertices.push_back(V(float(x), float(y), 0, 0.55f + 0.45f * (x - half) / (n - half), float(y) / n));
            }
        }
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const std::vector<uint32_t>& side = x < half ? left : right;
            DWORD attr = x < half ? 0 : 1;
            auto at = [&](uint32_t xx, uint32_t yy) { return side[yy * (n + 1) + xx]; };
            m.AddFace(at(x, y), at(x, y + 1), at(x + 1, y + 1), attr);
            m.AddFace(at(x, y), at(x + 1, y + 1), at(x + 1, y), attr);
        }
    return m;
}

// A mesh object holding `m` (indices written in the width `options` asks for).
inline ID3DXMesh* MakeMesh(const TestMesh& m, IDirect3DDevice9* device, DWORD options = D3DXMESH_MANAGED)
{
    ID3DXMesh* mesh = nullptr;
    if (FAILED(D3DXCreateMeshFVF(m.FaceCount(), DWORD(m.vertices.size()), options, kFvf, device, &mesh)))
        return nullptr;
    void* data = nullptr;
    mesh->LockVertexBuffer(0, &data);
    std::memcpy(data, m.vertices.data(), m.vertices.size() * sizeof(Vertex));
    mesh->UnlockVertexBuffer();
    mesh->LockIndexBuffer(0, &data);
    for (size_t i = 0; i < m.indices.size(); ++i) {
        if (options & D3DXMESH_32BIT)
            static_cast<uint32_t*>(data)[i] = m.indices[i];
        else
            static_cast<uint16_t*>(data)[i] = uint16_t(m.indices[i]);
    }
    mesh->UnlockIndexBuffer();
    DWORD* attributes = nullptr;
    mesh->LockAttributeBuffer(0, &attributes);
    for (size_t f = 0; f < m.attributes.size(); ++f)
        attributes[f] = m.attributes[f];
    mesh->UnlockAttributeBuffer();
    return mesh;
}

// Indices of a mesh object as 32-bit values (GetNumFaces faces).
inline std::vector<uint32_t> ReadIndices(ID3DXBaseMesh* mesh)
{
    void* data = nullptr;
    mesh->LockIndexBuffer(D3DLOCK_READONLY, &data);
    std::vector<uint32_t> out(size_t(mesh->GetNumFaces()) * 3);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] =
            (mesh->GetOptions() & D3DXMESH_32BIT) ? static_cast<uint32_t*>(data)[i] : static_cast<uint16_t*>(data)[i];
    mesh->UnlockIndexBuffer();
    return out;
}

inline std::vector<Vertex> ReadVertices(ID3DXBaseMesh* mesh)
{
    void* data = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, &data);
    std::vector<Vertex> out(mesh->GetNumVertices());
    std::memcpy(out.data(), data, out.size() * sizeof(Vertex));
    mesh->UnlockVertexBuffer();
    return out;
}

// Triangles as sorted corner positions turned so the smallest corner comes first:
// comparable across meshes whatever their vertex numbering.
using PositionTriangle = std::array<float, 9>;
inline std::vector<PositionTriangle> PositionTriangles(const std::vector<Vertex>& v, const std::vector<uint32_t>& idx)
{
    std::vector<PositionTriangle> out;
    for (size_t f = 0; f + 2 < idx.size(); f += 3) {
        std::array<std::array<float, 3>, 3> c;
        for (int k = 0; k < 3; ++k)
            c[k] = {v[idx[f + k]].p[0], v[idx[f + k]].p[1], v[idx[f + k]].p[2]};
        int first = int(std::min_element(c.begin(), c.end()) - c.begin());
        PositionTriangle t;
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a)
                t[k * 3 + a] = c[(first + k) % 3][a];
        out.push_back(t);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace fixtures
