// The animation controller: named outputs (where poses are written), registered
// animation sets, and tracks that each play one set at their own position, speed
// and weight. AdvanceTime asks every playing set for its pose and its callback keys
// only through the ID3DXAnimationSet operations, so any implementation of that
// interface can be registered.
//
// Blending: the enabled tracks of each priority class are mixed by weight (scale
// and translation averaged, rotations slerped in turn), then the low and high
// results are mixed by the priority blend, which is the share of the high class.
// An output that no playing set animates is left untouched.
#include "platform/d3dx/animation/animation_names.h"
#include "platform/d3dx9anim.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// A track whose keys are so dense, or whose step so large, that one advance passes
// more keys than this is cut short rather than hold up the frame.
constexpr unsigned kMaxCallbacksPerTrackAdvance = 100000;
constexpr float kDefaultPriorityBlend = 0.5f;
constexpr UINT kNoAnimation = ~0u;

// The registered sets, for the check of a repeat: open addressing with linear probing
// in storage that only ever grows, so that registering again, up to as many sets as
// were ever held (as a model does when it takes its sets out and puts them back),
// allocates nothing and so cannot fail, just as the list of sets itself does not.
class SetIndex {
public:
    bool Contains(const ID3DXAnimationSet* set) const
    {
        if (slots.empty())
            return false;
        for (size_t i = Home(set);; i = (i + 1) & (slots.size() - 1)) {
            if (slots[i] == set)
                return true;
            if (slots[i] == nullptr)
                return false;
        }
    }
    // Throws std::bad_alloc when it must grow and cannot; nothing changes then.
    void Insert(ID3DXAnimationSet* set)
    {
        if ((live + 1) * 2 > slots.size()) {
            std::vector<ID3DXAnimationSet*> grown(slots.empty() ? 16 : slots.size() * 2, nullptr);
            slots.swap(grown);
            for (ID3DXAnimationSet* old : grown)
                if (old != nullptr)
                    Place(old);
        }
        Place(set);
        ++live;
    }
    // Later members of the probe run move back into the gap, so no search stops short.
    void Erase(const ID3DXAnimationSet* set)
    {
        if (slots.empty())
            return;
        const size_t mask = slots.size() - 1;
        size_t gap = Home(set);
        while (slots[gap] != set) {
            if (slots[gap] == nullptr)
                return;
            gap = (gap + 1) & mask;
        }
        slots[gap] = nullptr;
        --live;
        for (size_t i = (gap + 1) & mask; slots[i] != nullptr; i = (i + 1) & mask) {
            const size_t home = Home(slots[i]);
            // The entry may fill the gap when its home is not inside (gap, i].
            if (((i - home) & mask) >= ((i - gap) & mask)) {
                slots[gap] = slots[i];
                slots[i] = nullptr;
                gap = i;
            }
        }
    }

private:
    size_t Home(const ID3DXAnimationSet* set) const
    {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(set));
        return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 20) & (slots.size() - 1);
    }
    void Place(ID3DXAnimationSet* set)
    {
        size_t i = Home(set);
        while (slots[i] != nullptr)
            i = (i + 1) & (slots.size() - 1);
        slots[i] = set;
    }

    std::vector<ID3DXAnimationSet*> slots;  // a power of two long, at most half full
    size_t live = 0;
};

struct Output {
    std::string name;
    D3DXMATRIX* matrix;
    D3DXVECTOR3* scale;
    D3DXQUATERNION* rotation;
    D3DXVECTOR3* translation;
};

struct Track {
    ID3DXAnimationSet* set = nullptr;  // one reference held
    D3DXTRACK_DESC desc = {D3DXPRIORITY_LOW, 1.0f, 1.0f, 0.0, TRUE};
    // Animation index of the set for each output, looked up by output name when
    // the set or the outputs change, or the set's animation count does.
    std::vector<UINT> bindings;
    UINT boundAnimationCount = 0;
    bool bindingsValid = false;
};

// Weighted mix of the poses of one priority class.
struct Mix {
    float weight = 0.0f;
    D3DXVECTOR3 scale{0.0f, 0.0f, 0.0f};
    D3DXQUATERNION rotation{0.0f, 0.0f, 0.0f, 1.0f};
    D3DXVECTOR3 translation{0.0f, 0.0f, 0.0f};

