/*
 * Asks Direct3D 9 what each adapter can do, stores the accepted combinations as a tree, and
 * creates or resets a window and device from chosen settings. Enumerate has to come first, since
 * it takes the Direct3D reference that CreateDisplay needs. Enumeration runs top down, and a
 * record is filled in before the level below reads it. A level under the adapters that ends with
 * an empty list returns E_ABORT, on which its caller drops that one record and goes on; other
 * errors passed up end the whole run.
 */
#include "device/device_initializer.h"

#include <new>
#include <utility>

// ---- candidate lists; their order is the order of every list in the tree ----

static const D3DFORMAT kAdapterFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5};

// HAL comes first, so within an adapter the search for default settings meets the hardware device
// before the software and reference ones.
static const D3DDEVTYPE kDeviceTypes[] = {D3DDEVTYPE_HAL, D3DDEVTYPE_SW, D3DDEVTYPE_REF};

static const D3DFORMAT kBackBufferFormats[] = {
    D3DFMT_R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_A1R5G5B5,    D3DFMT_X1R5G5B5,
    D3DFMT_R3G3B2, D3DFMT_A8R3G3B2, D3DFMT_X4R4G4B4, D3DFMT_A4R4G4B4, D3DFMT_A2B10G10R10,
};

// The order is a preference, because the default choice takes the first format that survived the
// checks. A device that refuses D32 but accepts D24X8 and D16 ends up with D24X8.
static const D3DFORMAT kDepthStencilFormats[] = {D3DFMT_D32,   D3DFMT_D24X8,   D3DFMT_D16,
                                                 D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D15S1};

// The loop in EnumerateMultisampleTypes runs from NONE (0) up to and including this value (16),
// which makes 17 candidates, with the non-maskable type at 1 among them.
static const D3DMULTISAMPLE_TYPE kLastMultisampleType = D3DMULTISAMPLE_16_SAMPLES;

// IMMEDIATE stands before DEFAULT, so default settings present without waiting for the retrace
// wherever the caps offer that and the callback accepts it.
static const DWORD kPresentIntervals[] = {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT,
                                          D3DPRESENT_INTERVAL_ONE,       D3DPRESENT_INTERVAL_TWO,
                                          D3DPRESENT_INTERVAL_THREE,     D3DPRESENT_INTERVAL_FOUR};

// ---- window styles and creation flags ----

static const DWORD kWindowedStyle = WS_OVERLAPPEDWINDOW;
// WS_VISIBLE makes a fullscreen window appear as soon as it is created. The windowed style lacks
// this bit, so a windowed window has to be shown by a separate step.
static const DWORD kFullscreenStyle = WS_POPUP | WS_VISIBLE;
static const UINT kWindowClassStyle = CS_BYTEALIGNCLIENT | CS_HREDRAW | CS_VREDRAW;

// Where a reset back to windowed operation puts the window, whatever it was before.
static const int kResetWindowX = 50;
static const int kResetWindowY = 50;
static const int kResetWindowWidth = 400;
static const int kResetWindowHeight = 400;

// ---- allocation helpers: every failure to grow the tree is E_OUTOFMEMORY ----

template <typename T>
static std::unique_ptr<T> NewRecord()
{
    // A failed allocation gives null here instead of an exception, so each caller has to test the
    // pointer before filling in the record.
    return std::unique_ptr<T>(new (std::nothrow) T());
}

