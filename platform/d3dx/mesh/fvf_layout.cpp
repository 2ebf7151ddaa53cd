/*
 * Turns a vertex format code into a list of components with byte offsets and a total stride.
 * ParseFvf tests the bits in the order the components lie in a vertex and passes each to Append,
 * so the order of those calls is the layout. Find searches the finished list, and
 * D3DXGetFVFVertexSize returns the stride such a parse leaves behind.
 */
#include "platform/d3dx/mesh/fvf_layout.h"

#include "platform/d3dx9mesh.h"

namespace d3dxmesh {

extern const DWORD kKnownFvfBits;
const DWORD kKnownFvfBits = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                            D3DFVF_TEXCOUNT_MASK | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR | 0xFFFF0000u;

// Each texture set owns two bits from bit 16 upward: set 0 has bits 16-17, set 3 has bits 22-23. A
// zero pair means two floats, so a code that names no sizes falls to the default.
static BYTE TexcoordFloats(DWORD fvf, int set)
{
    switch ((fvf >> (16 + set * 2)) & 3u) {
    case D3DFVF_TEXTUREFORMAT1: return 1;
    case D3DFVF_TEXTUREFORMAT3: return 3;
    case D3DFVF_TEXTUREFORMAT4: return 4;
    default: return 2;
    }
}

// The offset is the stride so far, read before the stride grows. XYZ with a normal and one
// two-float set gives offsets 0, 12 and 24 and a stride of 32.
static void Append(FvfLayout* layout, VertexComponentKind kind, BYTE set, BYTE floats, bool packed)
{
    VertexComponent& c = layout->components[layout->componentCount++];
    c.kind = kind;
    c.set = set;
    c.floatCount = floats;
    c.packedColor = packed;
    c.offset = layout->stride;
    layout->stride += floats * 4u;
}

const VertexComponent* FvfLayout::Find(VertexComponentKind kind, BYTE set) const
{
    for (int i = 0; i < componentCount; ++i)
        if (components[i].kind == kind && components[i].set == set)
            return &components[i];
    return nullptr;
}

bool ParseFvf(DWORD fvf, FvfLayout* layout)
{
    *layout = FvfLayout{};
    layout->fvf = fvf;
    if ((fvf & ~kKnownFvfBits) != 0)
        return false;
    DWORD position = fvf & D3DFVF_POSITION_MASK;
    BYTE betas = 0;
    switch (position) {
    case D3DFVF_XYZ: layout->positionFloats = 3; break;
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZW: layout->positionFloats = 4; break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
        layout->positionFloats = 3;
        // XYZRHW is 4 and the blended codes rise in twos from 6, so XYZB3, which is 10, gives (10
        // - 4) / 2 = 3 weights.
        betas = static_cast<BYTE>((position - D3DFVF_XYZRHW) / 2);
        break;
    default: return false;
    }
    Append(layout, VertexComponentKind::Position, 0, static_cast<BYTE>(layout->positionFloats), false);
    if (betas > 0)
        Append(layout, VertexComponentKind::BlendWeights, 0, betas, false);
    if (fvf & D3DFVF_NORMAL) {
        layout->hasNormal = true;
        layout->normalOffset = layout->stride;
        Append(layout, VertexComponentKind::Normal, 0, 3, false);
    }
    if (fvf & D3DFVF_PSIZE)
        Append(layout, VertexComponentKind::PointSize, 0, 1, false);
    if (fvf & D3DFVF_DIFFUSE)
        Append(layout, VertexComponentKind::Diffuse, 0, 1, true);
    if (fvf & D3DFVF_SPECULAR)
        Append(layout, VertexComponentKind::Specular, 0, 1, true);
    DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The count field can say up to 15. Eight sets after six other components fill
    // kMaxVertexComponents exactly, and Append relies on this limit to stay inside the array.
    if (sets > 8)
        return false;
    for (DWORD s = 0; s < sets; ++s)
        Append(layout, VertexComponentKind::Texcoord, static_cast<BYTE>(s), TexcoordFloats(fvf, static_cast<int>(s)),
               false);
    return true;
}

bool IsMeshFvf(DWORD fvf)
{
    FvfLayout layout;
    if (!ParseFvf(fvf, &layout))
        return false;
    return (fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW;
}

}  // namespace d3dxmesh

UINT D3DXGetFVFVertexSize(DWORD fvf)
{
    // Sized from the documented bits only; a code without position has no size.
    d3dxmesh::FvfLayout layout;
    d3dxmesh::ParseFvf(fvf & d3dxmesh::kKnownFvfBits, &layout);
    return layout.stride;
}