    void Add(float w, const D3DXVECTOR3& s, const D3DXQUATERNION& r, const D3DXVECTOR3& t)
    {
        if (!(w > 0.0f))
            return;
        const float total = weight + w;
        const float share = w / total;
        if (weight == 0.0f) {
            scale = s;
            rotation = r;
            translation = t;
        } else {
            D3DXVec3Lerp(&scale, &scale, &s, share);
            D3DXQuaternionSlerp(&rotation, &rotation, &r, share);
            D3DXVec3Lerp(&translation, &translation, &t, share);
        }
        weight = total;
    }
};

struct Pose {
    Mix low, high;
};

// Scaling(s) * RotationQuaternion(r) * Translation(t), built in one pass: the
// rotation rows scaled, the translation in the fourth row.
void ComposePose(D3DXMATRIX* out, const D3DXVECTOR3& s, const D3DXQUATERNION& r, const D3DXVECTOR3& t)
{
    D3DXMatrixRotationQuaternion(out, &r);
    const float scale[3] = {s.x, s.y, s.z};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            out->m[row][column] *= scale[row];
    out->_41 = t.x;
    out->_42 = t.y;
    out->_43 = t.z;
}

class AnimationController final : public ComObject<ID3DXAnimationController, IID_ID3DXAnimationController> {
public:
    AnimationController(UINT outputs, UINT sets, UINT tracks, UINT events)
        : maxOutputs(outputs), maxSets(sets), maxEvents(events), trackList(tracks)
    {
    }

    // ---- capacities ----
    UINT GetMaxNumAnimationOutputs() override { return maxOutputs; }
    UINT GetMaxNumAnimationSets() override { return maxSets; }
    UINT GetMaxNumTracks() override { return static_cast<UINT>(trackList.size()); }
    UINT GetMaxNumEvents() override { return maxEvents; }

    // ---- outputs and sets ----
    HRESULT RegisterAnimationOutput(const char* name, D3DXMATRIX* matrix, D3DXVECTOR3* scale, D3DXQUATERNION* rotation,
                                    D3DXVECTOR3* translation) override;
    HRESULT RegisterAnimationSet(ID3DXAnimationSet* animationSet) override;
    HRESULT UnregisterAnimationSet(ID3DXAnimationSet* animationSet) override;
    UINT GetNumAnimationSets() override { return static_cast<UINT>(sets.size()); }
    HRESULT GetAnimationSet(UINT index, ID3DXAnimationSet** animationSet) override;
    HRESULT GetAnimationSetByName(const char* name, ID3DXAnimationSet** animationSet) override;

    // ---- time ----
    HRESULT AdvanceTime(double timeDelta, ID3DXAnimationCallbackHandler* callbackHandler) override;
    HRESULT ResetTime() override
    {
        globalTime = 0.0;
        return S_OK;
    }
    double GetTime() override { return globalTime; }

