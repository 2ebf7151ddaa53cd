// Plain reference version of the weld: each point's members gathered by a counting sort
// and compared with the point's survivors one point after another. The library's version
// must give the same vertices, indices and remap.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3dx/mesh/geometry.h"
#include "platform/d3dx/mesh/vertex_match.h"
#include "platform/d3dx9mesh.h"

namespace reference {

using d3dxmesh::FvfLayout;
using d3dxmesh::kUnused;
using d3dxmesh::MeshArrays;
using d3dxmesh::VertexComponent;
using d3dxmesh::VertexComponentKind;
using d3dxmesh::WeldResult;
using d3dxmesh::WeldTolerances;
// What makes two vertices agree, and the cap on survivors, are the library's own.
using d3dxmesh::ComponentMatches;
using d3dxmesh::kMaxSurvivorsPerPoint;
using d3dxmesh::ToleranceOf;

// reps[v] is the number of the point that vertex v lies at and must be below the vertex count,
// because it indexes the counting sort. The mesh's indices must be in range as well.
inline void WeldVertices(const MeshArrays& mesh, const uint32_t* reps, DWORD flags, const WeldTolerances& tol,
                         WeldResult* result)
{
    const uint32_t n = mesh.vertexCount;
    const FvfLayout& layout = *mesh.layout;
    const DWORD stride = layout.stride;
    const bool weldAll = (flags & D3DXWELDEPSILONS_WELDALL) != 0;
    const bool partial = (flags & D3DXWELDEPSILONS_WELDPARTIALMATCHES) != 0;
    // Asking to keep the vertices has an effect only together with partial matches.
    const bool keepVertices = partial && (flags & D3DXWELDEPSILONS_DONOTREMOVEVERTICES) != 0;
    const bool splitByAttribute = (flags & D3DXWELDEPSILONS_DONOTSPLIT) == 0 && mesh.attributes != nullptr;

    // Partial matches write into vertices, so the work is done on a copy and the input stays as it
    // was.
    std::vector<BYTE> data(mesh.vertices, mesh.vertices + size_t(n) * stride);

    // attribute group of each vertex: the id of the first face using it
    std::vector<DWORD> vertexGroup;
    if (splitByAttribute) {
        vertexGroup.assign(n, 0xFFFFFFFFu);
        for (uint32_t f = 0; f < mesh.faceCount; ++f)
            for (int k = 0; k < 3; ++k) {
                uint32_t v = mesh.indices[size_t(f) * 3 + k];
                // The first face wins: if face 0 with id 3 and face 5 with id 1 share a vertex,
                // its group is 3. Vertices that no face uses keep the marker and so count as one
                // group.
                if (vertexGroup[v] == 0xFFFFFFFFu)
                    vertexGroup[v] = mesh.attributes[f];
            }
    }

    // members of each point, in vertex order
    std::vector<uint32_t> offsets(size_t(n) + 1, 0);
    for (uint32_t v = 0; v < n; ++v)
        offsets[reps[v] + 1]++;
    for (uint32_t v = 0; v < n; ++v)
        offsets[v + 1] += offsets[v];
    std::vector<uint32_t> members(n);
    {
        std::vector<uint32_t> fill(offsets.begin(), offsets.end() - 1);
        for (uint32_t v = 0; v < n; ++v)
            members[fill[reps[v]]++] = v;
    }

    // A vertex that is its own target is kept.
    std::vector<uint32_t> target(n);
    for (uint32_t v = 0; v < n; ++v)
        target[v] = v;
    std::vector<uint32_t> survivors;
    for (uint32_t p = 0; p < n; ++p) {
        uint32_t begin = offsets[p], end = offsets[p + 1];
        if (end - begin < 2)
            continue;
        survivors.clear();
        // Members come in rising order, so a vertex merges into a lower-numbered one, the first
        // survivor that agrees.
        for (uint32_t m = begin; m < end; ++m) {
            uint32_t v = members[m];
            BYTE* vd = data.data() + size_t(v) * stride;
            bool merged = false;
            for (uint32_t s : survivors) {
                if (splitByAttribute && vertexGroup[s] != vertexGroup[v])
                    continue;
                const BYTE* sd = data.data() + size_t(s) * stride;
                bool all = true;
                if (!weldAll) {
                    // The loop goes on after a mismatch because a partial weld copies each
                    // component that agrees. A vertex that took one survivor's position is
                    // compared with the next survivor using that position.
                    for (int c = 0; c < layout.componentCount; ++c) {
                        const VertexComponent& comp = layout.components[c];
                        bool match = ComponentMatches(comp, layout.fvf, vd, sd, ToleranceOf(comp, tol));
                        if (match && partial)
                            std::memcpy(vd + comp.offset, sd + comp.offset, comp.floatCount * 4u);
                        all = all && match;
                    }
                }
                // With weldAll no component is compared, and the first survivor the group test
                // lets through takes the vertex.
                if (all && !keepVertices) {
                    target[v] = s;
                    merged = true;
                    break;
                }
            }
            // Past the cap a vertex is still kept in the output, but later members are not
            // compared with it.
            if (!merged && survivors.size() < kMaxSurvivorsPerPoint)
                survivors.push_back(v);
        }
    }

    // compact the survivors, keeping their order
    std::vector<uint32_t> newIndex(n, kUnused);
    result->newToOld.clear();
    for (uint32_t v = 0; v < n; ++v) {
        if (target[v] != v)
            continue;
        // Targets 0, 1, 0, 3 keep vertices 0, 1 and 3 as new 0, 1 and 2.
        newIndex[v] = uint32_t(result->newToOld.size());
        result->newToOld.push_back(v);
    }
    result->vertexCount = uint32_t(result->newToOld.size());
    result->vertices.resize(size_t(result->vertexCount) * stride);
    for (uint32_t i = 0; i < result->vertexCount; ++i)
        std::memcpy(result->vertices.data() + size_t(i) * stride, data.data() + size_t(result->newToOld[i]) * stride,
                    stride);
    result->indices.resize(size_t(mesh.faceCount) * 3);
    // One step through target is enough, because a survivor stays its own target. In that example
    // old index 2 goes through target 0 to new 0, and old index 3 becomes 2.
    for (size_t i = 0; i < result->indices.size(); ++i)
        result->indices[i] = newIndex[target[mesh.indices[i]]];
}

}  // namespace reference
