/*
 * Turns device settings into Direct3D present parameters and picks default settings from the
 * enumerated tree. Both searches need a successful Enumerate and walk adapters, devices and
 * options in list order, keeping the best candidate so far and stopping early at an ideal one.
 * SettingsFrom then copies the winner into plain values, so the result holds no pointer into the
 * tree and can outlive the initializer. CreateDisplay and ResetDisplay later pass such settings to
 * BuildPresentParameters.
 */
#include "device/device_settings.h"

#include "device/device_initializer.h"

D3DPRESENT_PARAMETERS BuildPresentParameters(const DeviceSettings& settings, DWORD extraFlags)
{
    const DeviceModeSettings& active = settings.ActiveSettings();
    D3DPRESENT_PARAMETERS presentation = {};
    // In windowed operation the three fields stay 0: Direct3D then takes the back buffer size from
    // the window's client area, and a windowed device requires a refresh rate of 0.
    if (!settings.windowed) {
        presentation.BackBufferWidth = active.displayMode.Width;
        presentation.BackBufferHeight = active.displayMode.Height;
        presentation.FullScreen_RefreshRateInHz = active.displayMode.RefreshRate;
    }
    presentation.BackBufferFormat = active.backBufferFormat;
    presentation.BackBufferCount = 1;
    presentation.MultiSampleType = active.multisampleType;
    presentation.MultiSampleQuality = active.multisampleQuality;
    // Multisampling works only with the DISCARD swap effect, so another effect here would break
    // settings with a multisample type other than NONE.
    presentation.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // The focus window given at creation serves as the device window.
    presentation.hDeviceWindow = nullptr;
    presentation.Windowed = settings.windowed ? TRUE : FALSE;
    presentation.EnableAutoDepthStencil = TRUE;
    presentation.AutoDepthStencilFormat = active.depthStencilFormat;
    // The depth buffer's contents are undefined after each Present, so rendering must clear it for
    // every frame and cannot reuse old depth values.
    presentation.Flags = extraFlags | D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
    presentation.PresentationInterval = active.presentInterval;
    return presentation;
}

// ---- default choice ----

template <typename T>
static T FirstOr(const std::vector<T>& list, T fallback)
{
    // Calling front() on an empty vector is undefined, hence the test. Options built by Enumerate
    // have no empty list, so the fallback does not come into play for them.
    return list.empty() ? fallback : list.front();
}

// The first entry of every list is the preferred one; quality 0 is always valid.
static DeviceModeSettings SettingsFrom(const DeviceOptions& best, const D3DDISPLAYMODE& displayMode)
{
    DeviceModeSettings result;
    result.adapterOrdinal = best.adapterOrdinal;
    result.displayMode = displayMode;
    result.deviceType = best.deviceType;
    result.backBufferFormat = best.backBufferFormat;
    result.depthStencilFormat = FirstOr(best.depthStencilFormats, D3DFMT_UNKNOWN);
    result.multisampleType = FirstOr(best.multisampleTypes, D3DMULTISAMPLE_NONE);
    result.multisampleQuality = 0;
    result.vertexProcessingType = FirstOr(best.vertexProcessingTypes, SOFTWARE_VP);
    result.presentInterval = FirstOr(best.presentIntervals, D3DPRESENT_INTERVAL_DEFAULT);
    return result;
}

static bool SkipDevice(const DeviceInfo& device, bool requireHal, bool requireRef)
{
    // Setting both flags rules out every device, since no type is HAL and REF at once, and the
    // search then returns false.
    return (requireHal && device.deviceType != D3DDEVTYPE_HAL) || (requireRef && device.deviceType != D3DDEVTYPE_REF);
}

static bool HasMatchingBackBuffer(const DeviceOptions& options)
{
    return options.backBufferFormat == options.adapterFormat;
}