template <typename List, typename Value>
static bool Append(List& list, Value&& value)
{
    // When push_back runs out of memory the list keeps its old contents. A record passed with
    // std::move still belongs to a unique_ptr at that point, so it is freed on the failure path
    // too.
    try {
        list.push_back(std::forward<Value>(value));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// ---- construction and destruction ----

DeviceInitializer::DeviceInitializer() = default;

DeviceInitializer::~DeviceInitializer()
{
    // Only the two COM references and the tree are given up. The window handle is left alone,
    // because the window has to survive the initializer that made or adapted it.
    SafeRelease(direct3d);
    SafeRelease(device);
    adapters.clear();
}

// ---- validation callbacks: the base class accepts every candidate ----

bool DeviceInitializer::ValidateDisplayMode(const D3DDISPLAYMODE&) { return true; }
bool DeviceInitializer::ValidateDevice(const D3DDEVTYPE&, const D3DCAPS9&) { return true; }
bool DeviceInitializer::ValidateDeviceOptions(const D3DFORMAT&, bool) { return true; }
bool DeviceInitializer::ValidateDepthStencilFormat(const D3DFORMAT&) { return true; }
bool DeviceInitializer::ValidateMultisampleType(const D3DMULTISAMPLE_TYPE&) { return true; }
bool DeviceInitializer::ValidateVertexProcessingType(const VERTEXPROCESSING_TYPE&) { return true; }
bool DeviceInitializer::ValidatePresentInterval(const DWORD&) { return true; }

// The bounds are inclusive and must hold together: 640 x 480 at 60 Hz passes, while 1920 x 1080 at
// 59 Hz is refused.
bool ApplicationDeviceInitializer::ValidateDisplayMode(const D3DDISPLAYMODE& mode)
{
    // A refresh rate of 0 (unknown) is refused like any rate below 60 Hz.
    return mode.Width >= 640 && mode.Height >= 480 && mode.RefreshRate >= 60;
}

bool ApplicationDeviceInitializer::ValidateDevice(const D3DDEVTYPE&, const D3DCAPS9& caps)
{
    return (caps.RasterCaps & D3DPRASTERCAPS_DITHER) != 0 && (caps.ShadeCaps & D3DPSHADECAPS_COLORGOURAUDRGB) != 0 &&
           (caps.PrimitiveMiscCaps & D3DPMISCCAPS_CULLCCW) != 0 && (caps.ZCmpCaps & D3DPCMPCAPS_LESSEQUAL) != 0;
}

bool ApplicationDeviceInitializer::ValidateVertexProcessingType(const VERTEXPROCESSING_TYPE& type)
{
    return type != MIXED_VP;
}

// ---- enumeration ----

HRESULT DeviceInitializer::Enumerate(IDirect3D9* direct3dObject)
{
    // A second call starts over instead of leaking the first reference and doubling the tree.
    SafeRelease(direct3d);
    adapters.clear();
    // The reference held before is given up ahead of taking the new one, so the caller must hold
    // its own reference during the call, above all when it passes the same object again.
    direct3d = direct3dObject;
    if (direct3d == nullptr)
        return E_FAIL;
    direct3d->AddRef();

    HRESULT hr = EnumerateAdapters();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT DeviceInitializer::EnumerateAdapters()
{
    UINT count = direct3d->GetAdapterCount();
    for (UINT ordinal = 0; ordinal < count; ++ordinal) {
        std::unique_ptr<AdapterInfo> adapter = NewRecord<AdapterInfo>();
        if (!adapter)
            return E_OUTOFMEMORY;
        // The ordinal is stored because it can differ from the position in the list. If adapter 0
        // is left out and adapter 1 is kept, adapters[0] has ordinal 1, and Direct3D calls need
        // that 1.
        adapter->ordinal = ordinal;
        direct3d->GetAdapterIdentifier(ordinal, 0, &adapter->identifier);

        HRESULT hr = EnumerateDisplayModes(*adapter);
        if (SUCCEEDED(hr))
            hr = EnumerateDevices(*adapter);
        // This test must come before the FAILED test below: E_ABORT is itself a failure code, and
        // one unusable adapter would otherwise end the enumeration for all the others.
        if (hr == E_ABORT)
            continue;  // nothing usable on this adapter: leave it out
        // Adapters appended in earlier rounds stay in the list, so the tree can be partly filled
        // after an error.
        if (FAILED(hr))
            return hr;
        if (!Append(adapters, std::move(adapter)))
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT DeviceInitializer::EnumerateDisplayModes(AdapterInfo& adapter)
{
    for (D3DFORMAT format : kAdapterFormats) {
        UINT count = direct3d->GetAdapterModeCount(adapter.ordinal, format);
        for (UINT index = 0; index < count; ++index) {
            D3DDISPLAYMODE mode = {};
            HRESULT hr = direct3d->EnumAdapterModes(adapter.ordinal, format, index, &mode);
            // A mode that cannot be fetched ends the whole enumeration, unlike a refused mode,
            // which is just passed over. A format the adapter does not offer has a count of 0 and
            // never gets here.
            if (FAILED(hr))
                return hr;
            if (!ValidateDisplayMode(mode))
                continue;
            if (!Append(adapter.displayModes, mode))
                return E_OUTOFMEMORY;
        }
    }
    return adapter.displayModes.empty() ? E_ABORT : S_OK;
}

HRESULT DeviceInitializer::EnumerateDevices(AdapterInfo& adapter)
{
    for (D3DDEVTYPE type : kDeviceTypes) {
        D3DCAPS9 caps = {};
        if (FAILED(direct3d->GetDeviceCaps(adapter.ordinal, type, &caps)))
            continue;  // this device type does not exist on the adapter
        if (!ValidateDevice(type, caps))
            continue;

        std::unique_ptr<DeviceInfo> info = NewRecord<DeviceInfo>();
        if (!info)
            return E_OUTOFMEMORY;
        info->deviceType = type;
        // The caps travel on from here into each DeviceOptions, so the vertex processing and
        // present interval steps can work from the options record alone.
        info->caps = caps;

        HRESULT hr = EnumerateDeviceOptions(*info, adapter);
        if (hr == E_ABORT)
            continue;
        if (FAILED(hr))
            return hr;
        if (!Append(adapter.devices, std::move(info)))
            return E_OUTOFMEMORY;
    }
    return adapter.devices.empty() ? E_ABORT : S_OK;
}

// The distinct formats of the accepted modes, in order of first appearance.
static HRESULT CollectAdapterFormats(const AdapterInfo& adapter, std::vector<D3DFORMAT>& formats)
{
    for (const D3DDISPLAYMODE& mode : adapter.displayModes) {
        bool seen = false;
        for (D3DFORMAT format : formats)
            seen = seen || format == mode.Format;
        // Without this filter the caller would repeat its work for each mode. Twenty modes in
        // X8R8G8B8 and ten in R5G6B5 give two formats here, not thirty.
        if (!seen && !Append(formats, mode.Format))
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT DeviceInitializer::EnumerateDeviceOptions(DeviceInfo& deviceInfo, const AdapterInfo& adapter)
{
    std::vector<D3DFORMAT> adapterFormats;
    if (FAILED(CollectAdapterFormats(adapter, adapterFormats)))
        return E_OUTOFMEMORY;

    // With all three adapter formats present this tries 3 x 11 x 2 = 66 combinations per device.
    // Fullscreen is tried before windowed for each pair of formats, and the two become separate
    // records.
    for (D3DFORMAT adapterFormat : adapterFormats) {
        for (D3DFORMAT backBufferFormat : kBackBufferFormats) {
            for (bool windowed : {false, true}) {
                if (FAILED(direct3d->CheckDeviceType(adapter.ordinal, deviceInfo.deviceType, adapterFormat,
                                                     backBufferFormat, windowed ? TRUE : FALSE)))
                    continue;

                std::unique_ptr<DeviceOptions> options = NewRecord<DeviceOptions>();
                if (!options)
                    return E_OUTOFMEMORY;
                // These fields must be set before the four steps below, which take the adapter,
                // device type, formats, windowed flag and caps from the record.
                options->adapterOrdinal = adapter.ordinal;
                options->deviceType = deviceInfo.deviceType;
                options->caps = deviceInfo.caps;
                options->adapterFormat = adapterFormat;
                options->backBufferFormat = backBufferFormat;
                options->windowed = windowed;
                if (!ValidateDeviceOptions(backBufferFormat, windowed))
                    continue;

                // Each step runs only if the one before it succeeded, so a record that reaches the
                // tree has at least one entry in each of its lists. If one step finds nothing, the
                // whole combination is dropped.
                HRESULT hr = EnumerateDepthStencilFormats(*options);
                if (SUCCEEDED(hr))
                    hr = EnumerateMultisampleTypes(*options);
                if (SUCCEEDED(hr))
                    hr = EnumerateVertexProcessingTypes(*options);
                if (SUCCEEDED(hr))
                    hr = EnumeratePresentIntervals(*options);
                if (hr == E_ABORT)
                    continue;
                if (FAILED(hr))
                    return hr;
                if (!Append(deviceInfo.options, std::move(options)))
                    return E_OUTOFMEMORY;
            }
        }
    }
    return deviceInfo.options.empty() ? E_ABORT : S_OK;
}

HRESULT DeviceInitializer::EnumerateDepthStencilFormats(DeviceOptions& options)
{
    for (D3DFORMAT format : kDepthStencilFormats) {
        // Two questions are needed: this one asks whether the format can be a depth-stencil
        // surface under the adapter format at all, the next whether it works together with this
        // back buffer format.
        if (FAILED(direct3d->CheckDeviceFormat(options.adapterOrdinal, options.deviceType, options.adapterFormat,
                                               D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format)))
            continue;
        if (FAILED(direct3d->CheckDepthStencilMatch(options.adapterOrdinal, options.deviceType, options.adapterFormat,
                                                    options.backBufferFormat, format)))
            continue;
        if (!ValidateDepthStencilFormat(format))
            continue;
        if (!Append(options.depthStencilFormats, format))
            return E_OUTOFMEMORY;
    }
    return options.depthStencilFormats.empty() ? E_ABORT : S_OK;
}

HRESULT DeviceInitializer::EnumerateMultisampleTypes(DeviceOptions& options)
{
    for (DWORD value = D3DMULTISAMPLE_NONE; value <= kLastMultisampleType; ++value) {
        D3DMULTISAMPLE_TYPE type = static_cast<D3DMULTISAMPLE_TYPE>(value);
        // Receives the number of quality levels, not the highest one. With a count of 4 the valid
        // quality values are 0 to 3.
        DWORD qualities = 0;
        if (FAILED(direct3d->CheckDeviceMultiSampleType(options.adapterOrdinal, options.deviceType,
                                                        options.backBufferFormat, options.windowed ? TRUE : FALSE, type,
                                                        &qualities)))
            continue;
        if (!ValidateMultisampleType(type))
            continue;
        // The two lists stay parallel: either both grow or neither does.
        if (!Append(options.multisampleTypes, type))
            return E_OUTOFMEMORY;
        if (!Append(options.multisampleQualities, qualities)) {
            // Undoes the first append, so that an index into one list still fits the other after
            // the error.
            options.multisampleTypes.pop_back();
            return E_OUTOFMEMORY;
        }
    }
    return options.multisampleTypes.empty() ? E_ABORT : S_OK;
}

HRESULT DeviceInitializer::EnumerateVertexProcessingTypes(DeviceOptions& options)
{
    // Four slots are enough for the longest case: pure, hardware, mixed and software. A device
    // with hardware transform and lighting but no pure support fills three, and one without either
    // fills only the software slot.
    VERTEXPROCESSING_TYPE offered[4];
    size_t count = 0;
    DWORD devCaps = options.caps.DevCaps;
    if (devCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
        if (devCaps & D3DDEVCAPS_PUREDEVICE)
            offered[count++] = PURE_HARDWARE_VP;
        offered[count++] = HARDWARE_VP;
        offered[count++] = MIXED_VP;
    }
    offered[count++] = SOFTWARE_VP;

    for (size_t i = 0; i < count; ++i) {
        if (!ValidateVertexProcessingType(offered[i]))
            continue;
        if (!Append(options.vertexProcessingTypes, offered[i]))
            return E_OUTOFMEMORY;
    }
    return options.vertexProcessingTypes.empty() ? E_ABORT : S_OK;
}

HRESULT DeviceInitializer::EnumeratePresentIntervals(DeviceOptions& options)
{
    for (DWORD interval : kPresentIntervals) {
        // Windowed presentation cannot wait for more than one retrace.
        bool multiFrame = interval == D3DPRESENT_INTERVAL_TWO || interval == D3DPRESENT_INTERVAL_THREE ||
                          interval == D3DPRESENT_INTERVAL_FOUR;
        if (options.windowed && multiFrame)
            continue;
        // DEFAULT is always possible, whatever the caps say and without asking the subclass.
        if (interval != D3DPRESENT_INTERVAL_DEFAULT) {
            // DEFAULT has the value 0, so this mask test would always reject it; that is why it is
            // kept out of this branch. Caps with IMMEDIATE and ONE give the list IMMEDIATE,
            // DEFAULT, ONE if the callback agrees.
            if ((options.caps.PresentationIntervals & interval) == 0)
                continue;
            if (!ValidatePresentInterval(interval))
                continue;
        }
        if (!Append(options.presentIntervals, interval))
            return E_OUTOFMEMORY;
    }
    return options.presentIntervals.empty() ? E_ABORT : S_OK;
}

// ---- window and device creation and reset ----

static DWORD VertexProcessingFlags(VERTEXPROCESSING_TYPE type)
{
    switch (type) {
    // The pure device flag does not select vertex processing by itself and is valid only together
    // with the hardware flag.
    case PURE_HARDWARE_VP: return D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;
    case HARDWARE_VP: return D3DCREATE_HARDWARE_VERTEXPROCESSING;
    case MIXED_VP: return D3DCREATE_MIXED_VERTEXPROCESSING;
    case SOFTWARE_VP: return D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    }
    return 0;
}

// The fullscreen popup: no menu bar, at the top-left corner, the display mode's size.
static void MakeFullscreenWindow(HWND window, const D3DDISPLAYMODE& mode)
{
    // A menu bar would take height from the client area, which should cover the whole mode.
    // SetMenu only detaches the menu and does not destroy it, so it can be attached again later.
    SetMenu(window, nullptr);
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(kFullscreenStyle));
    SetWindowPos(window, nullptr, 0, 0, static_cast<int>(mode.Width), static_cast<int>(mode.Height), SWP_NOZORDER);
}

static void MakeWindowedWindow(HWND window, int x, int y, int width, int height)
{
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(kWindowedStyle));
    // The new style has no WS_VISIBLE, so SWP_SHOWWINDOW brings the window up. HWND_NOTOPMOST ends
    // any topmost state, and SWP_NOACTIVATE leaves the focus where it is.
    SetWindowPos(window, HWND_NOTOPMOST, x, y, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

static HWND CreateApplicationWindow(const DeviceModeSettings& active, bool windowed, WNDPROC windowProc,
                                    const char* title, int width, int height, void* createParam)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);

    WNDCLASSA windowClass = {};
    windowClass.style = kWindowClassStyle;
    windowClass.lpfnWndProc = windowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = nullptr;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszMenuName = nullptr;
    // The title doubles as the class name, and CreateWindowExA below finds the class by that same
    // string, so the two must stay equal.
    windowClass.lpszClassName = title;
    RegisterClassA(&windowClass);

    // A windowed window is created hidden: the Application shows it once it is set up.
    DWORD style = kWindowedStyle;
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    // Fullscreen ignores the caller's size and takes the mode's. In windowed operation the given
    // width and height are those of the whole window, frame included.
    if (!windowed) {
        style = kFullscreenStyle;
        x = 0;
        y = 0;
        width = static_cast<int>(active.displayMode.Width);
        height = static_cast<int>(active.displayMode.Height);
    }
    // The window procedure already runs during this call and gets createParam with the creation
    // messages. The initializer's window field is not set yet at that time.
    return CreateWindowExA(0, title, title, style, x, y, width, height, nullptr, nullptr, instance, createParam);
}

HRESULT DeviceInitializer::CreateDisplay(const DeviceSettings& settings, DWORD behaviourFlags, HWND existingWindow,
                                         WNDPROC windowProc, const char* title, int width, int height,
                                         void* createParam)
{
    // Without an enumerated Direct3D object no device can be made: touch no window either.
    if (direct3d == nullptr)
        return E_FAIL;
    const DeviceModeSettings& active = settings.ActiveSettings();

    if (existingWindow == nullptr) {
        window = CreateApplicationWindow(active, settings.windowed, windowProc, title, width, height, createParam);
        if (window == nullptr)
            return E_FAIL;
    } else {
        window = existingWindow;
        if (!settings.windowed) {
            MakeFullscreenWindow(window, active.displayMode);
        } else {
            // Coming back from fullscreen keeps the rectangle the window has now; the
            // Application attaches the menu again once the device exists.
            RECT rect = {};
            // The rectangle is in screen coordinates and includes the frame. Edges of 100 and 900
            // become a width of 800.
            GetWindowRect(window, &rect);
            MakeWindowedWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        }
    }

    D3DPRESENT_PARAMETERS presentation = BuildPresentParameters(settings, 0);
    // Direct3D wants exactly one kind of vertex processing, so behaviourFlags must not bring a
    // flag of that kind itself.
    DWORD flags = behaviourFlags | VertexProcessingFlags(active.vertexProcessingType);

    // A device from an earlier call would otherwise leak here.
    SafeRelease(device);
    HRESULT hr =
        direct3d->CreateDevice(active.adapterOrdinal, active.deviceType, window, flags, &presentation, &device);
    if (FAILED(hr)) {
        SafeRelease(device);
        return hr;
    }
    return S_OK;
}

HRESULT DeviceInitializer::ResetDisplay(IDirect3DDevice9* deviceToReset, const DeviceSettings& settings,
                                        HWND windowToAdapt)
{
    D3DPRESENT_PARAMETERS presentation = BuildPresentParameters(settings, 0);

    // The window is restyled first, whatever the reset's outcome.
    if (windowToAdapt != nullptr) {
        if (!settings.windowed)
            MakeFullscreenWindow(windowToAdapt, settings.fullscreenSettings.displayMode);
        else
            MakeWindowedWindow(windowToAdapt, kResetWindowX, kResetWindowY, kResetWindowWidth, kResetWindowHeight);
    }

    if (deviceToReset == nullptr)
        return D3DERR_INVALIDCALL;
    // Reset fails while resources from the default pool still exist, so the caller has to release
    // them before calling ResetDisplay and make them again afterwards.
    HRESULT hr = deviceToReset->Reset(&presentation);
    return FAILED(hr) ? hr : S_OK;
}

IDirect3DDevice9* DeviceInitializer::GetDevice()
{
    if (device == nullptr)
        return nullptr;
    // The added reference keeps the device alive after the initializer is gone, and the caller has
    // to release it.
    device->AddRef();
    return device;
}
