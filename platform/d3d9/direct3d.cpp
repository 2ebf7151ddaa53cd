/*
 * Answers what the displays and the GL renderer can do, and creates devices from those answers.
 * Direct3DCreate9 starts SDL video, lists the modes of each display, probes GL and hands both
 * results to a Direct3D object, which keeps them for its lifetime. The capability queries read
 * these stored modes and limits, while the current display mode is asked of SDL at each call.
 * CreateDevice passes the request through ResolvePresentation, which reuses the same checks, so a
 * device is refused for the formats the queries refuse. Each Direct3D object owns one start of
 * SDL's video subsystem and gives it back when destroyed.
 */
#include "platform/d3d9/direct3d.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/device.h"
#include "platform/d3d9/formats.h"
#include "platform/win32/desktop.h"
#include "platform/win32/gl_window.h"

namespace d3d9gl {

namespace {

// Modes a display can show by scaling when it cannot switch, offered below the
// native ones so that the usual 640 x 480 upwards are always there.
constexpr struct {
    UINT width, height;
} kScaledModes[] = {
    {640, 480},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 720},  {1280, 768},  {1280, 800},
    {1280, 960},  {1280, 1024}, {1360, 768},  {1366, 768},  {1440, 900},  {1600, 900},  {1600, 1200},
    {1680, 1050}, {1920, 1080}, {1920, 1200}, {2560, 1440}, {2560, 1600}, {3840, 2160},
};

// Reported when SDL gives a rate of 0, which is its way of saying that the rate is unknown.
constexpr UINT kUnknownRefreshRate = 60;

// Groups SDL's pixel formats into the families under which modes are stored. The 10-bit format
// must be tested before the depth, because it would otherwise count as an ordinary format of 24
// bits or more.
D3DFORMAT FamilyOf(Uint32 sdlFormat)
{
    if (sdlFormat == SDL_PIXELFORMAT_UNKNOWN)
        return D3DFMT_X8R8G8B8;  // the offscreen driver names no format for its desktop
    if (sdlFormat == SDL_PIXELFORMAT_ARGB2101010)
        return D3DFMT_A2R10G10B10;
    const int bits = SDL_BITSPERPIXEL(sdlFormat);
    if (bits >= 24)
        return D3DFMT_X8R8G8B8;
    // 15 and 16 bits share one family here; ReportedFormat separates them again when the current
    // mode is reported.
    if (bits == 15 || bits == 16)
        return D3DFMT_R5G6B5;
    return D3DFMT_UNKNOWN;
}

// The display format a family is reported in: the 16-bit family as what SDL says.
D3DFORMAT ReportedFormat(Uint32 sdlFormat)
{
    const D3DFORMAT family = FamilyOf(sdlFormat);
    // A 15-bit RGB555 desktop falls into the R5G6B5 family but is reported as X1R5G5B5, while both
    // 565 orders keep R5G6B5.
    if (family == D3DFMT_R5G6B5 && sdlFormat != SDL_PIXELFORMAT_RGB565 && sdlFormat != SDL_PIXELFORMAT_BGR565)
        return D3DFMT_X1R5G5B5;
    return family;
}

UINT Refresh(int rate) { return rate > 0 ? static_cast<UINT>(rate) : kUnknownRefreshRate; }

// Compares the same four fields as ModeEqual. ListModes relies on this, since equal modes must be
// neighbours after sorting for std::unique to remove them.
bool ModeLess(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    if (a.Format != b.Format)
        return a.Format < b.Format;
    if (a.Width != b.Width)
        return a.Width < b.Width;
    if (a.Height != b.Height)
        return a.Height < b.Height;
    return a.RefreshRate < b.RefreshRate;
}

bool ModeEqual(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    return a.Format == b.Format && a.Width == b.Width && a.Height == b.Height && a.RefreshRate == b.RefreshRate;
}

// Builds the mode list of one display from three sources: the modes SDL lists, the desktop mode
// and the scaled sizes. The result is sorted by format, width, height and refresh rate, without
// duplicates, and is empty if no source gave a mode.
std::vector<D3DDISPLAYMODE> ListModes(int display)
{
    std::vector<D3DDISPLAYMODE> modes;
    UINT maxWidth = 0, maxHeight = 0;
    // On failure SDL returns a negative count, and the loop then does not run.
    const int count = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(display, i, &mode) != 0 || mode.w <= 0 || mode.h <= 0)
            continue;
        const D3DFORMAT family = FamilyOf(mode.format);
        if (family == D3DFMT_UNKNOWN)
            continue;
        modes.push_back({static_cast<UINT>(mode.w), static_cast<UINT>(mode.h), Refresh(mode.refresh_rate), family});
    }
    SDL_DisplayMode desktop;
    // These defaults stand when the desktop mode cannot be read; the scaled sizes then take this
    // format and rate.
    D3DFORMAT desktopFamily = D3DFMT_X8R8G8B8;
    UINT desktopRefresh = kUnknownRefreshRate;
    if (SDL_GetDesktopDisplayMode(display, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) {
        desktopFamily = FamilyOf(desktop.format);
        desktopRefresh = Refresh(desktop.refresh_rate);
        // Some drivers list no mode at all (offscreen lists a 0 x 0 one): the desktop is one.
        modes.push_back({static_cast<UINT>(desktop.w), static_cast<UINT>(desktop.h), desktopRefresh, desktopFamily});
    }
    // The limits come from modes of the desktop's family, and must be taken after the desktop mode
    // was added so that it counts on displays that list nothing else.
    for (const D3DDISPLAYMODE& mode : modes)
        if (mode.Format == desktopFamily) {
            maxWidth = std::max(maxWidth, mode.Width);
            maxHeight = std::max(maxHeight, mode.Height);
        }
    // Width and height must both fit. With a largest mode of 1920 x 1080, 1680 x 1050 is offered,
    // but 1600 x 1200 is not because it is too high.
    for (const auto& scaled : kScaledModes)
        if (scaled.width <= maxWidth && scaled.height <= maxHeight)
            modes.push_back({scaled.width, scaled.height, desktopRefresh, desktopFamily});
    // A scaled size that the display also lists at the desktop's rate is now present twice, and
    // this step leaves one of them.
    std::sort(modes.begin(), modes.end(), ModeLess);
    modes.erase(std::unique(modes.begin(), modes.end(), ModeEqual), modes.end());
    return modes;
}

