// What a program's Linux entry needs of the window system before and beside the
// Win32 surface: a display that shows something, and Ctrl+C / SIGTERM turned
// into the program's ordinary quit.
#pragma once

namespace desktop {

// Starts SDL video on a display the user can see. Drivers that draw nowhere
// (offscreen, dummy) are refused unless SDL_VIDEODRIVER names them, so a viewer
// started without a display says so instead of rendering invisibly. False when
// no such display exists.
bool OpenVisibleDisplay();

// Before SDL video starts: unless SDL_VIDEODRIVER chooses, try only the drivers that can work
// here. Wayland is left out when no runtime folder exists (it could not connect, and its library
// would say so on stderr); with `visibleOnly`, so are the drivers that draw nowhere.
void ChooseVideoDrivers(bool visibleOnly);

// From now on SIGINT and SIGTERM end the program through its message loop: the
// next PeekMessageA posts the quit message. A second signal before the first
// was taken ends the process the default way, so a program stuck outside its
// loop can still be stopped.
void EndOnQuitSignals();

// True once SIGINT or SIGTERM arrived, for programs without a message loop.
bool QuitSignalled();

// Forgets a signal that has been acted on.
void ClearQuitSignal();

}  // namespace desktop
