// Modal dialog boxes from dialog templates, and their controls (push buttons, radio
// buttons, group boxes, static texts, drop-down lists). The dialog is drawn inside its
// owner as an ImGui modal over the owner's last frame, its controls in template order:
// a group box heads its controls, a static text labels the list after it, radio
// buttons share a row, push buttons close the dialog's last row. A user's choice
// reaches the dialog procedure as a posted WM_COMMAND with the Win32 notification.
#include "platform/win32/internal.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

namespace {

const char kDialogClass[] = "#32770";

bool IsClass(HWND window, const char* name)
{
    return window->windowClass && window->windowClass->name == name;
}

DWORD ButtonType(HWND control) { return static_cast<DWORD>(control->style) & BS_TYPEMASK; }

// The controls of `dialog` in creation order (the template's order).
std::vector<HWND> ControlsOf(HWND dialog)
{
    std::vector<HWND> controls;
    for (HWND window : win32::LiveWindows())
        if (window->parent == dialog)
            controls.push_back(window);
    return controls;
}

// An automatic radio button's group: the radio buttons around it up to a WS_GROUP.
void CheckInGroup(HWND dialog, HWND chosen)
{
    std::vector<HWND> controls = ControlsOf(dialog);
    auto at = std::find(controls.begin(), controls.end(), chosen);
    if (at == controls.end())
        return;
    auto first = at;
    while (first != controls.begin() && !((*first)->style & WS_GROUP) && IsClass(*(first - 1), "BUTTON") &&
           ButtonType(*(first - 1)) == BS_AUTORADIOBUTTON)
        --first;
    for (auto it = first; it != controls.end(); ++it) {
        if (it != first && ((*it)->style & WS_GROUP))
            break;
        if (!IsClass(*it, "BUTTON") || ButtonType(*it) != BS_AUTORADIOBUTTON)
            break;
        (*it)->buttonChecked = *it == chosen;
    }
}

LRESULT CALLBACK ComboProcedure(HWND combo, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto& items = combo->comboItems;
    const auto index = static_cast<LONG_PTR>(static_cast<INT_PTR>(wParam));
    const bool valid = index >= 0 && static_cast<size_t>(index) < items.size();
    switch (message) {
    case CB_ADDSTRING:
        items.push_back({lParam != 0 ? reinterpret_cast<LPCSTR>(lParam) : "", 0});
        return static_cast<LRESULT>(items.size() - 1);
    case CB_INSERTSTRING: {
        size_t at = index < 0 || static_cast<size_t>(index) > items.size() ? items.size() : static_cast<size_t>(index);
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(at),
                     ComboItem{lParam != 0 ? reinterpret_cast<LPCSTR>(lParam) : "", 0});
        if (combo->comboSelected >= static_cast<int>(at))
            ++combo->comboSelected;
        return static_cast<LRESULT>(at);
    }
    case CB_DELETESTRING:
        if (!valid)
            return CB_ERR;
        items.erase(items.begin() + index);
        if (combo->comboSelected == static_cast<int>(index))
            combo->comboSelected = -1;
        else if (combo->comboSelected > static_cast<int>(index))
            --combo->comboSelected;
        return static_cast<LRESULT>(items.size());
    case CB_RESETCONTENT:
        items.clear();
        combo->comboSelected = -1;
        return TRUE;
    case CB_GETCOUNT:
        return static_cast<LRESULT>(items.size());
    case CB_GETCURSEL:
        return combo->comboSelected;
    case CB_SETCURSEL:
        combo->comboSelected = valid ? static_cast<int>(index) : -1;
        return valid ? index : CB_ERR;
    case CB_SETITEMDATA:
        if (!valid)
            return CB_ERR;
        items[static_cast<size_t>(index)].data = lParam;
        return TRUE;
    case CB_GETITEMDATA:
        return valid ? items[static_cast<size_t>(index)].data : CB_ERR;
    case CB_GETLBTEXTLEN:
        return valid ? static_cast<LRESULT>(items[static_cast<size_t>(index)].text.size()) : CB_ERR;
    case CB_GETLBTEXT:
        // The caller's buffer must hold the text and its NUL, as on Windows.
        if (!valid || lParam == 0)
            return CB_ERR;
        std::memcpy(reinterpret_cast<char*>(lParam), items[static_cast<size_t>(index)].text.c_str(),
                    items[static_cast<size_t>(index)].text.size() + 1);
        return static_cast<LRESULT>(items[static_cast<size_t>(index)].text.size());
    case CB_FINDSTRINGEXACT: {
        const char* text = reinterpret_cast<LPCSTR>(lParam);
        if (text == nullptr)
            return CB_ERR;
        size_t start = index < 0 ? 0 : static_cast<size_t>(index) + 1;
        for (size_t i = 0; i < items.size(); ++i) {
            size_t at = (start + i) % items.size();
            if (lstrcmpiA(items[at].text.c_str(), text) == 0)
                return static_cast<LRESULT>(at);
        }
        return CB_ERR;
    }
    default:
        return DefWindowProcA(combo, message, wParam, lParam);
    }
}

