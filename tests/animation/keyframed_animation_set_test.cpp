// The keyframed animation set: interpolation against hand-computed poses, the
// period and playback types, the callback search in both directions across
// periods, key queries and edits, and its reference count.
#include "platform/d3dx9anim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr float kTolerance = 1e-5f;
constexpr float kDegree = 0.017453292f;

// The key for a rotation by `degrees` about z, in the stored (file) convention.
D3DXKEY_QUATERNION RotationKeyAboutZ(float time, float degrees)
{
    const D3DXVECTOR3 z(0, 0, 1);
    D3DXQUATERNION q;
    D3DXQuaternionRotationAxis(&q, &z, degrees * kDegree);
    D3DXQuaternionConjugate(&q, &q);
    return D3DXKEY_QUATERNION{time, q};
}

void ExpectVectorNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, kTolerance);
    EXPECT_NEAR(actual.y, expected.y, kTolerance);
    EXPECT_NEAR(actual.z, expected.z, kTolerance);
}

void ExpectQuaternionNear(const D3DXQUATERNION& actual, const D3DXQUATERNION& expected)
{
    EXPECT_NEAR(actual.x, expected.x, kTolerance);
    EXPECT_NEAR(actual.y, expected.y, kTolerance);
    EXPECT_NEAR(actual.z, expected.z, kTolerance);
    EXPECT_NEAR(actual.w, expected.w, kTolerance);
}

struct SetHolder {
    ID3DXKeyframedAnimationSet* set = nullptr;
    ~SetHolder()
    {
        if (set != nullptr)
            set->Release();
    }
};

// 100 ticks per second. "Hips": scale 1 -> 3 in x over 1 s; rotation 0 -> 90 degrees
// about z over 1 s; translation (0,0,0) -> (10,20,0) over 2 s. "Tail": one scale key.
// The period is 10 s, set by a translation key of "Period" at 1000 ticks.
class KeyframedSet : public ::testing::Test {
protected:
    void SetUp() override { Create(D3DXPLAY_LOOP, {}); }

    void Create(D3DXPLAYBACK_TYPE playback, const std::vector<D3DXKEY_CALLBACK>& callbacks)
    {
        if (holder.set != nullptr)
            holder.set->Release();
        holder.set = nullptr;
        ASSERT_EQ(D3DXCreateKeyframedAnimationSet("Walk", 100.0, playback, 3, static_cast<UINT>(callbacks.size()),
                                                  callbacks.empty() ? nullptr : callbacks.data(), &holder.set),
                  S_OK);
        const D3DXKEY_VECTOR3 scale[] = {{0, D3DXVECTOR3(1, 1, 1)}, {100, D3DXVECTOR3(3, 1, 1)}};
        const D3DXKEY_QUATERNION rotation[] = {RotationKeyAboutZ(0, 0), RotationKeyAboutZ(100, 90)};
        const D3DXKEY_VECTOR3 translation[] = {{0, D3DXVECTOR3(0, 0, 0)}, {200, D3DXVECTOR3(10, 20, 0)}};
        UINT index = 99;
        ASSERT_EQ(holder.set->RegisterAnimationSRTKeys("Hips", 2, 2, 2, scale, rotation, translation, &index), S_OK);
        EXPECT_EQ(index, 0u);
        const D3DXKEY_VECTOR3 tail[] = {{50, D3DXVECTOR3(2, 2, 2)}};
        ASSERT_EQ(holder.set->RegisterAnimationSRTKeys("Tail", 1, 0, 0, tail, nullptr, nullptr, &index), S_OK);
        EXPECT_EQ(index, 1u);
        const D3DXKEY_VECTOR3 end[] = {{1000, D3DXVECTOR3(0, 0, 0)}};
        ASSERT_EQ(holder.set->RegisterAnimationSRTKeys("Period", 0, 0, 1, nullptr, nullptr, end, nullptr), S_OK);
    }

    ID3DXKeyframedAnimationSet* Set() { return holder.set; }

    SetHolder holder;
};

