// AnimatedModel on a device that draws nothing: provider slots, loading with and
// without animation, the callback-key rebuild and the conversion of the sets, the
// frame matrices under a world matrix, drawing by group, and unloading.
#include "model/animated_model.h"

#include "model/callback_action.h"
#include "model/hierarchy_allocator.h"
#include "model/keyframe_animation_set.h"
#include "tests/model/model_fixtures.h"
#include "tools/testkit/fake_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Has the shape slot 2 takes. One id for every material puts all faces into group 7, so a test can
// draw everything, or nothing, by a single group number.
DWORD IdOfMaterial(void*, const char*, const D3DMATERIAL9*, const D3DXEFFECTINSTANCE*) { return 7; }
IDirect3DTexture9* NoTexture(void*, const char*) { return nullptr; }

// NoKeys adds one entry to each list per call, so the lists show how often, in what order and with
// which file name the provider was asked.
struct ProviderLog {
    std::vector<std::string> sets;
    std::vector<std::string> files;
};

// The context must point to a ProviderLog, as it is used without a null test. Returning 0 says
// that no key was written, which should leave the set unconverted.
UINT NoKeys(void* context, const char* file, ID3DXKeyframedAnimationSet* set, D3DXKEY_CALLBACK*)
{
    auto* log = static_cast<ProviderLog*>(context);
    log->sets.push_back(set->GetName());
    log->files.push_back(file);
    return 0;
}

// One action per set, at its start; the test keeps its own reference to watch the count.
std::vector<CallbackAction*> gActions;
UINT OneActionPerSet(void*, const char*, ID3DXKeyframedAnimationSet*, D3DXKEY_CALLBACK* keys)
{
    CallbackAction* action = CallbackAction::Create();
    // The reference from Create goes away with the key and this second one belongs to the test, so
    // each action leaves here with a count of two.
    action->AddRef();
    gActions.push_back(action);
    // The key holds a plain void pointer, so the cast settles which base pointer is stored. The
    // tests compare against the same cast.
    keys[0] = D3DXKEY_CALLBACK{0.0f, static_cast<IUnknown*>(action)};
    return 1;
}

// Lists the names in the controller's order. GetAnimationSet hands out a reference, so the name is
// copied before the set is released; the controller must not be null.
std::vector<std::string> SetNames(ID3DXAnimationController* controller)
{
    std::vector<std::string> names;
    for (UINT i = 0; i < controller->GetNumAnimationSets(); ++i) {
        ID3DXAnimationSet* set = nullptr;
        controller->GetAnimationSet(i, &set);
        names.push_back(set->GetName());
        set->Release();
    }
    return names;
}

// An empty string stands for both a failed call and a track without a set, so a comparison with a
// real name fails cleanly instead of reading through null.
std::string TrackSetName(ID3DXAnimationController* controller)
{
    ID3DXAnimationSet* set = nullptr;
    if (FAILED(controller->GetTrackAnimationSet(0, &set)) || set == nullptr)
        return "";
    std::string name = set->GetName();
    set->Release();
    return name;
}

// The cast holds because the model's frames are created as ModelFrame. A name that is not in the
// hierarchy gives null, which the callers that need the frame assert against.
ModelFrame* Find(AnimatedModel& model, const char* name)
{
    return static_cast<ModelFrame*>(D3DXFrameFind(model.FrameRoot(), name));
}

// The folder is declared before the file paths because their initialisers write into it. Each test
// makes its model as a local, so the model is gone before the device it drew on.
class AnimatedModelTest : public ::testing::Test {
protected:
    TempFolder folder;
    fake::Device device;
    std::string animated = folder.Write("plane.x", ModelFile(true));
    std::string still = folder.Write("still.x", ModelFile(false));
};