LRESULT CALLBACK ButtonProcedure(HWND button, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case BM_GETCHECK:
        return button->buttonChecked ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
        button->buttonChecked = wParam == BST_CHECKED;
        return 0;
    default:
        return DefWindowProcA(button, message, wParam, lParam);
    }
}

LRESULT CALLBACK StaticProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

// What a dialog window does with a message its procedure leaves alone.
LRESULT CALLBACK DialogWindowProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    DLGPROC procedure = dialog->dialogProcedure;
    if (procedure != nullptr && procedure(dialog, message, wParam, lParam) != FALSE)
        return message == WM_INITDIALOG ? TRUE : 0;
    if (!IsWindow(dialog))
        return 0;
    switch (message) {
    case WM_CLOSE:
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
    case WM_INITDIALOG:
        return TRUE;
    default:
        return DefWindowProcA(dialog, message, wParam, lParam);
    }
}

void RegisterControlClasses()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    const struct {
        const char* name;
        WNDPROC procedure;
    } classes[] = {{"BUTTON", ButtonProcedure},
                   {"COMBOBOX", ComboProcedure},
                   {"STATIC", StaticProcedure},
                   {kDialogClass, DialogWindowProcedure}};
    for (const auto& entry : classes) {
        WNDCLASSA description = {};
        description.lpfnWndProc = entry.procedure;
        description.lpszClassName = entry.name;
        RegisterClassA(&description);
    }
}

void PostCommand(HWND dialog, HWND control, WORD notification)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(control->id, notification), reinterpret_cast<LPARAM>(control));
}

HWND DefaultButton(HWND dialog)
{
    for (HWND control : ControlsOf(dialog))
        if (IsClass(control, "BUTTON") && ButtonType(control) == BS_DEFPUSHBUTTON && control->enabled)
            return control;
    return nullptr;
}

struct DialogBoxModal : ModalDialog {
    HWND dialog = nullptr;
    float labelWidth = 0.0f;
    bool opened = false;

    void DrawCombo(HWND combo)
    {
        ImGui::BeginDisabled(!combo->enabled);
        const char* shown = combo->comboSelected >= 0 ? combo->comboItems[combo->comboSelected].text.c_str() : "";
        ImGui::SetNextItemWidth(-1.0f);
        const std::string id = "##combo" + std::to_string(combo->id);
        if (ImGui::BeginCombo(id.c_str(), shown)) {
            for (size_t i = 0; i < combo->comboItems.size(); ++i) {
                const std::string label = combo->comboItems[i].text + "##" + std::to_string(i);
                if (ImGui::Selectable(label.c_str(), static_cast<int>(i) == combo->comboSelected)) {
                    if (combo->comboSelected != static_cast<int>(i)) {
                        combo->comboSelected = static_cast<int>(i);
                        PostCommand(dialog, combo, CBN_SELCHANGE);
                    }
                }
            }
            ImGui::EndCombo();
        }
        ImGui::EndDisabled();
    }

