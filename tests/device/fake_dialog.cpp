/*
 * Plays a modal dialog in memory by defining the Win32 calls that a dialog procedure makes and
 * keeping their effect in the one FakeDialog that DialogFake returns. DialogBoxParamA rebuilds the
 * controls, calls the procedure with WM_INITDIALOG and then alternates between script steps and
 * HandleQueue. SendMessageA acts at once on a control's list, while PostMessageA appends to a
 * queue that HandleQueue empties from the front, so a handler's changes are complete before the
 * notices it posted arrive. A control handle is a number made from the control id, which ControlOf
 * turns back.
 */
#include "tests/device/fake_dialog.h"

#include <cstring>

#include "resources/resource.h"

namespace {

// DialogBoxParamA makes one FakeControl for each id here. GetDlgItem answers null for an id
// without an entry, so a control that the dialog code looks up has to be listed.
const int kControlIds[] = {IDOK,
                           IDCANCEL,
                           IDC_ADAPTER,
                           IDC_DEVICE,
                           IDC_ADAPTERFORMAT,
                           IDC_RESOLUTION,
                           IDC_REFRESHRATE,
                           IDC_WINDOWED,
                           IDC_FULLSCREEN,
                           IDC_BACKBUFFERFORMAT,
                           IDC_MULTISAMPLEQUALITY,
                           IDC_DEPTHSTENCILFORMAT,
                           IDC_MULTISAMPLETYPE,
                           IDC_VERTEXPROCESSING,
                           IDC_PRESENTINTERVAL};

// Handles of controls start here, so the control with id 1 gets 0x10001 and the dialog's own
// 0x2000 stays below the range. ControlOf relies on that gap to tell the two apart.
const ULONG_PTR kControlBase = 0x10000;

// Enough for any cascade of dialog 103; more means handlers keep posting each other.
const size_t kMaxMessages = 10000;

FakeControl* ControlOf(HWND window)
{
    ULONG_PTR value = reinterpret_cast<ULONG_PTR>(window);
    if (value < kControlBase)
        return nullptr;
    auto found = DialogFake().controls.find(static_cast<int>(value - kControlBase));
    return found == DialogFake().controls.end() ? nullptr : &found->second;
}

bool IsDialog(HWND window) { return window == DialogFake().window; }

LRESULT ListMessage(FakeControl& list, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto index = static_cast<INT_PTR>(wParam);
    // A wParam of -1 becomes index -1 here and counts as invalid, as does an index equal to the
    // item count. The sign check must come before the cast to size_t.
    const bool valid = index >= 0 && static_cast<size_t>(index) < list.items.size();
    switch (message) {
    case CB_ADDSTRING:
        list.items.push_back({lParam != 0 ? reinterpret_cast<const char*>(lParam) : "", 0});
        return static_cast<LRESULT>(list.items.size() - 1);
    case CB_RESETCONTENT:
        list.items.clear();
        list.selected = -1;
        return TRUE;
    case CB_GETCOUNT: return static_cast<LRESULT>(list.items.size());
    case CB_GETCURSEL: return list.selected;
    // An invalid index such as -1 clears the selection and answers CB_ERR. No notice is posted for
    // a selection made by message; Choose posts one itself.
    case CB_SETCURSEL: list.selected = valid ? static_cast<int>(index) : -1; return valid ? index : CB_ERR;
    case CB_SETITEMDATA:
        if (!valid)
            return CB_ERR;
        list.items[static_cast<size_t>(index)].data = lParam;
        return TRUE;
    case CB_GETITEMDATA: return valid ? list.items[static_cast<size_t>(index)].data : CB_ERR;
    case CB_GETLBTEXTLEN:
        return valid ? static_cast<LRESULT>(list.items[static_cast<size_t>(index)].text.size()) : CB_ERR;
    case CB_GETLBTEXT: {
        if (!valid || lParam == 0)
            return CB_ERR;
        const std::string& text = list.items[static_cast<size_t>(index)].text;
        // The copy includes the terminating zero, so the buffer needs one byte more than
        // CB_GETLBTEXTLEN reports: 6 bytes for "60 Hz".
        std::memcpy(reinterpret_cast<char*>(lParam), text.c_str(), text.size() + 1);
        return static_cast<LRESULT>(text.size());
    }
    default: return 0;
    }
}

}  // namespace

FakeDialog& DialogFake()
{
    static FakeDialog fake;
    return fake;
}

HWND FakeControlWindow(int id) { return reinterpret_cast<HWND>(kControlBase + static_cast<ULONG_PTR>(id)); }

void FakeDialog::HandleQueue()
{
    size_t handled = 0;
    while (!posted.empty()) {
        // Handlers that keep posting would hang the test, so message 10001 is dropped with the
        // rest of the queue and runaway is set. The flag stays set until Clear.
        if (++handled > kMaxMessages) {
            runaway = true;
            posted.clear();
            return;
        }
        // The message is copied and removed before the call, because the handler may post and the
        // vector may then move its elements.
        MSG message = posted.front();
        posted.erase(posted.begin());
        if (message.message == WM_COMMAND && HIWORD(message.wParam) == CBN_SELCHANGE)
            notices.push_back(LOWORD(message.wParam));
        if (procedure != nullptr && IsDialog(message.hwnd))
            procedure(message.hwnd, message.message, message.wParam, message.lParam);
    }
}

