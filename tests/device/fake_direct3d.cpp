/*
 * Answers the IDirect3D9 queries from a list of scripted adapters instead of a driver. Queries
 * look the ordinal up through Adapter, and those about a device type go through Device as well, so
 * an unknown ordinal or type fails before the script is read. Where the script leaves a predicate
 * empty, a built-in rule decides. CreateDevice checks neither; it records its arguments and makes
 * a FakeDevice that this object keeps and deletes.
 */
#include "tests/device/fake_direct3d.h"

#include <algorithm>
#include <cstdio>

// Fields not set here stay zero. A test that needs a device lacking something can copy these caps
// and clear one field.
D3DCAPS9 CapableCaps()
{
    D3DCAPS9 caps = {};
    caps.RasterCaps = D3DPRASTERCAPS_DITHER;
    caps.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB;
    caps.PrimitiveMiscCaps = D3DPMISCCAPS_CULLCCW;
    caps.ZCmpCaps = D3DPCMPCAPS_LESSEQUAL;
    caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_TWO |
                                 D3DPRESENT_INTERVAL_THREE | D3DPRESENT_INTERVAL_FOUR;
    caps.MaxActiveLights = 8;
    return caps;
}

static bool Is32Bit(D3DFORMAT format) { return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8; }

// The default back buffer rule: alpha does not count, only the layout of the colour bits. On an
// X8R8G8B8 adapter both X8R8G8B8 and A8R8G8B8 pass, while R5G6B5 matches only itself.
static bool SameColourDepth(D3DFORMAT adapterFormat, D3DFORMAT backBuffer)
{
    if (Is32Bit(adapterFormat))
        return Is32Bit(backBuffer);
    if (adapterFormat == D3DFMT_X1R5G5B5)
        return backBuffer == D3DFMT_X1R5G5B5 || backBuffer == D3DFMT_A1R5G5B5;
    return backBuffer == adapterFormat;
}

// Deletes the devices whatever their reference counts say, so a pointer from CreateDevice must not
// be used after this object is gone.
FakeDirect3D::~FakeDirect3D()
{
    for (FakeDevice* device : made)
        delete device;
}

