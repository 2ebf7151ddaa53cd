/*
 * Picks SDL's video driver and turns SIGINT and SIGTERM into a flag the program polls. The driver
 * list must be set before SDL video starts, so OpenVisibleDisplay builds it first and then checks
 * which driver SDL took. The signal half shares only quitSignal, which the handler sets and
 * ClearQuitSignal resets.
 */
#include "platform/win32/desktop.h"

#include <SDL.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// Zero means none is waiting, as signal numbers are positive.
volatile std::sig_atomic_t quitSignal = 0;

extern "C" void OnQuitSignal(int signal)
{
    if (quitSignal != 0) {
        // The first one was never taken: the program is not in its loop.
        std::signal(signal, SIG_DFL);
        // The signal is blocked while its handler runs, so the default action strikes once this
        // returns.
        std::raise(signal);
        return;
    }
    quitSignal = signal;
}

bool IsInvisibleDriver(const char* name)
{
    return name != nullptr && (std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0);
}

bool HasRuntimeFolder()
{
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    struct stat status = {};
    return folder != nullptr && folder[0] == '/' && stat(folder, &status) == 0 && S_ISDIR(status.st_mode);
}

bool VideoDriverAsked()
{
    // An empty value counts as not set.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    return asked != nullptr && asked[0] != '\0';
}

}  // namespace

namespace desktop {

void ChooseVideoDrivers(bool visibleOnly)
{
    if (VideoDriverAsked() || SDL_WasInit(SDL_INIT_VIDEO) != 0)
        return;
    const bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr || HasRuntimeFolder();
    std::string list;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        // Without `visibleOnly`, offscreen stays in the list but dummy is still dropped.
        if (name == nullptr || (!wayland && std::strcmp(name, "wayland") == 0) || std::strcmp(name, "dummy") == 0 ||
            (visibleOnly && IsInvisibleDriver(name)))
            continue;
        list += list.empty() ? "" : ",";
        list += name;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, list.c_str());
}

bool OpenVisibleDisplay()
{
    // SDL's own handlers would turn the signals into an SDL_QUIT nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    ChooseVideoDrivers(true);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    // Needed even after the filtering, which is skipped when video was already running.
    if (!VideoDriverAsked() && IsInvisibleDriver(SDL_GetCurrentVideoDriver())) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    return true;
}

void EndOnQuitSignals()
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and writes resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool QuitSignalled() { return quitSignal != 0; }

void ClearQuitSignal() { quitSignal = 0; }

}  // namespace desktop