// The formats a display itself can have. Formats with 8-bit or 1-bit alpha are missing because
// they occur as back buffers, which FullscreenPartner pairs with these.
bool IsDisplayFormat(D3DFORMAT format)
{
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 ||
           format == D3DFMT_A2R10G10B10;
}

// Formats EnumAdapterModes accepts.
bool IsModeFormat(D3DFORMAT format) { return DisplayFamily(format) != D3DFMT_UNKNOWN; }

// A fullscreen back buffer is the display format, or that format with alpha.
bool FullscreenPartner(D3DFORMAT adapterFormat, D3DFORMAT backBuffer)
{
    switch (adapterFormat) {
    case D3DFMT_X8R8G8B8: return backBuffer == D3DFMT_X8R8G8B8 || backBuffer == D3DFMT_A8R8G8B8;
    case D3DFMT_X1R5G5B5: return backBuffer == D3DFMT_X1R5G5B5 || backBuffer == D3DFMT_A1R5G5B5;
    case D3DFMT_R5G6B5: return backBuffer == D3DFMT_R5G6B5;
    case D3DFMT_A2R10G10B10: return backBuffer == D3DFMT_A2R10G10B10;
    default: return false;
    }
}

// Finds the display format for a fullscreen back buffer by dropping its alpha: A8R8G8B8 gives
// X8R8G8B8. Other formats pass through unchanged, and CheckDeviceType then refuses those that are
// no display format.
D3DFORMAT FullscreenAdapterFormat(D3DFORMAT backBuffer)
{
    switch (backBuffer) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return D3DFMT_X8R8G8B8;
    case D3DFMT_A1R5G5B5:
    case D3DFMT_X1R5G5B5: return D3DFMT_X1R5G5B5;
    default: return backBuffer;
    }
}

