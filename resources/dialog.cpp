// Dialog 103, "Direct3D Settings": the controls in tab order (OK, Cancel, then the lists;
// the radio buttons are no tab stops), each list's label just before it, positions in
// dialog units.
#include "platform/win32.h"
#include "resources/resource.h"

#include <iterator>

namespace {

// Describes the dialog as constant tables and registers it under IDD_DEVICESETTINGS while static
// objects are being initialised, so no call from elsewhere is needed. The shared style sets feed
// the item table, the template points at that table, and the registration hands over the
// template's address.
constexpr DWORD kList = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | SS_LEFT;
constexpr DWORD kGroup = WS_CHILD | WS_VISIBLE | BS_GROUPBOX;
constexpr DWORD kRadio = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON;
// Shared by the labels and group boxes, so it cannot be used to look up a single control.
constexpr WORD kNoId = 0xFFFF;

// An "&" marks the access key. The radio group starts at Windowed, which has WS_GROUP, and nothing
// later starts another, so a radio button added further down would join it. A list's height
// includes its dropped-down part.
const DIALOGITEMTEMPLATEA kItems[] = {
    {"BUTTON", "OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 368, 136, 50, 14},
    {"BUTTON", "Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 421, 136, 50, 14},

    {"BUTTON", "Adapter and device", kNoId, kGroup, 7, 7, 196, 50},
    {"STATIC", "Display &Adapter:", kNoId, kLabel, 17, 20, 62, 8},
    {"COMBOBOX", "", IDC_ADAPTER, kList, 83, 18, 114, 100},
    {"STATIC", "Render &Device:", kNoId, kLabel, 17, 38, 62, 8},
    {"COMBOBOX", "", IDC_DEVICE, kList, 83, 36, 114, 100},

    {"BUTTON", "Display mode settings", kNoId, kGroup, 7, 59, 196, 72},
    {"STATIC", "Adapter F&ormat:", kNoId, kLabel, 17, 75, 62, 8},
    {"COMBOBOX", "", IDC_ADAPTERFORMAT, kList, 83, 73, 114, 100},
    {"STATIC", "&Resolution:", kNoId, kLabel, 17, 93, 62, 8},
    {"COMBOBOX", "", IDC_RESOLUTION, kList, 83, 91, 64, 200},
    {"STATIC", "R&efresh Rate:", kNoId, kLabel, 17, 111, 62, 8},
    {"COMBOBOX", "", IDC_REFRESHRATE, kList, 83, 109, 64, 200},
    {"BUTTON", "&Windowed", IDC_WINDOWED, kRadio | WS_GROUP, 151, 94, 47, 8},
    {"BUTTON", "&Fullscreen", IDC_FULLSCREEN, kRadio, 151, 111, 47, 8},

    {"BUTTON", "Device settings", kNoId, kGroup, 207, 7, 264, 124},
    {"STATIC", "&Back Buffer Format:", kNoId, kLabel, 219, 21, 97, 8},
    {"COMBOBOX", "", IDC_BACKBUFFERFORMAT, kList, 320, 19, 142, 100},
    {"STATIC", "De&pth-Stencil Buffer Format:", kNoId, kLabel, 219, 39, 97, 8},
    {"COMBOBOX", "", IDC_DEPTHSTENCILFORMAT, kList, 320, 37, 142, 100},
    {"STATIC", "&Multisample Type:", kNoId, kLabel, 219, 57, 97, 8},
    {"COMBOBOX", "", IDC_MULTISAMPLETYPE, kList, 320, 55, 142, 100},
    {"STATIC", "Multisample &Quality:", kNoId, kLabel, 219, 75, 97, 8},
    {"COMBOBOX", "", IDC_MULTISAMPLEQUALITY, kList, 320, 73, 142, 100},
    {"STATIC", "&Vertex Processing:", kNoId, kLabel, 219, 93, 97, 8},
    {"COMBOBOX", "", IDC_VERTEXPROCESSING, kList, 320, 91, 142, 100},
    {"STATIC", "Present &Interval:", kNoId, kLabel, 219, 111, 97, 8},
    {"COMBOBOX", "", IDC_PRESENTINTERVAL, kList, 320, 109, 142, 100},
};

// The Cancel button ends at 421 + 50 = 471 across and 136 + 14 = 150 down, just inside the 477 by
// 154 units. The count follows the table when rows are added.
const DIALOGTEMPLATEA kDeviceSettings = {
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT,
    "Direct3D Settings",
    "Tahoma",
    8,
    477,
    154,
    kItems,
    static_cast<UINT>(std::size(kItems)),
};

// Exists only so that its initialiser makes the call. It must stay below the tables it uses.
const bool kRegistered = RegisterResource(RT_DIALOG, IDD_DEVICESETTINGS, &kDeviceSettings, 1);

}  // namespace