TEST_F(AnimatedModelTest, ProviderSlotsTakeTheirOwnShapeAndAreClosedOnceLoaded)
{
    AnimatedModel model;
    // Slot 4 lies past the last slot, so it is refused with a function and without one, and asking
    // for it gives an empty provider.
    EXPECT_FALSE(model.RegisterProvider(4, &NoTexture, nullptr));
    EXPECT_FALSE(model.RegisterProvider(4, nullptr, nullptr));
    EXPECT_EQ(model.Provider(4).function, nullptr);
    EXPECT_FALSE(model.RegisterProvider(3, &IdOfMaterial, nullptr));  // slot 3 takes callback-key providers
    EXPECT_TRUE(model.RegisterProvider(0, &NoTexture, nullptr));
    // The device serves merely as a recognisable context pointer here; IdOfMaterial does not read
    // it.
    EXPECT_TRUE(model.RegisterProvider(2, &IdOfMaterial, &device));
    EXPECT_EQ(model.Provider(2).context, &device);

    ProviderLog log;
    ASSERT_TRUE(model.RegisterProvider(3, &NoKeys, &log));
    ASSERT_EQ(model.Load(animated.c_str(), D3DXMESH_MANAGED, &device, true), S_OK);
    // The function has the right shape for slot 1, so the refusal can come just from the model
    // being loaded.
    EXPECT_FALSE(model.RegisterProvider(
        1, [](void*, const D3DXEFFECTINSTANCE*) -> ID3DXEffect* { return nullptr; }, nullptr));
    EXPECT_FALSE(model.RegisterProvider(4, &NoTexture, nullptr));
    EXPECT_STREQ(model.FileName(), animated.c_str());
    EXPECT_TRUE(model.RegisterProvider(3, nullptr, nullptr));  // clearing is always allowed
    EXPECT_EQ(model.Provider(3).function, nullptr);
}

// After each refused or failed load the model must be as empty as before, and a later attempt on
// the same model must still be judged on its own arguments.
TEST_F(AnimatedModelTest, LoadRefusesMissingArgumentsAndKeepsTheLoadersFailure)
{
    AnimatedModel model;
    EXPECT_EQ(model.Load(nullptr, D3DXMESH_MANAGED, &device, true), D3DERR_INVALIDCALL);
    EXPECT_EQ(model.Load(animated.c_str(), D3DXMESH_MANAGED, nullptr, true), D3DERR_INVALIDCALL);
    const std::string missing = (folder.path() / "missing.x").string();
    // Any failure code will do, since the loader chooses it; what matters is that it reaches the
    // caller.
    EXPECT_TRUE(FAILED(model.Load(missing.c_str(), D3DXMESH_MANAGED, &device, true)));
    EXPECT_STREQ(model.FileName(), "");
    EXPECT_EQ(model.FrameRoot(), nullptr);
    // A name longer than the model keeps is refused rather than cut.
    const std::string longName(AnimatedModel::kMaxFileName, 'a');
    EXPECT_EQ(model.Load(longName.c_str(), D3DXMESH_MANAGED, &device, true), D3DERR_INVALIDCALL);
    model.Unload();
    // The one reference left is the fixture's own, so the failed loads gave back whatever they
    // took.
    EXPECT_EQ(device.references, 1u);
}

// Without a controller, AdvanceTime has no pose to write, but it can still combine the frame
// matrices when its second argument asks for that.
TEST_F(AnimatedModelTest, FileWithoutAnimationHasNoControllerAndFramesFollowOnRequest)
{
    AnimatedModel model;
    ASSERT_EQ(model.Load(still.c_str(), D3DXMESH_MANAGED, &device, true), S_OK);
    EXPECT_EQ(model.Controller(), nullptr);
    ModelFrame* arm = Find(model, "Arm");
    ASSERT_NE(arm, nullptr);
    model.AdvanceTime(1.0, false, nullptr);
    // Translations sit in the fourth row of a D3DX matrix, so m[3][1] is the y offset. It would be
    // 5 if Root's matrix had been combined in.
    EXPECT_EQ(arm->combinedTransform.m[3][1], 0.0f);  // not computed unless asked
    model.AdvanceTime(1.0, true, nullptr);
    EXPECT_FLOAT_EQ(arm->combinedTransform.m[3][0], 1.0f);  // Arm's own (1, 0, 0) under Root's (0, 5, 0)
    EXPECT_FLOAT_EQ(arm->combinedTransform.m[3][1], 5.0f);

    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 0, 0, 100);
    model.SetWorldMatrix(&world, true);
    // The file's frames have no z offset of their own, so the 100 can come from nothing but the
    // world matrix, passed down through Root.
    EXPECT_FLOAT_EQ(arm->combinedTransform.m[3][2], 100.0f);
    EXPECT_FLOAT_EQ(Find(model, "Side")->combinedTransform.m[3][2], 100.0f);  // Root's sibling
    // An absent matrix: root-level frames take their own local matrices.
    model.SetWorldMatrix(nullptr, true);
    // The bytes are compared because the local matrix should be taken over as it is, with no
    // multiplication that could round it.
    EXPECT_EQ(std::memcmp(&model.FrameRoot()->combinedTransform, &model.FrameRoot()->TransformationMatrix,
                          sizeof(D3DXMATRIX)),
              0);
    EXPECT_FLOAT_EQ(Find(model, "Side")->combinedTransform.m[3][0], 10.0f);
    // The stored world matrix must have gone back to identity; the earlier z offset of 100 would
    // show up in m[3][2].
    EXPECT_FLOAT_EQ(model.WorldMatrix().m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(model.WorldMatrix().m[3][2], 0.0f);
}

