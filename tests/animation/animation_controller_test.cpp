// The animation controller: poses written to outputs bound by name, track speed,
// weight, priority and enable, callbacks fired once per pass across loops, clones
// that share sets but animate on their own, a caller's own animation set driven
// only through its interface, and exact reference counts.
#include "platform/d3dx9anim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr float kTolerance = 1e-5f;
constexpr float kDegree = 0.017453292f;

D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

D3DXMATRIX RotationZ(float degrees)
{
    D3DXMATRIX m;
    D3DXMatrixRotationZ(&m, degrees * kDegree);
    return m;
}

void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], kTolerance) << "element (" << r + 1 << ", " << c + 1 << ")";
}

// A reference's count, read without changing it.
ULONG CountOf(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

struct RecordingHandler : ID3DXAnimationCallbackHandler {
    std::vector<std::pair<UINT, void*>> calls;
    HRESULT HandleCallback(UINT track, void* callbackData) override
    {
        calls.emplace_back(track, callbackData);
        return S_OK;
    }
};

// A set of 100 ticks per second and a 10 s period: "Root" moves from the origin to
// (10, 0, 0), "Arm" turns a quarter about z over the period. Callback keys at 0 s
// and 5 s carry `first` and `second`.
ID3DXKeyframedAnimationSet* MakeWalk(const char* name, void* first, void* second)
{
    const D3DXKEY_CALLBACK callbacks[] = {{0, first}, {500, second}};
    ID3DXKeyframedAnimationSet* set = nullptr;
    EXPECT_EQ(D3DXCreateKeyframedAnimationSet(name, 100.0, D3DXPLAY_LOOP, 2, 2, callbacks, &set), S_OK);
    const D3DXKEY_VECTOR3 move[] = {{0, D3DXVECTOR3(0, 0, 0)}, {1000, D3DXVECTOR3(10, 0, 0)}};
    EXPECT_EQ(set->RegisterAnimationSRTKeys("Root", 0, 0, 2, nullptr, nullptr, move, nullptr), S_OK);
    // Rotation keys in the stored convention: the conjugate of the rotation meant.
    const float h = std::sin(45.0f * kDegree);
    const D3DXKEY_QUATERNION turn[] = {{0, D3DXQUATERNION(0, 0, 0, 1)},
                                       {1000, D3DXQUATERNION(0, 0, -h, std::cos(45.0f * kDegree))}};
    EXPECT_EQ(set->RegisterAnimationSRTKeys("Arm", 0, 2, 0, nullptr, turn, nullptr, nullptr), S_OK);
    return set;
}

// A set that slides "Root" along x by the track position, from a second period
// of its own: the kind of caller-implemented set the viewer registers.
class ProbeSet : public ID3DXAnimationSet {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        ++queryInterfaceCalls;
        if (riid == IID_IUnknown || riid == IID_ID3DXAnimationSet) {
            *object = static_cast<ID3DXAnimationSet*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override
    {
        const ULONG count = --references;
        if (count == 0)
            delete this;
        return count;
    }
    const char* GetName() override { return "Probe"; }
    double GetPeriod() override { return 4.0; }
    double GetPeriodicPosition(double position) override
    {
        const double r = std::fmod(position, 4.0);
        return r < 0 ? r + 4.0 : r;
    }
    UINT GetNumAnimations() override { return 1; }
    HRESULT GetAnimationNameByIndex(UINT, const char**) override
    {
        ++nameByIndexCalls;
        return E_NOTIMPL;
    }
    HRESULT GetAnimationIndexByName(const char* name, UINT* index) override
    {
        if (name == nullptr || index == nullptr)
            return D3DERR_INVALIDCALL;
        if (std::string(name) != "Root")
            return D3DERR_NOTFOUND;
        *index = 0;
        return S_OK;
    }
    HRESULT GetSRT(double periodic, UINT animation, D3DXVECTOR3* s, D3DXQUATERNION* r, D3DXVECTOR3* t) override
    {
        if (s == nullptr || r == nullptr || t == nullptr || animation != 0)
            return D3DERR_INVALIDCALL;
        lastPeriodic = periodic;
        *s = D3DXVECTOR3(1, 1, 1);
        *r = D3DXQUATERNION(0, 0, 0, 1);
        *t = D3DXVECTOR3(static_cast<float>(periodic), 0, 0);
        return S_OK;
    }
    // One key at 1 s into every period.
    HRESULT GetCallback(double position, DWORD flags, double* callbackPosition, void** data) override
    {
        if (stuck) {
            *callbackPosition = position;
            *data = this;
            return S_OK;
        }
        double key = std::floor(position / 4.0) * 4.0 + 1.0;
        if (key < position || ((flags & D3DXCALLBACK_SEARCH_EXCLUDING_INITIAL_POSITION) && key == position))
            key += 4.0;
        *callbackPosition = key;
        *data = this;
        return S_OK;
    }

    ULONG references = 1;
    int queryInterfaceCalls = 0;
    int nameByIndexCalls = 0;
    double lastPeriodic = -1;
    bool stuck = false;

private:
    virtual ~ProbeSet() = default;
};

// Outputs "Root", "Arm" and "Still" (which no set animates) bound to matrices; the
// walk set registered and on track 0, with the creator's reference released.
class Controller : public ::testing::Test {
protected:
    void SetUp() override
    {
        D3DXMatrixIdentity(&root);
        D3DXMatrixIdentity(&arm);
        still = Translation(7, 7, 7);
        ASSERT_EQ(D3DXCreateAnimationController(8, 4, 3, 30, &controller), S_OK);
        ASSERT_EQ(controller->RegisterAnimationOutput("Root", &root, nullptr, nullptr, nullptr), S_OK);
        ASSERT_EQ(controller->RegisterAnimationOutput("Arm", &arm, &armScale, &armRotation, &armTranslation), S_OK);
        ASSERT_EQ(controller->RegisterAnimationOutput("Still", &still, nullptr, nullptr, nullptr), S_OK);
        walk = MakeWalk("Walk", &first, &second);
        ASSERT_EQ(controller->RegisterAnimationSet(walk), S_OK);
        ASSERT_EQ(controller->SetTrackAnimationSet(0, walk), S_OK);
        EXPECT_EQ(walk->Release(), 2u);
    }
    void TearDown() override
    {
        if (controller != nullptr) {
            EXPECT_EQ(controller->Release(), 0u);
        }
    }

    ID3DXAnimationController* controller = nullptr;
    ID3DXKeyframedAnimationSet* walk = nullptr;
    D3DXMATRIX root, arm, still;
    D3DXVECTOR3 armScale, armTranslation;
    D3DXQUATERNION armRotation;
    int first = 1, second = 2;
};

TEST_F(Controller, AdvanceWritesThePoseAtTheTrackPositionIntoTheBoundOutputs)
{
    ASSERT_EQ(controller->AdvanceTime(2.5, nullptr), S_OK);
    ExpectMatrixNear(root, Translation(2.5f, 0, 0));
    ExpectMatrixNear(arm, RotationZ(22.5f));
    EXPECT_NEAR(armRotation.z, std::sin(11.25f * kDegree), kTolerance);
    EXPECT_NEAR(armScale.x, 1.0f, kTolerance);
    EXPECT_NEAR(armTranslation.x, 0.0f, kTolerance);
    ExpectMatrixNear(still, Translation(7, 7, 7));

    // A whole period later the pose repeats; the time adds up.
    ASSERT_EQ(controller->AdvanceTime(10.0, nullptr), S_OK);
    ExpectMatrixNear(root, Translation(2.5f, 0, 0));
    EXPECT_DOUBLE_EQ(controller->GetTime(), 12.5);
    D3DXTRACK_DESC desc;
    ASSERT_EQ(controller->GetTrackDesc(0, &desc), S_OK);
    EXPECT_DOUBLE_EQ(desc.Position, 12.5);

    // ResetTime restarts the global clock only.
    ASSERT_EQ(controller->ResetTime(), S_OK);
    EXPECT_DOUBLE_EQ(controller->GetTime(), 0.0);
    ASSERT_EQ(controller->GetTrackDesc(0, &desc), S_OK);
    EXPECT_DOUBLE_EQ(desc.Position, 12.5);

    // Advancing by nothing rewrites the current pose.
    D3DXMatrixIdentity(&root);
    ASSERT_EQ(controller->AdvanceTime(0.0, nullptr), S_OK);
    ExpectMatrixNear(root, Translation(2.5f, 0, 0));
}

TEST_F(Controller, TrackSettingsMoveAndMixThePose)
{
    ASSERT_EQ(controller->SetTrackSpeed(0, 2.0f), S_OK);
    ASSERT_EQ(controller->SetTrackPosition(0, 1.0), S_OK);
    ASSERT_EQ(controller->AdvanceTime(1.5, nullptr), S_OK);
    ExpectMatrixNear(root, Translation(4, 0, 0));

    // A disabled track writes nothing.
    ASSERT_EQ(controller->SetTrackEnable(0, FALSE), S_OK);
    D3DXMatrixIdentity(&root);
    ASSERT_EQ(controller->AdvanceTime(1.0, nullptr), S_OK);
    ExpectMatrixNear(root, Translation(0, 0, 0));
    D3DXTRACK_DESC desc;
    ASSERT_EQ(controller->GetTrackDesc(0, &desc), S_OK);
    EXPECT_DOUBLE_EQ(desc.Position, 4.0);

    // Two low-priority tracks at 2 s and 6 s with weights 1 and 3: 0.25 * 2 + 0.75 * 6.
    const D3DXTRACK_DESC a = {D3DXPRIORITY_LOW, 1.0f, 1.0f, 2.0, TRUE};
    const D3DXTRACK_DESC b = {D3DXPRIORITY_LOW, 3.0f, 1.0f, 6.0, TRUE};
    ASSERT_EQ(controller->SetTrackDesc(0, &a), S_OK);
    ASSERT_EQ(controller->SetTrackDesc(1, &b), S_OK);
    ASSERT_EQ(controller->SetTrackAnimationSet(1, walk), S_OK);
    ASSERT_EQ(controller->AdvanceTime(0.0, nullptr), S_OK);
    ExpectMatrixNear(root, Translation(5, 0, 0));
    ExpectMatrixNear(arm, RotationZ(45.0f));

    // Track 1 high priority: the priority blend mixes 2 s and 6 s, a quarter high.
    ASSERT_EQ(controller->SetTrackPriority(1, D3DXPRIORITY_HIGH), S_OK);
    ASSERT_EQ(controller->SetPriorityBlend(0.25f), S_OK);
    EXPECT_FLOAT_EQ(controller->GetPriorityBlend(), 0.25f);
    ASSERT_EQ(controller->AdvanceTime(0.0, nullptr), S_OK);
    ExpectMatrixNear(root, Translation(3, 0, 0));

    EXPECT_EQ(controller->SetTrackSpeed(3, 1.0f), D3DERR_INVALIDCALL);
    EXPECT_EQ(controller->SetTrackPosition(0, NAN), D3DERR_INVALIDCALL);
    EXPECT_EQ(controller->GetTrackDesc(3, &desc), D3DERR_INVALIDCALL);
}

TEST_F(Controller, CallbacksFireOncePerPassIncludingAcrossTheLoop)
{
    RecordingHandler handler;
    for (int step = 0; step < 25; ++step)
        ASSERT_EQ(controller->AdvanceTime(1.0, &handler), S_OK);
    const std::vector<std::pair<UINT, void*>> expected = {
        {0, &first}, {0, &second}, {0, &first}, {0, &second}, {0, &first}};
    EXPECT_EQ(handler.calls, expected);

    // One step over the loop point fires the key at the start of the next period once.
    handler.calls.clear();
    ASSERT_EQ(controller->SetTrackPosition(0, 9.5), S_OK);
    ASSERT_EQ(controller->AdvanceTime(1.0, &handler), S_OK);
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0].second, &first);

    // One long step passes every key in it, in order.
    handler.calls.clear();
    ASSERT_EQ(controller->SetTrackPosition(0, 0.0), S_OK);
    ASSERT_EQ(controller->AdvanceTime(30.0, &handler), S_OK);
    ASSERT_EQ(handler.calls.size(), 6u);
    for (size_t i = 0; i < handler.calls.size(); ++i)
        EXPECT_EQ(handler.calls[i].second, i % 2 == 0 ? static_cast<void*>(&first) : &second);

    // No time, no handler or a disabled track: nothing fires.
    handler.calls.clear();
    ASSERT_EQ(controller->AdvanceTime(0.0, &handler), S_OK);
    ASSERT_EQ(controller->AdvanceTime(7.0, nullptr), S_OK);
    ASSERT_EQ(controller->SetTrackEnable(0, FALSE), S_OK);
    ASSERT_EQ(controller->AdvanceTime(7.0, &handler), S_OK);
    EXPECT_TRUE(handler.calls.empty());
}

