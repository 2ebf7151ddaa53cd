#include "model/keyframe_animation_set.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string_view>

namespace {

D3DXQUATERNION Conjugate(const D3DXQUATERNION& q) { return D3DXQUATERNION(-q.x, -q.y, -q.z, q.w); }

// Finds the pair of keys around `ticks` and the fraction between them: the first pair
// from the remembered index `search` on that holds `ticks`, so that rising times cost
// no rescan. Answers the index of the first key of the pair; with no pair, the index
// of the key that holds (the first before the first key, the last after the last)
// and a fraction of -1. Keys in time order (as every set the platform makes holds
// them) are searched by halves, so that a set played by several controllers at
// different positions does not walk its keys from the start on each call; keys out
// of order are walked one by one.
template <typename Key>
UINT FindBracket(const std::vector<Key>& keys, UINT count, UINT search, double ticks, bool sorted, float* fraction)
{
    // A time before the remembered key (a search left at the end by a time before
    // the first key) looks again from the start rather than answer a wrong key.
    if (search >= count || (search > 0 && ticks < double(keys[search].Time)))
        search = 0;
    auto pairAt = [&](UINT i) {
        const double a = keys[i].Time, b = keys[i + 1].Time;
        // Two keys at the same time: the later one holds from there on.
        *fraction = b > a ? static_cast<float>((ticks - a) / (b - a)) : 1.0f;
        return i;
    };
    if (sorted && !std::isnan(ticks)) {
        // Pair i holds ticks when key i is not after it and key i + 1 not before it.
        const auto end = keys.begin() + count;
        const auto notBefore =
            std::lower_bound(keys.begin(), end, ticks, [](const Key& k, double t) { return double(k.Time) < t; });
        const auto after =
            std::upper_bound(keys.begin(), end, ticks, [](double t, const Key& k) { return t < double(k.Time); });
        const long first = std::max<long>(long(search), long(notBefore - keys.begin()) - 1);
        const long last = std::min<long>(long(after - keys.begin()) - 1, long(count) - 2);
        if (first <= last)
            return pairAt(UINT(first));
    } else if (!sorted) {
        for (UINT i = search; i + 1 < count; ++i)
            if (double(keys[i].Time) <= ticks && ticks <= double(keys[i + 1].Time))
                return pairAt(i);
    }
    *fraction = -1.0f;
    return ticks < double(keys[0].Time) ? 0 : count - 1;
}

template <typename Key>
bool InTimeOrder(const std::vector<Key>& keys)
{
    return std::is_sorted(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.Time < b.Time; });
}

void InterpolateVector(const std::vector<D3DXKEY_VECTOR3>& keys, UINT count, UINT* search, double ticks, bool sorted,
                       D3DXVECTOR3* out)
{
    if (count == 0)
        return;
    float s = 0.0f;
    const UINT i = FindBracket(keys, count, *search, ticks, sorted, &s);
    *search = i;
    if (s < 0.0f) {
        *out = keys[i].Value;
        return;
    }
    const D3DXVECTOR3& a = keys[i].Value;
    const D3DXVECTOR3& b = keys[i + 1].Value;
    *out = D3DXVECTOR3(a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z));
}

// Rotation keys are the file's quaternions, the conjugates of the row-vector
// rotations the controller composes; both ends are conjugated before the slerp.
void InterpolateRotation(const std::vector<D3DXKEY_QUATERNION>& keys, UINT count, UINT* search, double ticks,
                         bool sorted, D3DXQUATERNION* out)
{
    if (count == 0)
        return;
    float s = 0.0f;
    const UINT i = FindBracket(keys, count, *search, ticks, sorted, &s);
    *search = i;
    if (s < 0.0f) {
        *out = Conjugate(keys[i].Value);
        return;
    }
    const D3DXQUATERNION a = Conjugate(keys[i].Value);
    const D3DXQUATERNION b = Conjugate(keys[i + 1].Value);
    D3DXQuaternionSlerp(out, &a, &b, s);
}

