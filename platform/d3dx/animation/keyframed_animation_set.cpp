// The keyframed animation set: scale, rotation and translation keys per animation
// (one animation per frame it drives), callback keys, and the playback type that
// decides how positions past the period map back into it.
//
// Key times are in ticks; GetSourceTicksPerSecond turns them into seconds. Rotation
// keys are kept as given (the .x file's convention, the conjugate of the row-vector
// rotation) and GetSRT answers the conjugate of their interpolation, so the rotation
// it returns goes straight into D3DXMatrixRotationQuaternion.
//
// The set keeps no search state: the same set may be played by several controllers
// at different positions.
#include "platform/d3dx/animation/animation_names.h"
#include "platform/d3dx9anim.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// The three channels are independent: each has its own key count and its own times. Each is held
// in ascending time order, which SortedCopy sets up and ReplaceKey keeps, because Bracket searches
// by halves. An empty channel is legal and makes GetSRT answer unit scale, the identity rotation
// or zero translation.
struct Animation {
    std::string name;
    std::vector<D3DXKEY_VECTOR3> scaleKeys;
    std::vector<D3DXKEY_QUATERNION> rotationKeys;
    std::vector<D3DXKEY_VECTOR3> translationKeys;
};

// Serves any key type with a Time member, callback keys included. A NaN compares false with
// everything, which would break the ordering that the sort and the binary search need, so this
// runs before SortedCopy. With a count of 0 the pointer is not read, so null is fine then.
template <typename Key>
bool TimesAreFinite(const Key* keys, UINT count)
{
    for (UINT i = 0; i < count; ++i)
        if (!std::isfinite(keys[i].Time))
            return false;
    return true;
}

// Keys are searched by time, so they are held in ascending order; keys of equal
// time keep the order they were given in.
template <typename Key>
std::vector<Key> SortedCopy(const Key* keys, UINT count)
{
    // The set owns this copy, so the caller's array need not outlive the call.
    std::vector<Key> copy(keys, keys + count);
    std::stable_sort(copy.begin(), copy.end(), [](const Key& a, const Key& b) { return a.Time < b.Time; });
    return copy;
}

// A changed key must stay between its neighbours, or the order searches rely on breaks.
template <typename Key>
bool FitsBetweenNeighbours(const std::vector<Key>& keys, UINT index, float time)
{
    // The caller has already checked that index is inside keys. Times equal to a neighbour's are
    // allowed: between keys at 10 and 20, anything from 10 to 20 inclusive fits. The first and
    // last keys are bounded on one side only.
    if (!std::isfinite(time))
        return false;
    if (index > 0 && time < keys[index - 1].Time)
        return false;
    if (index + 1 < keys.size() && time > keys[index + 1].Time)
        return false;
    return true;
}

template <typename Key>
float LastTime(const std::vector<Key>& keys)
{
    // Reading only the back is enough because the keys are sorted. An empty channel counts as 0.
    return keys.empty() ? 0.0f : keys.back().Time;
}

// The pair of keys around `ticks` and the fraction between them. Before the first
// key the first one holds, after the last the last one does.
template <typename Key>
void Bracket(const std::vector<Key>& keys, double ticks, const Key** a, const Key** b, float* s)
{
    // Finds the first key strictly later than ticks. With keys at 0, 10 and 20, ticks 13 gives a =
    // 10, b = 20 and s = 0.3. Since b is later than ticks and a is not, the divisor below cannot
    // be zero, even among keys of equal time: with 0, 10, 10, 20, ticks 10 picks the second 10 and
    // 20. The keys must not be empty, which both callers test first.
    auto after = std::upper_bound(keys.begin(), keys.end(), ticks,
                                  [](double t, const Key& key) { return t < static_cast<double>(key.Time); });
    // There is no earlier key to pair with, so both pointers name the first one, and the
    // interpolation between a key and itself yields that key.
    if (after == keys.begin()) {
        *a = *b = &keys.front();
        *s = 0.0f;
        return;
    }
    // Ticks exactly on the last key also land here, as no key is strictly later.
    if (after == keys.end()) {
        *a = *b = &keys.back();
        *s = 0.0f;
        return;
    }
    *a = &*(after - 1);
    *b = &*after;
    *s = static_cast<float>((ticks - (*a)->Time) / (static_cast<double>((*b)->Time) - (*a)->Time));
}

