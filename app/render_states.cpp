// Keeping the user's render choices valid for the device in use, picking the texture
// formats the scene loads images in, and setting the fixed render states.
#include "app/application.h"

#include "app/fixed_render_states.h"

#include "resources/resource.h"

#include <iterator>

namespace {

// The capability that enables each filter item, in the order they are checked.
struct FilterRow {
    // The flag as it appears in D3DCAPS9::TextureFilterCaps.
    DWORD bit;
    UINT command;
    int table;  // 0 minification, 1 magnification, 2 mip
    // The filter's own D3DTEXTUREFILTERTYPE value (1 point, 2 linear, 3 anisotropic), so a support
    // table can be indexed directly by the user's choice.
    int index;
};

// There are no rows for "none", which CheckDeviceCapabilities marks as supported by itself, and no
// anisotropic mip row, so entry 3 of the mip table stays false.
constexpr FilterRow kFilterRows[] = {
    {D3DPTFILTERCAPS_MINFANISOTROPIC, ID_MINFILTER_ANISOTROPIC, 0, 3},
    {D3DPTFILTERCAPS_MINFLINEAR, ID_MINFILTER_LINEAR, 0, 2},
    {D3DPTFILTERCAPS_MINFPOINT, ID_MINFILTER_POINT, 0, 1},
    {D3DPTFILTERCAPS_MAGFANISOTROPIC, ID_MAGFILTER_ANISOTROPIC, 1, 3},
    {D3DPTFILTERCAPS_MAGFLINEAR, ID_MAGFILTER_LINEAR, 1, 2},
    {D3DPTFILTERCAPS_MAGFPOINT, ID_MAGFILTER_POINT, 1, 1},
    {D3DPTFILTERCAPS_MIPFLINEAR, ID_MIPFILTER_LINEAR, 2, 2},
    {D3DPTFILTERCAPS_MIPFPOINT, ID_MIPFILTER_POINT, 2, 1},
};

constexpr UINT kGreyed = MF_GRAYED | MF_DISABLED;

// The first supported of 3, 2, 1, 0; index 0 is always supported.
D3DTEXTUREFILTERTYPE BestSupported(const bool supported[10], D3DTEXTUREFILTERTYPE choice)
{
    // The bound keeps a value past the ten table entries from being used as an index; such a
    // choice falls through to the search below.
    if (choice < 10 && supported[choice])
        return choice;
    // The search runs from best to plainest. With anisotropic refused and linear supported, a
    // choice of 3 comes back as 2.
    for (int candidate = 3; candidate >= 0; --candidate)
        if (supported[candidate])
            return static_cast<D3DTEXTUREFILTERTYPE>(candidate);
    return D3DTEXF_NONE;
}

// Puts the radio mark of a group on `value`'s item; a value outside the list leaves it.
template <typename T, size_t N>
void MarkChoice(HMENU menu, const T (&values)[N], UINT firstCommand, T value)
{
    // The group's command ids must be consecutive and in the same order as `values`, because the
    // position in the array becomes the offset from firstCommand.
    for (size_t i = 0; i < N; ++i) {
        if (values[i] != value)
            continue;
        // For a group of four whose third value matches, the mark goes to firstCommand + 2 and is
        // cleared from the other three.
        CheckMenuRadioItem(menu, firstCommand, firstCommand + UINT(N) - 1, firstCommand + UINT(i), MF_BYCOMMAND);
        return;
    }
}

}  // namespace