    // ---- tracks ----
    HRESULT SetTrackAnimationSet(UINT track, ID3DXAnimationSet* animationSet) override;
    HRESULT GetTrackAnimationSet(UINT track, ID3DXAnimationSet** animationSet) override;
    HRESULT SetTrackPriority(UINT track, D3DXPRIORITY_TYPE priority) override
    {
        if (track >= trackList.size() || (priority != D3DXPRIORITY_LOW && priority != D3DXPRIORITY_HIGH))
            return D3DERR_INVALIDCALL;
        trackList[track].desc.Priority = priority;
        return S_OK;
    }
    HRESULT SetTrackSpeed(UINT track, float speed) override
    {
        if (track >= trackList.size() || !std::isfinite(speed))
            return D3DERR_INVALIDCALL;
        trackList[track].desc.Speed = speed;
        return S_OK;
    }
    HRESULT SetTrackWeight(UINT track, float weight) override
    {
        if (track >= trackList.size() || !std::isfinite(weight))
            return D3DERR_INVALIDCALL;
        trackList[track].desc.Weight = weight;
        return S_OK;
    }
    HRESULT SetTrackPosition(UINT track, double position) override
    {
        if (track >= trackList.size() || !std::isfinite(position))
            return D3DERR_INVALIDCALL;
        trackList[track].desc.Position = position;
        return S_OK;
    }
    HRESULT SetTrackEnable(UINT track, BOOL enable) override
    {
        if (track >= trackList.size())
            return D3DERR_INVALIDCALL;
        trackList[track].desc.Enable = enable ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT SetTrackDesc(UINT track, const D3DXTRACK_DESC* desc) override
    {
        if (track >= trackList.size() || desc == nullptr)
            return D3DERR_INVALIDCALL;
        if ((desc->Priority != D3DXPRIORITY_LOW && desc->Priority != D3DXPRIORITY_HIGH) ||
            !std::isfinite(desc->Weight) || !std::isfinite(desc->Speed) || !std::isfinite(desc->Position))
            return D3DERR_INVALIDCALL;
        trackList[track].desc = *desc;
        trackList[track].desc.Enable = desc->Enable ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT GetTrackDesc(UINT track, D3DXTRACK_DESC* desc) override
    {
        if (track >= trackList.size() || desc == nullptr)
            return D3DERR_INVALIDCALL;
        *desc = trackList[track].desc;
        return S_OK;
    }
    HRESULT SetPriorityBlend(float blendWeight) override
    {
        if (!std::isfinite(blendWeight))
            return D3DERR_INVALIDCALL;
        priorityBlend = blendWeight;
        return S_OK;
    }
    float GetPriorityBlend() override { return priorityBlend; }

    HRESULT CloneAnimationController(UINT maxNumAnimationOutputs, UINT maxNumAnimationSets, UINT maxNumTracks,
                                     UINT maxNumEvents, ID3DXAnimationController** clone) override;

private:
    ~AnimationController() override
    {
        for (Track& track : trackList)
            SafeRelease(track.set);
        for (ID3DXAnimationSet* set : sets)
            set->Release();
    }

    void InvalidateBindings()
    {
        for (Track& track : trackList)
            track.bindingsValid = false;
    }
    void Bind(Track& track);
    void FireCallbacks(UINT trackIndex, double from, double to, ID3DXAnimationCallbackHandler* handler);
    void WritePoses();

    UINT maxOutputs;
    UINT maxSets;
    UINT maxEvents;
    std::vector<Output> outputs;
    std::unordered_map<std::string, size_t, ExactNameHash, std::equal_to<>> outputByName;  // index in outputs
    std::vector<ID3DXAnimationSet*> sets;  // one reference each
    SetIndex registeredSets;  // the members of sets, for the check of a repeat
    std::vector<Track> trackList;
    std::vector<Pose> poses;  // scratch of WritePoses, kept to spare an allocation per frame
    double globalTime = 0.0;
    float priorityBlend = kDefaultPriorityBlend;
};

HRESULT AnimationController::RegisterAnimationOutput(const char* name, D3DXMATRIX* matrix, D3DXVECTOR3* scale,
                                                     D3DXQUATERNION* rotation, D3DXVECTOR3* translation)
{
    if (name == nullptr)
        return D3DERR_INVALIDCALL;
    // Registering a name again moves its output to the new places.
    if (const auto known = outputByName.find(std::string_view(name)); known != outputByName.end()) {
        Output& output = outputs[known->second];
        output = Output{output.name, matrix, scale, rotation, translation};
        return S_OK;
    }
    if (outputs.size() >= maxOutputs)
        return D3DERR_INVALIDCALL;
    try {
        outputs.push_back(Output{name, matrix, scale, rotation, translation});
        try {
            outputByName.emplace(outputs.back().name, outputs.size() - 1);
        } catch (const std::bad_alloc&) {
            outputs.pop_back();
            throw;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    InvalidateBindings();
    return S_OK;
}

HRESULT AnimationController::RegisterAnimationSet(ID3DXAnimationSet* animationSet)
{
    if (animationSet == nullptr || sets.size() >= maxSets)
        return D3DERR_INVALIDCALL;
    if (registeredSets.Contains(animationSet))
        return D3DERR_INVALIDCALL;
    try {
        sets.push_back(animationSet);
        try {
            registeredSets.Insert(animationSet);
        } catch (const std::bad_alloc&) {
            sets.pop_back();
            throw;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    animationSet->AddRef();
    return S_OK;
}

// Later sets move down one place. A track that plays the set lets it go, so no
// track keeps playing a set the controller no longer has. A set is registered at
// most once, so the search may run from the end, where taking every set out one
// by one from the last finds each at once.
HRESULT AnimationController::UnregisterAnimationSet(ID3DXAnimationSet* animationSet)
{
    if (animationSet == nullptr || !registeredSets.Contains(animationSet))
        return D3DERR_INVALIDCALL;
    for (size_t i = sets.size(); i-- > 0;) {
        if (sets[i] != animationSet)
            continue;
        sets.erase(sets.begin() + static_cast<std::ptrdiff_t>(i));
        registeredSets.Erase(animationSet);
        for (Track& track : trackList) {
            if (track.set == animationSet) {
                SafeRelease(track.set);
                track.bindingsValid = false;
            }
        }
        animationSet->Release();
        return S_OK;
    }
    return D3DERR_INVALIDCALL;
}

HRESULT AnimationController::GetAnimationSet(UINT index, ID3DXAnimationSet** animationSet)
{
    if (animationSet == nullptr)
        return D3DERR_INVALIDCALL;
    *animationSet = nullptr;
    if (index >= sets.size())
        return D3DERR_INVALIDCALL;
    *animationSet = sets[index];
    sets[index]->AddRef();
    return S_OK;
}

// An exact match wins over one that differs only in letter case.
HRESULT AnimationController::GetAnimationSetByName(const char* name, ID3DXAnimationSet** animationSet)
{
    if (animationSet == nullptr)
        return D3DERR_INVALIDCALL;
    *animationSet = nullptr;
    if (name == nullptr)
        return D3DERR_INVALIDCALL;
    ID3DXAnimationSet* caseless = nullptr;
    for (ID3DXAnimationSet* set : sets) {
        const char* setName = set->GetName();
        if (setName == nullptr)
            continue;
        if (std::strcmp(setName, name) == 0) {
            caseless = set;
            break;
        }
        if (caseless == nullptr && NamesEqualIgnoringCase(setName, name))
            caseless = set;
    }
    if (caseless == nullptr)
        return D3DERR_NOTFOUND;
    *animationSet = caseless;
    caseless->AddRef();
    return S_OK;
}

HRESULT AnimationController::SetTrackAnimationSet(UINT track, ID3DXAnimationSet* animationSet)
{
    if (track >= trackList.size())
        return D3DERR_INVALIDCALL;
    Track& t = trackList[track];
    if (animationSet != nullptr)
        animationSet->AddRef();
    SafeRelease(t.set);
    t.set = animationSet;
    t.bindingsValid = false;
    return S_OK;
}

HRESULT AnimationController::GetTrackAnimationSet(UINT track, ID3DXAnimationSet** animationSet)
{
    if (animationSet == nullptr)
        return D3DERR_INVALIDCALL;
    *animationSet = nullptr;
    if (track >= trackList.size())
        return D3DERR_INVALIDCALL;
    *animationSet = trackList[track].set;
    if (*animationSet != nullptr)
        (*animationSet)->AddRef();
    return S_OK;
}

void AnimationController::Bind(Track& track)
{
    const UINT count = track.set->GetNumAnimations();
    if (track.bindingsValid && track.boundAnimationCount == count && track.bindings.size() == outputs.size())
        return;
    track.bindings.assign(outputs.size(), kNoAnimation);
    for (size_t i = 0; i < outputs.size(); ++i) {
        UINT index = kNoAnimation;
        if (SUCCEEDED(track.set->GetAnimationIndexByName(outputs[i].name.c_str(), &index)) && index < count)
            track.bindings[i] = index;
    }
    track.boundAnimationCount = count;
    track.bindingsValid = true;
}

// Every callback key passed on the way from `from` to `to` is handed over once,
// in the order met: [from, to) forwards, (to, from] when the track runs backwards.
// The handler may change the controller; the set is held while it is searched.
void AnimationController::FireCallbacks(UINT trackIndex, double from, double to, ID3DXAnimationCallbackHandler* handler)
{
    if (from == to)
        return;
    ID3DXAnimationSet* set = trackList[trackIndex].set;
    set->AddRef();
    const bool forward = to > from;
    const DWORD direction = forward ? 0u : static_cast<DWORD>(D3DXCALLBACK_SEARCH_BEHIND_INITIAL_POSITION);
    double position = from;
    DWORD flags = direction;
    for (unsigned fired = 0; fired < kMaxCallbacksPerTrackAdvance; ++fired) {
        double keyPosition = 0.0;
        void* data = nullptr;
        if (FAILED(set->GetCallback(position, flags, &keyPosition, &data)))
            break;
        if (forward ? !(keyPosition < to) : !(keyPosition > to))
            break;
        // A key behind the search, or a search that does not move on, would fire keys
        // not passed or the same key forever.
        const bool firstSearch = flags == direction;
        const bool ahead = forward ? (firstSearch ? keyPosition >= position : keyPosition > position)
                                   : (firstSearch ? keyPosition <= position : keyPosition < position);
        if (!ahead)
            break;
        handler->HandleCallback(trackIndex, data);
        position = keyPosition;
        flags = direction | D3DXCALLBACK_SEARCH_EXCLUDING_INITIAL_POSITION;
    }
    set->Release();
}

void AnimationController::WritePoses()
{
    poses.assign(outputs.size(), Pose{});
    for (Track& track : trackList) {
        if (!track.desc.Enable || track.set == nullptr)
            continue;
        Bind(track);
        const double periodic = track.set->GetPeriodicPosition(track.desc.Position);
        for (size_t i = 0; i < outputs.size(); ++i) {
            if (track.bindings[i] == kNoAnimation)
                continue;
            D3DXVECTOR3 s, t;
            D3DXQUATERNION r;
            if (FAILED(track.set->GetSRT(periodic, track.bindings[i], &s, &r, &t)))
                continue;
            Mix& mix = track.desc.Priority == D3DXPRIORITY_HIGH ? poses[i].high : poses[i].low;
            mix.Add(track.desc.Weight, s, r, t);
        }
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        const Mix& low = poses[i].low;
        const Mix& high = poses[i].high;
        Mix result;
        if (low.weight > 0.0f && high.weight > 0.0f) {
            result = low;
            D3DXVec3Lerp(&result.scale, &low.scale, &high.scale, priorityBlend);
            D3DXQuaternionSlerp(&result.rotation, &low.rotation, &high.rotation, priorityBlend);
            D3DXVec3Lerp(&result.translation, &low.translation, &high.translation, priorityBlend);
        } else if (low.weight > 0.0f) {
            result = low;
        } else if (high.weight > 0.0f) {
            result = high;
        } else {
            continue;
        }
        const Output& output = outputs[i];
        if (output.scale != nullptr)
            *output.scale = result.scale;
        if (output.rotation != nullptr)
            *output.rotation = result.rotation;
        if (output.translation != nullptr)
            *output.translation = result.translation;
        if (output.matrix != nullptr)
            ComposePose(output.matrix, result.scale, result.rotation, result.translation);
    }
}

HRESULT AnimationController::AdvanceTime(double timeDelta, ID3DXAnimationCallbackHandler* callbackHandler)
{
    if (!std::isfinite(timeDelta))
        return D3DERR_INVALIDCALL;
    // A handler may release the last outside reference.
    AddRef();
    for (UINT i = 0; i < trackList.size(); ++i) {
        if (!trackList[i].desc.Enable || trackList[i].set == nullptr)
            continue;
        const double from = trackList[i].desc.Position;
        const double to = from + timeDelta * static_cast<double>(trackList[i].desc.Speed);
        if (callbackHandler != nullptr)
            FireCallbacks(i, from, to, callbackHandler);
        // The handler may have moved the track itself; its move stands.
        if (trackList[i].desc.Position == from)
            trackList[i].desc.Position = to;
    }
    globalTime += timeDelta;
    HRESULT result = S_OK;
    try {
        WritePoses();
    } catch (const std::bad_alloc&) {
        result = E_OUTOFMEMORY;
    }
    Release();
    return result;
}

HRESULT AnimationController::CloneAnimationController(UINT maxNumAnimationOutputs, UINT maxNumAnimationSets,
                                                      UINT maxNumTracks, UINT maxNumEvents,
                                                      ID3DXAnimationController** clone)
{
    if (clone == nullptr)
        return D3DERR_INVALIDCALL;
    *clone = nullptr;
    // Every output and set must fit; tracks beyond the new count are dropped.
    if (maxNumAnimationOutputs < outputs.size() || maxNumAnimationSets < sets.size())
        return D3DERR_INVALIDCALL;
    AnimationController* copy = nullptr;
    try {
        copy = new AnimationController(maxNumAnimationOutputs, maxNumAnimationSets, maxNumTracks, maxNumEvents);
        copy->outputs = outputs;
        copy->outputByName = outputByName;
        copy->registeredSets = registeredSets;
        copy->sets = sets;  // last: once it holds the sets, their references must follow
    } catch (const std::bad_alloc&) {
        if (copy != nullptr)
            copy->Release();
        return E_OUTOFMEMORY;
    }
    for (ID3DXAnimationSet* set : copy->sets)
        set->AddRef();
    for (size_t i = 0; i < copy->trackList.size() && i < trackList.size(); ++i) {
        copy->trackList[i].desc = trackList[i].desc;
        copy->trackList[i].set = trackList[i].set;
        if (trackList[i].set != nullptr)
            trackList[i].set->AddRef();
    }
    copy->globalTime = globalTime;
    copy->priorityBlend = priorityBlend;
    *clone = copy;
    return S_OK;
}

}  // namespace

HRESULT D3DXCreateAnimationController(UINT maxNumAnimationOutputs, UINT maxNumAnimationSets, UINT maxNumTracks,
                                      UINT maxNumEvents, ID3DXAnimationController** controller)
{
    if (controller == nullptr)
        return D3DERR_INVALIDCALL;
    *controller = nullptr;
    try {
        *controller = new AnimationController(maxNumAnimationOutputs, maxNumAnimationSets, maxNumTracks, maxNumEvents);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
