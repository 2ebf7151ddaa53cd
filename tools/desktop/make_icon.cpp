// tessaly-make-icon FILE.png: writes the viewer's icon (icon 102 of its resources) as a PNG,
// for the desktop's application menus.
#include "platform/win32.h"
#include "resources/resource.h"
#include "app/command_line.h"

#include <stb_image_write.h>

#include <cstdio>
#include <string>
#include <vector>

// Writes nothing until both the arguments and the icon have been checked, so a failure before the
// last step leaves an existing file alone.
int main(int argc, char** argv)
{
    const cli::Program program = {"tessaly-make-icon", "FILE.png", "Writes the viewer's icon as a PNG.", 1, 1};
    std::vector<std::string> operands;
    // A negative result means carry on; zero or more is already the exit status, so operands[0] is
    // read after this test.
    int status = cli::Parse(program, {}, argc, argv, operands);
    if (status >= 0)
        return status;
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(IDI_MAINICON), MAKEINTRESOURCEA(RT_GROUP_ICON));
    auto* icon = static_cast<const ICONIMAGE*>(LockResource(LoadResource(module, found)));
    if (icon == nullptr || icon->pixels == nullptr || icon->width <= 0 || icon->height <= 0) {
        std::fprintf(stderr, "tessaly-make-icon: the executable has no icon %d\n", IDI_MAINICON);
        return cli::kExitFailure;
    }
    // The row stride is the width times 4 bytes with no padding, so a 32-pixel-wide icon has rows
    // of 128 bytes. A zero return is the failure.
    if (stbi_write_png(operands[0].c_str(), icon->width, icon->height, 4, icon->pixels, icon->width * 4) == 0) {
        std::fprintf(stderr, "tessaly-make-icon: cannot write %s\n", operands[0].c_str());
        return cli::kExitFailure;
    }
    return cli::kExitSuccess;
}
