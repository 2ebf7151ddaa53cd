// Where each component of a flexible vertex format sits inside one vertex.
// The weld, clone and normal operations compare or copy components by kind, so the
// layout is computed once from the FVF code instead of being re-derived per call.
#pragma once

#include "platform/d3d9types.h"

namespace d3dxmesh {

enum class VertexComponentKind : BYTE {
    Position,
    BlendWeights,
    Normal,
    PointSize,
    Diffuse,
    Specular,
    Texcoord,
};

struct VertexComponent {
    VertexComponentKind kind;
    BYTE set;         // texture set for Texcoord, else 0
    BYTE floatCount;  // number of 32-bit values (colours count as one packed value)
    bool packedColor;
    DWORD offset;
};

// Up to position, weights, normal, size, two colours and eight texture sets.
constexpr int kMaxVertexComponents = 14;

struct FvfLayout {
    DWORD fvf = 0;
    DWORD stride = 0;
    int componentCount = 0;
    VertexComponent components[kMaxVertexComponents] = {};
    DWORD positionFloats = 0;  // 3 for XYZ and the blended forms, 4 for XYZRHW / XYZW
    DWORD normalOffset = 0;
    bool hasNormal = false;

    const VertexComponent* Find(VertexComponentKind kind, BYTE set = 0) const;
};

// False for codes no mesh can hold: no position, or bits outside the documented ones.
bool ParseFvf(DWORD fvf, FvfLayout* layout);

// The mesh operations need untransformed positions as three floats at offset 0.
bool IsMeshFvf(DWORD fvf);

extern const DWORD kKnownFvfBits;

}  // namespace d3dxmesh