// Text that is too long is cut to fit and still ends in a zero. The fixed format string keeps a
// percent sign in a driver's name from being read as a conversion.
void CopyText(char* out, size_t size, const std::string& text) { std::snprintf(out, size, "%s", text.c_str()); }

}  // namespace

Direct3D::Direct3D(const GlLimits& limits, std::vector<Adapter> adapters)
    : limits_(limits), adapters_(std::move(adapters))
{
}

// Balances the SDL_InitSubSystem call in Direct3DCreate9. SDL counts these calls, so other users
// of the video subsystem keep it running.
Direct3D::~Direct3D() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

// Common first check of the device queries. The known types without hardware rendering are
// reported as not available, whereas a value outside the enumeration is an invalid call.
HRESULT Direct3D::CheckAdapter(UINT adapter, D3DDEVTYPE deviceType) const
{
    if (adapter >= adapters_.size())
        return D3DERR_INVALIDCALL;
    switch (deviceType) {
    case D3DDEVTYPE_HAL: return D3D_OK;
    case D3DDEVTYPE_REF:
    case D3DDEVTYPE_SW:
    case D3DDEVTYPE_NULLREF: return D3DERR_NOTAVAILABLE;
    default: return D3DERR_INVALIDCALL;
    }
}

// Gives D3DFMT_UNKNOWN when the display mode cannot be read. The cast is needed because the
// interface method is not const, though it changes no member.
D3DFORMAT Direct3D::DesktopFormat(UINT adapter) const
{
    D3DDISPLAYMODE mode;
    if (const_cast<Direct3D*>(this)->GetAdapterDisplayMode(adapter, &mode) != D3D_OK)
        return D3DFMT_UNKNOWN;
    return mode.Format;
}

bool Direct3D::HasModes(UINT adapter, D3DFORMAT format) const
{
    return const_cast<Direct3D*>(this)->GetAdapterModeCount(adapter, format) > 0;
}

// The texts combine GL's strings with the name of the display. Everything not filled in below
// stays zero from the memset.
HRESULT Direct3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier)
{
    if (adapter >= adapters_.size() || identifier == nullptr)
        return D3DERR_INVALIDCALL;
    std::memset(identifier, 0, sizeof(*identifier));
    CopyText(identifier->Driver, sizeof(identifier->Driver), "OpenGL " + limits_.version);
    CopyText(identifier->Description, sizeof(identifier->Description),
             adapters_[adapter].name + " (" + limits_.renderer + ")");
    // Windows numbers its displays from 1, so adapter 0 becomes \\.\DISPLAY1.
    std::snprintf(identifier->DeviceName, sizeof(identifier->DeviceName), "\\\\.\\DISPLAY%u", adapter + 1);
    // A stable identity of this renderer on this display.
    std::uint64_t hash = 1469598103934665603ull;
    // Vendor and renderer alone enter the hash, so the value stays the same between runs and does
    // not change with the GL version.
    for (char c : limits_.vendor + "/" + limits_.renderer)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    // The hash is spread over the identifier: the low 32 bits here, then bits 32 to 47 and 48 to
    // 63. Displays on one renderer share these parts and differ in the adapter byte.
    identifier->DeviceIdentifier.Data1 = static_cast<DWORD>(hash);
    identifier->DeviceIdentifier.Data2 = static_cast<WORD>(hash >> 32);
    identifier->DeviceIdentifier.Data3 = static_cast<WORD>(hash >> 48);
    identifier->DeviceIdentifier.Data4[0] = static_cast<BYTE>(adapter);
    return D3D_OK;
}

UINT Direct3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    if (adapter >= adapters_.size() || !IsModeFormat(format))
        return 0;
    const D3DFORMAT family = DisplayFamily(format);
    UINT count = 0;
    for (const D3DDISPLAYMODE& mode : adapters_[adapter].modes)
        count += mode.Format == family ? 1 : 0;
    return count;
}

