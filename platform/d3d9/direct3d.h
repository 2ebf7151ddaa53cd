// The Direct3D object: SDL's displays as adapters with their display modes,
// one HAL device type described by the probed GL limits, and the Check*
// answers the device's creation rules are built from.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9.h"
#include "platform/d3d9/probe.h"

namespace d3d9gl {

struct BackBufferSetup;

struct Adapter {
    int display = 0;
    std::string name;
    std::vector<D3DDISPLAYMODE> modes;  // Format holds the family (DisplayFamily)
};

class Direct3D final : public ComObject<IDirect3D9, IID_IDirect3D9> {
public:
    Direct3D(const GlLimits& limits, std::vector<Adapter> adapters);
    ~Direct3D() override;

    UINT GetAdapterCount() override { return static_cast<UINT>(adapters_.size()); }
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

    const GlLimits& Limits() const { return limits_; }
    // Checks `presentation` for a device on `adapter` whose window is `window`
    // and resolves it (sizes of 0, UNKNOWN formats); D3D_OK or the failure code.
    HRESULT ResolvePresentation(UINT adapter, HWND window, const D3DPRESENT_PARAMETERS& presentation,
                                BackBufferSetup* setup);
    // GL samples of a multisample type and quality (0 for none); -1 if not offered.
    int SampleCount(D3DMULTISAMPLE_TYPE type, DWORD quality) const;

private:
    HRESULT CheckAdapter(UINT adapter, D3DDEVTYPE deviceType) const;
    D3DFORMAT DesktopFormat(UINT adapter) const;
    bool HasModes(UINT adapter, D3DFORMAT format) const;

    GlLimits limits_;
    std::vector<Adapter> adapters_;
};

}  // namespace d3d9gl
