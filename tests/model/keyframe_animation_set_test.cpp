// The system's own animation set, built from keyframed sets made on the spot: the
// callback search across periods, the pose search with its remembered positions,
// the interfaces it answers, and driving the platform's controller.
#include "model/keyframe_animation_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

int gKey0 = 0, gKey1 = 0;  // callback data: only the addresses matter

// A keyframed set of `period` seconds at 100 ticks per second, callback keys at 0
// and 500 ticks, one animation "Bone" whose translation keys run x from 0 to `period`.
ID3DXKeyframedAnimationSet* SourceSet(double period = 10.0,
                                      std::vector<D3DXKEY_CALLBACK> keys = {{0.0f, &gKey0}, {500.0f, &gKey1}})
{
    ID3DXKeyframedAnimationSet* set = nullptr;
    EXPECT_EQ(D3DXCreateKeyframedAnimationSet("Walk", 100.0, D3DXPLAY_LOOP, 4, UINT(keys.size()),
                                              keys.empty() ? nullptr : keys.data(), &set),
              S_OK);
    const float end = float(period * 100.0);
    D3DXKEY_VECTOR3 moves[3] = {{0.0f, {0, 0, 0}}, {end / 2, {float(period / 2), 0, 0}}, {end, {float(period), 0, 0}}};
    EXPECT_EQ(set->RegisterAnimationSRTKeys("Bone", 0, 0, 3, nullptr, nullptr, moves, nullptr), S_OK);
    return set;
}

KeyframeAnimationSet* Converted(ID3DXKeyframedAnimationSet* source)
{
    auto* set = new KeyframeAnimationSet(source);
    source->Release();
    return set;
}

struct CallbackCase {
    double position;
    DWORD flags;
    double expectedPosition;
    void* expectedData;
};

TEST(KeyframeAnimationSet, CallbackSearchCrossesPeriodsBothWays)
{
    KeyframeAnimationSet* set = Converted(SourceSet());
    const CallbackCase cases[] = {
        {0.0, 0, 0.0, &gKey0},   {0.0, 1, 5.0, &gKey1},  {5.0, 1, 10.0, &gKey0},  // next period
        {12.5, 0, 15.0, &gKey1},                                                  // second key, second period
        {12.5, 2, 10.0, &gKey0},  // backwards: first key of the second period
        {10.0, 3, 5.0, &gKey1},   // the key at the position is excluded: back into the first period
        {9.0, 0, 10.0, &gKey0},   // past the last key: wraps into the next period
        {2.0, 2, 0.0, &gKey0},   {-2.5, 0, 0.0, &gKey0},  // negative positions: the period before zero
        {-2.5, 2, -5.0, &gKey1},
    };
    for (const CallbackCase& c : cases) {
        double position = -99.0;
        void* data = nullptr;
        ASSERT_EQ(set->GetCallback(c.position, c.flags, &position, &data), S_OK) << c.position;
        EXPECT_DOUBLE_EQ(position, c.expectedPosition) << c.position << " flags " << c.flags;
        EXPECT_EQ(data, c.expectedData) << c.position << " flags " << c.flags;
    }
    // Either output may be left out.
    EXPECT_EQ(set->GetCallback(1.0, 0, nullptr, nullptr), S_OK);
    set->Release();

    KeyframeAnimationSet* keyless = Converted(SourceSet(10.0, {}));
    double position = 0.0;
    EXPECT_EQ(keyless->GetCallback(0.0, 0, &position, nullptr), D3DERR_NOTFOUND);
    keyless->Release();
}

TEST(KeyframeAnimationSet, PeriodicPositionLoopsWhateverTheSourcePlayback)
{
    ID3DXKeyframedAnimationSet* once = nullptr;
    ASSERT_EQ(D3DXCreateKeyframedAnimationSet("Once", 100.0, D3DXPLAY_ONCE, 1, 0, nullptr, &once), S_OK);
    D3DXKEY_VECTOR3 keys[2] = {{0.0f, {0, 0, 0}}, {1000.0f, {1, 0, 0}}};
    ASSERT_EQ(once->RegisterAnimationSRTKeys("A", 2, 0, 0, keys, nullptr, nullptr, nullptr), S_OK);
    KeyframeAnimationSet* set = Converted(once);
    EXPECT_DOUBLE_EQ(set->GetPeriod(), 10.0);
    EXPECT_DOUBLE_EQ(set->GetPeriodicPosition(-2.5), 7.5);
    EXPECT_DOUBLE_EQ(set->GetPeriodicPosition(12.5), 2.5);
    EXPECT_DOUBLE_EQ(set->GetPeriodicPosition(10.0), 0.0);
    set->Release();
}