HRESULT FakeDirect3D::QueryInterface(REFIID riid, void** object)
{
    if (riid == IID_IUnknown || riid == IID_IDirect3D9) {
        *object = this;
        // As COM requires, a successful query adds a reference that the caller must release; a
        // failed one clears the pointer.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

const FakeAdapter* FakeDirect3D::Adapter(UINT ordinal) const
{
    return ordinal < adapters.size() ? &adapters[ordinal] : nullptr;
}

const std::pair<D3DDEVTYPE, D3DCAPS9>* FakeDirect3D::Device(UINT ordinal, D3DDEVTYPE type) const
{
    const FakeAdapter* adapter = Adapter(ordinal);
    if (adapter == nullptr)
        return nullptr;
    for (const auto& device : adapter->devices)
        if (device.first == type)
            return &device;
    return nullptr;
}

HRESULT FakeDirect3D::GetAdapterIdentifier(UINT ordinal, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier)
{
    identifierFlagsSeen = static_cast<int>(flags);
    const FakeAdapter* adapter = Adapter(ordinal);
    if (adapter == nullptr || identifier == nullptr)
        return D3DERR_INVALIDCALL;
    *identifier = {};
    // snprintf cuts a description that is too long for the fixed array and still terminates it.
    std::snprintf(identifier->Description, sizeof identifier->Description, "%s", adapter->description.c_str());
    return S_OK;
}

UINT FakeDirect3D::GetAdapterModeCount(UINT ordinal, D3DFORMAT format)
{
    const FakeAdapter* adapter = Adapter(ordinal);
    if (adapter == nullptr)
        return 0;
    return static_cast<UINT>(std::count_if(adapter->modes.begin(), adapter->modes.end(),
                                           [format](const D3DDISPLAYMODE& m) { return m.Format == format; }));
}

HRESULT FakeDirect3D::EnumAdapterModes(UINT ordinal, D3DFORMAT format, UINT index, D3DDISPLAYMODE* displayMode)
{
    const FakeAdapter* adapter = Adapter(ordinal);
    if (adapter == nullptr || displayMode == nullptr)
        return D3DERR_INVALIDCALL;
    // The scripted failure comes before the search, so it is reported even for an index past the
    // end of the modes. The index counts within the X8R8G8B8 modes, not within the whole list.
    if (format == D3DFMT_X8R8G8B8 && adapter->failModeIndex == static_cast<int>(index))
        return adapter->failModeCode;
    UINT seen = 0;
    for (const D3DDISPLAYMODE& mode : adapter->modes) {
        if (mode.Format != format)
            continue;
        // The index counts the modes of the asked format. With two X8R8G8B8 modes followed by one
        // R5G6B5 mode, index 0 for R5G6B5 gives the third entry.
        if (seen++ == index) {
            *displayMode = mode;
            return S_OK;
        }
    }
    return D3DERR_INVALIDCALL;
}

HRESULT FakeDirect3D::GetAdapterDisplayMode(UINT ordinal, D3DDISPLAYMODE* displayMode)
{
    const FakeAdapter* adapter = Adapter(ordinal);
    if (adapter == nullptr || displayMode == nullptr)
        return D3DERR_INVALIDCALL;
    *displayMode = adapter->desktop;
    return S_OK;
}

HRESULT FakeDirect3D::CheckDeviceType(UINT ordinal, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                      D3DFORMAT backBufferFormat, BOOL windowed)
{
    const FakeAdapter* adapter = Adapter(ordinal);
    if (adapter == nullptr || Device(ordinal, deviceType) == nullptr)
        return D3DERR_INVALIDCALL;
    // An empty deviceTypeOk falls back on the colour depth rule, which treats windowed and
    // fullscreen alike.
    bool ok = adapter->deviceTypeOk ? adapter->deviceTypeOk(deviceType, adapterFormat, backBufferFormat, windowed != 0)
                                    : SameColourDepth(adapterFormat, backBufferFormat);
    return ok ? S_OK : D3DERR_NOTAVAILABLE;
}

HRESULT FakeDirect3D::CheckDeviceFormat(UINT ordinal, D3DDEVTYPE deviceType, D3DFORMAT, DWORD usage,
                                        D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat)
{
    const FakeAdapter* adapter = Adapter(ordinal);
    if (adapter == nullptr || Device(ordinal, deviceType) == nullptr)
        return D3DERR_INVALIDCALL;
    // Only depth-stencil surfaces are scripted; anything else is a fault of the caller.
    if (usage != D3DUSAGE_DEPTHSTENCIL || resourceType != D3DRTYPE_SURFACE)
        return D3DERR_INVALIDCALL;
    bool listed = std::find(adapter->depthFormats.begin(), adapter->depthFormats.end(), checkFormat) !=
                  adapter->depthFormats.end();
    return listed ? S_OK : D3DERR_NOTAVAILABLE;
}

HRESULT FakeDirect3D::CheckDeviceMultiSampleType(UINT ordinal, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat,
                                                 BOOL windowed, D3DMULTISAMPLE_TYPE type, DWORD* qualityLevels)
{
    // Logged before the checks, so queries that are refused appear as well.
    if (recordQueries)
        multisampleQueries.push_back({ordinal, deviceType, surfaceFormat, windowed, type});
    const FakeAdapter* adapter = Adapter(ordinal);
    if (adapter == nullptr || Device(ordinal, deviceType) == nullptr)
        return D3DERR_INVALIDCALL;
    for (const auto& [listedType, qualities] : adapter->multisample) {
        if (listedType != type)
            continue;
        // The value is a number of levels, so valid qualities run from 0 to one less. A caller
        // that only asks about the type may pass null.
        if (qualityLevels != nullptr)
            *qualityLevels = qualities;
        return S_OK;
    }
    return D3DERR_NOTAVAILABLE;
}

HRESULT FakeDirect3D::CheckDepthStencilMatch(UINT ordinal, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                             D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat)
{
    const FakeAdapter* adapter = Adapter(ordinal);
    if (adapter == nullptr || Device(ordinal, deviceType) == nullptr)
        return D3DERR_INVALIDCALL;
    bool ok = !adapter->depthMatchOk || adapter->depthMatchOk(adapterFormat, renderTargetFormat, depthStencilFormat);
    return ok ? S_OK : D3DERR_NOTAVAILABLE;
}

HRESULT FakeDirect3D::GetDeviceCaps(UINT ordinal, D3DDEVTYPE deviceType, D3DCAPS9* caps)
{
    const auto* device = Device(ordinal, deviceType);
    if (device == nullptr || caps == nullptr)
        return D3DERR_NOTAVAILABLE;
    *caps = device->second;
    // The same scripted caps may serve several device types and adapters, so the two identifying
    // fields are filled from the question.
    caps->DeviceType = deviceType;
    caps->AdapterOrdinal = ordinal;
    return S_OK;
}

HRESULT FakeDirect3D::CreateDevice(UINT ordinal, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                                   D3DPRESENT_PARAMETERS* presentation, IDirect3DDevice9** device)
{
    ++createCalls;
    createdAdapter = ordinal;
    createdType = deviceType;
    createdFocusWindow = focusWindow;
    createdFlags = behaviorFlags;
    // Copied by value, because the caller's structure may change or go away after the call; a null
    // pointer is recorded as zeros.
    createdPresentation = presentation != nullptr ? *presentation : D3DPRESENT_PARAMETERS{};
    // A plain failure leaves the caller's device pointer untouched. With createSetsDeviceOnFailure
    // set, the code goes on and returns the failing result together with a device.
    if (FAILED(createResult) && !createSetsDeviceOnFailure)
        return createResult;
    lastDevice = new FakeDevice();
    made.push_back(lastDevice);
    *device = lastDevice;
    return createResult;
}

HRESULT FakeDevice::QueryInterface(REFIID riid, void** object)
{
    if (riid == IID_IUnknown || riid == IID_IDirect3DDevice9) {
        *object = this;
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}