TEST_F(AnimatedModelTest, ProviderGivingNoKeysLeavesTheSetsInTheirOrder)
{
    // The reference: the sets as the loader leaves them.
    AnimatedModel plain;
    ASSERT_EQ(plain.Load(animated.c_str(), D3DXMESH_MANAGED, &device, false), S_OK);
    const std::vector<std::string> loaded = SetNames(plain.Controller());
    ASSERT_EQ(loaded.size(), 2u);
    ID3DXAnimationSet* firstLoaded = nullptr;
    plain.Controller()->GetAnimationSet(1, &firstLoaded);
    plain.Controller()->SetTrackAnimationSet(0, firstLoaded);  // track 0 elsewhere, to see it put back
    firstLoaded->Release();

    AnimatedModel model;
    ProviderLog log;
    model.RegisterProvider(3, &NoKeys, &log);
    ASSERT_EQ(model.Load(animated.c_str(), D3DXMESH_MANAGED, &device, false), S_OK);
    EXPECT_EQ(log.sets, loaded);  // asked for every set, in the controller's order
    // The provider is told the name exactly as Load received it, once for each of the two sets.
    EXPECT_EQ(log.files, std::vector<std::string>(2, animated));
    EXPECT_EQ(SetNames(model.Controller()), loaded);
    EXPECT_EQ(TrackSetName(model.Controller()), loaded[0]);
    for (UINT i = 0; i < 2; ++i) {
        ID3DXAnimationSet* set = nullptr;
        model.Controller()->GetAnimationSet(i, &set);
        void* keyframed = nullptr;
        // The query adds a reference, which is dropped two lines down. Success shows that the set
        // still answers as D3DX's own keyframed set.
        EXPECT_EQ(set->QueryInterface(IID_ID3DXKeyframedAnimationSet, &keyframed), S_OK);  // not converted
        static_cast<IUnknown*>(keyframed)->Release();
        set->Release();
    }
    EXPECT_EQ(model.CallbackDataCount(), 0u);
}

// The provider is asked once per set, so gActions[i] belongs to set i as long as the conversion
// keeps the order. The list is a global and must be emptied before each use.
TEST_F(AnimatedModelTest, ConvertedSetsAnswerTheirOwnInterfaceAndKeepTheKeys)
{
    AnimatedModel model;
    gActions.clear();
    model.RegisterProvider(3, &OneActionPerSet, nullptr);
    ASSERT_EQ(model.Load(animated.c_str(), D3DXMESH_MANAGED, &device, true), S_OK);
    ASSERT_EQ(model.Controller()->GetNumAnimationSets(), 2u);
    // The controller is rebuilt to hold the converted sets, and the new one must still have the
    // room for tracks and events that the model promises.
    EXPECT_GE(model.Controller()->GetMaxNumTracks(), model.MinTracks());
    EXPECT_GE(model.Controller()->GetMaxNumEvents(), model.MinEvents());
    for (UINT i = 0; i < 2; ++i) {
        ID3DXAnimationSet* set = nullptr;
        model.Controller()->GetAnimationSet(i, &set);
        void* own = nullptr;
        ASSERT_EQ(set->QueryInterface(IID_KeyframeAnimationSet, &own), S_OK) << i;
        static_cast<IUnknown*>(own)->Release();
        // The converted pointer is used without a Release of its own, so set has to stay alive
        // until the last check on it.
        KeyframeAnimationSet* converted = KeyframeAnimationSet::From(set);
        ASSERT_EQ(converted->CallbackKeyCount(), 1u);
        EXPECT_EQ(converted->CallbackKey(0).pCallbackData, static_cast<IUnknown*>(gActions[i]));
        set->Release();
    }
    EXPECT_EQ(model.CallbackDataCount(), 2u);
    // The keys' references, and only those, go at Unload.
    for (CallbackAction* action : gActions) {
        // Three is the test's reference, the key's and the one just added, which is given back at
        // once. A higher number would mean a reference that Unload does not know about.
        EXPECT_EQ(action->AddRef(), 3u);
        action->Release();
    }
    model.Unload();
    for (CallbackAction* action : gActions)
        EXPECT_EQ(action->Release(), 0u);
    gActions.clear();
}