    void DrawControls()
    {
        std::vector<HWND> controls = ControlsOf(dialog);
        std::vector<HWND> buttons;
        bool radioRow = false;
        for (size_t i = 0; i < controls.size(); ++i) {
            HWND control = controls[i];
            const std::string label = win32::LabelOf(control->text);
            if (IsClass(control, "BUTTON")) {
                DWORD type = ButtonType(control);
                if (type == BS_GROUPBOX) {
                    radioRow = false;
                    ImGui::Spacing();
                    ImGui::TextDisabled("%s", label.c_str());
                    ImGui::Separator();
                } else if (type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON) {
                    if (!radioRow)
                        ImGui::Dummy(ImVec2(labelWidth - ImGui::GetStyle().WindowPadding.x -
                                                ImGui::GetStyle().ItemSpacing.x,
                                            0.0f));
                    ImGui::SameLine();
                    radioRow = true;
                    ImGui::BeginDisabled(!control->enabled);
                    const std::string id = label + "##radio" + std::to_string(control->id);
                    if (ImGui::RadioButton(id.c_str(), control->buttonChecked)) {
                        if (type == BS_AUTORADIOBUTTON)
                            CheckInGroup(dialog, control);
                        PostCommand(dialog, control, BN_CLICKED);
                    }
                    ImGui::EndDisabled();
                } else if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX) {
                    radioRow = false;
                    bool checked = control->buttonChecked;
                    ImGui::BeginDisabled(!control->enabled);
                    if (ImGui::Checkbox((label + "##check" + std::to_string(control->id)).c_str(), &checked)) {
                        if (type == BS_AUTOCHECKBOX)
                            control->buttonChecked = checked;
                        PostCommand(dialog, control, BN_CLICKED);
                    }
                    ImGui::EndDisabled();
                } else {
                    buttons.push_back(control);  // push buttons end the dialog's last row
                }
                continue;
            }
            radioRow = false;
            if (IsClass(control, "STATIC")) {
                bool labelsList = i + 1 < controls.size() && IsClass(controls[i + 1], "COMBOBOX");
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(label.c_str());
                if (labelsList) {
                    ImGui::SameLine(labelWidth);
                    DrawCombo(controls[++i]);
                }
            } else if (IsClass(control, "COMBOBOX")) {
                DrawCombo(control);
            }
        }
        DrawButtons(buttons);
    }

    void DrawButtons(const std::vector<HWND>& buttons)
    {
        if (buttons.empty())
            return;
        ImGui::Spacing();
        ImGui::Separator();
        const float width = 72.0f;
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        const float row = buttons.size() * width + (buttons.size() - 1) * spacing;
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - row));
        for (size_t i = 0; i < buttons.size(); ++i) {
            if (i > 0)
                ImGui::SameLine();
            ImGui::BeginDisabled(!buttons[i]->enabled);
            const std::string id = win32::LabelOf(buttons[i]->text) + "##button" + std::to_string(buttons[i]->id);
            if (ImGui::Button(id.c_str(), ImVec2(width, 0.0f)))
                PostCommand(dialog, buttons[i], BN_CLICKED);
            ImGui::EndDisabled();
        }
    }

    bool Draw() override
    {
        if (!IsWindow(dialog) || dialog->dialogEnded)
            return true;
        const std::string id = dialog->text + "###DialogBox";
        if (!opened) {
            ImGui::OpenPopup(id.c_str());
            opened = true;
        }
        // The labels' column: as wide as the widest label of a list.
        labelWidth = 0.0f;
        for (HWND control : ControlsOf(dialog))
            if (IsClass(control, "STATIC"))
                labelWidth = std::max(labelWidth, ImGui::CalcTextSize(win32::LabelOf(control->text).c_str()).x);
        labelWidth += ImGui::GetStyle().WindowPadding.x + ImGui::GetStyle().ItemSpacing.x;

        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        const float width = std::min(viewport->Size.x - 8.0f, labelWidth + 300.0f);
        ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, viewport->Size.y - 8.0f));
        if (ImGui::BeginPopupModal(id.c_str(), nullptr,
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoMove)) {
            DrawControls();
            // The keys a Windows dialog gives its buttons.
            if (!ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {  // no list is dropped down
                if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
                    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false))
                    if (HWND button = DefaultButton(dialog))
                        PostCommand(dialog, button, BN_CLICKED);
            }
            if (dialog->dialogEnded)
                ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return dialog->dialogEnded;
    }
};