TEST_F(KeyframedSet, PosesInterpolateBetweenTheBracketingKeys)
{
    D3DXVECTOR3 s, t;
    D3DXQUATERNION r;
    ASSERT_EQ(Set()->GetSRT(0.5, 0, &s, &r, &t), S_OK);
    ExpectVectorNear(s, D3DXVECTOR3(2, 1, 1));
    ExpectVectorNear(t, D3DXVECTOR3(2.5f, 5, 0));
    // Halfway through the quarter turn, answered in the row-vector convention.
    ExpectQuaternionNear(r, D3DXQUATERNION(0, 0, std::sin(22.5f * kDegree), std::cos(22.5f * kDegree)));
    D3DXMATRIX m, expected;
    D3DXMatrixRotationQuaternion(&m, &r);
    D3DXMatrixRotationZ(&expected, 45.0f * kDegree);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(m.m[i][j], expected.m[i][j], kTolerance);

    // Past the last key of a channel the last key holds.
    ASSERT_EQ(Set()->GetSRT(1.5, 0, &s, &r, &t), S_OK);
    ExpectVectorNear(s, D3DXVECTOR3(3, 1, 1));
    ExpectVectorNear(t, D3DXVECTOR3(7.5f, 15, 0));
    ExpectQuaternionNear(r, D3DXQUATERNION(0, 0, std::sin(45.0f * kDegree), std::cos(45.0f * kDegree)));
    // Going back in time needs no reset.
    ASSERT_EQ(Set()->GetSRT(0.25, 0, &s, &r, &t), S_OK);
    ExpectVectorNear(s, D3DXVECTOR3(1.5f, 1, 1));
}

TEST_F(KeyframedSet, ChannelsWithoutKeysGiveTheRestPoseAndOneKeyHoldsEverywhere)
{
    D3DXVECTOR3 s, t;
    D3DXQUATERNION r;
    for (double position : {0.0, 0.3, 9.0}) {
        ASSERT_EQ(Set()->GetSRT(position, 1, &s, &r, &t), S_OK);
        ExpectVectorNear(s, D3DXVECTOR3(2, 2, 2));
        ExpectQuaternionNear(r, D3DXQUATERNION(0, 0, 0, 1));
        ExpectVectorNear(t, D3DXVECTOR3(0, 0, 0));
    }
    // Any output may be left out; an animation past the end is refused.
    EXPECT_EQ(Set()->GetSRT(0.5, 0, nullptr, nullptr, &t), S_OK);
    ExpectVectorNear(t, D3DXVECTOR3(2.5f, 5, 0));
    EXPECT_EQ(Set()->GetSRT(0.5, 3, &s, &r, &t), D3DERR_INVALIDCALL);
}

TEST_F(KeyframedSet, PeriodIsTheLatestTransformKeyAndPositionsWrapByPlayback)
{
    EXPECT_DOUBLE_EQ(Set()->GetPeriod(), 10.0);
    EXPECT_DOUBLE_EQ(Set()->GetSourceTicksPerSecond(), 100.0);
    struct Case {
        D3DXPLAYBACK_TYPE playback;
        double position, periodic;
    };
    const Case cases[] = {
        {D3DXPLAY_LOOP, 12.5, 2.5},     {D3DXPLAY_LOOP, -2.5, 7.5},    {D3DXPLAY_LOOP, 20.0, 0.0},
        {D3DXPLAY_ONCE, 12.5, 10.0},    {D3DXPLAY_ONCE, -1.0, 0.0},    {D3DXPLAY_ONCE, 4.0, 4.0},
        {D3DXPLAY_PINGPONG, 12.5, 7.5}, {D3DXPLAY_PINGPONG, 4.0, 4.0}, {D3DXPLAY_PINGPONG, 21.0, 1.0},
        {D3DXPLAY_PINGPONG, -2.5, 2.5},
    };
    for (const Case& c : cases) {
        Create(c.playback, {D3DXKEY_CALLBACK{5000, nullptr}});
        EXPECT_EQ(Set()->GetPlaybackType(), c.playback);
        // The callback key at 50 s does not lengthen the period.
        EXPECT_DOUBLE_EQ(Set()->GetPeriod(), 10.0);
        EXPECT_NEAR(Set()->GetPeriodicPosition(c.position), c.periodic, 1e-12)
            << "playback " << c.playback << " at " << c.position;
    }
}