// `none` is the neutral value of the channel, answered when it has no keys: ones for scale, zeros
// for translation.
D3DXVECTOR3 InterpolateVector(const std::vector<D3DXKEY_VECTOR3>& keys, double ticks, const D3DXVECTOR3& none)
{
    if (keys.empty())
        return none;
    const D3DXKEY_VECTOR3 *a, *b;
    float s;
    Bracket(keys, ticks, &a, &b, &s);
    D3DXVECTOR3 value;
    D3DXVec3Lerp(&value, &a->Value, &b->Value, s);
    return value;
}

D3DXQUATERNION InterpolateRotation(const std::vector<D3DXKEY_QUATERNION>& keys, double ticks)
{
    // The identity is its own conjugate, so it can be returned without the step below.
    if (keys.empty())
        return D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
    const D3DXKEY_QUATERNION *a, *b;
    float s;
    Bracket(keys, ticks, &a, &b, &s);
    D3DXQUATERNION value;
    D3DXQuaternionSlerp(&value, &a->Value, &b->Value, s);
    // Conjugating the blended result once is enough. The stored keys stay in the convention they
    // came in, so what GetRotationKey reads can be passed back to SetRotationKey unchanged.
    D3DXQuaternionConjugate(&value, &value);
    return value;
}

// Animations are addressed by their place in the vector, and firstByName, latestKey and period are
// derived from that vector. Any code that changes animations or their keys must bring these up to
// date before it returns: registration through LengthenPeriod, key changes through UpdatePeriod,
// removal through ForgetIndex and UpdatePeriod. Nothing here takes a lock.
class KeyframedAnimationSet final
    : public ComObject<ID3DXKeyframedAnimationSet, IID_ID3DXAnimationSet, IID_ID3DXKeyframedAnimationSet> {
public:
    // Checks nothing itself: the factory function passes a positive, finite tick rate, a known
    // playback type and callback keys already sorted. A null name becomes an empty one, so GetName
    // has a string to return.
    KeyframedAnimationSet(const char* setName, double ticks, D3DXPLAYBACK_TYPE type, UINT maxAnimations,
                          std::vector<D3DXKEY_CALLBACK> keys)
        : name(setName != nullptr ? setName : "")
        , ticksPerSecond(ticks)
        , playback(type)
        , capacity(maxAnimations)
        , callbackKeys(std::move(keys))
    {
    }

    // ---- ID3DXAnimationSet ----
    const char* GetName() override { return name.c_str(); }
    double GetPeriod() override { return period; }
    double GetPeriodicPosition(double position) override;
    UINT GetNumAnimations() override { return static_cast<UINT>(animations.size()); }
    HRESULT GetAnimationNameByIndex(UINT index, const char** animationName) override
    {
        // The pointer handed out refers to the stored name itself. Registering or unregistering an
        // animation can move the names, so callers should copy the text if they keep it.
        if (animationName == nullptr || index >= animations.size())
            return D3DERR_INVALIDCALL;
        *animationName = animations[index].name.c_str();
        return S_OK;
    }
    HRESULT GetAnimationIndexByName(const char* animationName, UINT* index) override;
    HRESULT GetSRT(double periodicPosition, UINT animation, D3DXVECTOR3* scale, D3DXQUATERNION* rotation,
                   D3DXVECTOR3* translation) override;
    HRESULT GetCallback(double position, DWORD flags, double* callbackPosition, void** callbackData) override;

    // ---- ID3DXKeyframedAnimationSet ----
    D3DXPLAYBACK_TYPE GetPlaybackType() override { return playback; }
    double GetSourceTicksPerSecond() override { return ticksPerSecond; }

    // The pointer to member picks the channel, so scale, rotation and translation share one set of
    // helpers for counting, copying, replacing and removing keys.
    UINT GetNumScaleKeys(UINT animation) override { return KeyCount(animation, &Animation::scaleKeys); }
    // The buffer must have room for as many keys as GetNumScaleKeys reports; no size is passed to
    // check it against. The same holds for the rotation and translation keys.
    HRESULT GetScaleKeys(UINT animation, D3DXKEY_VECTOR3* keys) override
    {
        return CopyKeys(animation, &Animation::scaleKeys, keys);
    }
    HRESULT GetScaleKey(UINT animation, UINT key, D3DXKEY_VECTOR3* value) override
    {
        return CopyKey(animation, &Animation::scaleKeys, key, value);
    }
    HRESULT SetScaleKey(UINT animation, UINT key, const D3DXKEY_VECTOR3* value) override
    {
        return ReplaceKey(animation, &Animation::scaleKeys, key, value);
    }
    UINT GetNumTranslationKeys(UINT animation) override { return KeyCount(animation, &Animation::translationKeys); }
    HRESULT GetTranslationKeys(UINT animation, D3DXKEY_VECTOR3* keys) override
    {
        return CopyKeys(animation, &Animation::translationKeys, keys);
    }
    HRESULT GetTranslationKey(UINT animation, UINT key, D3DXKEY_VECTOR3* value) override
    {
        return CopyKey(animation, &Animation::translationKeys, key, value);
    }
    HRESULT SetTranslationKey(UINT animation, UINT key, const D3DXKEY_VECTOR3* value) override
    {
        return ReplaceKey(animation, &Animation::translationKeys, key, value);
    }
    UINT GetNumRotationKeys(UINT animation) override { return KeyCount(animation, &Animation::rotationKeys); }
    HRESULT GetRotationKeys(UINT animation, D3DXKEY_QUATERNION* keys) override
    {
        return CopyKeys(animation, &Animation::rotationKeys, keys);
    }
    HRESULT GetRotationKey(UINT animation, UINT key, D3DXKEY_QUATERNION* value) override
    {
        return CopyKey(animation, &Animation::rotationKeys, key, value);
    }
    HRESULT SetRotationKey(UINT animation, UINT key, const D3DXKEY_QUATERNION* value) override
    {
        return ReplaceKey(animation, &Animation::rotationKeys, key, value);
    }
    HRESULT UnregisterScaleKey(UINT animation, UINT key) override
    {
        return RemoveKey(animation, &Animation::scaleKeys, key);
    }
    HRESULT UnregisterRotationKey(UINT animation, UINT key) override
    {
        return RemoveKey(animation, &Animation::rotationKeys, key);
    }
    HRESULT UnregisterTranslationKey(UINT animation, UINT key) override
    {
        return RemoveKey(animation, &Animation::translationKeys, key);
    }

    UINT GetNumCallbackKeys() override { return static_cast<UINT>(callbackKeys.size()); }
    // Writes GetNumCallbackKeys entries, with times in ticks, whereas GetCallback answers in
    // seconds.
    HRESULT GetCallbackKeys(D3DXKEY_CALLBACK* keys) override
    {
        if (keys == nullptr)
            return D3DERR_INVALIDCALL;
        std::copy(callbackKeys.begin(), callbackKeys.end(), keys);
        return S_OK;
    }
    HRESULT GetCallbackKey(UINT key, D3DXKEY_CALLBACK* value) override
    {
        if (value == nullptr || key >= callbackKeys.size())
            return D3DERR_INVALIDCALL;
        *value = callbackKeys[key];
        return S_OK;
    }
    HRESULT SetCallbackKey(UINT key, const D3DXKEY_CALLBACK* value) override
    {
        // The period stays as it is, since callback keys have no part in it.
        if (value == nullptr || key >= callbackKeys.size() || !FitsBetweenNeighbours(callbackKeys, key, value->Time))
            return D3DERR_INVALIDCALL;
        callbackKeys[key] = *value;
        return S_OK;
    }

    HRESULT RegisterAnimationSRTKeys(const char* animationName, UINT numScaleKeys, UINT numRotationKeys,
                                     UINT numTranslationKeys, const D3DXKEY_VECTOR3* scaleKeys,
                                     const D3DXKEY_QUATERNION* rotationKeys, const D3DXKEY_VECTOR3* translationKeys,
                                     UINT* animationIndex) override;
    HRESULT UnregisterAnimation(UINT index) override
    {
        if (index >= animations.size())
            return D3DERR_INVALIDCALL;
        // The erase comes first because ForgetIndex searches the vector as it stands after the
        // later animations have moved down. The period is worked out afresh, as the removed
        // animation may have been the longest.
        animations.erase(animations.begin() + index);
        ForgetIndex(index);
        UpdatePeriod();
        return S_OK;
    }

private:
    ~KeyframedAnimationSet() override = default;

    template <typename Key>
    UINT KeyCount(UINT animation, std::vector<Key> Animation::*channel) const
    {
        // An index out of range gives 0, the same answer as an empty channel.
        if (animation >= animations.size())
            return 0;
        return static_cast<UINT>((animations[animation].*channel).size());
    }

    template <typename Key>
    HRESULT CopyKeys(UINT animation, std::vector<Key> Animation::*channel, Key* keys) const
    {
        // A null buffer is refused even when the channel has no keys to copy.
        if (keys == nullptr || animation >= animations.size())
            return D3DERR_INVALIDCALL;
        const std::vector<Key>& source = animations[animation].*channel;
        std::copy(source.begin(), source.end(), keys);
        return S_OK;
    }

    template <typename Key>
    HRESULT CopyKey(UINT animation, std::vector<Key> Animation::*channel, UINT key, Key* value) const
    {
        if (value == nullptr || animation >= animations.size() || key >= (animations[animation].*channel).size())
            return D3DERR_INVALIDCALL;
        *value = (animations[animation].*channel)[key];
        return S_OK;
    }

    template <typename Key>
    HRESULT ReplaceKey(UINT animation, std::vector<Key> Animation::*channel, UINT key, const Key* value)
    {
        if (value == nullptr || animation >= animations.size())
            return D3DERR_INVALIDCALL;
        std::vector<Key>& keys = animations[animation].*channel;
        // All checks come before the write, so a refused key leaves the channel and the period as
        // they were.
        if (key >= keys.size() || !FitsBetweenNeighbours(keys, key, value->Time))
            return D3DERR_INVALIDCALL;
        keys[key] = *value;
        // A full pass is needed: the key may have been the latest and now lie earlier, and
        // LengthenPeriod cannot shorten the period.
        UpdatePeriod();
        return S_OK;
    }

    template <typename Key>
    HRESULT RemoveKey(UINT animation, std::vector<Key> Animation::*channel, UINT key)
    {
        if (animation >= animations.size())
            return D3DERR_INVALIDCALL;
        std::vector<Key>& keys = animations[animation].*channel;
        if (key >= keys.size())
            return D3DERR_INVALIDCALL;
        // Removing a key cannot disturb the order of the rest. The last key of a channel may go
        // too, after which the channel answers its neutral value.
        keys.erase(keys.begin() + key);
        UpdatePeriod();
        return S_OK;
    }

    static float LatestKey(const Animation& a)
    {
        return std::max({LastTime(a.scaleKeys), LastTime(a.rotationKeys), LastTime(a.translationKeys)});
    }

    // The period runs from 0 to the latest key of any animation; callback keys do not
    // lengthen it. GetPeriodicPosition runs once per output and frame, so it is kept.
    // A registration can only lengthen it, which spares a pass over every animation
    // for each one a file registers.
    void UpdatePeriod()
    {
        // Starting from 0 keeps the period from going negative when every key time is below zero
        // or there are no keys at all. For example, a latest key at 9600 with 4800 ticks per
        // second gives a period of 2 seconds.
        latestKey = 0.0f;
        for (const Animation& a : animations)
            latestKey = std::max(latestKey, LatestKey(a));
        period = static_cast<double>(latestKey) / ticksPerSecond;
    }
    // Gives the same result as UpdatePeriod as long as `added` is the only change since the period
    // was last worked out, because a maximum cannot fall when a member joins.
    void LengthenPeriod(const Animation& added)
    {
        latestKey = std::max(latestKey, LatestKey(added));
        period = static_cast<double>(latestKey) / ticksPerSecond;
    }

    // After animation `removed` has gone, the entries past it move down one place, and
    // a name it was the first holder of passes to the next animation of that name.
    void ForgetIndex(UINT removed)
    {
        // Take animations A, B, a, C, so the map holds A:0, B:1, C:3. Removing 0 leaves B, a, C: B
        // drops to 0, C to 2, and A passes to 1, where "a" now stands. Each entry is visited once,
        // so none is lowered twice.
        for (auto it = firstByName.begin(); it != firstByName.end();) {
            if (it->second > removed) {
                --it->second;
                ++it;
                continue;
            }
            if (it->second < removed) {
                ++it;
                continue;
            }
            // The search can start at `removed`, which is now the place of the animation that
            // followed: the entry named the first holder, so no earlier animation has this name.
            // The map key keeps the old spelling, which is harmless as its hash and equality
            // ignore case.
            UINT next = removed;
            while (next < animations.size() && !NamesEqualIgnoringCase(animations[next].name.c_str(), it->first.c_str()))
                ++next;
            if (next < animations.size()) {
                it->second = next;
                ++it;
            } else {
                // erase returns the following entry, so the iterator is not advanced again.
                it = firstByName.erase(it);
            }
        }
    }

    double CallbackSeconds(const D3DXKEY_CALLBACK& key) const { return static_cast<double>(key.Time) / ticksPerSecond; }

    std::string name;
    double ticksPerSecond;
    D3DXPLAYBACK_TYPE playback;
    // The most animations the set accepts; a registration beyond it is refused.
    UINT capacity;
    // In order of registration. The index is what callers hold, and it shifts for later animations
    // when one is unregistered.
    std::vector<Animation> animations;
    // The first animation of each name, as GetAnimationIndexByName answers; the
    // controller asks it once for each output it binds.
    std::unordered_map<std::string, UINT, CaselessNameHash, CaselessNameEqual> firstByName;
    // Sorted by time, in ticks. The data pointers are only passed back by GetCallback and the key
    // getters; the set neither reads nor frees what they point to.
    std::vector<D3DXKEY_CALLBACK> callbackKeys;
    // In ticks, while period is in seconds; kept so that LengthenPeriod can compare a new
    // animation against it directly.
    float latestKey = 0.0f;
    double period = 0.0;
};