HWND OwnerOf(HWND parent)
{
    while (win32::IsLiveWindow(parent) && parent->parent != nullptr)
        parent = parent->parent;
    if (win32::IsLiveWindow(parent) && parent->imgui != nullptr)
        return parent;
    for (HWND window : win32::LiveWindows())  // without a parent the program's first window shows it
        if (window->imgui != nullptr && window->visible)
            return window;
    return nullptr;
}

}  // namespace

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC procedure, LPARAM param)
{
    if (instance != GetModuleHandleA(nullptr) || templateName == nullptr || !IS_INTRESOURCE(templateName))
        return -1;
    size_t count = 0;
    auto* dialogTemplate = static_cast<const DIALOGTEMPLATEA*>(
        win32::FindResourceData(RT_DIALOG, static_cast<WORD>(reinterpret_cast<ULONG_PTR>(templateName)), &count));
    HWND owner = OwnerOf(parent);
    if (dialogTemplate == nullptr || count != 1 || owner == nullptr)
        return -1;
    RegisterControlClasses();

    HWND dialog = CreateWindowExA(0, kDialogClass, dialogTemplate->caption, dialogTemplate->style, 0, 0,
                                  dialogTemplate->cx, dialogTemplate->cy, owner, nullptr, instance, nullptr);
    if (dialog == nullptr)
        return -1;
    HWND firstTabStop = nullptr;
    for (UINT i = 0; i < dialogTemplate->itemCount && dialogTemplate->items != nullptr; ++i) {
        const DIALOGITEMTEMPLATEA& item = dialogTemplate->items[i];
        HWND control = CreateWindowExA(0, item.windowClass, item.text, item.style | WS_CHILD, item.x, item.y, item.cx,
                                       item.cy, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)),
                                       instance, nullptr);
        if (control == nullptr) {
            DestroyWindow(dialog);
            return -1;
        }
        if (item.style & WS_DISABLED)
            control->enabled = false;
        if (firstTabStop == nullptr && (item.style & WS_TABSTOP))
            firstTabStop = control;
    }
    // The procedure sees WM_INITDIALOG before anything is drawn.
    dialog->dialogProcedure = procedure;
    SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop), param);

    INT_PTR result = -1;
    if (IsWindow(dialog)) {
        DialogBoxModal modal;
        modal.dialog = dialog;
        if (!dialog->dialogEnded)
            win32::RunModal(owner, &modal);
        result = IsWindow(dialog) ? dialog->dialogResult : IDCANCEL;
        if (IsWindow(dialog) && !dialog->dialogEnded)
            result = IDCANCEL;  // the loop ended for the quit message
        DestroyWindow(dialog);
    }
    return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    if (!IsWindow(dialog) || !IsClass(dialog, kDialogClass))
        return FALSE;
    dialog->dialogEnded = true;
    dialog->dialogResult = result;
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id)
{
    if (!IsWindow(dialog))
        return nullptr;
    for (HWND control : ControlsOf(dialog))
        if (control->id == id)
            return control;
    return nullptr;
}

int GetDlgCtrlID(HWND control) { return IsWindow(control) ? control->id : 0; }

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessageA(GetDlgItem(dialog, id), message, wParam, lParam);
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) { return SetWindowTextA(GetDlgItem(dialog, id), text); }

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
    return button != nullptr && button->buttonChecked ? BST_CHECKED : BST_UNCHECKED;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND button = GetDlgItem(dialog, id);
    if (button == nullptr)
        return FALSE;
    button->buttonChecked = check == BST_CHECKED;
    return TRUE;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check)
{
    if (!IsWindow(dialog) || first > last)
        return FALSE;
    for (HWND control : ControlsOf(dialog))
        if (control->id >= first && control->id <= last)
            control->buttonChecked = control->id == check;
    return TRUE;
}
