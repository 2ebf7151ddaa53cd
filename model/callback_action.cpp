#include "model/callback_action.h"

#include "platform/win32.h"

#include <new>

namespace {

// The start-up world's model and set that carry the two engine sounds.
constexpr const char* kCutsceneModel = "Data\\AnimLandscape.x";
constexpr const char* kCutsceneSet = "Cutscene_01";
constexpr const char* kTakeOffSound = "Data\\TakeOff.wav";
constexpr const char* kFlyingSound = "Data\\Flying.wav";
constexpr double kFlyingSoundSeconds = 5.0;

char FoldedCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// File names are compared without regard to letter case, and with either
// separator: the model's name is the world's folder plus the reference's name,
// which on this platform may be written with '/'.
bool SameFileName(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char ca = FoldedCase(*a == '/' ? '\\' : *a);
        char cb = FoldedCase(*b == '/' ? '\\' : *b);
        if (ca != cb)
            return false;
        if (ca == '\0')
            return true;
    }
}

bool SameName(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (FoldedCase(*a) != FoldedCase(*b))
            return false;
        if (*a == '\0')
            return true;
    }
}

CallbackAction* SoundAction(const char* waveFile)
{
    CallbackAction* action = CallbackAction::Create();
    if (action == nullptr)
        return nullptr;
    if (!action->SetPlaySound(waveFile)) {
        action->Release();
        return nullptr;
    }
    return action;
}

}  // namespace

CallbackAction* CallbackAction::Create() { return new (std::nothrow) CallbackAction(); }

CallbackAction* CallbackAction::From(void* data)
{
    if (data == nullptr)
        return nullptr;
    void* answer = nullptr;
    if (FAILED(static_cast<IUnknown*>(data)->QueryInterface(IID_CallbackAction, &answer)) || answer == nullptr)
        return nullptr;
    return static_cast<CallbackAction*>(static_cast<IUnknown*>(answer));
}

bool CallbackAction::SetPlaySound(const char* waveFile)
{
    try {
        fileName = waveFile != nullptr ? waveFile : "";
    } catch (const std::bad_alloc&) {
        return false;
    }
    kind = CallbackActionKind::PlaySound;
    return true;
}

HRESULT SoundCallbackHandler::HandleCallback(UINT, void* callbackData)
{
    CallbackAction* action = CallbackAction::From(callbackData);
    if (action == nullptr)
        return S_OK;
    // Asynchronous: the frame goes on while the sound plays; a missing or broken
    // file stays silent.
    if (action->Kind() == CallbackActionKind::PlaySound && action->FileName()[0] != '\0')
        sndPlaySoundA(action->FileName(), SND_ASYNC | SND_NODEFAULT);
    action->Release();
    return S_OK;
}

UINT CutsceneCallbackKeyProvider(void*, const char* modelFileName, ID3DXKeyframedAnimationSet* animationSet,
                                 D3DXKEY_CALLBACK* keys)
{
    if (modelFileName == nullptr || animationSet == nullptr || keys == nullptr)
        return 0;
    if (!SameFileName(modelFileName, kCutsceneModel))
        return 0;
    const char* setName = animationSet->GetName();
    if (setName == nullptr || !SameName(setName, kCutsceneSet))
        return 0;
    CallbackAction* takeOff = SoundAction(kTakeOffSound);
    if (takeOff == nullptr)
        return 0;
    CallbackAction* flying = SoundAction(kFlyingSound);
    if (flying == nullptr) {
        takeOff->Release();
        return 0;
    }
    // Each action's one reference passes to its key.
    keys[0] = D3DXKEY_CALLBACK{0.0f, static_cast<IUnknown*>(takeOff)};
    keys[1] = D3DXKEY_CALLBACK{static_cast<float>(animationSet->GetSourceTicksPerSecond() * kFlyingSoundSeconds),
                               static_cast<IUnknown*>(flying)};
    return 2;
}