TEST_F(KeyframedSet, CallbackSearchFindsKeysInEveryPeriodInBothDirections)
{
    int first = 1, second = 2;
    Create(D3DXPLAY_LOOP, {D3DXKEY_CALLBACK{0, &first}, D3DXKEY_CALLBACK{500, &second}});
    struct Case {
        double position;
        DWORD flags;
        double expected;
        void* data;
    };
    const Case cases[] = {
        {0.0, 0, 0.0, &first},    {0.0, 1, 5.0, &second},  {5.0, 1, 10.0, &first},  {12.5, 0, 15.0, &second},
        {12.5, 2, 10.0, &first},  {10.0, 3, 5.0, &second}, {10.0, 2, 10.0, &first}, {-1.0, 0, 0.0, &first},
        {-1.0, 2, -5.0, &second}, {0.0, 3, -5.0, &second},
    };
    for (const Case& c : cases) {
        double position = -99;
        void* data = nullptr;
        ASSERT_EQ(Set()->GetCallback(c.position, c.flags, &position, &data), S_OK);
        EXPECT_DOUBLE_EQ(position, c.expected) << "from " << c.position << " flags " << c.flags;
        EXPECT_EQ(data, c.data) << "from " << c.position << " flags " << c.flags;
    }
    EXPECT_EQ(Set()->GetNumCallbackKeys(), 2u);
}

TEST_F(KeyframedSet, CallbacksOfOnceAndPingPongSetsFollowTheirPlayback)
{
    int a = 1, b = 2;
    double position = 0;
    void* data = nullptr;
    Create(D3DXPLAY_ONCE, {D3DXKEY_CALLBACK{0, &a}, D3DXKEY_CALLBACK{200, &b}});
    ASSERT_EQ(Set()->GetCallback(0.0, 1, &position, &data), S_OK);
    EXPECT_DOUBLE_EQ(position, 2.0);
    EXPECT_EQ(Set()->GetCallback(2.0, 1, &position, &data), D3DERR_NOTFOUND);
    EXPECT_EQ(Set()->GetCallback(0.0, 3, &position, &data), D3DERR_NOTFOUND);

    // On the way back the 2 s key comes 8 s into the second period, before the 0 s key.
    Create(D3DXPLAY_PINGPONG, {D3DXKEY_CALLBACK{0, &a}, D3DXKEY_CALLBACK{200, &b}});
    ASSERT_EQ(Set()->GetCallback(2.0, 1, &position, &data), S_OK);
    EXPECT_DOUBLE_EQ(position, 18.0);
    EXPECT_EQ(data, &b);
    ASSERT_EQ(Set()->GetCallback(18.0, 1, &position, &data), S_OK);
    EXPECT_DOUBLE_EQ(position, 20.0);
    EXPECT_EQ(data, &a);
    ASSERT_EQ(Set()->GetCallback(20.0, 1, &position, &data), S_OK);
    EXPECT_DOUBLE_EQ(position, 22.0);

    Create(D3DXPLAY_LOOP, {});
    EXPECT_EQ(Set()->GetCallback(0.0, 0, &position, &data), D3DERR_NOTFOUND);
}

