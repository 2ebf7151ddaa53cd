// Plain reference version of face and vertex reordering: each output triangle of
// meshoptimizer matched back through per-group buckets, results copied out at the end.
// The library's version must give the same orders, rotations, indices and tables.
#pragma once

#include <algorithm>
#include <vector>

#include <meshoptimizer.h>

#include "platform/d3dx/mesh/geometry.h"
#include "platform/d3dx9mesh.h"

namespace reference {

using d3dxmesh::kUnused;
using d3dxmesh::MeshArrays;
using d3dxmesh::OptimizeResult;

inline bool SameCycle(const uint32_t* a, const uint32_t* b, int* rotation)
{
    for (int r = 0; r < 3; ++r)
        if (a[r] == b[0] && a[(r + 1) % 3] == b[1] && a[(r + 2) % 3] == b[2]) {
            *rotation = r;
            return true;
        }
    return false;
}

// Reorders the faces of one group (`faces`, in their current order) for the vertex cache.
// meshoptimizer returns triangles, not face numbers, so each output triangle is matched
// back to an unused source face with the same vertices in the same cycle.
inline void CacheOrderGroup(const MeshArrays& mesh, bool strip, std::vector<uint32_t>& faces,
                            std::vector<uint8_t>& rotation, std::vector<uint32_t>& localOf,
                            std::vector<uint32_t>& scratch)
{
    const size_t count = faces.size();
    if (count < 2)
        return;
    // local vertex numbers keep meshoptimizer's per-vertex tables as small as the group
    std::vector<uint32_t> globals;
    std::vector<uint32_t> local(count * 3);
    for (size_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            uint32_t v = mesh.indices[size_t(faces[i]) * 3 + k];
            if (localOf[v] == kUnused) {
                localOf[v] = uint32_t(globals.size());
                globals.push_back(v);
            }
            local[i * 3 + k] = localOf[v];
        }
    for (uint32_t v : globals)
        localOf[v] = kUnused;
    const size_t vertexCount = globals.size();

    scratch.resize(count * 3);
    if (strip)
        meshopt_optimizeVertexCacheStrip(scratch.data(), local.data(), count * 3, vertexCount);
    else
        meshopt_optimizeVertexCache(scratch.data(), local.data(), count * 3, vertexCount);

    // source faces bucketed by smallest local vertex
    std::vector<uint32_t> offsets(vertexCount + 1, 0);
    auto minOf = [](const uint32_t* t) { return std::min(t[0], std::min(t[1], t[2])); };
    for (size_t i = 0; i < count; ++i)
        offsets[minOf(&local[i * 3]) + 1]++;
    for (size_t v = 0; v < vertexCount; ++v)
        offsets[v + 1] += offsets[v];
    std::vector<uint32_t> bucket(count);
    std::vector<uint32_t> fill(offsets.begin(), offsets.end() - 1);
    for (size_t i = 0; i < count; ++i)
        bucket[fill[minOf(&local[i * 3])]++] = uint32_t(i);
    std::vector<uint8_t> used(count, 0);
    std::vector<uint32_t> newFaces;
    std::vector<uint8_t> newRotation;
    newFaces.reserve(count);
    newRotation.reserve(count);
    for (size_t t = 0; t < count; ++t) {
        const uint32_t* tri = &scratch[t * 3];
        uint32_t m = minOf(tri);
        for (uint32_t s = offsets[m]; s < offsets[m + 1]; ++s) {
            uint32_t i = bucket[s];
            int r = 0;
            if (used[i] || !SameCycle(&local[size_t(i) * 3], tri, &r))
                continue;
            used[i] = 1;
            newFaces.push_back(faces[i]);
            newRotation.push_back(uint8_t((rotation[i] + r) % 3));
            break;
        }
    }
    // anything the matching missed keeps its place at the end (never expected)
    for (size_t i = 0; i < count; ++i)
        if (!used[i]) {
            newFaces.push_back(faces[i]);
            newRotation.push_back(rotation[i]);
        }
    faces.swap(newFaces);
    rotation.swap(newRotation);
}

// Faces in order of attribute id, keeping their order within an id.
inline void OrderByAttribute(const std::vector<DWORD>& attrs, std::vector<uint32_t>& order)
{
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return attrs[x] < attrs[y]; });
}

