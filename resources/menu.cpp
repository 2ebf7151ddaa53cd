// Menu 101, the main window's menu bar, as a menu template the window system reads.
// Each level is listed in order; a popup's own items follow it, and MF_END marks the
// last entry of a level. Every item of a radio group carries MFT_RADIOCHECK.
#include "platform/win32.h"
#include "resources/resource.h"

#include <iterator>

namespace {

constexpr UINT R = MFT_RADIOCHECK;

const MENUTEMPLATEITEM kMainMenu[] = {
    {MF_POPUP, 0, "&File"},
    {0, ID_FILE_OPEN, "&Open"},
    {MF_SEPARATOR, 0, nullptr},
    {0, ID_FILE_CHANGEDEVICE, "&Change Device"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_END, ID_FILE_EXIT, "E&xit"},
    {MF_POPUP, 0, "&Camera"},
    {R, ID_CAMERA_FIRSTPERSON, "&First Person Mode"},
    {R | MF_END, ID_CAMERA_ORBIT, "&Orbit Mode"},
    {MF_POPUP | MF_END, 0, "&Render States"},
    {MF_POPUP, 0, "&Fill Mode"},
    {R, ID_FILLMODE_SOLID, "&Solid"},
    {R | MF_END, ID_FILLMODE_WIREFRAME, "&Wireframe"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_POPUP, 0, "F&ilter"},
    {MF_POPUP, 0, "Mi&nification"},
    {R, ID_MINFILTER_NONE, "&None"},
    {R, ID_MINFILTER_POINT, "&Point"},
    {R, ID_MINFILTER_LINEAR, "&Linear"},
    {R | MF_END, ID_MINFILTER_ANISOTROPIC, "&Anisotropic"},
    {MF_POPUP, 0, "&Magnification"},
    {R, ID_MAGFILTER_NONE, "&None"},
    {R, ID_MAGFILTER_POINT, "&Point"},
    {R, ID_MAGFILTER_LINEAR, "&Linear"},
    {R | MF_END, ID_MAGFILTER_ANISOTROPIC, "&Anisotropic"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_POPUP | MF_END, 0, "&Set Max Anisotropy"},
    {R, ID_MAXANISOTROPY_1, "&1"},
    {R, ID_MAXANISOTROPY_2, "&2"},
    {R, ID_MAXANISOTROPY_4, "&4"},
    {R, ID_MAXANISOTROPY_8, "&8"},
    {R, ID_MAXANISOTROPY_16, "&16"},
    {R, ID_MAXANISOTROPY_32, "&32"},
    {R | MF_END, ID_MAXANISOTROPY_64, "&64"},
    {MF_POPUP | MF_END, 0, "&Mip Filter"},
    {R, ID_MIPFILTER_NONE, "&None"},
    {R, ID_MIPFILTER_POINT, "&Point"},
    {R | MF_END, ID_MIPFILTER_LINEAR, "&Linear"},
};

const bool kRegistered = RegisterResource(RT_MENU, IDR_MAINMENU, kMainMenu, std::size(kMainMenu));

}  // namespace
