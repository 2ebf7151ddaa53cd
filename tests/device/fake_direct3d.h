// A scripted IDirect3D9 for the enumeration, default-choice and creation tests: each
// adapter says which modes, device types, format combinations, depth formats and
// multisample types it has, and every question the device code asks is answered from
// that script. The object counts its references and records the devices it made.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/d3d9.h"
#include "tools/testkit/null_device.h"
#include "tools/testkit/null_direct3d.h"

// Caps of a device that passes the viewer's requirements, with hardware T&L on a pure
// device and every present interval.
D3DCAPS9 CapableCaps();

struct FakeAdapter {
    std::string description = "Fake adapter";
    D3DDISPLAYMODE desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
    std::vector<D3DDISPLAYMODE> modes;  // every format; GetAdapterModeCount filters
    std::vector<std::pair<D3DDEVTYPE, D3DCAPS9>> devices = {{D3DDEVTYPE_HAL, CapableCaps()}};

    // CheckDeviceType. Default: the back buffer has the adapter format's colour depth.
    std::function<bool(D3DDEVTYPE, D3DFORMAT adapterFormat, D3DFORMAT backBuffer, bool windowed)> deviceTypeOk;
    // CheckDeviceFormat for depth-stencil surfaces. Default: D24X8, D16, D24S8.
    std::vector<D3DFORMAT> depthFormats = {D3DFMT_D24X8, D3DFMT_D16, D3DFMT_D24S8};
    // CheckDepthStencilMatch. Default: every pair.
    std::function<bool(D3DFORMAT adapterFormat, D3DFORMAT backBuffer, D3DFORMAT depth)> depthMatchOk;
    // CheckDeviceMultiSampleType: type -> quality levels; absent types fail.
    std::vector<std::pair<D3DMULTISAMPLE_TYPE, DWORD>> multisample = {
        {D3DMULTISAMPLE_NONE, 1}, {D3DMULTISAMPLE_NONMASKABLE, 4}, {D3DMULTISAMPLE_4_SAMPLES, 2}};

    // EnumAdapterModes fails with `failModeCode` for this index of the X8R8G8B8 list.
    int failModeIndex = -1;
    HRESULT failModeCode = D3DERR_INVALIDCALL;
};

struct MultisampleQuery {
    UINT adapter;
    D3DDEVTYPE deviceType;
    D3DFORMAT surfaceFormat;
    BOOL windowed;
    D3DMULTISAMPLE_TYPE type;
};

class FakeDevice;

// The scripted adapters on top of the null double, which keeps the reference count:
// the test owns the object and the last Release does not free it, so counts can be read.
class FakeDirect3D : public NullDirect3D {
public:
    std::vector<FakeAdapter> adapters;

    // CreateDevice script and record.
    HRESULT createResult = S_OK;
    bool createSetsDeviceOnFailure = false;  // a failing driver that still hands out an object
    int createCalls = 0;
    UINT createdAdapter = ~0u;
    D3DDEVTYPE createdType = {};
    HWND createdFocusWindow = nullptr;
    DWORD createdFlags = 0;
    D3DPRESENT_PARAMETERS createdPresentation = {};
    FakeDevice* lastDevice = nullptr;
    std::vector<FakeDevice*> made;  // every device handed out, owned by this object

    // Off where the test counts every allocation made during enumeration.
    bool recordQueries = true;
    std::vector<MultisampleQuery> multisampleQueries;
    int identifierFlagsSeen = -1;

    HRESULT QueryInterface(REFIID riid, void** object) override;

    UINT GetAdapterCount() override { return static_cast<UINT>(adapters.size()); }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* displayMode) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                            BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE multiSampleType, DWORD* qualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* presentation, IDirect3DDevice9** device) override;

    ~FakeDirect3D() override;

private:
    const FakeAdapter* Adapter(UINT ordinal) const;
    const std::pair<D3DDEVTYPE, D3DCAPS9>* Device(UINT ordinal, D3DDEVTYPE type) const;
};

// A device that only counts references and records resets.
class FakeDevice : public NullDevice {
public:
    HRESULT resetResult = S_OK;
    int resetCalls = 0;
    D3DPRESENT_PARAMETERS resetPresentation = {};

    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* presentation) override
    {
        ++resetCalls;
        resetPresentation = *presentation;
        return resetResult;
    }
};

// Shorthand for mode lists.
inline D3DDISPLAYMODE Mode(UINT width, UINT height, UINT refresh, D3DFORMAT format = D3DFMT_X8R8G8B8)
{
    return D3DDISPLAYMODE{width, height, refresh, format};
}
