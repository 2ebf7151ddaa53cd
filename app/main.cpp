// The process entry: the one Application exists before the entry point runs and
// is destroyed after it returns. main is the Linux side of the program: it
// reads the command line, makes sure there is a display to show the window on,
// and lets Ctrl+C and SIGTERM end the run through the message loop like any
// other quit.
#include "app/application.h"
#include "platform/win32/desktop.h"
#include "app/command_line.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {
Application application;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand)
{
    // A start that failed has said why; the run ends as a failure.
    if (!application.Initialize(instance, commandLine, showCommand))
        return 1;
    int result = application.RunMessageLoop();
    application.Shutdown();
    return result;
}

int main(int argc, char** argv)
{
    const cli::Program program = {"tessaly", "[FILE]",
                                  "Shows an IWF world or a DirectX .x model (the "
                                  "demo world when no FILE is named).",
                                  0, 1};
    // A desktop launcher has no terminal to show stderr in: its entry asks for the
    // message boxes.
    bool errorDialogs = false;
    const std::vector<cli::Option> options = {
        {"--error-dialogs", nullptr, "show why a start failed in a message box too",
         [&errorDialogs](const char*, std::string&) { return errorDialogs = true; }},
    };
    std::vector<std::string> operands;
    int status = cli::Parse(program, options, argc, argv, operands);
    if (status >= 0)
        return status;

    if (!desktop::OpenVisibleDisplay()) {
        std::fprintf(stderr, "tessaly: no display found (set DISPLAY or WAYLAND_DISPLAY)\n");
        return 1;
    }
    desktop::EndOnQuitSignals();
    application.startFailuresInDialog = errorDialogs;
    // The file to open instead of the start-up world travels as the Win32 command
    // line.
    std::string commandLine = operands.empty() ? "" : operands[0];
    return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
}
