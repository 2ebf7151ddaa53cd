// The device the viewer runs on, as one value record: a set of choices for windowed
// operation, one for fullscreen operation, and which of the two is in force. Keeping
// both halves lets the viewer switch between windowed and fullscreen without asking
// the user again. The default choice (FindBestWindowedSettings and
// FindBestFullscreenSettings) lives with DeviceInitializer, which owns the tree it reads.
#pragma once

#include "platform/d3d9.h"

// How the device processes vertices; mapped to creation flags by CreateDisplay and to
// display names by the settings dialog.
enum VERTEXPROCESSING_TYPE : DWORD {
    SOFTWARE_VP = 1,
    MIXED_VP = 2,
    HARDWARE_VP = 3,
    PURE_HARDWARE_VP = 4,
};

struct DeviceModeSettings {
    UINT adapterOrdinal = 0;
    // Fullscreen: the mode to switch to. Windowed: the desktop mode, of which only the
    // Format matters to the device.
    D3DDISPLAYMODE displayMode = {};
    D3DDEVTYPE deviceType = {};
    D3DFORMAT backBufferFormat = {};
    D3DFORMAT depthStencilFormat = {};
    D3DMULTISAMPLE_TYPE multisampleType = {};
    // 0 up to the count in DeviceOptions::multisampleQualities minus one.
    DWORD multisampleQuality = 0;
    VERTEXPROCESSING_TYPE vertexProcessingType = {};
    // A D3DPRESENT_INTERVAL_* value.
    DWORD presentInterval = 0;
};

// A default-constructed record is all zero and names fullscreen operation.
struct DeviceSettings {
    bool windowed = false;
    DeviceModeSettings windowedSettings;
    DeviceModeSettings fullscreenSettings;

    // The half in force; every reader of the current choices goes through this.
    DeviceModeSettings& ActiveSettings() { return windowed ? windowedSettings : fullscreenSettings; }
    const DeviceModeSettings& ActiveSettings() const { return windowed ? windowedSettings : fullscreenSettings; }
};

// The present parameters for the half in force. A windowed back buffer is sized 0 x 0 so
// that it takes the client area of the window at creation and at every reset.
D3DPRESENT_PARAMETERS BuildPresentParameters(const DeviceSettings& settings, DWORD extraFlags);