// Refills the support tables and greys the menu from the active adapter's capabilities, then
// lowers the user's choices to what is supported and picks both texture formats. False means the
// device can't be used as it stands; ApplyRenderStates then ends the run.
bool Application::CheckDeviceCapabilities()
{
    if (direct3d == nullptr)
        return false;
    const DeviceModeSettings& active = deviceSettings.ActiveSettings();
    D3DCAPS9 caps = {};
    if (FAILED(direct3d->GetDeviceCaps(active.adapterOrdinal, active.deviceType, &caps)))
        return false;

    // The order must match the numbers in FilterRow::table.
    bool* tables[3] = {minFilterSupported, magFilterSupported, mipFilterSupported};
    for (bool* table : tables) {
        for (int i = 0; i < 10; ++i)
            table[i] = false;
        table[0] = true;
    }
    maxAnisotropySupported = 0;

    for (const FilterRow& row : kFilterRows) {
        bool supported = (caps.TextureFilterCaps & row.bit) != 0;
        EnableMenuItem(menu, row.command, MF_BYCOMMAND | (supported ? MF_ENABLED : kGreyed));
        if (supported)
            tables[row.table][row.index] = true;
    }
    // The last supported value wins, so kAnisotropyValues has to ascend for this to end at the
    // largest one.
    for (size_t i = 0; i < std::size(kAnisotropyValues); ++i) {
        bool supported = caps.MaxAnisotropy >= kAnisotropyValues[i];
        EnableMenuItem(menu, ID_MAXANISOTROPY_1 + UINT(i), MF_BYCOMMAND | (supported ? MF_ENABLED : kGreyed));
        if (supported)
            maxAnisotropySupported = kAnisotropyValues[i];
    }

    // The choices are corrected in place, so the sampler states and the menu marks set later by
    // ApplyRenderStates agree with each other.
    minFilter = BestSupported(minFilterSupported, minFilter);
    magFilter = BestSupported(magFilterSupported, magFilter);
    mipFilter = BestSupported(mipFilterSupported, mipFilter);
    if (maxAnisotropy > maxAnisotropySupported)
        maxAnisotropy = maxAnisotropySupported;

    textureFormat = FirstTextureFormat(direct3d, active.adapterOrdinal, active.deviceType, active.displayMode.Format,
                                       kTextureFormatCandidates);
    // Cleared before the first check can return, so a failure there leaves no alpha format from an
    // earlier device.
    alphaTextureFormat = D3DFMT_UNKNOWN;
    if (textureFormat == D3DFMT_UNKNOWN) {
        MessageBoxA(nullptr, "No valid texture formats could be found.", "Error.", MB_ICONERROR);
        return false;
    }
    alphaTextureFormat = FirstTextureFormat(direct3d, active.adapterOrdinal, active.deviceType,
                                            active.displayMode.Format, kAlphaTextureFormatCandidates);
    if (alphaTextureFormat == D3DFMT_UNKNOWN) {
        MessageBoxA(nullptr, "No valid alpha texture formats could be found.", "Error.", MB_ICONERROR);
        return false;
    }
    return true;
}

// Brings the device, the camera matrices, the scene's texture format and the menu in line with the
// current choices. It has to run again after each device reset or creation, since those put the
// device's states back to their defaults.
void Application::ApplyRenderStates()
{
    if (device == nullptr || camera == nullptr)
        return;
    if (!CheckDeviceCapabilities()) {
        PostQuitMessage(0);
        return;
    }
    // Set ahead of the user's choices, so that a state touched by both ends with the user's value.
    SetFixedRenderStates(device);

    device->SetSamplerState(0, D3DSAMP_MINFILTER, minFilter);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, magFilter);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, mipFilter);
    device->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, maxAnisotropy);
    device->SetRenderState(D3DRS_FILLMODE, fillMode);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);

    camera->ApplyView(device);
    camera->ApplyProjection(device);
    scene.SetTextureFormat(textureFormat);
    UpdateRenderStateMenu();
}

void Application::UpdateRenderStateMenu()
{
    const D3DTEXTUREFILTERTYPE filters[] = {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC};
    // The mip menu group has no anisotropic item, so its list is one shorter; a longer one would
    // stretch the radio range over a foreign command id.
    const D3DTEXTUREFILTERTYPE mipFilters[] = {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR};
    MarkChoice(menu, filters, ID_MINFILTER_NONE, minFilter);
    MarkChoice(menu, filters, ID_MAGFILTER_NONE, magFilter);
    MarkChoice(menu, mipFilters, ID_MIPFILTER_NONE, mipFilter);
    // Solid is 40013 and wireframe 40014, the reverse of their values.
    if (fillMode == D3DFILL_SOLID || fillMode == D3DFILL_WIREFRAME)
        CheckMenuRadioItem(menu, ID_FILLMODE_SOLID, ID_FILLMODE_WIREFRAME,
                           fillMode == D3DFILL_SOLID ? ID_FILLMODE_SOLID : ID_FILLMODE_WIREFRAME, MF_BYCOMMAND);
    MarkChoice(menu, kAnisotropyValues, ID_MAXANISOTROPY_1, maxAnisotropy);
}