TEST_F(Controller, ATrackRunningBackwardsFiresTheKeysItPasses)
{
    RecordingHandler handler;
    ASSERT_EQ(controller->SetTrackPosition(0, 6.0), S_OK);
    ASSERT_EQ(controller->SetTrackSpeed(0, -1.0f), S_OK);
    ASSERT_EQ(controller->AdvanceTime(2.0, &handler), S_OK);
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0].second, &second);
    ExpectMatrixNear(root, Translation(4, 0, 0));
}

TEST_F(Controller, ClonesShareTheSetsButAnimateOnTheirOwn)
{
    ASSERT_EQ(controller->AdvanceTime(1.0, nullptr), S_OK);
    ID3DXAnimationController* clone = nullptr;
    ASSERT_EQ(controller->CloneAnimationController(8, 4, 2, 10, &clone), S_OK);
    EXPECT_EQ(clone->GetMaxNumTracks(), 2u);
    EXPECT_EQ(clone->GetMaxNumEvents(), 10u);
    EXPECT_DOUBLE_EQ(clone->GetTime(), 1.0);
    // Shared, not copied: one more registration and one more track hold it.
    ID3DXAnimationSet* shared = nullptr;
    ASSERT_EQ(clone->GetAnimationSet(0, &shared), S_OK);
    EXPECT_EQ(shared, static_cast<ID3DXAnimationSet*>(walk));
    EXPECT_EQ(shared->Release(), 4u);

    RecordingHandler handler;
    ASSERT_EQ(clone->AdvanceTime(5.0, &handler), S_OK);
    ExpectMatrixNear(root, Translation(6, 0, 0));
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0].second, &second);
    ASSERT_EQ(controller->AdvanceTime(1.0, nullptr), S_OK);
    ExpectMatrixNear(root, Translation(2, 0, 0));
    D3DXTRACK_DESC mine, theirs;
    ASSERT_EQ(controller->GetTrackDesc(0, &mine), S_OK);
    ASSERT_EQ(clone->GetTrackDesc(0, &theirs), S_OK);
    EXPECT_DOUBLE_EQ(mine.Position, 2.0);
    EXPECT_DOUBLE_EQ(theirs.Position, 6.0);

    EXPECT_EQ(clone->Release(), 0u);
    EXPECT_EQ(CountOf(walk), 2u);

    // A clone too small for the outputs or sets is refused.
    EXPECT_EQ(controller->CloneAnimationController(2, 4, 2, 10, &clone), D3DERR_INVALIDCALL);
    EXPECT_EQ(clone, nullptr);
    EXPECT_EQ(controller->CloneAnimationController(8, 0, 2, 10, &clone), D3DERR_INVALIDCALL);
}

