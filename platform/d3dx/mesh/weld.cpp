// Welding vertices that sit at the same point and agree in every component.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/d3dx/mesh/geometry.h"
#include "platform/d3dx/mesh/vertex_match.h"
#include "platform/d3dx9mesh.h"

namespace d3dxmesh {

void WeldVertices(const MeshArrays& mesh, const uint32_t* reps, DWORD flags, const WeldTolerances& tol,
                  WeldResult* result)
{
    const uint32_t n = mesh.vertexCount;
    const FvfLayout& layout = *mesh.layout;
    const DWORD stride = layout.stride;
    const bool weldAll = (flags & D3DXWELDEPSILONS_WELDALL) != 0;
    const bool partial = (flags & D3DXWELDEPSILONS_WELDPARTIALMATCHES) != 0;
    const bool keepVertices = partial && (flags & D3DXWELDEPSILONS_DONOTREMOVEVERTICES) != 0;
    const bool splitByAttribute = (flags & D3DXWELDEPSILONS_DONOTSPLIT) == 0 && mesh.attributes != nullptr;

    // partial matches copy components between vertices: they need a copy to write into
    std::vector<BYTE> copy;
    if (partial)
        copy.assign(mesh.vertices, mesh.vertices + size_t(n) * stride);
    BYTE* writable = copy.data();
    const BYTE* data = partial ? copy.data() : mesh.vertices;

    // attribute group of each vertex: the id of the first face using it
    std::vector<DWORD> vertexGroup;
    if (splitByAttribute) {
        vertexGroup.assign(n, 0xFFFFFFFFu);
        for (uint32_t f = 0; f < mesh.faceCount; ++f)
            for (int k = 0; k < 3; ++k) {
                uint32_t v = mesh.indices[size_t(f) * 3 + k];
                if (vertexGroup[v] == 0xFFFFFFFFu)
                    vertexGroup[v] = mesh.attributes[f];
            }
    }

    // Each point's members in vertex order, each compared with the point's survivors so
    // far (the members kept, in order, at most kMaxSurvivorsPerPoint). Points never affect
    // each other, so one pass over the vertices serves them all: a point's survivors are
    // chained from its first member, and most points have no second member at all.
    std::unique_ptr<uint32_t[]> first(new uint32_t[n]), last(new uint32_t[n]), count(new uint32_t[n]),
        nextSurvivor(new uint32_t[n]), target(new uint32_t[n]);
    std::fill(first.get(), first.get() + n, kUnused);
    for (uint32_t v = 0; v < n; ++v) {
        target[v] = v;
        const uint32_t p = reps[v];
        if (first[p] == kUnused) {
            first[p] = last[p] = v;
            count[p] = 1;
            nextSurvivor[v] = kUnused;
            continue;
        }
        const BYTE* vd = data + size_t(v) * stride;
        bool merged = false;
        for (uint32_t s = first[p]; s != kUnused; s = nextSurvivor[s]) {
            if (splitByAttribute && vertexGroup[s] != vertexGroup[v])
                continue;
            const BYTE* sd = data + size_t(s) * stride;
            bool all = true;
            if (!weldAll) {
                for (int c = 0; c < layout.componentCount; ++c) {
                    const VertexComponent& comp = layout.components[c];
                    bool match = ComponentMatches(comp, layout.fvf, vd, sd, ToleranceOf(comp, tol));
                    if (match && partial)
                        std::memcpy(writable + size_t(v) * stride + comp.offset, sd + comp.offset,
                                    comp.floatCount * 4u);
                    all = all && match;
                }
            }
            if (all && !keepVertices) {
                target[v] = s;
                merged = true;
                break;
            }
        }
        if (!merged && count[p] < kMaxSurvivorsPerPoint) {
            nextSurvivor[last[p]] = v;
            nextSurvivor[v] = kUnused;
            last[p] = v;
            count[p]++;
        }
    }

    // compact the survivors, keeping their order
    uint32_t* newIndex = first.get();  // its work is done
    result->newToOld.clear();
    for (uint32_t v = 0; v < n; ++v) {
        if (target[v] != v)
            continue;
        newIndex[v] = uint32_t(result->newToOld.size());
        result->newToOld.push_back(v);
    }
    result->vertexCount = uint32_t(result->newToOld.size());
    result->vertices.resize(size_t(result->vertexCount) * stride);
    // survivors mostly come in long runs of consecutive vertices: copied a run at a time
    for (uint32_t i = 0; i < result->vertexCount;) {
        uint32_t run = 1;
        while (i + run < result->vertexCount && result->newToOld[i + run] == result->newToOld[i] + run)
            ++run;
        std::memcpy(result->vertices.data() + size_t(i) * stride, data + size_t(result->newToOld[i]) * stride,
                    size_t(run) * stride);
        i += run;
    }
    result->indices.resize(size_t(mesh.faceCount) * 3);
    for (size_t i = 0; i < result->indices.size(); ++i)
        result->indices[i] = newIndex[target[mesh.indices[i]]];
}

}  // namespace d3dxmesh
