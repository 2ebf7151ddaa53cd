#include "platform/win32/desktop.h"

#include <SDL.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

volatile std::sig_atomic_t quitSignal = 0;

extern "C" void OnQuitSignal(int signal) {
  if (quitSignal != 0) {
    // The first one was never taken: the program is not in its loop.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  quitSignal = signal;
}

bool IsInvisibleDriver(const char *name) {
  return name != nullptr && (std::strcmp(name, "offscreen") == 0 ||
                             std::strcmp(name, "dummy") == 0);
}

} // namespace

namespace desktop {

bool OpenVisibleDisplay() {
  // SDL's own handlers would turn the signals into an SDL_QUIT nobody reads.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    return false;
  const char *asked = std::getenv("SDL_VIDEODRIVER");
  if ((asked == nullptr || asked[0] == '\0') &&
      IsInvisibleDriver(SDL_GetCurrentVideoDriver())) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  return true;
}

void EndOnQuitSignals() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction action = {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool QuitSignalled() { return quitSignal != 0; }

void ClearQuitSignal() { quitSignal = 0; }

} // namespace desktop