TEST_F(Controller, ACallersOwnSetIsDrivenThroughItsInterface)
{
    ProbeSet* probe = new ProbeSet;
    ASSERT_EQ(controller->RegisterAnimationSet(probe), S_OK);
    ASSERT_EQ(controller->SetTrackAnimationSet(1, probe), S_OK);
    ASSERT_EQ(controller->SetTrackEnable(0, FALSE), S_OK);
    EXPECT_EQ(probe->Release(), 2u);

    RecordingHandler handler;
    ASSERT_EQ(controller->AdvanceTime(5.5, &handler), S_OK);
    // Position 5.5 is 1.5 into the probe's second period.
    EXPECT_DOUBLE_EQ(probe->lastPeriodic, 1.5);
    ExpectMatrixNear(root, Translation(1.5f, 0, 0));
    // Keys at 1 and 5 were passed; the track number is the probe's.
    const std::vector<std::pair<UINT, void*>> expected = {{1, probe}, {1, probe}};
    EXPECT_EQ(handler.calls, expected);
    // The arm is not the probe's: it keeps what it had.
    ExpectMatrixNear(arm, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    EXPECT_EQ(probe->queryInterfaceCalls, 0);
    EXPECT_EQ(probe->nameByIndexCalls, 0);

    // A set whose search never moves on cannot hold the controller in a loop.
    probe->stuck = true;
    handler.calls.clear();
    ASSERT_EQ(controller->AdvanceTime(1.0, &handler), S_OK);
    EXPECT_EQ(handler.calls.size(), 1u);

    ASSERT_EQ(controller->UnregisterAnimationSet(probe), S_OK);
}

TEST_F(Controller, SetsAreRegisteredFoundAndUnregisteredWithExactCounts)
{
    EXPECT_EQ(controller->GetNumAnimationSets(), 1u);
    EXPECT_EQ(controller->GetMaxNumAnimationOutputs(), 8u);
    EXPECT_EQ(controller->GetMaxNumAnimationSets(), 4u);
    EXPECT_EQ(controller->GetMaxNumTracks(), 3u);
    EXPECT_EQ(controller->GetMaxNumEvents(), 30u);
    EXPECT_EQ(CountOf(walk), 2u);
    EXPECT_EQ(controller->RegisterAnimationSet(walk), D3DERR_INVALIDCALL);

    ID3DXKeyframedAnimationSet* run = MakeWalk("Run", nullptr, nullptr);
    ASSERT_EQ(controller->RegisterAnimationSet(run), S_OK);
    EXPECT_EQ(CountOf(run), 2u);

    ID3DXAnimationSet* found = nullptr;
    ASSERT_EQ(controller->GetAnimationSetByName("RUN", &found), S_OK);
    EXPECT_EQ(found, static_cast<ID3DXAnimationSet*>(run));
    EXPECT_EQ(found->Release(), 2u);
    EXPECT_EQ(controller->GetAnimationSetByName("Jump", &found), D3DERR_NOTFOUND);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(controller->GetAnimationSet(2, &found), D3DERR_INVALIDCALL);
    ASSERT_EQ(controller->GetTrackAnimationSet(0, &found), S_OK);
    EXPECT_EQ(found, static_cast<ID3DXAnimationSet*>(walk));
    EXPECT_EQ(found->Release(), 2u);
    ASSERT_EQ(controller->GetTrackAnimationSet(2, &found), S_OK);
    EXPECT_EQ(found, nullptr);

    // Unregistering moves later sets down and takes the set off its track: both
    // the controller's references go.
    walk->AddRef();
    ASSERT_EQ(controller->UnregisterAnimationSet(walk), S_OK);
    EXPECT_EQ(CountOf(walk), 1u);
    ASSERT_EQ(controller->GetAnimationSet(0, &found), S_OK);
    EXPECT_EQ(found, static_cast<ID3DXAnimationSet*>(run));
    found->Release();
    ASSERT_EQ(controller->GetTrackAnimationSet(0, &found), S_OK);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(controller->UnregisterAnimationSet(walk), D3DERR_INVALIDCALL);
    // The test now holds the walk set's only reference.
    EXPECT_EQ(walk->Release(), 0u);

    // Track holds it too; the controller lets both go when it is destroyed.
    ASSERT_EQ(controller->SetTrackAnimationSet(2, run), S_OK);
    EXPECT_EQ(CountOf(run), 3u);
    ASSERT_EQ(controller->SetTrackAnimationSet(2, nullptr), S_OK);
    EXPECT_EQ(CountOf(run), 2u);
    ASSERT_EQ(controller->SetTrackAnimationSet(2, run), S_OK);
    EXPECT_EQ(controller->Release(), 0u);
    controller = nullptr;
    EXPECT_EQ(run->Release(), 0u);
}

TEST(ControllerCapacity, FullTablesAndBadArgumentsAreRefused)
{
    ID3DXAnimationController* controller = nullptr;
    ASSERT_EQ(D3DXCreateAnimationController(1, 1, 1, 0, &controller), S_OK);
    D3DXMATRIX a, b;
    ASSERT_EQ(controller->RegisterAnimationOutput("A", &a, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(controller->RegisterAnimationOutput("B", &b, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    // The same name again moves the output instead.
    EXPECT_EQ(controller->RegisterAnimationOutput("A", &b, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(controller->RegisterAnimationOutput(nullptr, &b, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);

    ID3DXKeyframedAnimationSet* one = MakeWalk("One", nullptr, nullptr);
    ID3DXKeyframedAnimationSet* two = MakeWalk("Two", nullptr, nullptr);
    ASSERT_EQ(controller->RegisterAnimationSet(one), S_OK);
    EXPECT_EQ(controller->RegisterAnimationSet(two), D3DERR_INVALIDCALL);
    EXPECT_EQ(controller->RegisterAnimationSet(nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(CountOf(two), 1u);
    EXPECT_EQ(controller->SetTrackAnimationSet(1, one), D3DERR_INVALIDCALL);
    EXPECT_EQ(controller->AdvanceTime(NAN, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(two->Release(), 0u);
    EXPECT_EQ(one->Release(), 1u);
    EXPECT_EQ(controller->Release(), 0u);
    EXPECT_EQ(D3DXCreateAnimationController(1, 1, 1, 0, nullptr), D3DERR_INVALIDCALL);
}

// The path the .x loader takes: sets built key by key, then a controller with one
// output per named frame, every set registered and the first one on track 0.
TEST(ControllerLoaderPath, AFrameMatrixFollowsTheLoadedSet)
{
    D3DXMATRIX frame;
    D3DXMatrixIdentity(&frame);

    ID3DXKeyframedAnimationSet* set = nullptr;
    ASSERT_EQ(D3DXCreateKeyframedAnimationSet("Cutscene_01", 4800.0, D3DXPLAY_LOOP, 1, 0, nullptr, &set), S_OK);
    const D3DXKEY_VECTOR3 scale[] = {{0, D3DXVECTOR3(1, 1, 1)}, {4800, D3DXVECTOR3(2, 2, 2)}};
    // As read from the file: a quarter turn about z, in the file's (conjugate) convention.
    const float h = std::sin(45.0f * kDegree);
    const D3DXKEY_QUATERNION rotation[] = {{0, D3DXQUATERNION(0, 0, 0, 1)}, {4800, D3DXQUATERNION(0, 0, -h, h)}};
    const D3DXKEY_VECTOR3 translation[] = {{0, D3DXVECTOR3(0, 0, 0)}, {4800, D3DXVECTOR3(0, 4, 0)}};
    ASSERT_EQ(set->RegisterAnimationSRTKeys("Body", 2, 2, 2, scale, rotation, translation, nullptr), S_OK);

    ID3DXAnimationController* controller = nullptr;
    ASSERT_EQ(D3DXCreateAnimationController(1, 1, 2, 30, &controller), S_OK);
    ASSERT_EQ(controller->RegisterAnimationOutput("Body", &frame, nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(controller->RegisterAnimationSet(set), S_OK);
    EXPECT_EQ(set->Release(), 1u);
    ID3DXAnimationSet* first = nullptr;
    ASSERT_EQ(controller->GetAnimationSet(0, &first), S_OK);
    ASSERT_EQ(controller->SetTrackAnimationSet(0, first), S_OK);
    EXPECT_EQ(first->Release(), 2u);

    ASSERT_EQ(controller->AdvanceTime(0.5, nullptr), S_OK);
    // Scale 1.5, an eighth of a turn about z, then up by 2: the scale is applied
    // first, the translation last.
    const float c = 1.5f * std::cos(45.0f * kDegree), s = 1.5f * std::sin(45.0f * kDegree);
    ExpectMatrixNear(frame, D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1.5f, 0, 0, 2, 0, 1));
    const D3DXVECTOR3 scaling(1.5f, 1.5f, 1.5f), offset(0, 2, 0), z(0, 0, 1);
    D3DXQUATERNION eighth;
    D3DXQuaternionRotationAxis(&eighth, &z, 45.0f * kDegree);
    D3DXMATRIX expected;
    D3DXMatrixTransformation(&expected, nullptr, nullptr, &scaling, nullptr, &eighth, &offset);
    ExpectMatrixNear(frame, expected);
    EXPECT_EQ(controller->Release(), 0u);
}

}  // namespace

namespace {

struct ControllerHolder {
    ID3DXAnimationController* controller = nullptr;
    ~ControllerHolder()
    {
        if (controller != nullptr)
            controller->Release();
    }
};

}  // namespace

// An exact name given again moves its output; a name differing in case is another output.
TEST(ControllerOutputs, RegisteringANameAgainMovesItsOutput)
{
    ControllerHolder holder;
    ASSERT_EQ(D3DXCreateAnimationController(2, 1, 1, 0, &holder.controller), S_OK);
    ID3DXKeyframedAnimationSet* set = nullptr;
    ASSERT_EQ(D3DXCreateKeyframedAnimationSet("S", 1.0, D3DXPLAY_LOOP, 2, 0, nullptr, &set), S_OK);
    const D3DXKEY_VECTOR3 lower[] = {{0, D3DXVECTOR3(1, 0, 0)}};
    const D3DXKEY_VECTOR3 upper[] = {{0, D3DXVECTOR3(2, 0, 0)}};
    ASSERT_EQ(set->RegisterAnimationSRTKeys("arm", 0, 0, 1, nullptr, nullptr, lower, nullptr), S_OK);
    ASSERT_EQ(set->RegisterAnimationSRTKeys("ARM2", 0, 0, 1, nullptr, nullptr, upper, nullptr), S_OK);
    ASSERT_EQ(holder.controller->RegisterAnimationSet(set), S_OK);
    ASSERT_EQ(holder.controller->SetTrackAnimationSet(0, set), S_OK);
    set->Release();

    D3DXVECTOR3 first(9, 9, 9), moved(9, 9, 9), other(9, 9, 9), refused(9, 9, 9);
    ASSERT_EQ(holder.controller->RegisterAnimationOutput("arm", nullptr, nullptr, nullptr, &first), S_OK);
    ASSERT_EQ(holder.controller->RegisterAnimationOutput("arm2", nullptr, nullptr, nullptr, &other), S_OK);
    ASSERT_EQ(holder.controller->RegisterAnimationOutput("arm", nullptr, nullptr, nullptr, &moved), S_OK);
    // Both places are taken: a third name does not fit, a known one still moves.
    EXPECT_EQ(holder.controller->RegisterAnimationOutput("Arm", nullptr, nullptr, nullptr, &refused),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(holder.controller->AdvanceTime(0.0, nullptr), S_OK);
    EXPECT_EQ(first, D3DXVECTOR3(9, 9, 9));
    EXPECT_EQ(moved, D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(other, D3DXVECTOR3(2, 0, 0));  // found in the set without regard to case
    EXPECT_EQ(refused, D3DXVECTOR3(9, 9, 9));
}

// A file may name very many frames, each animated by one set: registering their
// outputs, binding them and advancing all stay in proportion to their number.
TEST(ControllerScale, VeryManyOutputsRegisterBindAndAdvance)
{
    constexpr UINT kCount = 200000;
    ControllerHolder holder;
    ASSERT_EQ(D3DXCreateAnimationController(kCount, 1, 1, 0, &holder.controller), S_OK);
    ID3DXKeyframedAnimationSet* set = nullptr;
    ASSERT_EQ(D3DXCreateKeyframedAnimationSet("Crowd", 1.0, D3DXPLAY_LOOP, kCount, 0, nullptr, &set), S_OK);
    std::vector<D3DXVECTOR3> places(kCount, D3DXVECTOR3(0, 0, 0));
    for (UINT i = 0; i < kCount; ++i) {
        const std::string name = "frame" + std::to_string(i);
        // The set names them in the other order, so binding must search.
        const std::string setName = "FRAME" + std::to_string(kCount - 1 - i);
        const D3DXKEY_VECTOR3 reversed[] = {{0, D3DXVECTOR3(0, 0, 0)}, {2, D3DXVECTOR3(float(kCount - 1 - i), 0, 0)}};
        ASSERT_EQ(set->RegisterAnimationSRTKeys(setName.c_str(), 0, 0, 2, nullptr, nullptr, reversed, nullptr), S_OK);
        ASSERT_EQ(holder.controller->RegisterAnimationOutput(name.c_str(), nullptr, nullptr, nullptr, &places[i]),
                  S_OK);
    }
    ASSERT_EQ(holder.controller->RegisterAnimationSet(set), S_OK);
    ASSERT_EQ(holder.controller->SetTrackAnimationSet(0, set), S_OK);
    set->Release();
    for (int frame = 0; frame < 10; ++frame)
        ASSERT_EQ(holder.controller->AdvanceTime(0.1, nullptr), S_OK);
    for (UINT i = 0; i < kCount; i += 9973)
        EXPECT_NEAR(places[i].x, 0.5f * float(i), 1e-3f * float(i) + 1e-4f) << i;
}

// Very many sets taken out one by one from the last and put back, as a model does
// to convert them, in proportion to their number; a set is still refused twice.
TEST(ControllerScale, VeryManySetsAreTakenOutAndPutBack)
{
    constexpr UINT kCount = 200000;
    ControllerHolder holder;
    ASSERT_EQ(D3DXCreateAnimationController(1, kCount, 1, 0, &holder.controller), S_OK);
    std::vector<ID3DXKeyframedAnimationSet*> sets(kCount);
    for (UINT i = 0; i < kCount; ++i) {
        ASSERT_EQ(D3DXCreateKeyframedAnimationSet("S", 1.0, D3DXPLAY_LOOP, 0, 0, nullptr, &sets[i]), S_OK);
        ASSERT_EQ(holder.controller->RegisterAnimationSet(sets[i]), S_OK);
        sets[i]->Release();
    }
    EXPECT_EQ(holder.controller->RegisterAnimationSet(sets[kCount / 3]), D3DERR_INVALIDCALL);
    std::vector<ID3DXAnimationSet*> taken(kCount);
    for (UINT k = kCount; k-- > 0;) {
        ASSERT_EQ(holder.controller->GetAnimationSet(k, &taken[k]), S_OK);
        ASSERT_EQ(holder.controller->UnregisterAnimationSet(taken[k]), S_OK);
    }
    EXPECT_EQ(holder.controller->GetNumAnimationSets(), 0u);
    EXPECT_EQ(holder.controller->UnregisterAnimationSet(taken[0]), D3DERR_INVALIDCALL);
    for (UINT k = 0; k < kCount; ++k) {
        ASSERT_EQ(holder.controller->RegisterAnimationSet(taken[k]), S_OK);
        taken[k]->Release();
    }
    for (UINT k = 0; k < kCount; k += 7919) {
        ID3DXAnimationSet* set = nullptr;
        ASSERT_EQ(holder.controller->GetAnimationSet(k, &set), S_OK);
        EXPECT_EQ(set, static_cast<ID3DXAnimationSet*>(sets[k])) << k;
        set->Release();
        EXPECT_EQ(holder.controller->RegisterAnimationSet(sets[k]), D3DERR_INVALIDCALL);
    }
}
