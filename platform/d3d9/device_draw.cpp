// Drawing: bringing GL up to date with the recorded states, then the draw calls.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/device.h"
#include "platform/d3d9/gl.h"

namespace d3d9gl {

namespace {

// Direct3D numbers its comparisons 1 to 8 in the order of this table, so the value less one is the
// index: 4 picks kMap[3], GL_LEQUAL. A value out of range, 0 included, becomes GL_ALWAYS, which
// lets the test pass.
GLenum CompareFunction(DWORD func)
{
    static const GLenum kMap[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                  GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return func >= 1 && func <= 8 ? kMap[func - 1] : GL_ALWAYS;
}

// Factors without a case here, 12 and 13 among them, come out as GL_ONE. ApplyFixedGlState
// replaces 12 and 13 when they are the source factor, before calling this.
GLenum BlendFactor(DWORD blend)
{
    switch (blend) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;
    case 14: return GL_CONSTANT_COLOR;
    case 15: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

GLenum BlendEquation(DWORD op)
{
    switch (op) {
    case 2: return GL_FUNC_SUBTRACT;
    case 3: return GL_FUNC_REVERSE_SUBTRACT;
    case 4: return GL_MIN;
    case 5: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// Operations 4 and 5 stop at the ends of the stencil range, while 7 and 8 wrap round, hence the
// separate GL_INCR and GL_INCR_WRAP entries. A value outside 1 to 8 leaves the stencil alone.
GLenum StencilOperation(DWORD op)
{
    static const GLenum kMap[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                  GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op >= 1 && op <= 8 ? kMap[op - 1] : GL_KEEP;
}

GLenum AddressMode(DWORD mode)
{
    switch (mode) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

GLenum PrimitiveMode(D3DPRIMITIVETYPE type)
{
    switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}

// Vertices (or indices) `count` primitives of `type` use; 0 for an unknown type.
UINT64 ElementCount(D3DPRIMITIVETYPE type, UINT count)
{
    // Widened before multiplying, so that a huge count can't wrap and slip through the callers'
    // range checks: 3 * 0x60000000 would be 0x20000000 in 32 bits.
    const UINT64 n = count;
    switch (type) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return 2 * n;
    case D3DPT_LINESTRIP: return n + 1;
    case D3DPT_TRIANGLELIST: return 3 * n;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n + 2;
    default: return 0;
    }
}

// Float-valued states are recorded as the raw bits in a DWORD. Copying the bytes reinterprets them
// without converting the number: 0x3F800000 gives 1.0, where a cast would give 1065353216.
float BitsToFloat(DWORD bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Writes red, green, blue, alpha, although the packed colour has alpha in its top byte: 0x80FF0000
// becomes 1, 0, 0 and about 0.502.
void ColourToFloats(D3DCOLOR c, float out[4])
{
    out[0] = ((c >> 16) & 0xFF) / 255.0f;
    out[1] = ((c >> 8) & 0xFF) / 255.0f;
    out[2] = (c & 0xFF) / 255.0f;
    out[3] = ((c >> 24) & 0xFF) / 255.0f;
}

// Row-major a * b. With Direct3D's row vectors this applies a first, then b.
void Multiply(const float* a, const float* b, float* out)
{
    // The product is built in a local array, so `out` may be the same storage as `a` or `b`.
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j] +
                           a[i * 4 + 3] * b[3 * 4 + j];
    std::memcpy(out, r, sizeof(r));
}

// (M3^-1)^T of the upper 3 x 3 of a row-major 4 x 4, in row-major order.
void InverseTranspose3(const float* m, float* out)
{
    const float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    // The first row of cofactors serves twice: for the determinant and as the first row of the
    // result. A scale of (2, 1, 1) gives A = 1 and det = 2, so out[0] is 0.5 and out[4] is 1:
    // normals shrink along the axis the geometry is stretched on.
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const float det = a * A + b * B + c * C;
    // A matrix with no usable inverse, such as a scale of zero on one axis, gives nine zeros
    // instead of infinities.
    const float s = std::fabs(det) > 1e-30f ? 1.0f / det : 0.0f;
    // cofactor matrix / det is the inverse transpose
    out[0] = A * s;
    out[1] = B * s;
    out[2] = C * s;
    out[3] = -(b * i - c * h) * s;
    out[4] = (a * i - c * g) * s;
    out[5] = -(a * h - b * g) * s;
    out[6] = (b * f - c * e) * s;
    out[7] = -(a * f - c * d) * s;
    out[8] = (a * e - b * d) * s;
}

// Picks where a material colour comes from. A vertex colour is used only if D3DRS_COLORVERTEX
// allows it and the vertex format really carries it; otherwise the material's own colour stands
// in, so the program isn't built around an attribute that isn't there.
ColourSource ResolveSource(DWORD source, bool colourVertex, bool hasDiffuse, bool hasSpecular)
{
    if (!colourVertex)
        return ColourSource::Material;
    if (source == D3DMCS_COLOR1 && hasDiffuse)
        return ColourSource::Diffuse;
    if (source == D3DMCS_COLOR2 && hasSpecular)
        return ColourSource::Specular;
    return ColourSource::Material;
}

}  // namespace

// Sends the whole group of states at once instead of tracking each one. Besides the render states
// it reads the viewport and the depth format of the setup, so a change to either of those has to
// set fixedStateDirty_ as well.
void Device::ApplyFixedGlState()
{
    const DWORD* rs = renderStates_;
    // Y goes through as it is, with no "height - Y - Height": row 0 of the back buffer is the top
    // row for both sides.
    glViewport(static_cast<GLint>(viewport_.X), static_cast<GLint>(viewport_.Y), static_cast<GLsizei>(viewport_.Width),
               static_cast<GLsizei>(viewport_.Height));
    glDepthRange(viewport_.MinZ, viewport_.MaxZ);
    glDisable(GL_SCISSOR_TEST);

    // Without a depth buffer the test stays off, whatever D3DRS_ZENABLE says.
    if (rs[D3DRS_ZENABLE] != D3DZB_FALSE && setup_.depthFormat != D3DFMT_UNKNOWN)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    glDepthFunc(CompareFunction(rs[D3DRS_ZFUNC]));

    // The back buffer is upside down to GL, which turns every winding over: a face
    // clockwise on the Direct3D screen is counter-clockwise to GL.
    switch (rs[D3DRS_CULLMODE]) {
    case D3DCULL_NONE: glDisable(GL_CULL_FACE); break;
    // Direct3D's clockwise faces are to go. They reach GL counter-clockwise, so clockwise is named
    // the front and the others are culled as back faces.
    case D3DCULL_CW:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CW);
        break;
    // D3DCULL_CCW, and any unknown value, lands here with the opposite front face.
    default:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
        break;
    }
    // Flat shading takes the first vertex's colours, as Direct3D does.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    switch (rs[D3DRS_FILLMODE]) {
    case D3DFILL_POINT: glPolygonMode(GL_FRONT_AND_BACK, GL_POINT); break;
    case D3DFILL_WIREFRAME: glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); break;
    default: glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); break;
    }

    if (rs[D3DRS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
        // The recorded destination factor is ignored for these two. `dst` has to be worked out
        // first, because both choices test `src` and the second line overwrites it.
        if (src == 12 || src == 13) {  // BOTHSRCALPHA, BOTHINVSRCALPHA set both factors
            dst = src == 12 ? D3DBLEND_INVSRCALPHA : D3DBLEND_SRCALPHA;
            src = src == 12 ? D3DBLEND_SRCALPHA : D3DBLEND_INVSRCALPHA;
        }
        glBlendFunc(BlendFactor(src), BlendFactor(dst));
        glBlendEquation(BlendEquation(rs[D3DRS_BLENDOP]));
        float factor[4];
        // State 193 holds the packed colour that the two GL_CONSTANT_COLOR factors multiply by.
        ColourToFloats(rs[193], factor);
        glBlendColor(factor[0], factor[1], factor[2], factor[3]);
    } else {
        glDisable(GL_BLEND);
    }
    // The bits stand for red, green, blue and alpha from the lowest up: a mask of 7 writes the
    // colour and keeps the stored alpha.
    const DWORD mask = rs[D3DRS_COLORWRITEENABLE];
    glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
    if (rs[D3DRS_DITHERENABLE])
        glEnable(GL_DITHER);
    else
        glDisable(GL_DITHER);
    if (rs[D3DRS_MULTISAMPLEANTIALIAS])
        glEnable(GL_MULTISAMPLE);
    else
        glDisable(GL_MULTISAMPLE);

    if (rs[D3DRS_STENCILENABLE]) {
        glEnable(GL_STENCIL_TEST);
        // State 56 is the comparison, 57 the reference and 58 the mask applied to both sides of
        // it. States 53, 54 and 55 are the operations for stencil failure, depth failure and both
        // passing, which is glStencilOp's own order.
        glStencilFunc(CompareFunction(rs[56]), static_cast<GLint>(rs[57]), rs[58]);
        glStencilOp(StencilOperation(rs[53]), StencilOperation(rs[54]), StencilOperation(rs[55]));
        glStencilMask(rs[59]);
    } else {
        // The write mask is set even with the test off, since in GL it also limits what a stencil
        // clear can write.
        glDisable(GL_STENCIL_TEST);
        glStencilMask(rs[59]);
    }

    // Depth bias is in depth units; GL counts steps of the buffer's resolution.
    const float bias = BitsToFloat(rs[D3DRS_DEPTHBIAS]);
    const float slope = BitsToFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    if (bias != 0.0f || slope != 0.0f) {
        // The bias is multiplied by 2 to the number of depth bits: with 24 bits, 0.00001 becomes
        // about 168 steps. With no depth buffer 2^24 is used, the value of a 24-bit one. The slope
        // factor needs no conversion.
        const FormatInfo* depth = setup_.depthFormat != D3DFMT_UNKNOWN ? FindFormat(setup_.depthFormat) : nullptr;
        const float steps = depth != nullptr ? std::ldexp(1.0f, depth->depthBits) : 16777216.0f;
        glEnable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_POLYGON_OFFSET_LINE);
        glPolygonOffset(slope, bias * steps);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
    }
    fixedStateDirty_ = false;
}

// Reduces the recorded states to what decides the program's code; plain values travel as uniforms
// instead. Fields that don't matter, such as the material sources of an unlit draw, keep their
// initial value, so that such draws share one program. It also assigns lights to slots in
// slotLight_, which UpdateLightData reads, so it must run before ApplyUniforms.
FfpKey Device::BuildKey()
{
    FfpKey key;
    const DWORD* rs = renderStates_;
    const DWORD position = fvf_ & D3DFVF_POSITION_MASK;
    key.pretransformed = position == D3DFVF_XYZRHW;
    key.hasNormal = (fvf_ & D3DFVF_NORMAL) != 0;
    key.hasDiffuse = (fvf_ & D3DFVF_DIFFUSE) != 0;
    key.hasSpecular = (fvf_ & D3DFVF_SPECULAR) != 0;
    const DWORD sets = (fvf_ & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The low 16 bits name the texture coordinate set stage 0 wants, and the vertex must have it:
    // index 1 with a single set is false, as 1 < 1 fails.
    key.hasTexcoord = (stageStates_[0][D3DTSS_TEXCOORDINDEX] & 0xFFFF) < sets;
    // Vertices already in screen space are not lit, even with D3DRS_LIGHTING on.
    key.lighting = rs[D3DRS_LIGHTING] != 0 && !key.pretransformed;
    key.specularEnable = rs[D3DRS_SPECULARENABLE] != 0;
    key.flatShading = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    const D3DLIGHT9* slots[kMaxLights] = {};
    if (key.lighting) {
        key.localViewer = rs[D3DRS_LOCALVIEWER] != 0;
        key.normalizeNormals = rs[D3DRS_NORMALIZENORMALS] != 0;
        const bool colourVertex = rs[D3DRS_COLORVERTEX] != 0;
        const bool d = key.hasDiffuse, s = key.hasSpecular;
        key.diffuseSource = ResolveSource(rs[D3DRS_DIFFUSEMATERIALSOURCE], colourVertex, d, s);
        key.specularSource = ResolveSource(rs[D3DRS_SPECULARMATERIALSOURCE], colourVertex, d, s);
        key.ambientSource = ResolveSource(rs[D3DRS_AMBIENTMATERIALSOURCE], colourVertex, d, s);
        key.emissiveSource = ResolveSource(rs[D3DRS_EMISSIVEMATERIALSOURCE], colourVertex, d, s);
        // More lights than the device reports may be on: the first ones by index are used.
        int slot = 0;
        // The map runs in rising index order and disabled lights take no slot, so with lights 2
        // and 7 on they get slots 0 and 1. The addresses kept in `slots` stay good as long as the
        // entries are in the map, since std::map doesn't move its nodes.
        for (const auto& [index, entry] : lights_) {
            if (slot == kMaxLights)
                break;
            if (!entry.enabled)
                continue;
            switch (entry.light.Type) {
            case D3DLIGHT_POINT: key.lights[slot] = LightKind::Point; break;
            case D3DLIGHT_SPOT: key.lights[slot] = LightKind::Spot; break;
            default: key.lights[slot] = LightKind::Directional; break;
            }
            slots[slot++] = &entry.light;
        }
    }
    // This compares addresses, not contents: it notices lights switching slots, but a light edited
    // in place needs lightDataDirty_ set by whoever edits it. With lighting off all slots are
    // null.
    if (std::memcmp(slots, slotLight_, sizeof(slots)) != 0) {
        std::memcpy(slotLight_, slots, sizeof(slots));
        lightDataDirty_ = true;
    }
    key.textured = textures_[0] != nullptr;
    if (key.textured) {
        const DWORD* ts = stageStates_[0];
        // Limited before narrowing, as a plain cast would turn 257 into 1, a different and valid
        // operation.
        key.colourOp = static_cast<std::uint8_t>(std::min<DWORD>(ts[D3DTSS_COLOROP], 255));
        key.colourArg1 = static_cast<std::uint8_t>(ts[D3DTSS_COLORARG1] & 0xFF);
        key.colourArg2 = static_cast<std::uint8_t>(ts[D3DTSS_COLORARG2] & 0xFF);
        key.alphaOp = static_cast<std::uint8_t>(std::min<DWORD>(ts[D3DTSS_ALPHAOP], 255));
        key.alphaArg1 = static_cast<std::uint8_t>(ts[D3DTSS_ALPHAARG1] & 0xFF);
        key.alphaArg2 = static_cast<std::uint8_t>(ts[D3DTSS_ALPHAARG2] & 0xFF);
    }
    // 0 means no alpha test; otherwise the comparison itself is part of the key.
    key.alphaTest =
        rs[D3DRS_ALPHATESTENABLE] ? static_cast<std::uint8_t>(std::min<DWORD>(rs[D3DRS_ALPHAFUNC], 255)) : 0;
    return key;
}

// Only world matrix 0 takes part. The order matters: worldViewProj_ and the normal matrix are both
// made from the worldView_ computed just before.
void Device::UpdateDerivedTransforms()
{
    Multiply(&world_[0]._11, &view_._11, worldView_);
    Multiply(worldView_, &projection_._11, worldViewProj_);
    InverseTranspose3(worldView_, normalMatrix_);
}

// Packs each slot as consecutive groups of four floats: diffuse, specular, ambient, position with
// range, direction, attenuation, then the spot terms. The program must read them in this order.
// Empty slots stay zero. The view matrix is baked in, so a camera move makes this data stale just
// as a changed light does.
void Device::UpdateLightData()
{
    std::memset(lightData_, 0, sizeof(lightData_));
    const float* v = &view_._11;
    for (int slot = 0; slot < kMaxLights; ++slot) {
        if (slotLight_[slot] == nullptr)
            continue;
        const D3DLIGHT9& l = *slotLight_[slot];
        float* out = lightData_ + slot * kLightVectors * 4;
        std::memcpy(out + 0, &l.Diffuse, 16);
        std::memcpy(out + 4, &l.Specular, 16);
        std::memcpy(out + 8, &l.Ambient, 16);
        // Lights are given in world space; lighting runs in camera space.
        const float p[3] = {l.Position.x, l.Position.y, l.Position.z};
        // The position includes the view's translation row, v[12] to v[14]: a light at the origin
        // under a view that only moves z by 5 ends at z = 5. The direction below leaves that row
        // out, since moving the camera doesn't turn it.
        for (int j = 0; j < 3; ++j)
            out[12 + j] = p[0] * v[0 * 4 + j] + p[1] * v[1 * 4 + j] + p[2] * v[2 * 4 + j] + v[3 * 4 + j];
        out[15] = l.Range;
        float d[3];
        for (int j = 0; j < 3; ++j)
            d[j] = l.Direction.x * v[0 * 4 + j] + l.Direction.y * v[1 * 4 + j] + l.Direction.z * v[2 * 4 + j];
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Normalised and reversed: a direction of (0, 0, 2) under an identity view is stored as
        // (0, 0, -1). A zero direction stays zero, avoiding a division by zero.
        for (int j = 0; j < 3; ++j)
            out[16 + j] = length > 0.0f ? -d[j] / length : 0.0f;  // towards the light
        out[20] = l.Attenuation0;
        out[21] = l.Attenuation1;
        out[22] = l.Attenuation2;
        // The outer angle is held to 0..pi and the inner one to no more than the outer, so the
        // inner cosine is never below the outer one. Cosines of the half angles are stored: a phi
        // of 60 degrees gives cos 30, about 0.866.
        const float phi = std::clamp(l.Phi, 0.0f, 3.14159265f);
        const float theta = std::clamp(l.Theta, 0.0f, phi);
        out[24] = std::cos(theta * 0.5f);
        out[25] = std::cos(phi * 0.5f);
        out[26] = l.Falloff;
    }
}

// GL keeps uniform values in each program object, so a value sent to one program isn't seen by
// another. Each program therefore remembers the version of each group it last received and is
// brought up to date when it is next drawn with. glUniform writes to the program in use, so `p`
// must be current.
void Device::ApplyUniforms(FfpProgram* p)
{
    // Deferred to here so that several matrix changes between two draws cost one recomputation.
    if (derivedDirty_) {
        UpdateDerivedTransforms();
        ++transformVersion_;
        derivedDirty_ = false;
    }
    if (lightDataDirty_) {
        UpdateLightData();
        ++lightVersion_;
        lightDataDirty_ = false;
    }
    if (p->transformVersion != transformVersion_) {
        // No transpose is asked for: GL reads the row-major rows as columns, which turns
        // Direct3D's row vector times matrix into matrix times column vector.
        glUniformMatrix4fv(p->worldViewProj, 1, GL_FALSE, worldViewProj_);
        // A negative location means this program has no such uniform.
        if (p->worldView >= 0)
            glUniformMatrix4fv(p->worldView, 1, GL_FALSE, worldView_);
        if (p->normalMatrix >= 0)
            glUniformMatrix3fv(p->normalMatrix, 1, GL_FALSE, normalMatrix_);
        p->transformVersion = transformVersion_;
    }
    if (p->viewportVersion != viewportVersion_) {
        const float w = static_cast<float>(viewport_.Width), h = static_cast<float>(viewport_.Height);
        // Device coordinates are 2 units across, so 1 / w is half a pixel: 0.00125 for a width of
        // 800.
        glUniform4f(p->pixelAdjust, 1.0f / w, 1.0f / h, 0.0f, 0.0f);
        glUniform4f(p->viewportRect, static_cast<float>(viewport_.X), static_cast<float>(viewport_.Y), w, h);
        p->viewportVersion = viewportVersion_;
    }
    if (p->lightVersion != lightVersion_) {
        if (p->lights >= 0)
            glUniform4fv(p->lights, kMaxLights * kLightVectors, lightData_);
        p->lightVersion = lightVersion_;
    }
    if (p->materialVersion != materialVersion_) {
        if (p->material >= 0) {
            // Five groups of four floats, the last being the specular power and three zeros of
            // padding.
            float m[20];
            std::memcpy(m, &material_.Diffuse, 16);
            std::memcpy(m + 4, &material_.Ambient, 16);
            std::memcpy(m + 8, &material_.Specular, 16);
            std::memcpy(m + 12, &material_.Emissive, 16);
            m[16] = material_.Power;
            m[17] = m[18] = m[19] = 0.0f;
            glUniform4fv(p->material, 5, m);
        }
        // The global ambient is a render state but goes by the material's version, so a change to
        // D3DRS_AMBIENT has to raise materialVersion_.
        if (p->globalAmbient >= 0) {
            float ambient[4];
            ColourToFloats(renderStates_[D3DRS_AMBIENT], ambient);
            glUniform4fv(p->globalAmbient, 1, ambient);
        }
        p->materialVersion = materialVersion_;
    }
    if (p->factorVersion != factorVersion_) {
        if (p->textureFactor >= 0) {
            float factor[4];
            ColourToFloats(renderStates_[D3DRS_TEXTUREFACTOR], factor);
            glUniform4fv(p->textureFactor, 1, factor);
        }
        // Sent on the 0..255 scale, not as a fraction. It shares factorVersion_ with the texture
        // factor.
        if (p->alphaRef >= 0)
            glUniform1f(p->alphaRef, static_cast<float>(renderStates_[D3DRS_ALPHAREF] & 0xFF));
        p->factorVersion = factorVersion_;
    }
}

// Binds stage 0's texture and sampler, the only stage drawn with. The texture's binding, its base
// level and the sampler's settings each have their own flag, so a new texture doesn't resend the
// filters.
void Device::ApplyTextures()
{
    Texture* texture = static_cast<Texture*>(textures_[0]);
    if (!textureBindingsValid_) {
        // Uploads bind on unit 0 too, so the unit is chosen each time; the sampler stays bound.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture != nullptr ? texture->GlName() : 0);
        if (!samplerBound_) {
            glBindSampler(0, samplers_[0]);
            samplerBound_ = true;
        }
        textureBindingsValid_ = true;
    }
    const DWORD* ss = samplerStates_[0];
    // GL keeps the base level in the texture object, not in the sampler, so this is separate from
    // the settings below and comes after the texture is bound.
    if (baseLevelDirty_) {
        if (texture != nullptr)
            texture->ApplyBaseLevel(ss[D3DSAMP_MAXMIPLEVEL]);
        baseLevelDirty_ = false;
    }
    if (!samplerDirty_[0])
        return;
    const GLuint sampler = samplers_[0];
    const DWORD minFilter = ss[D3DSAMP_MINFILTER], magFilter = ss[D3DSAMP_MAGFILTER], mip = ss[D3DSAMP_MIPFILTER];
    // Anisotropic filtering ranks above D3DTEXF_LINEAR and so counts as linear here; the degree is
    // set apart, further down.
    const bool minLinear = minFilter >= D3DTEXF_LINEAR;
    // GL folds the minifying and mipmap filters into one value. With no mipmap filter this plain
    // form stays and only the base level is sampled.
    GLenum min = minLinear ? GL_LINEAR : GL_NEAREST;
    if (mip == D3DTEXF_POINT)
        min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (mip >= D3DTEXF_LINEAR)
        min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magFilter >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(ss[D3DSAMP_ADDRESSU])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(ss[D3DSAMP_ADDRESSV])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressMode(ss[D3DSAMP_ADDRESSW])));
    float border[4];
    ColourToFloats(ss[D3DSAMP_BORDERCOLOR], border);
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, BitsToFloat(ss[D3DSAMP_MIPMAPLODBIAS]));
    if (Limits().anisotropic) {
        // GL filters anisotropically whenever the value is above 1: only when asked for.
        float anisotropy = 1.0f;
        // A request of 16 on hardware limited to 8 gives 8, and a recorded 0 gives 1, which is
        // GL's "off".
        if (minFilter == D3DTEXF_ANISOTROPIC || magFilter == D3DTEXF_ANISOTROPIC)
            anisotropy = std::clamp(static_cast<float>(ss[D3DSAMP_MAXANISOTROPY]), 1.0f, Limits().maxAnisotropy);
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
    }
    samplerDirty_[0] = false;
}