template <typename Key, typename Getter>
void CopyChannel(UINT count, std::vector<Key>* keys, Getter get)
{
    if (count == 0)
        return;
    keys->resize(count);
    const HRESULT result = get(keys->data());
    if (FAILED(result))
        throw result;
}

}  // namespace

HRESULT AnimationKeys::GetSRT(double position, D3DXVECTOR3* scale, D3DXQUATERNION* rotation, D3DXVECTOR3* translation)
{
    if (scale == nullptr || rotation == nullptr || translation == nullptr)
        return D3DERR_INVALIDCALL;
    *scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    *rotation = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
    *translation = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    // Positions fall when the animation wraps (or another controller plays the set):
    // the searches start again from the first key.
    if (position < lastPosition) {
        lastScaleKey = 0;
        lastRotationKey = 0;
        lastTranslationKey = 0;
    }
    lastPosition = position;
    const double ticks = position * ticksPerSecond;
    InterpolateVector(scaleKeys, scaleKeyCount, &lastScaleKey, ticks, scaleInOrder, scale);
    InterpolateRotation(rotationKeys, rotationKeyCount, &lastRotationKey, ticks, rotationInOrder, rotation);
    InterpolateVector(translationKeys, translationKeyCount, &lastTranslationKey, ticks, translationInOrder, translation);
    return S_OK;
}

KeyframeAnimationSet::KeyframeAnimationSet(ID3DXAnimationSet* source)
{
    if (source == nullptr)
        throw D3DERR_INVALIDCALL;
    ID3DXKeyframedAnimationSet* keyframed = nullptr;
    HRESULT result = source->QueryInterface(IID_ID3DXKeyframedAnimationSet, reinterpret_cast<void**>(&keyframed));
    if (FAILED(result))
        throw result;
    if (keyframed == nullptr)
        throw E_NOINTERFACE;
    try {
        CopyFrom(keyframed);
    } catch (const std::bad_alloc&) {
        keyframed->Release();
        throw E_OUTOFMEMORY;
    } catch (...) {
        keyframed->Release();
        throw;
    }
    keyframed->Release();
}

void KeyframeAnimationSet::CopyFrom(ID3DXKeyframedAnimationSet* source)
{
    const char* sourceName = source->GetName();
    name = sourceName != nullptr ? sourceName : "";
    period = source->GetPeriod();
    ticksPerSecond = source->GetSourceTicksPerSecond();
    // Key times are turned into seconds by this rate: a set without one cannot be played.
    if (!(ticksPerSecond > 0.0) || !std::isfinite(ticksPerSecond) || std::isnan(period))
        throw D3DERR_INVALIDCALL;

    callbackKeyCount = source->GetNumCallbackKeys();
    CopyChannel(callbackKeyCount, &callbackKeys, [&](D3DXKEY_CALLBACK* keys) { return source->GetCallbackKeys(keys); });

    animationCount = source->GetNumAnimations();
    animations.resize(animationCount);
    for (UINT j = 0; j < animationCount; ++j) {
        if (j >= source->GetNumAnimations())
            throw D3DERR_INVALIDCALL;
        AnimationKeys& keys = animations[j];
        const char* animationName = nullptr;
        HRESULT result = source->GetAnimationNameByIndex(j, &animationName);
        if (FAILED(result))
            throw result;
        keys.name = animationName != nullptr ? animationName : "";
        keys.ticksPerSecond = ticksPerSecond;
        keys.scaleKeyCount = source->GetNumScaleKeys(j);
        keys.rotationKeyCount = source->GetNumRotationKeys(j);
        keys.translationKeyCount = source->GetNumTranslationKeys(j);
        CopyChannel(keys.scaleKeyCount, &keys.scaleKeys,
                    [&](D3DXKEY_VECTOR3* out) { return source->GetScaleKeys(j, out); });
        CopyChannel(keys.rotationKeyCount, &keys.rotationKeys,
                    [&](D3DXKEY_QUATERNION* out) { return source->GetRotationKeys(j, out); });
        CopyChannel(keys.translationKeyCount, &keys.translationKeys,
                    [&](D3DXKEY_VECTOR3* out) { return source->GetTranslationKeys(j, out); });
        keys.scaleInOrder = InTimeOrder(keys.scaleKeys);
        keys.rotationInOrder = InTimeOrder(keys.rotationKeys);
        keys.translationInOrder = InTimeOrder(keys.translationKeys);
        firstByName.try_emplace(keys.name, j);  // a repeated name keeps its first animation
    }
}