// Maps seconds on a track's unwrapped timeline to seconds inside the period, which is the form
// GetSRT expects.
double KeyframedAnimationSet::GetPeriodicPosition(double position)
{
    // A set without keys later than 0 has no period, and fmod by zero would give NaN, so it is
    // held at 0.
    if (!(period > 0.0) || !std::isfinite(position))
        return 0.0;
    switch (playback) {
    case D3DXPLAY_ONCE: return std::clamp(position, 0.0, period);
    case D3DXPLAY_PINGPONG: {
        // One there-and-back cycle lasts two periods. With a period of 2, position 5 gives r = 1
        // and stays 1, while position 3 lies on the way back and gives 4 - 3 = 1. Negative
        // positions mirror the positive ones: -0.5 gives 0.5.
        const double r = std::fmod(std::fabs(position), 2.0 * period);
        return r > period ? 2.0 * period - r : r;
    }
    case D3DXPLAY_LOOP:
    default: {
        // fmod keeps the sign of the position, hence the correction below: with a period of 2,
        // -0.5 becomes 1.5. A position of exactly one period wraps to 0, so a loop shows its start
        // there and not its last key.
        const double r = std::fmod(position, period);
        return r < 0.0 ? r + period : r;
    }
    }
}

HRESULT KeyframedAnimationSet::GetAnimationIndexByName(const char* animationName, UINT* index)
{
    if (animationName == nullptr || index == nullptr)
        return D3DERR_INVALIDCALL;
    // When names differ only in case, such as "Hip" and "hip", both lookups answer the lower
    // index.
    const auto found = firstByName.find(std::string_view(animationName));
    if (found == firstByName.end())
        return D3DERR_NOTFOUND;
    *index = found->second;
    return S_OK;
}