// DetachController hands the controller and its reference to the caller and leaves the model
// without one. The model must then find its callback data without going through the controller.
TEST_F(AnimatedModelTest, CallbackDataIsReleasedEvenWhenAPlacementTookTheController)
{
    AnimatedModel model;
    gActions.clear();
    model.RegisterProvider(3, &OneActionPerSet, nullptr);
    ASSERT_EQ(model.Load(animated.c_str(), D3DXMESH_MANAGED, &device, true), S_OK);
    ID3DXAnimationController* taken = model.DetachController();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(model.Controller(), nullptr);
    taken->Release();  // the placement goes first, as the scene clears its objects before its models
    // The controller and its sets may already be destroyed here, so the actions have to be
    // released from what the model itself still holds.
    model.Unload();
    for (CallbackAction* action : gActions)
        EXPECT_EQ(action->Release(), 0u);
    gActions.clear();
}

TEST_F(AnimatedModelTest, ControllerIsClonedOnlyWhenTooSmall)
{
    AnimatedModel model;
    ASSERT_EQ(model.Load(animated.c_str(), D3DXMESH_MANAGED, &device, false), S_OK);
    ID3DXAnimationController* loaded = model.Controller();
    // Zeros ask for nothing beyond what the controller has, so the same object must stay in place.
    EXPECT_EQ(model.EnsureControllerCapacity(0, 0, 0, 0, 0), S_OK);
    EXPECT_EQ(model.Controller(), loaded);
    const UINT tracks = loaded->GetMaxNumTracks();
    // The second argument is the number of tracks. Asking for three more than there are cannot be
    // met by the loaded controller, so a clone takes its place.
    EXPECT_EQ(model.EnsureControllerCapacity(0, tracks + 3, 0, 0, 0), S_OK);
    EXPECT_NE(model.Controller(), loaded);
    EXPECT_EQ(model.Controller()->GetMaxNumTracks(), tracks + 3);
    // The request is remembered as the model's new minimum, and both animation sets must have come
    // along into the clone.
    EXPECT_EQ(model.MinTracks(), tracks + 3);
    EXPECT_EQ(SetNames(model.Controller()).size(), 2u);
    // A clone that cannot be made (fewer outputs than bound) keeps the controller.
    ID3DXAnimationController* kept = model.Controller();
    // The last argument is the number of callback keys. The limit rises to 2048 while the
    // controller stays the same object.
    EXPECT_EQ(model.EnsureControllerCapacity(0, 0, 0, 0, 2048), S_OK);
    EXPECT_EQ(model.MaxCallbackKeys(), 2048u);
    EXPECT_EQ(model.Controller(), kept);
}

// Two controllers write to the same frames but keep their own time, as several placements of one
// model would. Whichever was applied last decides the pose.
TEST_F(AnimatedModelTest, SetControllerWithApplyNowWritesThatControllersPose)
{
    AnimatedModel model;
    ASSERT_EQ(model.Load(animated.c_str(), D3DXMESH_MANAGED, &device, true), S_OK);
    ID3DXAnimationController* first = model.DetachController();
    ID3DXAnimationController* second = nullptr;
    // The clone gets the original's own limits, so it has outputs for the same frames. The test
    // owns both controllers from here and must release both.
    ASSERT_EQ(first->CloneAnimationController(first->GetMaxNumAnimationOutputs(), first->GetMaxNumAnimationSets(),
                                              first->GetMaxNumTracks(), first->GetMaxNumEvents(), &second),
              S_OK);
    ID3DXAnimationSet* cutscene = nullptr;
    ASSERT_EQ(first->GetAnimationSetByName("Cutscene_01", &cutscene), S_OK);
    first->SetTrackAnimationSet(0, cutscene);
    second->SetTrackAnimationSet(0, cutscene);
    // Each track holds its own reference to the set, so the test can drop the one it got from the
    // lookup.
    cutscene->Release();

    model.SetController(first, false);
    model.AdvanceTime(5.0, false, nullptr);  // Arm at x = 5 (+1 of its own? no: the key replaces it)
    model.SetController(second, false);
    // Arm moves one unit per second in this set, so the first controller stands at x = 5 and the
    // second at x = 2. The frames now show the second.
    model.AdvanceTime(2.0, false, nullptr);

    ModelFrame* arm = Find(model, "Arm");
    // No time passes in this call. The frame goes back to 5 just because the controller's current
    // pose is written out.
    model.SetController(first, true);
    EXPECT_NEAR(arm->TransformationMatrix.m[3][0], 5.0f, 1e-5);
    model.SetController(second, true);
    EXPECT_NEAR(arm->TransformationMatrix.m[3][0], 2.0f, 1e-5);
    model.SetController(second, false);  // the same controller again keeps its reference
    model.SetController(nullptr, true);
    EXPECT_EQ(model.Controller(), nullptr);
    // SetController takes a reference and gives it back when replaced. If setting the same
    // controller twice had upset the count, one of these would not reach zero.
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(second->Release(), 0u);
}