TEST_F(KeyframedSet, KeyQueriesCopyTheKeysSortedByTime)
{
    EXPECT_EQ(Set()->GetNumAnimations(), 3u);
    const char* name = nullptr;
    ASSERT_EQ(Set()->GetAnimationNameByIndex(1, &name), S_OK);
    EXPECT_STREQ(name, "Tail");
    EXPECT_EQ(Set()->GetAnimationNameByIndex(3, &name), D3DERR_INVALIDCALL);
    UINT index = 0;
    ASSERT_EQ(Set()->GetAnimationIndexByName("tAiL", &index), S_OK);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(Set()->GetAnimationIndexByName("Head", &index), D3DERR_NOTFOUND);
    EXPECT_STREQ(Set()->GetName(), "Walk");

    // Keys given out of order are stored in time order.
    const D3DXKEY_VECTOR3 unordered[] = {
        {300, D3DXVECTOR3(3, 0, 0)}, {100, D3DXVECTOR3(1, 0, 0)}, {200, D3DXVECTOR3(2, 0, 0)}};
    SetHolder other;
    ASSERT_EQ(D3DXCreateKeyframedAnimationSet("Other", 10.0, D3DXPLAY_LOOP, 1, 0, nullptr, &other.set), S_OK);
    ASSERT_EQ(other.set->RegisterAnimationSRTKeys("Bone", 0, 0, 3, nullptr, nullptr, unordered, nullptr), S_OK);
    EXPECT_EQ(other.set->GetNumTranslationKeys(0), 3u);
    EXPECT_EQ(other.set->GetNumScaleKeys(0), 0u);
    EXPECT_EQ(other.set->GetNumRotationKeys(7), 0u);
    D3DXKEY_VECTOR3 keys[3];
    ASSERT_EQ(other.set->GetTranslationKeys(0, keys), S_OK);
    EXPECT_EQ(keys[0].Time, 100.0f);
    EXPECT_EQ(keys[1].Time, 200.0f);
    EXPECT_EQ(keys[2].Time, 300.0f);
    EXPECT_DOUBLE_EQ(other.set->GetPeriod(), 30.0);
    // The set was made for one animation.
    EXPECT_EQ(other.set->RegisterAnimationSRTKeys("More", 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
              D3DERR_INVALIDCALL);

    D3DXKEY_QUATERNION rotation;
    ASSERT_EQ(Set()->GetRotationKey(0, 1, &rotation), S_OK);
    EXPECT_EQ(rotation.Time, 100.0f);
    ExpectQuaternionNear(rotation.Value, RotationKeyAboutZ(100, 90).Value);
    EXPECT_EQ(Set()->GetRotationKey(0, 2, &rotation), D3DERR_INVALIDCALL);
}

TEST_F(KeyframedSet, EditsKeepTheOrderAndMoveThePeriod)
{
    D3DXKEY_VECTOR3 key{150, D3DXVECTOR3(5, 5, 5)};
    // Between its neighbours (0 and, after the edit, none) is fine...
    ASSERT_EQ(Set()->SetScaleKey(0, 1, &key), S_OK);
    D3DXKEY_VECTOR3 read;
    ASSERT_EQ(Set()->GetScaleKey(0, 1, &read), S_OK);
    EXPECT_EQ(read.Time, 150.0f);
    // ...before the previous key is not.
    key.Time = -1;
    EXPECT_EQ(Set()->SetScaleKey(0, 1, &key), D3DERR_INVALIDCALL);
    key.Time = NAN;
    EXPECT_EQ(Set()->SetScaleKey(0, 1, &key), D3DERR_INVALIDCALL);

    D3DXKEY_VECTOR3 late{2000, D3DXVECTOR3(0, 0, 0)};
    ASSERT_EQ(Set()->SetTranslationKey(2, 0, &late), S_OK);
    EXPECT_DOUBLE_EQ(Set()->GetPeriod(), 20.0);
    ASSERT_EQ(Set()->UnregisterTranslationKey(2, 0), S_OK);
    EXPECT_DOUBLE_EQ(Set()->GetPeriod(), 2.0);
    EXPECT_EQ(Set()->UnregisterTranslationKey(2, 0), D3DERR_INVALIDCALL);

    // Removing an animation moves the later ones down.
    ASSERT_EQ(Set()->UnregisterAnimation(0), S_OK);
    UINT index = 9;
    ASSERT_EQ(Set()->GetAnimationIndexByName("Tail", &index), S_OK);
    EXPECT_EQ(index, 0u);
    EXPECT_DOUBLE_EQ(Set()->GetPeriod(), 0.5);

    D3DXKEY_CALLBACK callback{0, nullptr};
    EXPECT_EQ(Set()->SetCallbackKey(0, &callback), D3DERR_INVALIDCALL);
}

TEST(KeyframedSetCreation, BadArgumentsAreRefusedAndTheCountIsExact)
{
    ID3DXKeyframedAnimationSet* set = reinterpret_cast<ID3DXKeyframedAnimationSet*>(1);
    EXPECT_EQ(D3DXCreateKeyframedAnimationSet("A", 0.0, D3DXPLAY_LOOP, 1, 0, nullptr, &set), D3DERR_INVALIDCALL);
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(D3DXCreateKeyframedAnimationSet("A", 30.0, static_cast<D3DXPLAYBACK_TYPE>(7), 1, 0, nullptr, &set),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateKeyframedAnimationSet("A", 30.0, D3DXPLAY_LOOP, 1, 2, nullptr, &set), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateKeyframedAnimationSet("A", 30.0, D3DXPLAY_LOOP, 1, 0, nullptr, nullptr), D3DERR_INVALIDCALL);

    const D3DXKEY_CALLBACK keys[] = {{30, nullptr}, {0, nullptr}};
    ASSERT_EQ(D3DXCreateKeyframedAnimationSet(nullptr, 30.0, D3DXPLAY_LOOP, 1, 2, keys, &set), S_OK);
    EXPECT_STREQ(set->GetName(), "");
    D3DXKEY_CALLBACK copy[2];
    ASSERT_EQ(set->GetCallbackKeys(copy), S_OK);
    EXPECT_EQ(copy[0].Time, 0.0f);
    EXPECT_EQ(copy[1].Time, 30.0f);

    const D3DXKEY_VECTOR3 bad[] = {{NAN, D3DXVECTOR3(0, 0, 0)}};
    EXPECT_EQ(set->RegisterAnimationSRTKeys("Bone", 1, 0, 0, bad, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(set->RegisterAnimationSRTKeys("Bone", 1, 0, 0, nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(set->GetNumAnimations(), 0u);

    void* object = nullptr;
    ASSERT_EQ(set->QueryInterface(IID_ID3DXAnimationSet, &object), S_OK);
    EXPECT_EQ(object, static_cast<ID3DXAnimationSet*>(set));
    EXPECT_EQ(set->Release(), 1u);
    EXPECT_EQ(set->QueryInterface(IID_ID3DXAnimationController, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(set->AddRef(), 2u);
    EXPECT_EQ(set->Release(), 1u);
    EXPECT_EQ(set->Release(), 0u);
}

}  // namespace

// Names are found without regard to ASCII letter case, the first animation of a name
// wins, and removing it hands the name to the next one of that name.
TEST(KeyframedSetNames, TheFirstOfARepeatedNameIsFoundAndRemovalPassesTheNameOn)
{
    SetHolder holder;
    ASSERT_EQ(D3DXCreateKeyframedAnimationSet("Names", 30.0, D3DXPLAY_LOOP, 5, 0, nullptr, &holder.set), S_OK);
    const D3DXKEY_VECTOR3 key[] = {{0, D3DXVECTOR3(0, 0, 0)}};
    for (const char* name : {"Bone", "Other", "bone", "BONE", "B\xC3\x96NE"})
        ASSERT_EQ(holder.set->RegisterAnimationSRTKeys(name, 1, 0, 0, key, nullptr, nullptr, nullptr), S_OK);

    struct Case {
        UINT removeFirst;  // ~0u: nothing removed before the lookup
        const char* query;
        HRESULT result;
        UINT index;
    };
    const Case cases[] = {
        {~0u, "bOnE", S_OK, 0},
        {~0u, "OTHER", S_OK, 1},
        {~0u, "b\xC3\xB6ne", D3DERR_NOTFOUND, 0},  // letters past ASCII keep their case
        {~0u, "B\xC3\x96ne", S_OK, 4},
        {~0u, "Bon", D3DERR_NOTFOUND, 0},
        {~0u, "", D3DERR_NOTFOUND, 0},
        {0, "Bone", S_OK, 1},  // Other, bone, BONE, B\xC3\x96NE
        {~0u, "Other", S_OK, 0},
        {~0u, "B\xC3\x96NE", S_OK, 3},
        {1, "BONE", S_OK, 1},  // Other, BONE, B\xC3\x96NE
        {~0u, "Other", S_OK, 0},
        {1, "bone", D3DERR_NOTFOUND, 0},   // Other, B\xC3\x96NE
        {0, "Other", D3DERR_NOTFOUND, 0},  // B\xC3\x96NE
        {~0u, "B\xC3\x96NE", S_OK, 0},
    };
    for (const Case& c : cases) {
        if (c.removeFirst != ~0u) {
            ASSERT_EQ(holder.set->UnregisterAnimation(c.removeFirst), S_OK);
        }
        UINT index = 77;
        EXPECT_EQ(holder.set->GetAnimationIndexByName(c.query, &index), c.result) << c.query;
        if (c.result == S_OK) {
            EXPECT_EQ(index, c.index) << c.query;
        }
    }
}

// A file may give one set an animation for each of very many frames: registering
// them and finding each by name stays in proportion to their number (the set
// neither rescans its animations per registration nor per lookup).
TEST(KeyframedSetScale, VeryManyAnimationsRegisterAndAreFoundByName)
{
    constexpr UINT kCount = 300000;
    SetHolder holder;
    ASSERT_EQ(D3DXCreateKeyframedAnimationSet("Crowd", 10.0, D3DXPLAY_LOOP, kCount, 0, nullptr, &holder.set), S_OK);
    std::vector<std::string> names(kCount);
    for (UINT i = 0; i < kCount; ++i) {
        names[i] = "frame" + std::to_string(i);
        // The latest key belongs to an animation in the middle.
        const D3DXKEY_VECTOR3 keys[] = {{0, D3DXVECTOR3(0, 0, 0)},
                                        {i == kCount / 2 ? 500.0f : float(i % 100), D3DXVECTOR3(1, 0, 0)}};
        UINT index = 0;
        ASSERT_EQ(holder.set->RegisterAnimationSRTKeys(names[i].c_str(), 0, 0, 2, nullptr, nullptr, keys, &index),
                  S_OK);
        ASSERT_EQ(index, i);
    }
    EXPECT_DOUBLE_EQ(holder.set->GetPeriod(), 50.0);
    for (UINT i = 0; i < kCount; ++i) {
        UINT index = 0;
        ASSERT_EQ(holder.set->GetAnimationIndexByName(names[i].c_str(), &index), S_OK);
        ASSERT_EQ(index, i);
    }
}

// A position so many periods on that adding one period no longer changes it, or
// beyond any number of periods, still gives an answer at once.
TEST(KeyframedSetCallbacks, PositionsFarPastThePeriodAreAnsweredAtOnce)
{
    const D3DXKEY_CALLBACK keys[] = {{0, nullptr}, {1, nullptr}};
    SetHolder holder;
    ASSERT_EQ(D3DXCreateKeyframedAnimationSet("Fast", 1e9, D3DXPLAY_LOOP, 1, 2, keys, &holder.set), S_OK);
    const D3DXKEY_VECTOR3 end[] = {{1, D3DXVECTOR3(0, 0, 0)}};
    ASSERT_EQ(holder.set->RegisterAnimationSRTKeys("Bone", 0, 0, 1, nullptr, nullptr, end, nullptr), S_OK);
    ASSERT_DOUBLE_EQ(holder.set->GetPeriod(), 1e-9);
    for (DWORD flags : {DWORD(0), DWORD(D3DXCALLBACK_SEARCH_BEHIND_INITIAL_POSITION)}) {
        double at = 0.0;
        ASSERT_EQ(holder.set->GetCallback(1e10, flags, &at, nullptr), S_OK) << flags;
        EXPECT_NEAR(at, 1e10, 1e-5) << flags;
        EXPECT_EQ(holder.set->GetCallback(1e300, flags, &at, nullptr), D3DERR_NOTFOUND) << flags;
    }
}