TEST(KeyframeAnimationSet, NamesAndIndices)
{
    KeyframeAnimationSet* set = Converted(SourceSet());
    EXPECT_STREQ(set->GetName(), "Walk");
    EXPECT_EQ(set->GetNumAnimations(), 1u);
    UINT index = 99;
    EXPECT_EQ(set->GetAnimationIndexByName("bONE", &index), S_OK);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(set->GetAnimationIndexByName("Bones", &index), D3DERR_NOTFOUND);
    EXPECT_EQ(set->GetAnimationIndexByName(nullptr, &index), D3DERR_INVALIDCALL);
    EXPECT_EQ(set->GetAnimationIndexByName("Bone", nullptr), D3DERR_INVALIDCALL);
    const char* name = nullptr;
    EXPECT_EQ(set->GetAnimationNameByIndex(0, &name), S_OK);
    EXPECT_STREQ(name, "Bone");
    EXPECT_EQ(set->GetAnimationNameByIndex(1, &name), D3DERR_INVALIDCALL);
    EXPECT_EQ(set->GetAnimationNameByIndex(0, nullptr), D3DERR_INVALIDCALL);
    set->Release();
}

TEST(KeyframeAnimationSet, AnswersItsThreeInterfacesAndCountsReferences)
{
    KeyframeAnimationSet* set = Converted(SourceSet());
    for (const IID* id : {&IID_IUnknown, &IID_ID3DXAnimationSet, &IID_KeyframeAnimationSet}) {
        void* object = nullptr;
        ASSERT_EQ(set->QueryInterface(*id, &object), S_OK);
        EXPECT_EQ(object, static_cast<ID3DXAnimationSet*>(set));
        static_cast<IUnknown*>(object)->Release();
    }
    void* object = &gKey0;
    EXPECT_EQ(set->QueryInterface(IID_ID3DXKeyframedAnimationSet, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(set->AddRef(), 2u);
    EXPECT_EQ(set->Release(), 1u);
    EXPECT_EQ(set->Release(), 0u);
}

// An animation set that is not keyframed cannot be copied.
class PlainSet final : public ComObject<ID3DXAnimationSet, IID_ID3DXAnimationSet> {
public:
    const char* GetName() override { return "Plain"; }
    double GetPeriod() override { return 1.0; }
    double GetPeriodicPosition(double p) override { return p; }
    UINT GetNumAnimations() override { return 0; }
    HRESULT GetAnimationNameByIndex(UINT, const char**) override { return D3DERR_INVALIDCALL; }
    HRESULT GetAnimationIndexByName(const char*, UINT*) override { return D3DERR_NOTFOUND; }
    HRESULT GetSRT(double, UINT, D3DXVECTOR3*, D3DXQUATERNION*, D3DXVECTOR3*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetCallback(double, DWORD, double*, void**) override { return D3DERR_NOTFOUND; }
};

TEST(KeyframeAnimationSet, ConstructionThrowsTheFailingResult)
{
    auto* plain = new PlainSet;
    try {
        new KeyframeAnimationSet(plain);
        ADD_FAILURE() << "constructed from a set without keys";
    } catch (HRESULT result) {
        EXPECT_EQ(result, E_NOINTERFACE);
    }
    EXPECT_EQ(plain->Release(), 0u);  // no reference kept
}

// ---- poses ----

ID3DXKeyframedAnimationSet* ChannelSet(const std::vector<D3DXKEY_VECTOR3>& scales,
                                       const std::vector<D3DXKEY_QUATERNION>& rotations,
                                       const std::vector<D3DXKEY_VECTOR3>& translations)
{
    ID3DXKeyframedAnimationSet* set = nullptr;
    EXPECT_EQ(D3DXCreateKeyframedAnimationSet("Pose", 1.0, D3DXPLAY_LOOP, 1, 0, nullptr, &set), S_OK);
    EXPECT_EQ(set->RegisterAnimationSRTKeys("A", UINT(scales.size()), UINT(rotations.size()), UINT(translations.size()),
                                            scales.data(), rotations.data(), translations.data(), nullptr),
              S_OK);
    return set;
}

struct Pose {
    D3DXVECTOR3 scale, translation;
    D3DXQUATERNION rotation;
};

Pose At(KeyframeAnimationSet* set, double position)
{
    Pose p;
    EXPECT_EQ(set->GetSRT(position, 0, &p.scale, &p.rotation, &p.translation), S_OK);
    return p;
}

TEST(KeyframeAnimationSet, ChannelWithoutKeysKeepsItsDefault)
{
    KeyframeAnimationSet* set = Converted(ChannelSet({{0.0f, {2, 3, 4}}}, {}, {}));
    Pose p = At(set, 0.5);
    EXPECT_EQ(p.scale, D3DXVECTOR3(2, 3, 4));
    EXPECT_EQ(p.rotation, D3DXQUATERNION(0, 0, 0, 1));
    EXPECT_EQ(p.translation, D3DXVECTOR3(0, 0, 0));
    D3DXVECTOR3 s, t;
    D3DXQUATERNION r;
    EXPECT_EQ(set->GetSRT(0.5, 1, &s, &r, &t), D3DERR_INVALIDCALL);  // index == animation count
    EXPECT_EQ(set->GetSRT(0.5, 0, nullptr, &r, &t), D3DERR_INVALIDCALL);
    set->Release();
}

TEST(KeyframeAnimationSet, SearchResumesAndResetsOnASmallerPosition)
{
    // Translation keys at 1, 2, 3 and 4 s: x equals the time.
    KeyframeAnimationSet* set =
        Converted(ChannelSet({}, {}, {{1.0f, {1, 0, 0}}, {2.0f, {2, 0, 0}}, {3.0f, {3, 0, 0}}, {4.0f, {4, 0, 0}}}));
    // Before the first key, right after construction: the first key holds (as the
    // loaded sets answer), and a later time still finds its pair.
    EXPECT_FLOAT_EQ(At(set, 0.5).translation.x, 1.0f);
    EXPECT_EQ(set->Animation(0).lastTranslationKey, 0u);
    EXPECT_FLOAT_EQ(At(set, 2.5).translation.x, 2.5f);
    EXPECT_EQ(set->Animation(0).lastTranslationKey, 1u);
    EXPECT_FLOAT_EQ(At(set, 3.5).translation.x, 3.5f);
    EXPECT_EQ(set->Animation(0).lastTranslationKey, 2u);
    // A smaller position starts the search again and still finds its pair.
    EXPECT_FLOAT_EQ(At(set, 1.0).translation.x, 1.0f);
    EXPECT_EQ(set->Animation(0).lastTranslationKey, 0u);
    EXPECT_FLOAT_EQ(At(set, 2.0).translation.x, 2.0f);
    EXPECT_FLOAT_EQ(At(set, 1.5).translation.x, 1.5f);
    EXPECT_FLOAT_EQ(At(set, 9.0).translation.x, 4.0f);  // past the last key
    EXPECT_EQ(set->Animation(0).lastTranslationKey, 3u);
    set->Release();
}

TEST(KeyframeAnimationSet, ARepeatedPositionFindsTheSamePair)
{
    // The search never goes back without a smaller position: equal positions keep it.
    KeyframeAnimationSet* set =
        Converted(ChannelSet({}, {}, {{0.0f, {0, 0, 0}}, {1.0f, {1, 0, 0}}, {2.0f, {2, 0, 0}}}));
    EXPECT_FLOAT_EQ(At(set, 1.5).translation.x, 1.5f);
    EXPECT_FLOAT_EQ(At(set, 1.5).translation.x, 1.5f);
    set->Release();
}

TEST(KeyframeAnimationSet, RotationsAreTheConjugatedKeysSlerped)
{
    // The file's quarter turn about z is the conjugate of the pose's.
    const float h = std::sqrt(0.5f);
    KeyframeAnimationSet* set = Converted(ChannelSet({}, {{0.0f, {0, 0, 0, 1}}, {2.0f, {0, 0, -h, h}}}, {}));
    Pose p = At(set, 1.0);
    const float eighth = std::sin(float(M_PI) / 8);
    EXPECT_NEAR(p.rotation.z, eighth, 1e-6);
    EXPECT_NEAR(p.rotation.w, std::cos(float(M_PI) / 8), 1e-6);
    Pose end = At(set, 2.0);
    EXPECT_NEAR(end.rotation.z, h, 1e-6);
    set->Release();
}

TEST(KeyframeAnimationSet, KeysAtTheSameTimeGiveNoNaN)
{
    KeyframeAnimationSet* set = Converted(ChannelSet({}, {}, {{1.0f, {1, 0, 0}}, {1.0f, {5, 0, 0}}}));
    Pose p = At(set, 1.0);
    EXPECT_FLOAT_EQ(p.translation.x, 5.0f);
    set->Release();
}

// Keys at equal times: the first pair from the remembered one on that holds the
// position is taken, and a smaller position searches from the first key again.
TEST(KeyframeAnimationSet, SearchAmongKeysAtEqualTimesTakesTheFirstPairThatHolds)
{
    KeyframeAnimationSet* set = Converted(
        ChannelSet({}, {}, {{0.0f, {0, 0, 0}}, {1.0f, {10, 0, 0}}, {1.0f, {20, 0, 0}}, {2.0f, {30, 0, 0}}}));
    struct Step {
        double position;
        float x;
        UINT remembered;
    };
    const Step steps[] = {
        {0.5, 5, 0}, {1.0, 10, 0}, {1.5, 25, 2}, {1.0, 10, 0}, {1.0, 10, 0},
        {3.0, 30, 3}, {2.0, 30, 2}, {-1.0, 0, 0}, {NAN, 30, 3},
    };
    for (const Step& step : steps) {
        EXPECT_FLOAT_EQ(At(set, step.position).translation.x, step.x) << step.position;
        EXPECT_EQ(set->Animation(0).lastTranslationKey, step.remembered) << step.position;
    }
    set->Release();
}

// A set played by several controllers at different positions (a model placed more
// than once) is asked for poses far apart in turn: each answer must not walk the
// keys between them.
TEST(KeyframeAnimationSet, PosesFarApartInTurnDoNotWalkTheKeys)
{
    constexpr UINT kKeys = 1000000;
    std::vector<D3DXKEY_VECTOR3> keys(kKeys);
    for (UINT k = 0; k < kKeys; ++k)
        keys[k] = {float(k), {float(k), 0, 0}};
    KeyframeAnimationSet* set = Converted(ChannelSet({}, {}, keys));
    for (int turn = 0; turn < 200000; ++turn) {
        ASSERT_FLOAT_EQ(At(set, 10.5).translation.x, 10.5f);
        ASSERT_FLOAT_EQ(At(set, kKeys - 1.5).translation.x, kKeys - 1.5f);
    }
    set->Release();
}

// ---- with the platform's controller ----

TEST(KeyframeAnimationSet, DrivesTheControllerLikeTheSetItWasMadeFrom)
{
    ID3DXKeyframedAnimationSet* source = SourceSet();
    source->AddRef();
    KeyframeAnimationSet* converted = Converted(source);

    D3DXMATRIX ours, theirs;
    ID3DXAnimationController* a = nullptr;
    ID3DXAnimationController* b = nullptr;
    ASSERT_EQ(D3DXCreateAnimationController(1, 1, 2, 30, &a), S_OK);
    ASSERT_EQ(D3DXCreateAnimationController(1, 1, 2, 30, &b), S_OK);
    a->RegisterAnimationOutput("bone", &ours, nullptr, nullptr, nullptr);
    b->RegisterAnimationOutput("bone", &theirs, nullptr, nullptr, nullptr);
    a->RegisterAnimationSet(converted);
    a->SetTrackAnimationSet(0, converted);
    b->RegisterAnimationSet(source);
    b->SetTrackAnimationSet(0, source);

    struct Recorder final : ID3DXAnimationCallbackHandler {
        std::vector<void*> seen;
        HRESULT HandleCallback(UINT, void* data) override
        {
            seen.push_back(data);
            return S_OK;
        }
    } ourCalls, theirCalls;
    for (int frame = 0; frame < 90; ++frame) {
        a->AdvanceTime(0.37, &ourCalls);
        b->AdvanceTime(0.37, &theirCalls);
        EXPECT_NEAR(ours.m[3][0], theirs.m[3][0], 1e-4) << frame;
    }
    // 33.3 s: keys at 0, 5, 10, ... 30 passed.
    EXPECT_EQ(ourCalls.seen, theirCalls.seen);
    EXPECT_EQ(ourCalls.seen.size(), 7u);
    a->Release();
    b->Release();
    converted->Release();
    source->Release();
}

}  // namespace