// The attribute pointers and the index buffer binding belong to the vertex array object. After a
// rebind neither is taken for granted: both are marked to be set again by the draw call.
void Device::BindVertexArray()
{
    if (vaoBound_)
        return;
    glBindVertexArray(vao_);
    vaoBound_ = true;
    layoutDirty_ = true;
    indicesBound_ = false;
}

// Walks the fields in the fixed order of a Direct3D vertex, `at` being the byte offset of the next
// one. Position, normal, diffuse and one 2D coordinate set start at 0, 12, 24 and 28 past
// `offset`. The buffer is bound first because glVertexAttribPointer captures the buffer bound at
// that moment.
void Device::ApplyVertexLayout(unsigned buffer, UINT offset, UINT stride)
{
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    auto pointer = [](size_t at) { return reinterpret_cast<const void*>(at); };
    size_t at = offset;
    const GLsizei s = static_cast<GLsizei>(stride);
    const DWORD position = fvf_ & D3DFVF_POSITION_MASK;
    const GLint positionSize = position == D3DFVF_XYZRHW || position == D3DFVF_XYZW ? 4 : 3;
    glEnableVertexAttribArray(kAttribPosition);
    glVertexAttribPointer(kAttribPosition, positionSize, GL_FLOAT, GL_FALSE, s, pointer(at));
    at += static_cast<size_t>(positionSize) * 4;
    // The weights still have to be stepped over: D3DFVF_XYZB1 skips 4 bytes and D3DFVF_XYZB3 skips
    // 12.
    if (position >= D3DFVF_XYZB1 && position <= D3DFVF_XYZB5)
        at += ((position - D3DFVF_XYZB1) / 2 + 1) * 4;  // blend weights: vertex blending is not emulated
    // A field the format lacks is disabled, or GL would go on reading it through an earlier
    // layout's pointer.
    auto attribute = [&](DWORD flag, unsigned slot, GLint size, GLenum type, GLboolean normalised, size_t bytes) {
        if (fvf_ & flag) {
            glEnableVertexAttribArray(slot);
            glVertexAttribPointer(slot, size, type, normalised, s, pointer(at));
            at += bytes;
        } else {
            glDisableVertexAttribArray(slot);
        }
    };
    attribute(D3DFVF_NORMAL, kAttribNormal, 3, GL_FLOAT, GL_FALSE, 12);
    if (fvf_ & D3DFVF_PSIZE)
        at += 4;
    // D3DCOLOR is B, G, R, A in memory; GL_BGRA reads it as RGBA.
    attribute(D3DFVF_DIFFUSE, kAttribDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
    attribute(D3DFVF_SPECULAR, kAttribSpecular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
    const DWORD sets = (fvf_ & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    const DWORD wanted = stageStates_[0][D3DTSS_TEXCOORDINDEX] & 0xFFFF;
    // Two bits per set, from bit 16 up, give its size, and the codes aren't in order: 0 means 2
    // floats, 1 means 3, 2 means 4 and 3 means 1.
    static const GLint kDims[4] = {2, 3, 4, 1};
    glDisableVertexAttribArray(kAttribTexcoord);
    for (DWORD set = 0; set < sets; ++set) {
        const GLint dims = kDims[(fvf_ >> (16 + 2 * set)) & 3];
        if (set == wanted) {
            glEnableVertexAttribArray(kAttribTexcoord);
            glVertexAttribPointer(kAttribTexcoord, dims, GL_FLOAT, GL_FALSE, s, pointer(at));
        }
        // Sets that aren't wanted still move the offset on: if set 0 has 3 floats, set 1 starts 12
        // bytes later.
        at += static_cast<size_t>(dims) * 4;
    }
    layoutBuffer_ = buffer;
    layoutDirty_ = false;
}

// Brings all state but the vertex layout and index buffer up to date; the draw calls do those
// themselves afterwards. False means nothing can be drawn, and the callers then still return
// D3D_OK.
bool Device::PrepareDraw()
{
    if (cooperation_ != Cooperation::Ok)
        return false;  // a lost device drops its drawing
    MakeContextCurrent();
    // A draw doesn't replace the whole picture, so false asks for the earlier content to be kept.
    PrepareBackBuffer(false);
    BindFramebuffer();
    BindVertexArray();
    if (fixedStateDirty_)
        ApplyFixedGlState();
    // The flag is cleared even if no program comes back, so a failed key isn't tried again at each
    // draw, only after the next state change.
    if (keyDirty_) {
        key_ = BuildKey();
        program_ = programs_.Get(key_);
        keyDirty_ = false;
    }
    if (program_ == nullptr)
        return false;
    if (program_->program != currentProgram_) {
        glUseProgram(program_->program);
        currentProgram_ = program_->program;
    }
    ApplyTextures();
    ApplyUniforms(program_);
    return true;
}

// All arguments are checked before GL is touched, so a refused call leaves the GL state as it was.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                                     UINT startIndex, UINT primitiveCount)
{
    if (indices_ == nullptr || stream_ == nullptr || fvf_ == 0 || streamStride_ == 0)
        return D3DERR_INVALIDCALL;
    if (type == D3DPT_POINTLIST)
        return D3DERR_INVALIDCALL;
    const UINT64 count = ElementCount(type, primitiveCount);
    if (count == 0)
        return D3DERR_INVALIDCALL;
    const UINT indexSize = indices_->IndexSize();
    if ((static_cast<UINT64>(startIndex) + count) * indexSize > indices_->Length())
        return D3DERR_INVALIDCALL;
    // The vertices the caller says the indices reach must exist.
    const INT64 first = static_cast<INT64>(baseVertexIndex) + minVertexIndex;
    // Counts whole vertices past the offset: 1000 bytes, offset 100 and stride 32 give 28. The
    // comparison first keeps the unsigned subtraction from wrapping when the offset lies beyond
    // the end.
    const UINT64 available =
        stream_->Length() > streamOffset_ ? (stream_->Length() - streamOffset_) / streamStride_ : 0;
    // A negative base is fine as long as the smallest index makes up for it: base -4 with minimum
    // index 4 starts at vertex 0.
    if (first < 0 || static_cast<UINT64>(first) + numVertices > available)
        return D3DERR_INVALIDCALL;
    if (!PrepareDraw())
        return D3D_OK;
    // Tested after PrepareDraw, which may itself mark the layout when it rebinds the vertex array.
    // The name is compared too, in case the pointers were set up for another GL buffer.
    if (layoutDirty_ || layoutBuffer_ != stream_->GlName())
        ApplyVertexLayout(stream_->GlName(), streamOffset_, streamStride_);
    if (!indicesBound_) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_->GlName());
        indicesBound_ = true;
    }
    // GL takes the start as a byte offset into the index buffer, and adds the base vertex to each
    // index, so the layout needn't be set again for a new base.
    glDrawElementsBaseVertex(
        PrimitiveMode(type), static_cast<GLsizei>(count), indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
        reinterpret_cast<const void*>(static_cast<size_t>(startIndex) * indexSize), baseVertexIndex);
    return D3D_OK;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    if (stream_ == nullptr || fvf_ == 0 || streamStride_ == 0)
        return D3DERR_INVALIDCALL;
    const UINT64 count = ElementCount(type, primitiveCount);
    if (count == 0)
        return D3DERR_INVALIDCALL;
    const UINT64 available =
        stream_->Length() > streamOffset_ ? (stream_->Length() - streamOffset_) / streamStride_ : 0;
    if (static_cast<UINT64>(startVertex) + count > available)
        return D3DERR_INVALIDCALL;
    if (!PrepareDraw())
        return D3D_OK;
    if (layoutDirty_ || layoutBuffer_ != stream_->GlName())
        ApplyVertexLayout(stream_->GlName(), streamOffset_, streamStride_);
    // The start vertex goes to GL as a vertex number, so the pointers hold for any start in the
    // same buffer.
    glDrawArrays(PrimitiveMode(type), static_cast<GLint>(startVertex), static_cast<GLsizei>(count));
    return D3D_OK;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData, UINT vertexStride)
{
    if (vertexData == nullptr || vertexStride == 0 || fvf_ == 0)
        return D3DERR_INVALIDCALL;
    const UINT64 count = ElementCount(type, primitiveCount);
    if (count == 0 || count * vertexStride > 0x7FFFFFFF)
        return D3DERR_INVALIDCALL;
    // As documented, the stream source is unset afterwards.
    if (stream_ != nullptr) {
        // Gives up the reference the device held on the stream buffer.
        stream_->Release();
        stream_ = nullptr;
        streamOffset_ = streamStride_ = 0;
    }
    layoutDirty_ = true;
    if (!PrepareDraw())
        return D3D_OK;
    glBindBuffer(GL_ARRAY_BUFFER, upBuffer_);
    // New storage for each call, so the driver needn't wait for earlier draws still reading the
    // old data. The vertices are copied here, and the caller's memory isn't needed after the
    // return.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * vertexStride), vertexData, GL_STREAM_DRAW);
    ApplyVertexLayout(upBuffer_, 0, vertexStride);
    // ApplyVertexLayout has just cleared the flag, but the pointers now describe the streaming
    // buffer with this call's stride. Marked again so that the next draw from a stream sets its
    // own.
    layoutDirty_ = true;
    glDrawArrays(PrimitiveMode(type), 0, static_cast<GLsizei>(count));
    return D3D_OK;
}

}  // namespace d3d9gl
