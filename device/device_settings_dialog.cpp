/*
 * Turns the device tree into linked drop-down lists and records each pick in `settings`. Run
 * copies the starting record and blocks in a modal dialog, whose WM_INITDIALOG fills just the
 * adapter list. From there SelectComboIndex posts a selection notice, HandleMessage routes it to a
 * handler, and the handler stores the pick and refills the lists that depend on it, whose own
 * selections post the next notices. Items carry their value as item data, pointers for adapters
 * and devices and numbers for the rest, so handlers read picks back from the controls. A list left
 * empty posts nothing, and its branch of the cascade ends there.
 */
#include "device/device_settings_dialog.h"

#include <cstdio>

#include "resources/resource.h"

// Texts made from numbers are formatted into buffers of this size and cut to fit.
static const size_t kNumberTextSize = 50;
// ComboContainsText reads item texts into a buffer of this size; longer items are skipped.
static const int kItemTextSize = 256;

// A resolution travels as one list value: the Height above 16 bits of Width.
static ULONG_PTR ResolutionValue(UINT width, UINT height)
{
    // 1024 x 768 gives 768 * 65536 + 1024 = 50332672 (0x03000400); OnResolutionChanged splits it
    // again. The mask keeps a large width from spilling into the height.
    return static_cast<ULONG_PTR>(static_cast<DWORD>(height * 65536u + (width & 0xFFFFu)));
}

// The text is also the key by which OnAdapterFormatChanged spots repeated resolutions, so equal
// sizes must give equal texts. Taking the buffer as an array reference makes `sizeof text` the
// full 50 bytes and not the size of a pointer.
static void ResolutionText(char (&text)[kNumberTextSize], UINT width, UINT height)
{
    std::snprintf(text, sizeof text, "%d x %d", static_cast<int>(width), static_cast<int>(height));
}

// OnResolutionChanged compares these texts to drop repeated rates, so the text must depend on the
// rate alone.
static void RefreshRateText(char (&text)[kNumberTextSize], UINT rate)
{
    std::snprintf(text, sizeof text, "%d Hz", static_cast<int>(rate));
}

static void EnableControl(HWND dialog, int id, bool enable)
{
    EnableWindow(GetDlgItem(dialog, id), enable ? TRUE : FALSE);
}

// ---- construction and Run ----

DeviceSettingsDialog::DeviceSettingsDialog() = default;

// Nothing to release: the initializer belongs to the caller, and the modal window is gone by the
// time Run returns.
DeviceSettingsDialog::~DeviceSettingsDialog() = default;

// The caller's record is copied, so edits reach it only if the caller takes `settings` back.
// Cancelling does not undo them here: after IDCANCEL `settings` still holds whatever the handlers
// stored.
int DeviceSettingsDialog::Run(DeviceInitializer* initializerToShow, const DeviceSettings* current, HWND parent)
{
    // Without a tree there is nothing to offer: answer as a dialog that could not be made.
    if (initializerToShow == nullptr)
        return -1;
    initializer = initializerToShow;
    if (current != nullptr) {
        settings = *current;
    } else {
        // Reset first, because the object may still hold the choices of an earlier Run. A default
        // record names fullscreen, hence the explicit switch to windowed.
        settings = DeviceSettings();
        settings.windowed = true;
        settings.windowedSettings.adapterOrdinal = 0;
        // Without a Direct3D object the desktop mode stays all zero.
        if (initializer->direct3d != nullptr)
            initializer->direct3d->GetAdapterDisplayMode(0, &settings.windowedSettings.displayMode);
    }
    // Blocks until EndDialog. `this` travels as the creation parameter and comes back as lParam of
    // WM_INITDIALOG, which is how the static DialogProc finds its object.
    INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_DEVICESETTINGS), parent,
                                     DialogProc, reinterpret_cast<LPARAM>(this));
    return static_cast<int>(result);
}

// ---- messages ----

