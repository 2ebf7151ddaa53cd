// The process entry: the one Application exists before the entry point runs and is
// destroyed after it returns.
#include "app/application.h"

namespace {
Application application;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand)
{
    if (!application.Initialize(instance, commandLine, showCommand))
        return 0;
    int result = application.RunMessageLoop();
    application.Shutdown();
    return result;
}

int main()
{
    char commandLine[] = "";
    return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
}