bool DeviceInitializer::FindBestWindowedSettings(DeviceSettings& out, bool requireHal, bool requireRef)
{
    if (direct3d == nullptr || adapters.empty())
        return false;

    // A windowed device shares the desktop of the default adapter, whichever adapter it runs on.
    D3DDISPLAYMODE desktop = {};
    // If this call fails and leaves the format at 0, no option matches below and the function
    // returns false.
    direct3d->GetAdapterDisplayMode(0, &desktop);

    const DeviceOptions* best = nullptr;
    for (const auto& adapter : adapters) {
        for (const auto& device : adapter->devices) {
            if (SkipDevice(*device, requireHal, requireRef))
                continue;
            for (const auto& options : device->options) {
                if (!options->windowed || options->adapterFormat != desktop.Format)
                    continue;
                bool hal = options->deviceType == D3DDEVTYPE_HAL;
                bool halWithMatch = hal && HasMatchingBackBuffer(*options);
                // The first candidate is taken, a HAL device replaces a non-HAL one, and a HAL
                // device with equal formats wins outright. On an X8R8G8B8 desktop a HAL option
                // with A8R8G8B8 is held until the one with X8R8G8B8 replaces it and ends the
                // search.
                if (best == nullptr || halWithMatch || (best->deviceType != D3DDEVTYPE_HAL && hal)) {
                    best = options.get();
                    if (halWithMatch)
                        goto found;
                }
            }
        }
    }
found:
    if (best == nullptr)
        return false;
    out.windowed = true;
    out.windowedSettings = SettingsFrom(*best, desktop);
    return true;
}

// The target mode of one adapter: the match mode's non-zero fields over its desktop mode.
static D3DDISPLAYMODE TargetMode(const D3DDISPLAYMODE& desktop, const D3DDISPLAYMODE* match)
{
    // A desktop of 1920 x 1080 at 60 Hz and a match of 1280 x 720 with rate and format 0 give 1280
    // x 720 at 60 Hz in the desktop's format.
    D3DDISPLAYMODE target = desktop;
    if (match == nullptr)
        return target;
    if (match->Width != 0)
        target.Width = match->Width;
    if (match->Height != 0)
        target.Height = match->Height;
    if (match->RefreshRate != 0)
        target.RefreshRate = match->RefreshRate;
    if (match->Format != 0)
        target.Format = match->Format;
    return target;
}

// The exact target mode if listed, else the last mode of the target's width, else the
// first mode in the format. Modes are never 0 wide, so a width of 0 means "no choice yet".
static D3DDISPLAYMODE ChooseFullscreenMode(const AdapterInfo& adapter, D3DFORMAT format, const D3DDISPLAYMODE& target)
{
    D3DDISPLAYMODE chosen = {};
    for (const D3DDISPLAYMODE& mode : adapter.displayModes) {
        if (mode.Format != format)
            continue;
        if (mode.Width == target.Width && mode.Height == target.Height && mode.RefreshRate == target.RefreshRate)
            return mode;
        // For a target of 1024 x 768 at 75 Hz and the modes 800 x 600 at 60, 1024 x 768 at 60 and
        // 1024 x 768 at 70, each replaces the one before, and the 70 Hz mode is returned.
        if (mode.Width == target.Width || chosen.Width == 0)
            chosen = mode;
    }
    return chosen;
}

bool DeviceInitializer::FindBestFullscreenSettings(DeviceSettings& out, const D3DDISPLAYMODE* match, bool requireHal,
                                                   bool requireRef)
{
    if (direct3d == nullptr || adapters.empty())
        return false;

    const DeviceOptions* best = nullptr;
    const AdapterInfo* bestAdapter = nullptr;
    D3DDISPLAYMODE bestTarget = {};
    for (const auto& adapter : adapters) {
        D3DDISPLAYMODE desktop = {};
        direct3d->GetAdapterDisplayMode(adapter->ordinal, &desktop);
        D3DDISPLAYMODE target = TargetMode(desktop, match);

        for (const auto& device : adapter->devices) {
            if (SkipDevice(*device, requireHal, requireRef))
                continue;
            for (const auto& options : device->options) {
                if (options->windowed)
                    continue;
                bool hal = options->deviceType == D3DDEVTYPE_HAL;
                bool formatMatch = options->adapterFormat == target.Format;
                bool halWithBoth = hal && formatMatch && HasMatchingBackBuffer(*options);
                bool better = best == nullptr || (best->deviceType != D3DDEVTYPE_HAL && hal) ||
                              (hal && best->adapterFormat != target.Format && formatMatch) || halWithBoth;
                if (!better)
                    continue;
                // These three must change together, because the mode is chosen at the end from the
                // winner's own adapter and target, not from those the loop reached last.
                best = options.get();
                bestAdapter = adapter.get();
                bestTarget = target;
                if (halWithBoth)
                    goto found;
            }
        }
    }
found:
    if (best == nullptr)
        return false;
    out.windowed = false;
    // The winner's adapter format was collected from this adapter's accepted modes, so at least
    // one mode in that format exists to choose from.
    out.fullscreenSettings = SettingsFrom(*best, ChooseFullscreenMode(*bestAdapter, best->adapterFormat, bestTarget));
    return true;
}