KeyframeAnimationSet* KeyframeAnimationSet::From(IUnknown* object)
{
    if (object == nullptr)
        return nullptr;
    void* answer = nullptr;
    if (FAILED(object->QueryInterface(IID_KeyframeAnimationSet, &answer)) || answer == nullptr)
        return nullptr;
    auto* set = static_cast<KeyframeAnimationSet*>(static_cast<ID3DXAnimationSet*>(answer));
    set->Release();
    return set;
}

double KeyframeAnimationSet::GetPeriodicPosition(double position)
{
    // A set without length stands still at its start.
    if (!(period > 0.0))
        return 0.0;
    const double r = std::fmod(position, period);
    return r < 0.0 ? r + period : r;
}

// The name stays owned by the set; the caller gets its address, as every other
// animation set of the platform answers.
HRESULT KeyframeAnimationSet::GetAnimationNameByIndex(UINT index, const char** animationName)
{
    if (animationName == nullptr || index >= animationCount)
        return D3DERR_INVALIDCALL;
    *animationName = animations[index].name.c_str();
    return S_OK;
}

HRESULT KeyframeAnimationSet::GetAnimationIndexByName(const char* animationName, UINT* index)
{
    if (animationName == nullptr || index == nullptr)
        return D3DERR_INVALIDCALL;
    const auto found = firstByName.find(std::string_view(animationName));
    if (found == firstByName.end())
        return D3DERR_NOTFOUND;
    *index = found->second;
    return S_OK;
}

HRESULT KeyframeAnimationSet::GetSRT(double periodicPosition, UINT animation, D3DXVECTOR3* scale,
                                     D3DXQUATERNION* rotation, D3DXVECTOR3* translation)
{
    if (animation >= animationCount)
        return D3DERR_INVALIDCALL;
    return animations[animation].GetSRT(periodicPosition, scale, rotation, translation);
}

// Positions are on the track's unwrapped timeline; the keys repeat in every period.
HRESULT KeyframeAnimationSet::GetCallback(double position, DWORD flags, double* callbackPosition, void** callbackData)
{
    const UINT n = callbackKeyCount;
    if (n == 0)
        return D3DERR_NOTFOUND;
    // Without a length, or at a position that is no number, there is no period to
    // repeat the keys in.
    if (!(period > 0.0) || !std::isfinite(position))
        return D3DERR_NOTFOUND;
    const double periodTicks = ticksPerSecond * period;
    const double local = std::fmod(position, period) * ticksPerSecond;
    double base = position * ticksPerSecond - local;
    const bool excluding = (flags & D3DXCALLBACK_SEARCH_EXCLUDING_INITIAL_POSITION) != 0;
    long i = 0;
    if ((flags & D3DXCALLBACK_SEARCH_BEHIND_INITIAL_POSITION) == 0) {
        i = 0;
        while (i < long(n) && double(callbackKeys[i].Time) < local)
            ++i;
        if (i == long(n)) {
            i = 0;
            base += periodTicks;
        }
        if (excluding && double(callbackKeys[i].Time) == local) {
            if (++i == long(n)) {
                i = 0;
                base += periodTicks;
            }
        }
    } else {
        i = long(n) - 1;
        while (i >= 0 && double(callbackKeys[i].Time) > local)
            --i;
        if (i < 0) {
            i = long(n) - 1;
            base -= periodTicks;
        }
        if (excluding && double(callbackKeys[i].Time) == local) {
            if (--i < 0) {
                i = long(n) - 1;
                base -= periodTicks;
            }
        }
    }
    if (callbackPosition != nullptr)
        *callbackPosition = (double(callbackKeys[i].Time) + base) / ticksPerSecond;
    if (callbackData != nullptr)
        *callbackData = callbackKeys[i].pCallbackData;
    return S_OK;
}