HRESULT KeyframedAnimationSet::GetSRT(double periodicPosition, UINT animation, D3DXVECTOR3* scale,
                                      D3DXQUATERNION* rotation, D3DXVECTOR3* translation)
{
    if (animation >= animations.size())
        return D3DERR_INVALIDCALL;
    const Animation& a = animations[animation];
    // The position is not wrapped here, so callers pass it through GetPeriodicPosition first. One
    // outside the keys gets the first or last key's value.
    const double ticks = periodicPosition * ticksPerSecond;
    // Each destination is optional, and a null one skips the interpolation for its channel.
    if (scale != nullptr)
        *scale = InterpolateVector(a.scaleKeys, ticks, D3DXVECTOR3(1.0f, 1.0f, 1.0f));
    if (rotation != nullptr)
        *rotation = InterpolateRotation(a.rotationKeys, ticks);
    if (translation != nullptr)
        *translation = InterpolateVector(a.translationKeys, ticks, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    return S_OK;
}

// Callback keys repeat with the animation: a looping set meets every key inside
// [0, period] once per period, a ping-pong set meets them in reverse order on
// the way back, and a set played once meets each key once. Positions are on the
// track's unwrapped timeline, in seconds. The search looks at the period that
// holds the position and its two neighbours, which always holds the answer and
// absorbs the rounding of the period index.
HRESULT KeyframedAnimationSet::GetCallback(double position, DWORD flags, double* callbackPosition, void** callbackData)
{
    if (callbackKeys.empty())
        return D3DERR_NOTFOUND;
    if (!std::isfinite(position))
        return D3DERR_INVALIDCALL;
    const bool excluding = (flags & D3DXCALLBACK_SEARCH_EXCLUDING_INITIAL_POSITION) != 0;
    const bool backward = (flags & D3DXCALLBACK_SEARCH_BEHIND_INITIAL_POSITION) != 0;
    // Without a period there is nothing to repeat and the division below would be by zero, so such
    // a set is searched like one played once.
    const bool repeating = playback != D3DXPLAY_ONCE && period > 0.0;

    bool found = false;
    double best = 0.0;
    void* bestData = nullptr;
    // Keeps the nearest candidate on the wanted side of the position, so candidates may arrive in
    // any order; keys of a reversed period arrive in descending order.
    auto consider = [&](double candidate, void* data) {
        const bool onTheRightSide = backward ? (excluding ? candidate < position : candidate <= position)
                                             : (excluding ? candidate > position : candidate >= position);
        if (!onTheRightSide)
            return;
        const bool closer = !found || (backward ? candidate > best : candidate < best);
        if (closer) {
            found = true;
            best = candidate;
            bestData = data;
        }
    };

    if (!repeating) {
        for (const D3DXKEY_CALLBACK& key : callbackKeys)
            consider(CallbackSeconds(key), key.pCallbackData);
    } else {
        // floor rather than truncation, so negative positions get the right period: with a period
        // of 2, -0.5 belongs to period -1, not 0.
        const double current = std::floor(position / period);
        // Past 2^53 periods a step of one no longer moves a double: the three are
        // counted, not stepped to.
        if (!std::isfinite(current))
            return D3DERR_NOTFOUND;
        // The answer often lies next door. In a loop with period 2 and one key at 0.5, position 5
        // is in period 2 and the candidates are 2.5, 4.5 and 6.5. A forward search needs 6.5 from
        // the next period; a backward search from 4.2 needs 2.5 from the previous one.
        for (int step = -1; step <= 1; ++step) {
            const double k = current + step;
            // Odd periods are the way back. The test is done on doubles because k may be too large
            // for an integer type, and fabs makes -1 count as odd.
            const bool reversed = playback == D3DXPLAY_PINGPONG && std::fmod(std::fabs(k), 2.0) == 1.0;
            for (const D3DXKEY_CALLBACK& key : callbackKeys) {
                const double t = CallbackSeconds(key);
                // Callback keys can be later than every animation key, so a repeating set may hold
                // some it cannot reach. The branch for a set played once has no such limit.
                if (t < 0.0 || t > period)
                    continue;  // the loop turns back before reaching it
                // In a ping-pong set with period 2, a key at 0.5 is met in period 1 at 2 + (2 -
                // 0.5) = 3.5, which is where GetPeriodicPosition comes back to 0.5.
                consider(k * period + (reversed ? period - t : t), key.pCallbackData);
            }
        }
    }
    if (!found)
        return D3DERR_NOTFOUND;
    // Both results are optional, and neither is written when the search fails.
    if (callbackPosition != nullptr)
        *callbackPosition = best;
    if (callbackData != nullptr)
        *callbackData = bestData;
    return S_OK;
}

// Either the animation is added whole or the set stays as it was: the arguments are checked first,
// the copies are made aside, and only then do the map and the vector change.
HRESULT KeyframedAnimationSet::RegisterAnimationSRTKeys(const char* animationName, UINT numScaleKeys,
                                                        UINT numRotationKeys, UINT numTranslationKeys,
                                                        const D3DXKEY_VECTOR3* scaleKeys,
                                                        const D3DXKEY_QUATERNION* rotationKeys,
                                                        const D3DXKEY_VECTOR3* translationKeys, UINT* animationIndex)
{
    if (animations.size() >= capacity)
        return D3DERR_INVALIDCALL;
    // A channel may be left out by passing a count of 0, and its pointer may then be null.
    if ((numScaleKeys > 0 && scaleKeys == nullptr) || (numRotationKeys > 0 && rotationKeys == nullptr) ||
        (numTranslationKeys > 0 && translationKeys == nullptr))
        return D3DERR_INVALIDCALL;
    if (!TimesAreFinite(scaleKeys, numScaleKeys) || !TimesAreFinite(rotationKeys, numRotationKeys) ||
        !TimesAreFinite(translationKeys, numTranslationKeys))
        return D3DERR_INVALIDCALL;
    try {
        // Built as a local, so running out of memory while copying keys leaves nothing to undo.
        Animation a;
        a.name = animationName != nullptr ? animationName : "";
        a.scaleKeys = SortedCopy(scaleKeys, numScaleKeys);
        a.rotationKeys = SortedCopy(rotationKeys, numRotationKeys);
        a.translationKeys = SortedCopy(translationKeys, numTranslationKeys);
        // A name seen before keeps its first animation.
        const auto [entry, added] = firstByName.try_emplace(a.name, static_cast<UINT>(animations.size()));
        // The map entry already holds the index that push_back is about to fill. If that fails,
        // the entry is taken out again, but only when this call added it; otherwise it belongs to
        // an earlier animation of the same name, which would no longer be found.
        try {
            animations.push_back(std::move(a));
        } catch (const std::bad_alloc&) {
            if (added)
                firstByName.erase(entry);
            throw;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Reached only once the animation is stored, so a failed registration cannot lengthen the
    // period.
    LengthenPeriod(animations.back());
    if (animationIndex != nullptr)
        *animationIndex = static_cast<UINT>(animations.size() - 1);
    return S_OK;
}

}  // namespace

// numAnimations is only the capacity; the set starts without animations, and they are added
// through RegisterAnimationSRTKeys. Callback keys, in contrast, are given here in full, and
// afterwards can be replaced but not added.
HRESULT D3DXCreateKeyframedAnimationSet(const char* name, double ticksPerSecond, D3DXPLAYBACK_TYPE playback,
                                        UINT numAnimations, UINT numCallbackKeys, const D3DXKEY_CALLBACK* callbackKeys,
                                        ID3DXKeyframedAnimationSet** animationSet)
{
    if (animationSet == nullptr)
        return D3DERR_INVALIDCALL;
    *animationSet = nullptr;
    // Every conversion from ticks to seconds divides by this value. Writing the test as a negation
    // also refuses NaN.
    if (!(ticksPerSecond > 0.0) || !std::isfinite(ticksPerSecond))
        return D3DERR_INVALIDCALL;
    if (playback != D3DXPLAY_LOOP && playback != D3DXPLAY_ONCE && playback != D3DXPLAY_PINGPONG)
        return D3DERR_INVALIDCALL;
    if (numCallbackKeys > 0 && callbackKeys == nullptr)
        return D3DERR_INVALIDCALL;
    if (!TimesAreFinite(callbackKeys, numCallbackKeys))
        return D3DERR_INVALIDCALL;
    // Both the sorted copy and the object can run out of memory. The caller's pointer was cleared
    // above, so it is null on that path.
    try {
        *animationSet = new KeyframedAnimationSet(name, ticksPerSecond, playback, numAnimations,
                                                  SortedCopy(callbackKeys, numCallbackKeys));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