TEST_F(AnimatedModelTest, ResetTimeStartsTheControllerAgain)
{
    AnimatedModel model;
    ASSERT_EQ(model.Load(animated.c_str(), D3DXMESH_MANAGED, &device, true), S_OK);
    model.AdvanceTime(3.0, true, nullptr);
    EXPECT_DOUBLE_EQ(model.Controller()->GetTime(), 3.0);
    // The controller's own clock goes back to zero, and the argument asks for the frame matrices
    // to be combined again as well.
    model.ResetTime(true);
    EXPECT_DOUBLE_EQ(model.Controller()->GetTime(), 0.0);
}

TEST_F(AnimatedModelTest, GroupsAreDrawnUnderEachFramesOwnMatrix)
{
    AnimatedModel model;
    // The provider must be registered before Load, since the ids are given to the materials while
    // the file is read.
    model.RegisterProvider(2, &IdOfMaterial, nullptr);
    ASSERT_EQ(model.Load(still.c_str(), D3DXMESH_MANAGED, &device, true), S_OK);
    // Drawing uses the combined matrices as they stand, so they have to be computed once before
    // the first draw.
    model.SetWorldMatrix(nullptr, true);

    // Clears what loading recorded, so that the counts below come from DrawGroup alone.
    device.ForgetCalls();
    model.DrawGroup(7);
    // Every material maps to 7 (Side's mesh gets the loader's default material).
    ASSERT_EQ(device.draws.size(), 3u);
    EXPECT_FLOAT_EQ(device.draws[0].world.m[3][1], 5.0f);   // Hull under Root
    EXPECT_FLOAT_EQ(device.draws[1].world.m[3][0], 10.0f);  // Side, Root's sibling, before Root's children
    EXPECT_FLOAT_EQ(device.draws[2].world.m[3][0], 1.0f);   // Arm under Root
    EXPECT_FLOAT_EQ(device.draws[2].world.m[3][1], 5.0f);
    // Three recorded entries make a triangle. With both materials mapped to id 7, Hull's two
    // triangles go out in one draw call instead of two.
    EXPECT_EQ(device.draws[0].triangles.size(), 6u);  // both of Hull's triangles in one group
    EXPECT_EQ(device.worldSets, 5);  // one per frame: the loader's unnamed root above Root and Side, and Arm, Leg

    device.ForgetCalls();
    // No material has id 0 here, so nothing may be drawn.
    model.DrawGroup(0);
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(AnimatedModelTest, NegativeGroupDrawsEveryContainersOwnGroups)
{
    // Without an attribute-id provider each container keeps the file's materials.
    AnimatedModel model;
    ASSERT_EQ(model.Load(still.c_str(), D3DXMESH_MANAGED, &device, true), S_OK);
    model.SetWorldMatrix(nullptr, true);
    device.ForgetCalls();
    model.DrawGroup(-1);
    ASSERT_EQ(device.draws.size(), 4u);  // Hull's two groups, Side's and Arm's one each
    // Hull comes first, and its two materials are told apart by colour: red in the first group and
    // green in the second.
    EXPECT_FLOAT_EQ(device.draws[0].material.Diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(device.draws[1].material.Diffuse.g, 1.0f);
    const size_t everything = device.draws.size();
    device.ForgetCalls();
    model.DrawAllGroups();
    // DrawAllGroups must draw as much as a negative group number does.
    EXPECT_EQ(device.draws.size(), everything);
}

// What the file brought in goes at Unload, while what the caller set up, the providers and the
// world matrix, stays for the next Load.
TEST_F(AnimatedModelTest, UnloadTwiceIsHarmlessAndKeepsProvidersAndWorld)
{
    AnimatedModel model;
    model.RegisterProvider(2, &IdOfMaterial, nullptr);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1, 2, 3);
    model.SetWorldMatrix(&world, false);
    ASSERT_EQ(model.Load(animated.c_str(), D3DXMESH_MANAGED, &device, true), S_OK);
    EXPECT_EQ(model.MeshOptions(), DWORD(D3DXMESH_MANAGED));
    model.Unload();
    // The second call finds nothing loaded and must not release anything again; the reference
    // count below would drop under one if it did.
    model.Unload();
    EXPECT_STREQ(model.FileName(), "");
    EXPECT_EQ(model.FrameRoot(), nullptr);
    EXPECT_EQ(model.Controller(), nullptr);
    EXPECT_EQ(model.Device(), nullptr);
    EXPECT_EQ(model.MeshOptions(), 0u);
    EXPECT_NE(model.Provider(2).function, nullptr);
    // The z part of the (1, 2, 3) translation set before loading.
    EXPECT_FLOAT_EQ(model.WorldMatrix().m[3][2], 3.0f);
    EXPECT_EQ(device.references, 1u);
    // No vertex or index buffer may outlive the model's meshes.
    EXPECT_EQ(device.liveBuffers, 0);
    // Nothing loaded: drawing and time do nothing.
    model.DrawAllGroups();
    model.AdvanceTime(1.0, true, nullptr);
    model.ResetTime(true);
    EXPECT_TRUE(device.draws.empty());
    // And it loads again.
    ASSERT_EQ(model.Load(animated.c_str(), D3DXMESH_MANAGED, &device, true), S_OK);
}

// ---- the start-up world's model and its sounds ----

TEST_F(AnimatedModelTest, CutsceneProviderGivesTheStartupModelItsTwoSoundsWithEitherSeparator)
{
    folder.Write("Data/AnimLandscape.x", ModelFile(true));
    // The provider sees the name as given to Load, so the test needs relative names, and those are
    // found from the working folder.
    WorkingFolder here(folder.path());
    // The same file under a slash, a backslash and different letter case. The provider has to
    // recognise all three, or the model would load without its sounds.
    for (const char* name : {"Data/AnimLandscape.x", "Data\\AnimLandscape.x", "data/animlandscape.X"}) {
        AnimatedModel model;
        model.RegisterProvider(3, &CutsceneCallbackKeyProvider, nullptr);
        ASSERT_EQ(model.Load(name, D3DXMESH_MANAGED, &device, true), S_OK) << name;
        ID3DXAnimationSet* set = nullptr;
        ASSERT_EQ(model.Controller()->GetAnimationSetByName("Cutscene_01", &set), S_OK);
        KeyframeAnimationSet* cutscene = KeyframeAnimationSet::From(set);
        ASSERT_NE(cutscene, nullptr);
        ASSERT_EQ(cutscene->CallbackKeyCount(), 2u) << name;
        EXPECT_EQ(cutscene->CallbackKey(0).Time, 0.0f);
        EXPECT_EQ(cutscene->CallbackKey(1).Time, 500.0f);  // five seconds at 100 ticks per second
        // From returns a reference of its own, which is why both actions are released after their
        // names are checked.
        CallbackAction* takeOff = CallbackAction::From(cutscene->CallbackKey(0).pCallbackData);
        CallbackAction* flying = CallbackAction::From(cutscene->CallbackKey(1).pCallbackData);
        ASSERT_NE(takeOff, nullptr);
        ASSERT_NE(flying, nullptr);
        // The sound names are fixed and use a backslash, whichever spelling the model was loaded
        // under.
        EXPECT_STREQ(takeOff->FileName(), "Data\\TakeOff.wav");
        EXPECT_STREQ(flying->FileName(), "Data\\Flying.wav");
        takeOff->Release();
        flying->Release();
        set->Release();
        ASSERT_EQ(model.Controller()->GetAnimationSetByName("Idle", &set), S_OK);
        // The provider is asked about Idle too, but gives it no keys, so the two keys of the
        // cutscene are the model's whole count.
        EXPECT_EQ(KeyframeAnimationSet::From(set)->CallbackKeyCount(), 0u);
        set->Release();
        EXPECT_EQ(model.CallbackDataCount(), 2u);
    }
}

// A handler that records what it is handed, to follow the keys through the controller.
struct RecordingHandler final : ID3DXAnimationCallbackHandler {
    std::vector<std::string> sounds;
    std::vector<double> times;
    ID3DXAnimationController* controller = nullptr;
    HRESULT HandleCallback(UINT, void* data) override
    {
        // From adds a reference when the data is an action, so the name is copied first and the
        // action released. Null is passed over without stopping the controller.
        CallbackAction* action = CallbackAction::From(data);
        if (action != nullptr) {
            sounds.push_back(action->FileName());
            action->Release();
        }
        return S_OK;
    }
};

TEST_F(AnimatedModelTest, SoundKeysFireAtZeroAndFiveSecondsOnEveryLoop)
{
    folder.Write("Data/AnimLandscape.x", ModelFile(true));
    WorkingFolder here(folder.path());
    AnimatedModel model;
    model.RegisterProvider(3, &CutsceneCallbackKeyProvider, nullptr);
    ASSERT_EQ(model.Load("Data/AnimLandscape.x", D3DXMESH_MANAGED, &device, true), S_OK);
    ID3DXAnimationSet* cutscene = nullptr;
    model.Controller()->GetAnimationSetByName("Cutscene_01", &cutscene);
    // The set has to be put on a track before its keys can fire, and the loader may have left
    // another set there.
    model.Controller()->SetTrackAnimationSet(0, cutscene);
    cutscene->Release();
    RecordingHandler handler;
    std::vector<size_t> countAt;
    for (int frame = 0; frame < 60 * 45; ++frame) {  // 45 s at 60 frames per second: loops at 20 s and 40 s
        model.AdvanceTime(1.0 / 60.0, false, &handler);
        // Entry i is the number of sounds after i + 1 steps, that is at (i + 1) / 60 seconds. This
        // shows when a key fired, which the list of names alone does not.
        countAt.push_back(handler.sounds.size());
    }
    // 0, 5, 20, 25 and 40 s.
    const std::vector<std::string> expected = {"Data\\TakeOff.wav", "Data\\Flying.wav", "Data\\TakeOff.wav",
                                               "Data\\Flying.wav", "Data\\TakeOff.wav"};
    EXPECT_EQ(handler.sounds, expected);
    EXPECT_EQ(countAt[0], 1u);           // the first frame passes 0 s
    // Entry 298 is the state at 299 / 60, about 4.98 seconds. The next check uses entry 300, about
    // 5.02 seconds, so rounding in the summed steps cannot matter.
    EXPECT_EQ(countAt[60 * 5 - 2], 1u);  // just before 5 s
    EXPECT_EQ(countAt[60 * 5], 2u);
    // Entry 1201 is about 20.03 seconds, just after the set has wrapped, so the first sound has
    // been heard a second time.
    EXPECT_EQ(countAt[60 * 20 + 1], 3u);  // the loop starts again
}

// A frame "Big" holding a strip of `vertices` vertices in rows of 256 (each three
// neighbours a triangle), with one shared normal when `normals`.
std::string StripModel(unsigned vertices, bool normals)
{
    // Writes the text form of the file format, where a comma follows each list item but the last,
    // which takes a semicolon. Expects at least three vertices, since the face count is vertices -
    // 2 in unsigned arithmetic.
    std::string text = "xof 0303txt 0032\nFrame Big {\n  Mesh {\n    " + std::to_string(vertices) + ";\n";
    // Vertex 300 lands at (44, 1, 0): 300 % 256 is 44 and 300 / 256 is 1.
    for (unsigned v = 0; v < vertices; ++v)
        text += std::to_string(v % 256) + ";" + std::to_string(v / 256) + ";0;" + (v + 1 < vertices ? "," : ";") + "\n";
    const unsigned faces = vertices - 2;
    text += std::to_string(faces) + ";\n";
    for (unsigned f = 0; f < faces; ++f)
        text += "3;" + std::to_string(f) + "," + std::to_string(f + 1) + "," + std::to_string(f + 2) + ";" +
                (f + 1 < faces ? "," : ";") + "\n";
    if (normals) {
        // One normal, (0, 0, 1), is listed, and every corner of every face refers to it by index
        // 0.
        text += "MeshNormals { 1; 0;0;1;; " + std::to_string(faces) + ";\n";
        for (unsigned f = 0; f < faces; ++f)
            text += std::string("3;0,0,0;") + (f + 1 < faces ? "," : ";") + "\n";
        text += "}\n";
    }
    return text + "  }\n}\n";
}

// Dropping to 16-bit indices would cut vertex 65536 down to 0 and bend the last triangles. Both
// ways a mesh can arrive, with normals and without, are tried.
TEST_F(AnimatedModelTest, AMeshBeyondSixteenBitIndicesKeepsItsThirtyTwoBitOnes)
{
    // The field wide says whether the 32-bit option is expected on the finished mesh.
    struct Case {
        unsigned vertices;
        bool normals;
        bool wide;
    } cases[] = {
        {65535, false, false},  // the most 16-bit indices take: the model's options as they are
        {65537, false, true},   // cloned for its normals, into 32-bit indices
        {65537, true, true},    // with normals: kept as loaded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.vertices) + (c.normals ? " with normals" : " without normals"));
        // Each round writes over the same file, so the model has to read it after this line.
        const std::string path = folder.Write("strip.x", StripModel(c.vertices, c.normals));
        AnimatedModel model;
        ASSERT_EQ(model.Load(path.c_str(), D3DXMESH_MANAGED, &device, true), S_OK);
        ModelFrame* big = Find(model, "Big");
        ASSERT_NE(big, nullptr);
        ASSERT_NE(big->pMeshContainer, nullptr);
        // The pointer is borrowed from the container and not released here; it must not be used
        // after Unload.
        ID3DXMesh* mesh = big->pMeshContainer->MeshData.pMesh;
        EXPECT_EQ(mesh->GetNumVertices(), c.vertices);
        EXPECT_EQ(mesh->GetNumFaces(), c.vertices - 2);
        // The options are compared whole, so a stray extra flag fails as much as a missing 32-bit
        // one.
        EXPECT_EQ(mesh->GetOptions(), c.wide ? DWORD(D3DXMESH_MANAGED | D3DXMESH_32BIT) : DWORD(D3DXMESH_MANAGED));
        // Normals must be there in all three cases, whether the file had them or not.
        EXPECT_NE(mesh->GetFVF() & D3DFVF_NORMAL, 0u);
        model.Unload();
    }
}

}  // namespace