// Counts through the modes of the requested family, in the same order and with the same filter as
// GetAdapterModeCount, so valid indices run from 0 to that count minus 1.
HRESULT Direct3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* displayMode)
{
    if (adapter >= adapters_.size() || displayMode == nullptr)
        return D3DERR_INVALIDCALL;
    if (!IsModeFormat(format))
        return D3DERR_NOTAVAILABLE;
    const D3DFORMAT family = DisplayFamily(format);
    UINT seen = 0;
    for (const D3DDISPLAYMODE& mode : adapters_[adapter].modes) {
        if (mode.Format != family)
            continue;
        if (seen++ == index) {
            *displayMode = mode;
            // Modes are stored under their family, so the copy is given the format the caller
            // asked for.
            displayMode->Format = format;
            return D3D_OK;
        }
    }
    return D3DERR_INVALIDCALL;
}

// Asks SDL each time, so a mode switch after creation shows up here, unlike in the stored mode
// list.
HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* displayMode)
{
    if (adapter >= adapters_.size() || displayMode == nullptr)
        return D3DERR_INVALIDCALL;
    SDL_DisplayMode mode;
    const int display = adapters_[adapter].display;
    // A failed query or a width of 0 falls back to the desktop mode; if that fails too, the
    // caller's structure is left unwritten.
    if (SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.w <= 0)
        if (SDL_GetDesktopDisplayMode(display, &mode) != 0)
            return D3DERR_NOTAVAILABLE;
    displayMode->Width = static_cast<UINT>(mode.w);
    displayMode->Height = static_cast<UINT>(mode.h);
    displayMode->RefreshRate = Refresh(mode.refresh_rate);
    displayMode->Format = ReportedFormat(mode.format);
    return D3D_OK;
}