INT_PTR CALLBACK DeviceSettingsDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The object pointer is stored before it is read back below, so WM_INITDIALOG itself already
    // reaches HandleMessage.
    if (message == WM_INITDIALOG)
        SetWindowLongA(dialog, GWL_USERDATA, lParam);
    auto* object = reinterpret_cast<DeviceSettingsDialog*>(GetWindowLongA(dialog, GWL_USERDATA));
    if (object == nullptr)
        return FALSE;  // messages before WM_INITDIALOG
    return object->HandleMessage(dialog, message, wParam, lParam);
}

// TRUE tells the dialog manager that the message was handled. That goes for every WM_COMMAND, even
// one without a handler here; other messages except WM_INITDIALOG get FALSE and the default
// treatment.
INT_PTR DeviceSettingsDialog::HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        // Must come before any list operation, since they all look up their control through this
        // handle.
        dialogWindow = dialog;
        if (initializer == nullptr)
            return TRUE;
        const DeviceModeSettings& current = settings.ActiveSettings();
        // The item value is the address of the tree's own node, later cast back by
        // SelectedAdapter. Rebuilding the tree while the dialog is open would leave these values
        // dangling.
        for (const auto& adapter : initializer->adapters) {
            ULONG_PTR value = reinterpret_cast<ULONG_PTR>(adapter.get());
            AddComboItem(IDC_ADAPTER, value, adapter->identifier.Description);
            if (adapter->ordinal == current.adapterOrdinal)
                SelectComboData(IDC_ADAPTER, value);
        }
        // Covers an ordinal that matched no adapter: the first one is taken. With no adapters at
        // all no notice is posted, and the other lists are not filled.
        EnsureComboSelection(IDC_ADAPTER);
        return TRUE;  // the platform sets the default focus
    }
    if (message != WM_COMMAND)
        return FALSE;

    const int id = LOWORD(wParam);
    // The high word holds the notification code. Drop-down lists also report focus changes,
    // opening and closing, and refilling on those would throw away the user's place in the lists.
    const bool selectionChanged = HIWORD(wParam) == CBN_SELCHANGE;
    switch (id) {
    case IDOK:
    case IDCANCEL:
        // Any notification: the close box arrives as IDCANCEL too.
        EndDialog(dialog, id);
        break;
    case IDC_WINDOWED:
    // The radio buttons are taken on any notification code, ahead of the CBN_SELCHANGE test,
    // because a click on a button carries a different code.
    case IDC_FULLSCREEN: OnWindowedChanged(); break;
    default:
        if (!selectionChanged)
            break;
        switch (id) {
        case IDC_ADAPTER: OnAdapterChanged(); break;
        case IDC_DEVICE: OnDeviceChanged(); break;
        case IDC_ADAPTERFORMAT: OnAdapterFormatChanged(); break;
        case IDC_RESOLUTION: OnResolutionChanged(); break;
        case IDC_REFRESHRATE: OnRefreshRateChanged(); break;
        case IDC_BACKBUFFERFORMAT: OnBackBufferFormatChanged(); break;
        case IDC_MULTISAMPLEQUALITY: OnMultisampleQualityChanged(); break;
        case IDC_DEPTHSTENCILFORMAT: OnDepthStencilFormatChanged(); break;
        case IDC_MULTISAMPLETYPE: OnMultisampleTypeChanged(); break;
        case IDC_VERTEXPROCESSING: OnVertexProcessingChanged(); break;
        case IDC_PRESENTINTERVAL: OnPresentIntervalChanged(); break;
        default: break;
        }
        break;
    }
    return TRUE;
}

// ---- list operations ----

void DeviceSettingsDialog::AddComboItem(int id, ULONG_PTR value, const char* text)
{
    HWND list = GetDlgItem(dialogWindow, id);
    if (list == nullptr)
        return;
    // The position comes from the reply and not from a running count, because a sorted list may
    // insert the text anywhere. Negative replies are CB_ERR and CB_ERRSPACE.
    LRESULT index = SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (index < 0)
        return;
    SendMessageA(list, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(value));
}

