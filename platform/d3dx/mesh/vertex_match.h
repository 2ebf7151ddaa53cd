// When two vertices agree: each component compared within the tolerance the weld gives
// its kind, packed colours per byte, matrix indices in a packed last weight exactly. The
// weld stands on these, and so does the tests' plain version of it.
#pragma once

#include <cmath>
#include <cstring>

#include "platform/d3dx/mesh/geometry.h"
#include "platform/d3dx9mesh.h"

namespace d3dxmesh {

// A point shared by very many vertices (garbage files do this) would make the pairwise
// comparison quadratic; beyond this many distinct survivors the rest stay unwelded.
constexpr size_t kMaxSurvivorsPerPoint = 64;

inline float ToleranceOf(const VertexComponent& c, const WeldTolerances& tol)
{
    switch (c.kind) {
    case VertexComponentKind::Position: return tol.position;
    case VertexComponentKind::BlendWeights: return tol.blendWeights;
    case VertexComponentKind::Normal: return tol.normal;
    case VertexComponentKind::PointSize: return tol.pointSize;
    case VertexComponentKind::Diffuse: return tol.diffuse;
    case VertexComponentKind::Specular: return tol.specular;
    case VertexComponentKind::Texcoord: return tol.texcoord[c.set & 7];
    }
    return 0.0f;
}

inline bool ComponentMatches(const VertexComponent& c, DWORD fvf, const BYTE* a, const BYTE* b, float eps)
{
    if (c.packedColor) {
        for (int k = 0; k < 4; ++k)
            if (std::fabs(float(a[c.offset + k]) - float(b[c.offset + k])) / 255.0f > eps)
                return false;
        return true;
    }
    int floats = c.floatCount;
    bool packedLastBeta =
        c.kind == VertexComponentKind::BlendWeights && (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
    if (packedLastBeta) {
        --floats;  // the last "weight" holds matrix indices: compared exactly
        if (std::memcmp(a + c.offset + floats * 4, b + c.offset + floats * 4, 4) != 0)
            return false;
    }
    for (int k = 0; k < floats; ++k) {
        float x, y;
        std::memcpy(&x, a + c.offset + k * 4, 4);
        std::memcpy(&y, b + c.offset + k * 4, 4);
        if (!(std::fabs(x - y) <= eps))
            return false;
    }
    return true;
}

}  // namespace d3dxmesh
