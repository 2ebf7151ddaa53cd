// DeviceInitializer finds out, for every display adapter, which display modes, device
// types and combinations of adapter format, back buffer format and windowed/fullscreen
// operation can be used, and for each combination which depth-stencil formats,
// multisample types, vertex processing types and present intervals go with it. The
// result is a tree of plain records owned by the initializer:
//
//   adapters[]            AdapterInfo   one per adapter with an accepted mode and device
//     displayModes[]      D3DDISPLAYMODE
//     devices[]           DeviceInfo    one per accepted device type (HAL, SW, REF)
//       options[]         DeviceOptions one per accepted format/windowed combination
//
// Every list keeps the order of enumeration, which is also the order the default
// choice and the settings dialog rely on. Seven validation callbacks, one per kind of
// candidate, let a subclass narrow each list; the base class accepts everything.
//
// An initializer is short-lived: made for one start-up, device change or reset. Other
// code may keep plain pointers into the tree only while the initializer lives.
#pragma once

#include <memory>
#include <vector>

#include "device/device_settings.h"
#include "platform/d3d9.h"
#include "platform/win32.h"

// One usable combination of adapter format, back buffer format and windowed flag.
struct DeviceOptions {
    UINT adapterOrdinal = 0;
    D3DDEVTYPE deviceType = {};
    D3DCAPS9 caps = {};
    D3DFORMAT adapterFormat = {};
    D3DFORMAT backBufferFormat = {};
    bool windowed = false;
    std::vector<D3DMULTISAMPLE_TYPE> multisampleTypes;
    // Parallel to multisampleTypes: the number of quality levels of each type.
    std::vector<DWORD> multisampleQualities;
    std::vector<D3DFORMAT> depthStencilFormats;
    std::vector<VERTEXPROCESSING_TYPE> vertexProcessingTypes;
    std::vector<DWORD> presentIntervals;
};

struct DeviceInfo {
    D3DDEVTYPE deviceType = {};
    D3DCAPS9 caps = {};
    std::vector<std::unique_ptr<DeviceOptions>> options;
};

struct AdapterInfo {
    UINT ordinal = 0;
    D3DADAPTER_IDENTIFIER9 identifier = {};
    std::vector<D3DDISPLAYMODE> displayModes;
    std::vector<std::unique_ptr<DeviceInfo>> devices;
};

class DeviceInitializer {
public:
    DeviceInitializer();
    virtual ~DeviceInitializer();

    DeviceInitializer(const DeviceInitializer&) = delete;
    DeviceInitializer& operator=(const DeviceInitializer&) = delete;

    // Validation callbacks, one per kind of candidate; true keeps the candidate.
    virtual bool ValidateDisplayMode(const D3DDISPLAYMODE& mode);
    virtual bool ValidateDevice(const D3DDEVTYPE& deviceType, const D3DCAPS9& caps);
    // The adapter format is not passed: the back buffer and the mode of operation decide.
    virtual bool ValidateDeviceOptions(const D3DFORMAT& backBufferFormat, bool windowed);
    virtual bool ValidateDepthStencilFormat(const D3DFORMAT& format);
    virtual bool ValidateMultisampleType(const D3DMULTISAMPLE_TYPE& type);
    virtual bool ValidateVertexProcessingType(const VERTEXPROCESSING_TYPE& type);
    virtual bool ValidatePresentInterval(const DWORD& interval);

    // Builds the whole tree from `direct3d`, to which the initializer keeps a reference.
    // S_OK also when no adapter qualified; E_FAIL for a null object; E_OUTOFMEMORY; or
    // the failure of fetching a display mode, unchanged.
    HRESULT Enumerate(IDirect3D9* direct3d);

    // Default choices (need a successful Enumerate). Each returns false and leaves `out`
    // untouched when nothing qualifies; on success it overwrites its own half and sets
    // `out.windowed` to match. `match` may be null; its non-zero fields replace the
    // desktop mode's in the fullscreen target.
    bool FindBestWindowedSettings(DeviceSettings& out, bool requireHal, bool requireRef);
    bool FindBestFullscreenSettings(DeviceSettings& out, const D3DDISPLAYMODE* match, bool requireHal, bool requireRef);

    // Creates (with a null `window`) or adapts the application window for the settings in
    // force, then creates the device on it. With an existing window `windowProc`, `title`,
    // `width` and `height` are not used. The window is never destroyed here, also not
    // when device creation fails.
    HRESULT CreateDisplay(const DeviceSettings& settings, DWORD behaviourFlags, HWND window, WNDPROC windowProc,
                          const char* title, int width, int height, void* createParam);
    // Restyles `window` (when not null) for the settings in force and resets `device`.
    // Uses no field of the initializer.
    HRESULT ResetDisplay(IDirect3DDevice9* device, const DeviceSettings& settings, HWND window);
    // The device with one reference added for the caller; null when there is none.
    IDirect3DDevice9* GetDevice();

    // Read by the default choice, the settings dialog and the Application.
    IDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    HWND window = nullptr;
    std::vector<std::unique_ptr<AdapterInfo>> adapters;

private:
    HRESULT EnumerateAdapters();
    HRESULT EnumerateDisplayModes(AdapterInfo& adapter);
    HRESULT EnumerateDevices(AdapterInfo& adapter);
    HRESULT EnumerateDeviceOptions(DeviceInfo& deviceInfo, const AdapterInfo& adapter);
    HRESULT EnumerateDepthStencilFormats(DeviceOptions& options);
    HRESULT EnumerateMultisampleTypes(DeviceOptions& options);
    HRESULT EnumerateVertexProcessingTypes(DeviceOptions& options);
    HRESULT EnumeratePresentIntervals(DeviceOptions& options);
};

// The viewer's minimum requirements: modes of at least 640 x 480 at 60 Hz or more,
// devices that dither, shade Gouraud in colour, cull counter-clockwise and compare
// less-or-equal, and no mixed vertex processing.
class ApplicationDeviceInitializer : public DeviceInitializer {
public:
    bool ValidateDisplayMode(const D3DDISPLAYMODE& mode) override;
    bool ValidateDevice(const D3DDEVTYPE& deviceType, const D3DCAPS9& caps) override;
    bool ValidateVertexProcessingType(const VERTEXPROCESSING_TYPE& type) override;
};
