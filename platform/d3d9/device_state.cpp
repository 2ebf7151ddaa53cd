// Recording of the device's states. Nothing here talks to GL: each call keeps
// the value and marks what the next draw must bring up to date.
#include <cstring>

#include "platform/d3d9/device.h"

namespace d3d9gl {

namespace {

// True for the states whose change makes SetRenderState set keyDirty_. A state missing from this
// list falls to that method's other branches, so D3DRS_AMBIENT and D3DRS_ALPHAREF bump a version
// counter and leave the key alone.
bool IsKeyRenderState(DWORD state)
{
    switch (state) {
    case D3DRS_SHADEMODE:
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAFUNC:
    case D3DRS_SPECULARENABLE:
    case D3DRS_LIGHTING:
    case D3DRS_COLORVERTEX:
    case D3DRS_LOCALVIEWER:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE: return true;
    default: return false;
    }
}

}  // namespace

// View, projection and the first world matrix run through to the end and set derivedDirty_.
// Texture matrices and the further world matrices return early, so they are kept for GetTransform
// without marking anything here.
HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    if (matrix == nullptr)
        return D3DERR_INVALIDCALL;
    // Texture and world states are ranges, tested as plain numbers. Subtracting the start of the
    // range gives the slot: D3DTS_TEXTURE0 + 2 lands in textureTransforms_[2].
    const DWORD s = state;
    if (s == D3DTS_VIEW) {
        view_ = *matrix;
        lightDataDirty_ = true;  // lights are kept in camera space
    } else if (s == D3DTS_PROJECTION) {
        projection_ = *matrix;
    } else if (s >= D3DTS_TEXTURE0 && s <= D3DTS_TEXTURE7) {
        textureTransforms_[s - D3DTS_TEXTURE0] = *matrix;
        return D3D_OK;
    } else if (s >= D3DTS_WORLD && s < D3DTS_WORLD + kWorldMatrices) {
        world_[s - D3DTS_WORLD] = *matrix;
        if (s != D3DTS_WORLD)
            return D3D_OK;  // vertex blending is not emulated: only the first world matrix is used
    } else {
        return D3DERR_INVALIDCALL;
    }
    derivedDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    if (matrix == nullptr)
        return D3DERR_INVALIDCALL;
    const DWORD s = state;
    if (s == D3DTS_VIEW)
        *matrix = view_;
    else if (s == D3DTS_PROJECTION)
        *matrix = projection_;
    else if (s >= D3DTS_TEXTURE0 && s <= D3DTS_TEXTURE7)
        *matrix = textureTransforms_[s - D3DTS_TEXTURE0];
    else if (s >= D3DTS_WORLD && s < D3DTS_WORLD + kWorldMatrices)
        *matrix = world_[s - D3DTS_WORLD];
    else
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// A refused viewport leaves the old one in force. The sums are widened to 64 bits because X =
// 0xFFFFFFFF with Width = 2 would wrap to 1 in 32 bits and pass. The negated depth comparisons
// also refuse NaN, while MinZ equal to MaxZ is accepted.
HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport)
{
    if (viewport == nullptr)
        return D3DERR_INVALIDCALL;
    // The rectangle must lie inside the render target and the depth range inside 0..1.
    if (viewport->Width == 0 || viewport->Height == 0 ||
        static_cast<UINT64>(viewport->X) + viewport->Width > setup_.width ||
        static_cast<UINT64>(viewport->Y) + viewport->Height > setup_.height || !(viewport->MinZ >= 0.0f) ||
        !(viewport->MaxZ <= 1.0f) || viewport->MinZ > viewport->MaxZ)
        return D3DERR_INVALIDCALL;
    viewport_ = *viewport;
    fixedStateDirty_ = true;
    ++viewportVersion_;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport)
{
    if (viewport == nullptr)
        return D3DERR_INVALIDCALL;
    *viewport = viewport_;
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material)
{
    if (material == nullptr)
        return D3DERR_INVALIDCALL;
    material_ = *material;
    // The material has no dirty flag but a counter, which SetRenderState also bumps for
    // D3DRS_AMBIENT.
    ++materialVersion_;
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material)
{
    if (material == nullptr)
        return D3DERR_INVALIDCALL;
    *material = material_;
    return D3D_OK;
}