inline bool OptimizeFaces(const MeshArrays& mesh, DWORD flags, OptimizeResult* out)
{
    const uint32_t faceCount = mesh.faceCount, n = mesh.vertexCount;
    const bool cache = (flags & (D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER)) != 0;
    const bool attrSort = cache || (flags & D3DXMESHOPT_ATTRSORT) != 0;
    const bool reorderVertices =
        (flags & D3DXMESHOPT_IGNOREVERTS) == 0 && (attrSort || (flags & D3DXMESHOPT_COMPACT) != 0);
    const bool split = attrSort && (flags & D3DXMESHOPT_DONOTSPLIT) == 0;

    std::vector<DWORD> attrs(faceCount, 0);
    if (mesh.attributes != nullptr)
        attrs.assign(mesh.attributes, mesh.attributes + faceCount);

    // attribute sort (stable, so faces keep their order within a group)
    std::vector<uint32_t> order(faceCount);
    for (uint32_t f = 0; f < faceCount; ++f)
        order[f] = f;
    if (attrSort && !std::is_sorted(attrs.begin(), attrs.end()))
        OrderByAttribute(attrs, order);
    std::vector<uint8_t> rotation(faceCount, 0);

    // group boundaries in the new order
    std::vector<uint32_t> groupStart;
    if (attrSort) {
        for (uint32_t i = 0; i < faceCount; ++i)
            if (i == 0 || attrs[order[i]] != attrs[order[i - 1]])
                groupStart.push_back(i);
    } else if (faceCount > 0) {
        groupStart.push_back(0);
    }
    groupStart.push_back(faceCount);

    if (cache) {
        std::vector<uint32_t> localOf(n, kUnused), scratch, faces;
        std::vector<uint8_t> rot;
        for (size_t g = 0; g + 1 < groupStart.size(); ++g) {
            uint32_t begin = groupStart[g], end = groupStart[g + 1];
            faces.assign(order.begin() + begin, order.begin() + end);
            rot.assign(end - begin, 0);
            CacheOrderGroup(mesh, (flags & D3DXMESHOPT_STRIPREORDER) != 0, faces, rot, localOf, scratch);
            std::copy(faces.begin(), faces.end(), order.begin() + begin);
            std::copy(rot.begin(), rot.end(), rotation.begin() + begin);
        }
    }

    out->faceNewToOld = order;
    out->faceRotation = rotation;
    out->attributes.resize(faceCount);
    out->indices.resize(size_t(faceCount) * 3);
    for (uint32_t i = 0; i < faceCount; ++i) {
        uint32_t f = order[i];
        out->attributes[i] = attrs[f];
        for (int k = 0; k < 3; ++k)
            out->indices[size_t(i) * 3 + k] = mesh.indices[size_t(f) * 3 + (k + rotation[i]) % 3];
    }

    // vertices in first-use order; a vertex used by several groups is copied per group
    out->reorderedVertices = reorderVertices;
    out->vertexNewToOld.clear();
    if (reorderVertices) {
        std::vector<uint32_t> newOf(n, kUnused);
        std::vector<uint32_t> groupOf(n, kUnused);
        for (size_t g = 0; g + 1 < groupStart.size(); ++g)
            for (size_t c = size_t(groupStart[g]) * 3; c < size_t(groupStart[g + 1]) * 3; ++c) {
                uint32_t v = out->indices[c];
                if (newOf[v] == kUnused || (split && groupOf[v] != g)) {
                    newOf[v] = uint32_t(out->vertexNewToOld.size());
                    groupOf[v] = uint32_t(g);
                    out->vertexNewToOld.push_back(v);
                }
                out->indices[c] = newOf[v];
            }
    }

    out->table.clear();
    if (attrSort) {
        for (size_t g = 0; g + 1 < groupStart.size(); ++g) {
            OptimizeResult::Range r{attrs[order[groupStart[g]]], groupStart[g], groupStart[g + 1] - groupStart[g], 0,
                                    0};
            uint32_t lo = kUnused, hi = 0;
            for (size_t c = size_t(r.faceStart) * 3; c < size_t(r.faceStart + r.faceCount) * 3; ++c) {
                lo = std::min(lo, out->indices[c]);
                hi = std::max(hi, out->indices[c]);
            }
            r.vertexStart = lo;
            r.vertexCount = hi - lo + 1;
            out->table.push_back(r);
        }
    }
    return true;
}

}  // namespace reference