void FakeDialog::Choose(int id, const std::string& text)
{
    FakeControl& list = controls[id];
    for (size_t i = 0; i < list.items.size(); ++i) {
        if (list.items[i].text != text)
            continue;
        // Picking the item already selected posts nothing, so the dialog code does not notice such
        // a step. A text that is not in the list ends the loop without effect.
        if (list.selected != static_cast<int>(i)) {
            list.selected = static_cast<int>(i);
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(FakeControlWindow(id)));
        }
        return;
    }
}

void FakeDialog::Click(int id)
{
    FakeControl& button = controls[id];
    if (!button.enabled)
        return;
    // The two radio buttons form one group of automatic radio buttons.
    if (id == IDC_WINDOWED || id == IDC_FULLSCREEN) {
        // The marks move before the message is handled, so a handler that asks IsDlgButtonChecked
        // sees the new state.
        controls[IDC_WINDOWED].checked = id == IDC_WINDOWED;
        controls[IDC_FULLSCREEN].checked = id == IDC_FULLSCREEN;
    }
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(FakeControlWindow(id)));
}

std::vector<std::string> FakeDialog::Texts(int id) const
{
    std::vector<std::string> texts;
    auto found = controls.find(id);
    if (found != controls.end())
        for (const FakeListItem& item : found->second.items)
            texts.push_back(item.text);
    return texts;
}

std::string FakeDialog::SelectedText(int id) const
{
    auto found = controls.find(id);
    if (found == controls.end() || found->second.selected < 0)
        return "";
    return found->second.items[static_cast<size_t>(found->second.selected)].text;
}

bool FakeDialog::Enabled(int id) const
{
    auto found = controls.find(id);
    return found != controls.end() && found->second.enabled;
}

bool FakeDialog::Checked(int id) const
{
    auto found = controls.find(id);
    return found != controls.end() && found->second.checked;
}

// ---- the window operations the dialog calls ----

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC procedure, LPARAM param)
{
    FakeDialog& fake = DialogFake();
    fake.instance = instance;
    fake.templateName = templateName;
    fake.parent = parent;
    fake.createParam = param;
    // The arguments above are recorded even for a failed creation, while the controls of an
    // earlier run stay untouched.
    if (fake.failCreate)
        return -1;
    // Controls are rebuilt for each run, so items, marks and enabled flags do not carry over. The
    // fields steps, failCreate and runaway are not reset here.
    fake.controls.clear();
    for (int id : kControlIds)
        fake.controls[id].id = id;
    fake.posted.clear();
    fake.notices.clear();
    fake.ended = false;
    fake.result = 0;
    fake.procedure = procedure;

    procedure(fake.window, WM_INITDIALOG, 0, param);
    fake.HandleQueue();
    for (auto& step : fake.steps) {
        // EndDialog only sets a flag, so the check stands before each step: steps after the one
        // that closed the dialog are not played.
        if (fake.ended)
            break;
        step(fake);
        fake.HandleQueue();
    }
    if (!fake.ended) {
        procedure(fake.window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        fake.HandleQueue();
    }
    fake.procedure = nullptr;
    return fake.ended ? fake.result : IDCANCEL;
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    if (!IsDialog(dialog))
        return FALSE;
    // Only the flag and the result are stored. HandleQueue does not look at them, so messages
    // already posted still reach the procedure.
    DialogFake().ended = true;
    DialogFake().result = result;
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id)
{
    if (!IsDialog(dialog) || DialogFake().controls.count(id) == 0)
        return nullptr;
    return FakeControlWindow(id);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    FakeControl* control = ControlOf(window);
    return control != nullptr ? ListMessage(*control, message, wParam, lParam) : 0;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window == nullptr)
        return FALSE;
    MSG posted = {};
    posted.hwnd = window;
    posted.message = message;
    posted.wParam = wParam;
    posted.lParam = lParam;
    DialogFake().posted.push_back(posted);
    return TRUE;
}

BOOL EnableWindow(HWND window, BOOL enable)
{
    FakeControl* control = ControlOf(window);
    if (control == nullptr)
        return FALSE;
    bool wasDisabled = !control->enabled;
    control->enabled = enable != FALSE;
    return wasDisabled ? TRUE : FALSE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    FakeControl* button = ControlOf(GetDlgItem(dialog, id));
    return button != nullptr && button->checked ? BST_CHECKED : BST_UNCHECKED;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check)
{
    if (!IsDialog(dialog) || first > last)
        return FALSE;
    for (auto& [id, control] : DialogFake().controls)
        if (id >= first && id <= last)
            control.checked = id == check;
    return TRUE;
}