// Replaces the description of a light and keeps its on or off state. A negative range is refused
// for point and spot lights but ignored for directional ones.
HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light)
{
    if (light == nullptr || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    if (light->Type != D3DLIGHT_DIRECTIONAL && light->Range < 0.0f)
        return D3DERR_INVALIDCALL;
    // An index seen for the first time gets a disabled slot; a known index keeps the slot it has.
    LightSlot& slot = lights_.try_emplace(index, LightSlot{D3DLIGHT9{}, false}).first->second;
    slot.light = *light;
    // Changes to a disabled light need no mark, because LightEnable sets both flags when the light
    // is switched on.
    if (slot.enabled) {
        lightDataDirty_ = true;
        keyDirty_ = true;
    }
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light)
{
    const auto found = lights_.find(index);
    if (light == nullptr || found == lights_.end())
        return D3DERR_INVALIDCALL;
    *light = found->second.light;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable)
{
    LightSlot& slot = lights_.try_emplace(index, LightSlot{D3DLIGHT9{}, false}).first->second;
    // Type 0 means never set, since SetLight accepts nothing below D3DLIGHT_POINT. The default is
    // filled in even when the call disables the light, so GetLight succeeds for this index
    // afterwards.
    if (slot.light.Type == 0) {
        // Enabling a light never set gives the documented default: white, directional, along +z.
        slot.light.Type = D3DLIGHT_DIRECTIONAL;
        slot.light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        slot.light.Direction = {0.0f, 0.0f, 1.0f};
    }
    // A nonzero BOOL such as 5 is reduced to true, so enabling an enabled light again marks
    // nothing.
    const bool on = enable != FALSE;
    if (slot.enabled != on) {
        slot.enabled = on;
        lightDataDirty_ = true;
        keyDirty_ = true;
    }
    return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable)
{
    const auto found = lights_.find(index);
    if (enable == nullptr || found == lights_.end())
        return D3DERR_INVALIDCALL;
    *enable = found->second.enabled ? TRUE : FALSE;
    return D3D_OK;
}

// Each changed state marks one thing: the key, the material version, the factor version or the
// fixed state. Moving D3DRS_ALPHAREF from 0 to 128 therefore bumps factorVersion_ alone.
HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (state >= kRenderStates)
        return D3DERR_INVALIDCALL;
    if (renderStates_[state] == value)
        return D3D_OK;
    renderStates_[state] = value;
    if (IsKeyRenderState(state))
        keyDirty_ = true;
    else if (state == D3DRS_AMBIENT)
        ++materialVersion_;
    else if (state == D3DRS_TEXTUREFACTOR || state == D3DRS_ALPHAREF)
        ++factorVersion_;
    else
        fixedStateDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    if (value == nullptr || state >= kRenderStates)
        return D3DERR_INVALIDCALL;
    *value = renderStates_[state];
    return D3D_OK;
}

// Holds one reference for each bound stage. Null unbinds the stage, and a refused texture leaves
// the old binding untouched.
HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    if (stage >= kStages)
        return D3DERR_INVALIDCALL;
    if (texture != nullptr) {
        // Only this device's own textures in memory the device can read.
        Texture* own = static_cast<Texture*>(texture);
        // The type is tested first, so the Texture methods are not called on a cube or volume
        // texture.
        if (texture->GetType() != D3DRTYPE_TEXTURE || own->OwnerDevice() != this || own->Pool() == D3DPOOL_SYSTEMMEM ||
            own->Pool() == D3DPOOL_SCRATCH)
            return D3DERR_INVALIDCALL;
    }
    if (textures_[stage] == texture)
        return D3D_OK;
    if (texture != nullptr)
        texture->AddRef();
    // The key depends on whether stage 0 has a texture, not on which one: null to A sets the flag,
    // A to B does not. The test needs the old pointer, so it must come before the assignment.
    if (stage == 0 && (textures_[0] == nullptr) != (texture == nullptr))
        keyDirty_ = true;
    if (textures_[stage] != nullptr)
        textures_[stage]->Release();
    textures_[stage] = texture;
    textureBindingsValid_ = false;
    baseLevelDirty_ = baseLevelDirty_ || stage == 0;  // the base level is a texture parameter
    return D3D_OK;
}