// Windowed and fullscreen follow different rules. Windowed needs the desktop's present format and
// takes any back buffer GL can render; fullscreen needs a listed display format and a back buffer
// that matches it.
HRESULT Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                  D3DFORMAT backBufferFormat, BOOL windowed)
{
    const HRESULT valid = CheckAdapter(adapter, deviceType);
    if (FAILED(valid))
        return valid;
    if (windowed) {
        // A windowed device draws on the desktop as it is; the back buffer is converted when shown.
        if (adapterFormat != DesktopFormat(adapter))
            return D3DERR_NOTAVAILABLE;
        // D3DFMT_UNKNOWN stands for the adapter format, but in windowed mode alone;
        // FullscreenPartner refuses it for fullscreen.
        const D3DFORMAT backBuffer = backBufferFormat == D3DFMT_UNKNOWN ? adapterFormat : backBufferFormat;
        return IsBackBufferFormat(limits_, backBuffer) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    if (!IsDisplayFormat(adapterFormat) || !HasModes(adapter, adapterFormat))
        return D3DERR_NOTAVAILABLE;
    if (!FullscreenPartner(adapterFormat, backBufferFormat) || !IsBackBufferFormat(limits_, backBufferFormat))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

// The adapter format is checked first, then the resource type decides which test applies. Types
// without a case, such as cube and volume textures, are not available.
HRESULT Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat)
{
    const HRESULT valid = CheckAdapter(adapter, deviceType);
    if (FAILED(valid))
        return valid;
    // The desktop's own format is accepted even if no stored mode has it.
    if (!IsDisplayFormat(adapterFormat) ||
        (!HasModes(adapter, adapterFormat) && adapterFormat != DesktopFormat(adapter)))
        return D3DERR_NOTAVAILABLE;
    switch (resourceType) {
    case D3DRTYPE_SURFACE:
        // Depth is tested before render target, so a request with both flags is judged as a depth
        // format. A plain surface with neither flag is refused.
        if (usage & D3DUSAGE_DEPTHSTENCIL)
            return IsDepthFormat(limits_, checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
        if (usage & D3DUSAGE_RENDERTARGET)
            return IsBackBufferFormat(limits_, checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
        return D3DERR_NOTAVAILABLE;
    case D3DRTYPE_TEXTURE:
        // Textures are for sampling here: rendering into them and generating their mipmaps are
        // refused for every format.
        if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_AUTOGENMIPMAP))
            return D3DERR_NOTAVAILABLE;
        return IsTextureFormat(limits_, checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DRTYPE_VERTEXBUFFER: return checkFormat == D3DFMT_VERTEXDATA ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DRTYPE_INDEXBUFFER:
        return checkFormat == D3DFMT_INDEX16 || checkFormat == D3DFMT_INDEX32 ? D3D_OK : D3DERR_NOTAVAILABLE;
    default: return D3DERR_NOTAVAILABLE;
    }
}

// Bit n of sampleCounts says that n samples are supported. A maskable type's number is its sample
// count, so it has one level if its bit is set. The nonmaskable type has one level for each
// supported count, so with bits 2, 4 and 8 set it reports 3. SampleCount turns such a level back
// into a count.
HRESULT Direct3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat, BOOL,
                                             D3DMULTISAMPLE_TYPE multiSampleType, DWORD* qualityLevels)
{
    const HRESULT valid = CheckAdapter(adapter, deviceType);
    if (FAILED(valid))
        return valid;
    // This bound also keeps the shift below at 16 or less.
    if (multiSampleType > D3DMULTISAMPLE_16_SAMPLES)
        return D3DERR_INVALIDCALL;
    if (!IsBackBufferFormat(limits_, surfaceFormat) && !IsDepthFormat(limits_, surfaceFormat))
        return D3DERR_NOTAVAILABLE;
    DWORD levels = 0;
    if (multiSampleType == D3DMULTISAMPLE_NONE)
        levels = 1;
    else if (multiSampleType == D3DMULTISAMPLE_NONMASKABLE)
        levels = static_cast<DWORD>(__builtin_popcount(limits_.sampleCounts & ~1u));
    else
        levels = (limits_.sampleCounts >> multiSampleType) & 1u;
    if (levels == 0)
        return D3DERR_NOTAVAILABLE;
    if (qualityLevels != nullptr)
        *qualityLevels = levels;
    return D3D_OK;
}

HRESULT Direct3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat)
{
    const HRESULT valid = CheckAdapter(adapter, deviceType);
    if (FAILED(valid))
        return valid;
    if (!IsDisplayFormat(adapterFormat))
        return D3DERR_NOTAVAILABLE;
    // GL framebuffers combine any colour and depth attachment of one size.
    return IsBackBufferFormat(limits_, renderTargetFormat) && IsDepthFormat(limits_, depthStencilFormat)
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
}

// The adapter and type are checked before the pointer, so a null pointer with an unsupported
// device type gives D3DERR_NOTAVAILABLE.
HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps)
{
    const HRESULT valid = CheckAdapter(adapter, deviceType);
    if (FAILED(valid))
        return valid;
    if (caps == nullptr)
        return D3DERR_INVALIDCALL;
    FillCaps(limits_, adapter, caps);
    return D3D_OK;
}

// Returns 0 for no multisampling and -1 for a combination that is not supported, so callers must
// test for a negative result.
int Direct3D::SampleCount(D3DMULTISAMPLE_TYPE type, DWORD quality) const
{
    if (type == D3DMULTISAMPLE_NONE)
        return quality == 0 ? 0 : -1;
    if (type == D3DMULTISAMPLE_NONMASKABLE) {
        // The quality picks the supported counts in rising order: with 2, 4 and 8 available,
        // quality 1 gives 4 and quality 3 finds nothing.
        DWORD seen = 0;
        for (int n = 2; n <= 16; ++n)
            if ((limits_.sampleCounts >> n) & 1u)
                if (seen++ == quality)
                    return n;
        return -1;
    }
    if (type > D3DMULTISAMPLE_16_SAMPLES || quality != 0 || !((limits_.sampleCounts >> type) & 1u))
        return -1;
    return static_cast<int>(type);
}