namespace {

// A frame moved by x that holds one triangle. The children go inside its braces, so their offsets
// add to its own and the x of a draw tells which frame it came from.
std::string TriangleFrame(const char* name, int x, const std::string& children = "")
{
    return std::string("Frame ") + name + " { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, " +
           std::to_string(x) + ",0,0,1;; } Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } " + children + "}\n";
}

}  // namespace

// Every frame of a sibling chain is drawn before any of their children, and the
// children of the last sibling come first.
TEST_F(AnimatedModelTest, SiblingsAreDrawnBeforeTheirChildrenFromTheLastSiblingBack)
{
    // Three siblings with one child each, and a grandchild below C. The x sums are all different:
    // A1 is 1 + 10 = 11, B1 is 12, C1 is 13 and C11 is 3 + 10 + 100 = 113.
    const std::string text = "xof 0303txt 0032\n" + TriangleFrame("A", 1, TriangleFrame("A1", 10)) +
                             TriangleFrame("B", 2, TriangleFrame("B1", 10)) +
                             TriangleFrame("C", 3, TriangleFrame("C1", 10, TriangleFrame("C11", 100)));
    const std::string path = folder.Write("chain.x", text);
    AnimatedModel model;
    ASSERT_EQ(model.Load(path.c_str(), D3DXMESH_MANAGED, &device, true), S_OK);
    model.SetWorldMatrix(nullptr, true);
    device.ForgetCalls();
    model.DrawAllGroups();
    std::vector<float> order;
    for (const fake::DrawCall& draw : device.draws)
        order.push_back(draw.world.m[3][0]);
    // The siblings 1, 2, 3 come first. Then C's branch is finished with 13 and 113 before B's
    // child 12 and A's child 11.
    EXPECT_EQ(order, (std::vector<float>{1, 2, 3, 13, 113, 12, 11}));
    // Drawing leaves the hierarchy as it found it.
    ASSERT_NE(Find(model, "A"), nullptr);
    // The sibling links are checked one by one, because a walk that borrowed them to remember its
    // way would have to put them back.
    EXPECT_EQ(Find(model, "A")->pFrameSibling, Find(model, "B"));
    EXPECT_EQ(Find(model, "B")->pFrameSibling, Find(model, "C"));
    EXPECT_EQ(Find(model, "C")->pFrameSibling, nullptr);
    device.ForgetCalls();
    model.DrawAllGroups();
    // A second pass must draw all seven frames again, which a damaged hierarchy would not.
    EXPECT_EQ(device.draws.size(), 7u);
}

// A file may hold any number of sibling frames: updating and drawing them takes no
// stack in proportion to their number.
TEST_F(AnimatedModelTest, VeryManySiblingFramesAreUpdatedAndDrawn)
{
    // Enough siblings that one nested call for each would be likely to exhaust the stack.
    constexpr int kCount = 200000;
    std::string text = "xof 0303txt 0032\n";
    for (int i = 0; i < kCount; ++i)
        text += "Frame f" + std::to_string(i) + " { }\n";
    // The one frame with a mesh stands at the end, so it is drawn in the right place just when the
    // whole chain has been walked.
    text += TriangleFrame("last", 7);
    const std::string path = folder.Write("crowd.x", text);
    AnimatedModel model;
    ASSERT_EQ(model.Load(path.c_str(), D3DXMESH_MANAGED, &device, true), S_OK);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 0, 2, 0);
    model.SetWorldMatrix(&world, true);
    device.ForgetCalls();
    model.DrawAllGroups();
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_FLOAT_EQ(device.draws[0].world.m[3][0], 7.0f);
    // The 2 comes from the world matrix, so the update reached the last sibling as well as the
    // drawing did.
    EXPECT_FLOAT_EQ(device.draws[0].world.m[3][1], 2.0f);
}
