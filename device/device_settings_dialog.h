// The "Direct3D Settings" dialog (resource 103): one drop-down list per choice of the
// device settings, each offering only what an enumerated DeviceInitializer tree holds
// for the choices above it. A change in one list refills the lists below it through
// posted selection notices, so the dialog always shows one usable combination:
//
//   1001 adapter -> 1002 device -> 1006/1008 windowed or fullscreen
//     -> 1003 adapter format -> 1004 resolution -> 1005 refresh rate   (fullscreen only)
//                            -> 1009 back buffer format
//                                 -> 1011 depth-stencil, 1012 multisample type -> 1010 quality,
//                                    1013 vertex processing, 1014 present interval
//
// Every handler writes its choice into `settings` at once; the caller reads `settings`
// only after Run returned IDOK.
#pragma once

#include "device/device_initializer.h"
#include "device/device_settings.h"
#include "platform/win32.h"

class DeviceSettingsDialog {
public:
    DeviceSettingsDialog();
    virtual ~DeviceSettingsDialog();

    DeviceSettingsDialog(const DeviceSettingsDialog&) = delete;
    DeviceSettingsDialog& operator=(const DeviceSettingsDialog&) = delete;

    // Shows the dialog modally, starting from `current` (or, without it, windowed
    // operation on adapter 0's desktop mode). IDOK or IDCANCEL, or -1 when the dialog
    // cannot be made. The initializer must stay alive and unchanged meanwhile: the lists
    // hold pointers into its tree.
    int Run(DeviceInitializer* initializer, const DeviceSettings* current, HWND parent);

    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    // One handler per control; each returns early, keeping what it did so far, when the
    // adapter, device or combination it needs is not selected or not found.
    void OnAdapterChanged();
    void OnDeviceChanged();
    void OnWindowedChanged();
    void OnAdapterFormatChanged();
    void OnResolutionChanged();
    void OnRefreshRateChanged();
    void OnBackBufferFormatChanged();
    void OnDepthStencilFormatChanged();
    void OnMultisampleTypeChanged();
    void OnMultisampleQualityChanged();
    void OnVertexProcessingChanged();
    void OnPresentIntervalChanged();

    // List operations on the controls of `dialogWindow`. Selecting posts a selection
    // notice for the list, as a user's choice does; a selected item whose value is 0
    // counts as no selection.
    void AddComboItem(int id, ULONG_PTR value, const char* text);
    ULONG_PTR GetSelectedComboData(int id);
    void SelectComboIndex(int id, int index);
    void SelectComboData(int id, ULONG_PTR value);
    bool ComboContainsText(int id, const char* text);
    void EnsureComboSelection(int id);

    DeviceInitializer* initializer = nullptr;  // not owned
    HWND dialogWindow = nullptr;
    DeviceSettings settings;

private:
    AdapterInfo* SelectedAdapter();
    DeviceInfo* SelectedDevice();
    const DeviceOptions* FindOptions(const DeviceInfo& device, D3DFORMAT adapterFormat,
                                     D3DFORMAT backBufferFormat) const;
    void ClearCombo(int id);
    void FillSingleItem(int id, ULONG_PTR value, const char* text);
};

// Display names of the values the lists show (format_names.cpp). Every value has a
// text: those without a name give the "Unknown ..." text of their kind.
const char* FormatName(DWORD format);
const char* MultisampleTypeName(DWORD type);
const char* DeviceTypeName(DWORD type);
const char* VertexProcessingTypeName(DWORD type);
const char* PresentIntervalName(DWORD interval);