// Checks the requested parameters and turns them into a setup with the gaps filled in. The setup
// is written after the last check, so a failed call leaves it as it was.
HRESULT Direct3D::ResolvePresentation(UINT adapter, HWND window, const D3DPRESENT_PARAMETERS& pp,
                                      BackBufferSetup* setup)
{
    const bool windowed = pp.Windowed != 0;
    if (pp.SwapEffect < D3DSWAPEFFECT_DISCARD || pp.SwapEffect > D3DSWAPEFFECT_COPY)
        return D3DERR_INVALIDCALL;
    // Zero back buffers means one. The resolved count is stored in the setup's parameters and
    // reaches the caller through CreateDevice.
    const UINT count = pp.BackBufferCount == 0 ? 1 : pp.BackBufferCount;
    if (count > 3 || (pp.SwapEffect == D3DSWAPEFFECT_COPY && count != 1))
        return D3DERR_INVALIDCALL;
    if (pp.PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT && pp.PresentationInterval != D3DPRESENT_INTERVAL_ONE &&
        pp.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE)
        return D3DERR_INVALIDCALL;

    D3DFORMAT format = pp.BackBufferFormat;
    UINT width = pp.BackBufferWidth, height = pp.BackBufferHeight;
    if (windowed) {
        // A window cannot choose the refresh rate of the display.
        if (pp.FullScreen_RefreshRateInHz != 0)
            return D3DERR_INVALIDCALL;
        const D3DFORMAT desktop = DesktopFormat(adapter);
        if (format == D3DFMT_UNKNOWN)
            format = desktop;
        const HRESULT hr = CheckDeviceType(adapter, D3DDEVTYPE_HAL, desktop, format, TRUE);
        if (FAILED(hr))
            return hr;
        // A zero width or height takes the client area's size, each on its own. The minimum of 1
        // keeps an empty client area from giving an empty back buffer.
        const gl_window::ClientArea client = gl_window::GetClientArea(window);
        if (width == 0)
            width = static_cast<UINT>(std::max(client.width, 1));
        if (height == 0)
            height = static_cast<UINT>(std::max(client.height, 1));
    } else {
        const D3DFORMAT adapterFormat = FullscreenAdapterFormat(format);
        const HRESULT hr = CheckDeviceType(adapter, D3DDEVTYPE_HAL, adapterFormat, format, FALSE);
        if (FAILED(hr))
            return hr;
        // Fullscreen sizes must match a stored mode exactly, so a width or height of 0 is refused
        // here and not filled in. A refresh rate of 0 accepts any rate.
        bool found = false;
        for (const D3DDISPLAYMODE& mode : adapters_[adapter].modes)
            if (mode.Format == DisplayFamily(adapterFormat) && mode.Width == width && mode.Height == height &&
                (pp.FullScreen_RefreshRateInHz == 0 || pp.FullScreen_RefreshRateInHz == mode.RefreshRate))
                found = true;
        if (!found)
            return D3DERR_INVALIDCALL;
    }
    if (width > static_cast<UINT>(limits_.maxRenderbufferSize) ||
        height > static_cast<UINT>(limits_.maxRenderbufferSize))
        return D3DERR_NOTAVAILABLE;

    const int samples = SampleCount(pp.MultiSampleType, pp.MultiSampleQuality);
    if (samples < 0)
        return D3DERR_INVALIDCALL;
    // Multisampled back buffers require the discard swap effect.
    if (samples > 0 && pp.SwapEffect != D3DSWAPEFFECT_DISCARD)
        return D3DERR_INVALIDCALL;
    // Stays unknown when no automatic depth buffer is requested, and the format given by the
    // caller is then ignored without a check.
    D3DFORMAT depth = D3DFMT_UNKNOWN;
    if (pp.EnableAutoDepthStencil) {
        depth = pp.AutoDepthStencilFormat;
        if (!IsDepthFormat(limits_, depth))
            return D3DERR_NOTAVAILABLE;
    }
    setup->width = width;
    setup->height = height;
    setup->format = format;
    setup->multiSample = pp.MultiSampleType;
    setup->multiSampleQuality = pp.MultiSampleQuality;
    setup->samples = samples;
    setup->depthFormat = depth;
    setup->windowed = windowed;
    // Default and one both wait for one vertical refresh; immediate does not wait.
    setup->swapInterval = pp.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1;
    setup->parameters = pp;
    setup->parameters.BackBufferWidth = width;
    setup->parameters.BackBufferHeight = height;
    setup->parameters.BackBufferFormat = format;
    setup->parameters.BackBufferCount = count;
    return D3D_OK;
}