// Gives 0 for a missing control, for no selection and for an item whose value is 0; callers cannot
// tell these apart.
ULONG_PTR DeviceSettingsDialog::GetSelectedComboData(int id)
{
    HWND list = GetDlgItem(dialogWindow, id);
    if (list == nullptr)
        return 0;
    LRESULT selected = SendMessageA(list, CB_GETCURSEL, 0, 0);
    if (selected < 0)
        return 0;
    LRESULT value = SendMessageA(list, CB_GETITEMDATA, static_cast<WPARAM>(selected), 0);
    // Only the exact CB_ERR (-1) counts as failure. A test for negative values would be wrong:
    // D3DPRESENT_INTERVAL_IMMEDIATE, 0x80000000, is negative where LRESULT has 32 bits, yet is a
    // real choice.
    return value == CB_ERR ? 0 : static_cast<ULONG_PTR>(value);
}

void DeviceSettingsDialog::SelectComboIndex(int id, int index)
{
    HWND list = GetDlgItem(dialogWindow, id);
    if (list == nullptr)
        return;  // a notice without a dialog would go to the thread's queue
    // CB_SETCURSEL does not itself raise CBN_SELCHANGE, so without the notice posted below the
    // dependent lists would not be refilled.
    SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // Posted, not sent: the handler of this list runs after the caller has returned.
    PostMessageA(dialogWindow, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

// Selects the first item with this value and posts its notice. When no item matches, the selection
// stays as it is and nothing is posted, which is why fillers finish with EnsureComboSelection.
void DeviceSettingsDialog::SelectComboData(int id, ULONG_PTR value)
{
    HWND list = GetDlgItem(dialogWindow, id);
    if (list == nullptr)
        return;
    LRESULT count = SendMessageA(list, CB_GETCOUNT, 0, 0);
    for (LRESULT index = 0; index < count; ++index) {
        LRESULT data = SendMessageA(list, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
        if (static_cast<ULONG_PTR>(data) == value) {
            SelectComboIndex(id, static_cast<int>(index));
            return;
        }
    }
}

// Compares whole texts, case included. It lets fillers drop repeats by what the user would see,
// not by item value.
bool DeviceSettingsDialog::ComboContainsText(int id, const char* text)
{
    HWND list = GetDlgItem(dialogWindow, id);
    if (list == nullptr || text == nullptr)
        return false;
    LRESULT count = SendMessageA(list, CB_GETCOUNT, 0, 0);
    for (LRESULT index = 0; index < count; ++index) {
        LRESULT length = SendMessageA(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
        if (length < 0 || length >= kItemTextSize - 1)
            continue;  // would not fit the buffer with its terminator
        char itemText[kItemTextSize];
        if (SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(itemText)) < 0)
            continue;
        if (lstrcmpA(itemText, text) == 0)
            return true;
    }
    return false;
}

// Call it after a list is filled. It leaves a non-zero selection alone and otherwise takes the
// first item, posting its notice; an empty list gets neither.
void DeviceSettingsDialog::EnsureComboSelection(int id)
{
    HWND list = GetDlgItem(dialogWindow, id);
    if (list == nullptr || SendMessageA(list, CB_GETCOUNT, 0, 0) < 1)
        return;
    // A value of 0 is what an unselected list reads as, so it counts as no selection.
    if (GetSelectedComboData(id) == 0)
        SelectComboIndex(id, 0);
}

void DeviceSettingsDialog::ClearCombo(int id) { SendMessageA(GetDlgItem(dialogWindow, id), CB_RESETCONTENT, 0, 0); }

// A list of the windowed display mode: the desktop's one value, shown but not choosable.
void DeviceSettingsDialog::FillSingleItem(int id, ULONG_PTR value, const char* text)
{
    // Disabling only keeps the user out: the selection is still made and its notice posted, so the
    // windowed cascade goes on from the adapter format list.
    ClearCombo(id);
    AddComboItem(id, value, text);
    SelectComboIndex(id, 0);
    EnableControl(dialogWindow, id, false);
}

// ---- what the lists point at ----

AdapterInfo* DeviceSettingsDialog::SelectedAdapter()
{
    // Null when nothing is selected, because an unselected list reads as 0.
    return reinterpret_cast<AdapterInfo*>(GetSelectedComboData(IDC_ADAPTER));
}

DeviceInfo* DeviceSettingsDialog::SelectedDevice()
{
    return reinterpret_cast<DeviceInfo*>(GetSelectedComboData(IDC_DEVICE));
}

// The first combination of `device` for the mode of operation in force with these formats.
const DeviceOptions* DeviceSettingsDialog::FindOptions(const DeviceInfo& device, D3DFORMAT adapterFormat,
                                                       D3DFORMAT backBufferFormat) const
{
    // The three fields need not single out one combination; the first in tree order wins, so each
    // caller with the same formats gets the same one.
    for (const auto& options : device.options)
        if (options->windowed == settings.windowed && options->adapterFormat == adapterFormat &&
            options->backBufferFormat == backBufferFormat)
            return options.get();
    return nullptr;
}

// ---- handlers ----

void DeviceSettingsDialog::OnAdapterChanged()
{
    AdapterInfo* adapter = SelectedAdapter();
    if (adapter == nullptr)
        return;
    // Only the half in force is updated here. OnWindowedChanged later copies the adapter and
    // device into whichever half the radio buttons choose.
    DeviceModeSettings& current = settings.ActiveSettings();
    current.adapterOrdinal = adapter->ordinal;
    // Windowed operation runs in the desktop mode of whichever adapter is chosen.
    if (settings.windowed && initializer != nullptr && initializer->direct3d != nullptr)
        initializer->direct3d->GetAdapterDisplayMode(adapter->ordinal, &current.displayMode);

    ClearCombo(IDC_DEVICE);
    for (const auto& device : adapter->devices) {
        ULONG_PTR value = reinterpret_cast<ULONG_PTR>(device.get());
        AddComboItem(IDC_DEVICE, value, DeviceTypeName(device->deviceType));
        // Device types are compared, not pointers, so the same type stays selected when the user
        // moves to another adapter that has it.
        if (device->deviceType == current.deviceType)
            SelectComboData(IDC_DEVICE, value);
    }
    EnsureComboSelection(IDC_DEVICE);
}

void DeviceSettingsDialog::OnDeviceChanged()
{
    DeviceInfo* device = SelectedDevice();
    if (device == nullptr)
        return;
    settings.ActiveSettings().deviceType = device->deviceType;

    // One pass over the combinations tells which radio buttons make sense. A device with only
    // fullscreen combinations leaves the windowed button disabled.
    bool windowedPossible = false;
    bool fullscreenPossible = false;
    for (const auto& options : device->options) {
        windowedPossible = windowedPossible || options->windowed;
        fullscreenPossible = fullscreenPossible || !options->windowed;
    }
    EnableControl(dialogWindow, IDC_WINDOWED, windowedPossible);
    EnableControl(dialogWindow, IDC_FULLSCREEN, fullscreenPossible);
    // Windowed is checked only if it is both wanted and offered; any other case checks fullscreen.
    int checked = settings.windowed && windowedPossible ? IDC_WINDOWED : IDC_FULLSCREEN;
    CheckRadioButton(dialogWindow, IDC_WINDOWED, IDC_FULLSCREEN, checked);

    // CheckRadioButton raises no click notice, so the handler is called directly. It reads the
    // button state set just above, so this order matters.
    OnWindowedChanged();
}

void DeviceSettingsDialog::OnWindowedChanged()
{
    AdapterInfo* adapter = SelectedAdapter();
    if (adapter == nullptr)
        return;
    DeviceInfo* device = SelectedDevice();
    if (device == nullptr)
        return;

    // The button, not `settings.windowed`, decides here. The flag is set first in either branch
    // because ActiveSettings and the handlers of the notices posted below depend on it.
    if (IsDlgButtonChecked(dialogWindow, IDC_WINDOWED) == BST_CHECKED) {
        settings.windowed = true;
        DeviceModeSettings& windowed = settings.windowedSettings;
        windowed.adapterOrdinal = adapter->ordinal;
        windowed.deviceType = device->deviceType;
        const D3DDISPLAYMODE& mode = windowed.displayMode;
        char text[kNumberTextSize];
        // Three notices are posted, but only the adapter format one leads on: the resolution and
        // refresh rate handlers return at once in windowed operation.
        FillSingleItem(IDC_ADAPTERFORMAT, mode.Format, FormatName(mode.Format));
        ResolutionText(text, mode.Width, mode.Height);
        FillSingleItem(IDC_RESOLUTION, ResolutionValue(mode.Width, mode.Height), text);
        RefreshRateText(text, mode.RefreshRate);
        FillSingleItem(IDC_REFRESHRATE, mode.RefreshRate, text);
        return;
    }

    settings.windowed = false;
    DeviceModeSettings& fullscreen = settings.fullscreenSettings;
    fullscreen.adapterOrdinal = adapter->ordinal;
    fullscreen.deviceType = device->deviceType;
    // Every adapter format of the device once, windowed combinations included.
    ClearCombo(IDC_ADAPTERFORMAT);
    for (const auto& options : device->options) {
        const char* name = FormatName(options->adapterFormat);
        // Several combinations can share one adapter format with different back buffers, so
        // repeats are normal here.
        if (ComboContainsText(IDC_ADAPTERFORMAT, name))
            continue;
        AddComboItem(IDC_ADAPTERFORMAT, options->adapterFormat, name);
        if (options->adapterFormat == fullscreen.displayMode.Format)
            SelectComboData(IDC_ADAPTERFORMAT, options->adapterFormat);
    }
    EnsureComboSelection(IDC_ADAPTERFORMAT);
    // Undoes the disabling that FillSingleItem did during windowed operation.
    EnableControl(dialogWindow, IDC_ADAPTERFORMAT, true);
    EnableControl(dialogWindow, IDC_RESOLUTION, true);
    EnableControl(dialogWindow, IDC_REFRESHRATE, true);
}

void DeviceSettingsDialog::OnAdapterFormatChanged()
{
    // Windowed operation skips this part: its format is the desktop's, already in `displayMode`,
    // and its resolution list holds one fixed item.
    if (!settings.windowed) {
        AdapterInfo* adapter = SelectedAdapter();
        if (adapter == nullptr)
            return;
        D3DDISPLAYMODE& target = settings.fullscreenSettings.displayMode;
        target.Format = static_cast<D3DFORMAT>(GetSelectedComboData(IDC_ADAPTERFORMAT));
        // Each resolution once, however many refresh rates it has.
        ClearCombo(IDC_RESOLUTION);
        for (const D3DDISPLAYMODE& mode : adapter->displayModes) {
            if (mode.Format != target.Format)
                continue;
            char text[kNumberTextSize];
            ResolutionText(text, mode.Width, mode.Height);
            // With 800 x 600 at 60 and at 75 Hz in the mode list, the second mode stops here; its
            // rate turns up later in OnResolutionChanged.
            if (ComboContainsText(IDC_RESOLUTION, text))
                continue;
            ULONG_PTR value = ResolutionValue(mode.Width, mode.Height);
            AddComboItem(IDC_RESOLUTION, value, text);
            if (mode.Width == target.Width && mode.Height == target.Height)
                SelectComboData(IDC_RESOLUTION, value);
        }
        EnsureComboSelection(IDC_RESOLUTION);
    }

    DeviceInfo* device = SelectedDevice();
    if (device == nullptr)
        return;
    // In fullscreen operation the format compared below is the one just stored above, so the back
    // buffer list follows the new adapter format without waiting for another notice.
    const DeviceModeSettings& current = settings.ActiveSettings();
    ClearCombo(IDC_BACKBUFFERFORMAT);
    for (const auto& options : device->options) {
        // If no combination passes, the back buffer list stays empty, no notice goes out, and the
        // lists below keep their earlier contents.
        if (options->windowed != settings.windowed || options->adapterFormat != current.displayMode.Format)
            continue;
        const char* name = FormatName(options->backBufferFormat);
        if (ComboContainsText(IDC_BACKBUFFERFORMAT, name))
            continue;
        AddComboItem(IDC_BACKBUFFERFORMAT, options->backBufferFormat, name);
        if (options->backBufferFormat == current.backBufferFormat)
            SelectComboData(IDC_BACKBUFFERFORMAT, options->backBufferFormat);
    }
    EnsureComboSelection(IDC_BACKBUFFERFORMAT);
}

void DeviceSettingsDialog::OnResolutionChanged()
{
    if (settings.windowed)
        return;
    AdapterInfo* adapter = SelectedAdapter();
    if (adapter == nullptr)
        return;
    D3DDISPLAYMODE& target = settings.fullscreenSettings.displayMode;
    // Reverses ResolutionValue: 50332672 & 0xFFFF is 1024 and 50332672 / 65536 is 768.
    DWORD value = static_cast<DWORD>(GetSelectedComboData(IDC_RESOLUTION));
    target.Width = value & 0xFFFFu;
    target.Height = value / 65536u;
    D3DFORMAT format = static_cast<D3DFORMAT>(GetSelectedComboData(IDC_ADAPTERFORMAT));

    ClearCombo(IDC_REFRESHRATE);
    for (const D3DDISPLAYMODE& mode : adapter->displayModes) {
        // Only modes equal in format, width and height remain, so what differs between them is the
        // refresh rate.
        if (mode.Format != format || mode.Width != target.Width || mode.Height != target.Height)
            continue;
        char text[kNumberTextSize];
        RefreshRateText(text, mode.RefreshRate);
        if (ComboContainsText(IDC_REFRESHRATE, text))
            continue;
        AddComboItem(IDC_REFRESHRATE, mode.RefreshRate, text);
        if (mode.RefreshRate == target.RefreshRate)
            SelectComboData(IDC_REFRESHRATE, mode.RefreshRate);
    }
    EnsureComboSelection(IDC_REFRESHRATE);
}

void DeviceSettingsDialog::OnRefreshRateChanged()
{
    // The windowed rate belongs to the desktop and is shown only. Nothing depends on the
    // fullscreen rate, so this branch of the cascade ends here.
    if (settings.windowed)
        return;
    settings.fullscreenSettings.displayMode.RefreshRate = static_cast<UINT>(GetSelectedComboData(IDC_REFRESHRATE));
}

// Refills one list from a combination's list of values, keeping the stored value where
// it is offered. Repeated texts are not looked for: the combination's lists hold no repeats.
template <typename Value>
static void FillFromList(DeviceSettingsDialog& dialog, int id, const std::vector<Value>& values, DWORD stored,
                         const char* (*name)(DWORD))
{
    // Sent directly because ClearCombo is private and this is a free function.
    SendMessageA(GetDlgItem(dialog.dialogWindow, id), CB_RESETCONTENT, 0, 0);
    for (Value element : values) {
        DWORD value = static_cast<DWORD>(element);
        dialog.AddComboItem(id, value, name(value));
        if (value == stored)
            dialog.SelectComboData(id, value);
    }
    // A stored value the new combination does not offer is replaced by the first item, and the
    // notice posted for it makes that list's handler store it.
    dialog.EnsureComboSelection(id);
}

void DeviceSettingsDialog::OnBackBufferFormatChanged()
{
    DeviceInfo* device = SelectedDevice();
    if (device == nullptr)
        return;
    // Both formats come from the lists and not from `settings`, since the new back buffer format
    // is not stored yet.
    D3DFORMAT adapterFormat = static_cast<D3DFORMAT>(GetSelectedComboData(IDC_ADAPTERFORMAT));
    D3DFORMAT backBufferFormat = static_cast<D3DFORMAT>(GetSelectedComboData(IDC_BACKBUFFERFORMAT));
    const DeviceOptions* options = FindOptions(*device, adapterFormat, backBufferFormat);
    if (options == nullptr)
        return;
    DeviceModeSettings& current = settings.ActiveSettings();
    // Stored only once a combination is found, and before the notices posted below are handled,
    // because OnMultisampleTypeChanged searches by this stored format.
    current.backBufferFormat = backBufferFormat;

    FillFromList(*this, IDC_DEPTHSTENCILFORMAT, options->depthStencilFormats, current.depthStencilFormat, FormatName);
    FillFromList(*this, IDC_MULTISAMPLETYPE, options->multisampleTypes, current.multisampleType, MultisampleTypeName);
    FillFromList(*this, IDC_VERTEXPROCESSING, options->vertexProcessingTypes, current.vertexProcessingType,
                 VertexProcessingTypeName);
    FillFromList(*this, IDC_PRESENTINTERVAL, options->presentIntervals, current.presentInterval, PresentIntervalName);
}

void DeviceSettingsDialog::OnMultisampleTypeChanged()
{
    DeviceModeSettings& current = settings.ActiveSettings();
    auto type = static_cast<D3DMULTISAMPLE_TYPE>(GetSelectedComboData(IDC_MULTISAMPLETYPE));
    // Stored before the lookups, so the type is kept even when no device or combination is found.
    current.multisampleType = type;
    DeviceInfo* device = SelectedDevice();
    if (device == nullptr)
        return;
    const DeviceOptions* options = FindOptions(*device, current.displayMode.Format, current.backBufferFormat);
    if (options == nullptr)
        return;

    DWORD count = 0;
    // The two lists run in parallel: entry i of one belongs to entry i of the other, and the
    // shorter one bounds the search. With types {0, 2} and qualities {1, 3}, type 2 is found at i
    // = 1, giving a count of 3 and the items 0, 1 and 2.
    for (size_t i = 0; i < options->multisampleTypes.size() && i < options->multisampleQualities.size(); ++i) {
        if (options->multisampleTypes[i] == type) {
            count = options->multisampleQualities[i];
            break;
        }
    }
    // A type without qualities leaves the list empty: no notice, the stored quality stays.
    ClearCombo(IDC_MULTISAMPLEQUALITY);
    for (DWORD quality = 0; quality < count; ++quality) {
        char text[kNumberTextSize];
        std::snprintf(text, sizeof text, "%d", static_cast<int>(quality));
        AddComboItem(IDC_MULTISAMPLEQUALITY, quality, text);
        if (quality == current.multisampleQuality)
            SelectComboData(IDC_MULTISAMPLEQUALITY, quality);
    }
    // A stored quality at or above the new count matched nothing, so the first item replaces it.
    // Quality 0 reads as no selection and is simply selected and posted once more.
    EnsureComboSelection(IDC_MULTISAMPLEQUALITY);
}

// This and the three handlers after it are ends of the cascade: they store the value and refill
// nothing.
void DeviceSettingsDialog::OnDepthStencilFormatChanged()
{
    settings.ActiveSettings().depthStencilFormat = static_cast<D3DFORMAT>(GetSelectedComboData(IDC_DEPTHSTENCILFORMAT));
}

void DeviceSettingsDialog::OnMultisampleQualityChanged()
{
    settings.ActiveSettings().multisampleQuality = static_cast<DWORD>(GetSelectedComboData(IDC_MULTISAMPLEQUALITY));
}

void DeviceSettingsDialog::OnVertexProcessingChanged()
{
    settings.ActiveSettings().vertexProcessingType =
        static_cast<VERTEXPROCESSING_TYPE>(GetSelectedComboData(IDC_VERTEXPROCESSING));
}

void DeviceSettingsDialog::OnPresentIntervalChanged()
{
    // D3DPRESENT_INTERVAL_DEFAULT is 0, the same as the reading of an unselected list, so both
    // store the default interval.
    settings.ActiveSettings().presentInterval = static_cast<DWORD>(GetSelectedComboData(IDC_PRESENTINTERVAL));
}
