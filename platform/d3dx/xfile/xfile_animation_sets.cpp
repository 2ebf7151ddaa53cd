// The file's animation sets as D3DX keyframed sets.
#include "platform/d3dx/xfile/xfile_loader.h"

namespace xfile {

HRESULT MakeAnimationSet(const AnimationSetData& data, double ticksPerSecond, ID3DXKeyframedAnimationSet** out)
{
    *out = nullptr;
    ID3DXKeyframedAnimationSet* set = nullptr;
    HRESULT hr = D3DXCreateKeyframedAnimationSet(data.name.c_str(), ticksPerSecond, D3DXPLAY_LOOP,
                                                 static_cast<UINT>(data.animations.size()), 0, nullptr, &set);
    if (FAILED(hr))
        return hr;
    for (const AnimationData& a : data.animations) {
        // One that cannot be registered (a repeated name) is left out; the rest still play.
        set->RegisterAnimationSRTKeys(
            a.name.c_str(), static_cast<UINT>(a.scaleKeys.size()), static_cast<UINT>(a.rotationKeys.size()),
            static_cast<UINT>(a.translationKeys.size()), a.scaleKeys.empty() ? nullptr : a.scaleKeys.data(),
            a.rotationKeys.empty() ? nullptr : a.rotationKeys.data(),
            a.translationKeys.empty() ? nullptr : a.translationKeys.data(), nullptr);
    }
    *out = set;
    return S_OK;
}

}  // namespace xfile