// Nothing is written to the caller's presentation parameters until the device has been
// initialised, and the device pointer stays null on every failure after it is cleared.
HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                               D3DPRESENT_PARAMETERS* presentation, IDirect3DDevice9** device)
{
    if (device == nullptr || presentation == nullptr)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    const HRESULT valid = CheckAdapter(adapter, deviceType);
    if (FAILED(valid))
        return valid;
    const DWORD processing = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                              D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one of the three vertex processing flags must be set: none gives 0 and two give 2,
    // and both are refused.
    if (__builtin_popcount(processing) != 1)
        return D3DERR_INVALIDCALL;
    if ((behaviorFlags & D3DCREATE_PUREDEVICE) && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    // The device window takes precedence over the focus window, and the chosen one must have an
    // SDL window behind it.
    HWND window = presentation->hDeviceWindow != nullptr ? presentation->hDeviceWindow : focusWindow;
    if (window == nullptr || gl_window::SdlWindow(window) == nullptr)
        return D3DERR_INVALIDCALL;
    // A fullscreen device needs a focus window even when a device window was given.
    if (!presentation->Windowed && focusWindow == nullptr)
        return D3DERR_INVALIDCALL;
    if (!gl_window::MakeCurrent(window))
        return D3DERR_NOTAVAILABLE;

    BackBufferSetup setup;
    const HRESULT resolved = ResolvePresentation(adapter, window, *presentation, &setup);
    if (FAILED(resolved))
        return resolved;
    // Direct3D switches the display for a fullscreen device.
    if (!setup.windowed) {
        gl_window::SetFullscreen(window, true, static_cast<int>(setup.width), static_cast<int>(setup.height),
                                 static_cast<int>(setup.parameters.FullScreen_RefreshRateInHz));
        // Makes the window current again after the switch, before Initialise runs.
        gl_window::MakeCurrent(window);
    }
    Device* created = new Device(this, adapter, focusWindow, window, behaviorFlags);
    // A device that fails to initialise is given up through its reference count, not deleted
    // directly.
    if (!created->Initialise(setup)) {
        created->Release();
        return D3DERR_NOTAVAILABLE;
    }
    *presentation = setup.parameters;
    *device = created;
    return D3D_OK;
}

}  // namespace d3d9gl

// Returns null if the SDK version differs, SDL video does not start, no display has a mode or GL
// cannot be probed. On success the caller owns the new object.
IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION)
        return nullptr;
    // The window system's choices hold whichever of the two starts SDL first.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    desktop::ChooseVideoDrivers(false);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return nullptr;
    d3d9gl::GlLimits limits;
    std::vector<d3d9gl::Adapter> adapters;
    const int displays = SDL_GetNumVideoDisplays();
    for (int i = 0; i < displays; ++i) {
        d3d9gl::Adapter adapter;
        // Keeps SDL's display index, because displays without modes are left out below. If display
        // 0 is skipped, adapter 0 refers to display 1.
        adapter.display = i;
        const char* name = SDL_GetDisplayName(i);
        adapter.name = name != nullptr ? name : "Display";
        adapter.modes = d3d9gl::ListModes(i);
        if (!adapter.modes.empty())
            adapters.push_back(std::move(adapter));
    }
    // GL is probed after the displays are known and not at all without one. SDL video was already
    // started, so this failure path must stop it; on success the destructor does.
    if (adapters.empty() || !d3d9gl::ProbeGl(&limits)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return new d3d9gl::Direct3D(limits, std::move(adapters));
}