// The caller receives its own reference and must release it; an empty stage gives null and D3D_OK.
HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture)
{
    if (texture == nullptr || stage >= kStages)
        return D3DERR_INVALIDCALL;
    *texture = textures_[stage];
    if (*texture != nullptr)
        (*texture)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (stage >= kStages || type >= kStageStates)
        return D3DERR_INVALIDCALL;
    if (stageStates_[stage][type] == value)
        return D3D_OK;
    stageStates_[stage][type] = value;
    // The states of later stages are stored and can be read back, but mark nothing.
    if (stage == 0) {
        keyDirty_ = true;
        if (type == D3DTSS_TEXCOORDINDEX)
            layoutDirty_ = true;
    }
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    if (value == nullptr || stage >= kStages || type >= kStageStates)
        return D3DERR_INVALIDCALL;
    *value = stageStates_[stage][type];
    return D3D_OK;
}

// D3DSAMP_MAXMIPLEVEL takes a separate path because it feeds the same base level flag that
// SetTexture sets for stage 0. For other samplers that value is stored without a mark.
HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (sampler >= kStages || type >= kSamplerStates)
        return D3DERR_INVALIDCALL;
    if (samplerStates_[sampler][type] == value)
        return D3D_OK;
    samplerStates_[sampler][type] = value;
    if (type == D3DSAMP_MAXMIPLEVEL)
        baseLevelDirty_ = baseLevelDirty_ || sampler == 0;
    else
        samplerDirty_[sampler] = true;
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    if (value == nullptr || sampler >= kStages || type >= kSamplerStates)
        return D3DERR_INVALIDCALL;
    *value = samplerStates_[sampler][type];
    return D3D_OK;
}

// Zero is accepted and clears the format. For other values, a size of 0 from FvfVertexSize means
// the format cannot be used.
HRESULT Device::SetFVF(DWORD fvf)
{
    if (fvf != 0 && FvfVertexSize(fvf) == 0)
        return D3DERR_INVALIDCALL;
    // Vertices that are already transformed cannot carry a normal.
    if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW && (fvf & D3DFVF_NORMAL))
        return D3DERR_INVALIDCALL;
    if (fvf_ == fvf)
        return D3D_OK;
    fvf_ = fvf;
    layoutDirty_ = keyDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf)
{
    if (fvf == nullptr)
        return D3DERR_INVALIDCALL;
    *fvf = fvf_;
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    // The fixed-function formats read one stream.
    if (stream != 0)
        return D3DERR_INVALIDCALL;
    VertexBuffer* own = static_cast<VertexBuffer*>(buffer);
    if (own != nullptr && own->OwnerDevice() != this)
        return D3DERR_INVALIDCALL;
    // Binding the same buffer again keeps the reference already held, yet the offset and stride
    // below are still updated.
    if (own != stream_) {
        if (own != nullptr)
            own->AddRef();
        if (stream_ != nullptr)
            stream_->Release();
        stream_ = own;
    }
    // Without a buffer both values become 0, so GetStreamSource does not return numbers left from
    // an earlier binding.
    streamOffset_ = own != nullptr ? offset : 0;
    streamStride_ = own != nullptr ? stride : 0;
    layoutDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride)
{
    if (stream != 0 || buffer == nullptr || offset == nullptr || stride == nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = stream_;
    if (stream_ != nullptr)
        stream_->AddRef();
    *offset = streamOffset_;
    *stride = streamStride_;
    return D3D_OK;
}

// The reference to the new buffer is taken before the old one is dropped. Setting the buffer
// already held returns early and leaves indicesBound_ as it was.
HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indices)
{
    IndexBuffer* own = static_cast<IndexBuffer*>(indices);
    if (own != nullptr && own->OwnerDevice() != this)
        return D3DERR_INVALIDCALL;
    if (own == indices_)
        return D3D_OK;
    if (own != nullptr)
        own->AddRef();
    if (indices_ != nullptr)
        indices_->Release();
    indices_ = own;
    indicesBound_ = false;
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** indices)
{
    if (indices == nullptr)
        return D3DERR_INVALIDCALL;
    *indices = indices_;
    if (indices_ != nullptr)
        indices_->AddRef();
    return D3D_OK;
}

}  // namespace d3d9gl
