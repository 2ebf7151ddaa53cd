// Wave playback on SDL audio. Each file is read once and kept converted to the device's
// format; playing queues it on the one device, replacing what was playing, so the
// caller never waits. Audio that cannot be opened leaves every sound silent.
#include "platform/files.h"
#include "platform/win32/internal.h"

#include <SDL.h>

#include <map>
#include <vector>

namespace {

constexpr size_t kCacheLimit = 64u << 20;  // converted samples kept, in bytes

SDL_AudioDeviceID device = 0;
SDL_AudioSpec deviceSpec = {};
bool audioUnavailable = false;
std::map<std::string, std::vector<Uint8>> cache;
size_t cachedBytes = 0;

bool OpenDevice()
{
    if (device != 0)
        return true;
    if (audioUnavailable)
        return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        audioUnavailable = true;
        return false;
    }
    SDL_AudioSpec wanted = {};
    wanted.freq = 44100;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = 1024;
    device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &deviceSpec, 0);
    if (device == 0) {
        audioUnavailable = true;  // asked once: a machine without audio stays silent
        return false;
    }
    SDL_PauseAudioDevice(device, 0);
    return true;
}

// The samples of a wave file in the device's format; null when it cannot be read.
const std::vector<Uint8>* Load(const std::string& path)
{
    auto found = cache.find(path);
    if (found != cache.end())
        return &found->second;
    SDL_AudioSpec spec;
    Uint8* data = nullptr;
    Uint32 length = 0;
    if (SDL_LoadWAV(path.c_str(), &spec, &data, &length) == nullptr)
        return nullptr;
    SDL_AudioCVT convert;
    int built = SDL_BuildAudioCVT(&convert, spec.format, spec.channels, spec.freq, deviceSpec.format,
                                  deviceSpec.channels, deviceSpec.freq);
    std::vector<Uint8> samples;
    if (built >= 0 && convert.len_mult > 0 && length <= (0x7FFFFFFFu / static_cast<Uint32>(convert.len_mult))) {
        samples.resize(static_cast<size_t>(length) * static_cast<size_t>(convert.len_mult));
        SDL_memcpy(samples.data(), data, length);
        convert.buf = samples.data();
        convert.len = static_cast<int>(length);
        if (built == 0 || SDL_ConvertAudio(&convert) == 0)
            samples.resize(built == 0 ? length : static_cast<size_t>(convert.len_cvt));
        else
            samples.clear();
    }
    SDL_FreeWAV(data);
    if (samples.empty())
        return nullptr;
    if (cachedBytes + samples.size() > kCacheLimit) {
        cache.clear();
        cachedBytes = 0;
    }
    cachedBytes += samples.size();
    return &(cache[path] = std::move(samples));
}

}  // namespace

namespace win32 {

bool SoundIsPlaying() { return device != 0 && SDL_GetQueuedAudioSize(device) > 0; }

}  // namespace win32

BOOL sndPlaySoundA(LPCSTR soundName, UINT flags)
{
    if (soundName == nullptr) {
        if (device != 0)
            SDL_ClearQueuedAudio(device);
        return TRUE;
    }
    if ((flags & SND_MEMORY) || *soundName == '\0' || !OpenDevice())
        return FALSE;
    if ((flags & SND_NOSTOP) && win32::SoundIsPlaying())
        return FALSE;
    const std::vector<Uint8>* samples = Load(ResolvePath(soundName));
    if (samples == nullptr)
        return FALSE;  // SND_NODEFAULT or not: there is no default sound to fall back to
    SDL_ClearQueuedAudio(device);
    if (SDL_QueueAudio(device, samples->data(), static_cast<Uint32>(samples->size())) != 0)
        return FALSE;
    if (!(flags & SND_ASYNC)) {
        while (win32::SoundIsPlaying())
            SDL_Delay(5);
    }
    return TRUE;
}
