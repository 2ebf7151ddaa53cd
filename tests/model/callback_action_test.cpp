// Callback actions, the sound handler and the cutscene provider: reference counts,
// the interfaces answered, and which models and sets get the two sound keys.
#include "model/callback_action.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Create hands over one reference. Each answered QueryInterface adds one that is released at once,
// so AddRef then gives 2 and the two Releases give 1 and 0; the action must not be touched after
// the last.
TEST(CallbackAction, CountsReferencesAndAnswersOnlyItsInterfaces)
{
    CallbackAction* action = CallbackAction::Create();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->Kind(), CallbackActionKind::None);
    EXPECT_STREQ(action->FileName(), "");
    for (const IID* id : {&IID_IUnknown, &IID_CallbackAction}) {
        void* object = nullptr;
        ASSERT_EQ(action->QueryInterface(*id, &object), S_OK);
        EXPECT_EQ(object, static_cast<IUnknown*>(action));
        static_cast<IUnknown*>(object)->Release();
    }
    // A pointer that starts non-null shows that a refused QueryInterface clears it; with a null
    // start the check below would prove nothing.
    void* object = action;
    EXPECT_EQ(action->QueryInterface(IID_ID3DXAnimationSet, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(action->AddRef(), 2u);
    EXPECT_EQ(action->Release(), 1u);
    EXPECT_EQ(action->Release(), 0u);
}

TEST(SoundCallbackHandler, IgnoresWhatIsNoSoundAndKeepsTheKeysReference)
{
    // The last argument 0 leaves a driver already set in the environment alone.
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // no sound card needed
    SoundCallbackHandler handler;
    EXPECT_EQ(handler.HandleCallback(0, nullptr), S_OK);

    // An object that is no action.
    struct Other final : ComObject<IUnknown> {};
    auto* other = new Other;
    EXPECT_EQ(handler.HandleCallback(0, static_cast<IUnknown*>(other)), S_OK);
    // Reaching 0 here shows that the handler kept no reference to the foreign object.
    EXPECT_EQ(other->Release(), 0u);

    CallbackAction* none = CallbackAction::Create();
    EXPECT_EQ(handler.HandleCallback(3, static_cast<IUnknown*>(none)), S_OK);
    EXPECT_EQ(none->Release(), 0u);

    // A sound that cannot be found stays silent; the action lives on for the next time.
    CallbackAction* missing = CallbackAction::Create();
    ASSERT_TRUE(missing->SetPlaySound("Data\\NoSuchSound.wav"));
    EXPECT_EQ(missing->Kind(), CallbackActionKind::PlaySound);
    EXPECT_EQ(handler.HandleCallback(1, static_cast<IUnknown*>(missing)), S_OK);
    // The same action goes in twice, and the Release below still reaches 0, so neither call used
    // up or added a reference.
    EXPECT_EQ(handler.HandleCallback(1, static_cast<IUnknown*>(missing)), S_OK);
    EXPECT_EQ(missing->Release(), 0u);
}

struct ProviderCase {
    const char* model;
    const char* set;
    UINT expected;
};

TEST(CutsceneCallbackKeyProvider, GivesTheCutsceneOfTheStartupModelTwoSounds)
{
    // Letter case and the kind of slash make no difference, but the whole path must match: a
    // longer extension, another folder or no folder gives 0 keys.
    const ProviderCase cases[] = {
        {"Data\\AnimLandscape.x", "Cutscene_01", 2},  {"DATA\\ANIMLANDSCAPE.X", "CUTSCENE_01", 2},
        {"Data/AnimLandscape.x", "Cutscene_01", 2},  // the world's folder as this platform writes it
        {"data/animlandscape.x", "cutscene_01", 2},   {"Data\\AnimLandscape.x", "Cutscene_02", 0},
        {"Data\\AnimLandscape.x", "Idle", 0},         {"Data\\Windmill.x", "Cutscene_01", 0},
        {"Other\\AnimLandscape.x", "Cutscene_01", 0}, {"Data\\AnimLandscape.xx", "Cutscene_01", 0},
        {"AnimLandscape.x", "Cutscene_01", 0},
    };
    for (const ProviderCase& c : cases) {
        ID3DXKeyframedAnimationSet* set = nullptr;
        // At 100 ticks per second the second key, due at 5 seconds, must stand at 500.
        ASSERT_EQ(D3DXCreateKeyframedAnimationSet(c.set, 100.0, D3DXPLAY_LOOP, 1, 0, nullptr, &set), S_OK);
        // The zeroed array lets the cases that expect 0 keys check that the first entry was not
        // written.
        D3DXKEY_CALLBACK keys[4] = {};
        const UINT count = CutsceneCallbackKeyProvider(nullptr, c.model, set, keys);
        EXPECT_EQ(count, c.expected) << c.model << " " << c.set;
        if (count == 2) {
            EXPECT_EQ(keys[0].Time, 0.0f);
            EXPECT_EQ(keys[1].Time, 500.0f);
            for (int k = 0; k < 2; ++k) {
                // From adds a reference of its own, so the first Release below leaves 1 and the
                // second gives up the key's and ends the action.
                CallbackAction* action = CallbackAction::From(keys[k].pCallbackData);
                ASSERT_NE(action, nullptr);
                EXPECT_EQ(action->Kind(), CallbackActionKind::PlaySound);
                EXPECT_STREQ(action->FileName(), k == 0 ? "Data\\TakeOff.wav" : "Data\\Flying.wav");
                EXPECT_EQ(action->Release(), 1u);  // the key's own reference is left
                EXPECT_EQ(action->Release(), 0u);
            }
        } else {
            EXPECT_EQ(keys[0].pCallbackData, nullptr);
        }
        set->Release();
    }
}

// Key times are in ticks, not seconds: with 4800 ticks per second, 5 seconds become 5 * 4800 =
// 24000.
TEST(CutsceneCallbackKeyProvider, FiveSecondsInTheSetsOwnTicks)
{
    ID3DXKeyframedAnimationSet* set = nullptr;
    ASSERT_EQ(D3DXCreateKeyframedAnimationSet("Cutscene_01", 4800.0, D3DXPLAY_LOOP, 1, 0, nullptr, &set), S_OK);
    D3DXKEY_CALLBACK keys[2] = {};
    ASSERT_EQ(CutsceneCallbackKeyProvider(nullptr, "Data\\AnimLandscape.x", set, keys), 2u);
    EXPECT_EQ(keys[1].Time, 24000.0f);
    // The keys were never handed to a callback set, so the test itself has to release the
    // reference each one holds.
    for (D3DXKEY_CALLBACK& key : keys)
        static_cast<IUnknown*>(key.pCallbackData)->Release();
    set->Release();
}

}  // namespace
