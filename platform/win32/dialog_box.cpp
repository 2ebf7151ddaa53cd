// Modal dialog boxes from dialog templates, and their controls (push buttons, radio
// buttons, group boxes, static texts, drop-down lists). The dialog is a top-level
// window of its own, its controls where the template puts them in dialog units of the
// interface font. A user's choice reaches the dialog procedure as a posted WM_COMMAND
// with the Win32 notification, handled after whatever handler is running returns.
#include "platform/win32/internal.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

const char kDialogClass[] = "#32770";

bool IsClass(HWND window, const char* name) { return window->windowClass && window->windowClass->name == name; }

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

bool IsAutoRadioButton(HWND control) { return IsClass(control, "BUTTON") && ButtonType(control) == BS_AUTORADIOBUTTON; }

bool IsRadioButton(HWND control)
{
    return IsClass(control, "BUTTON") &&
           (ButtonType(control) == BS_AUTORADIOBUTTON || ButtonType(control) == BS_RADIOBUTTON);
}

// The group `button` belongs to: the run of controls `isMember` takes around it, from a
// WS_GROUP up to the next. Empty when `button` is not one of the dialog's controls.
std::vector<HWND> GroupAround(HWND dialog, HWND button, bool (*isMember)(HWND))
{
    std::vector<HWND> controls = ControlsOf(dialog);
    auto at = std::find(controls.begin(), controls.end(), button);
    if (at == controls.end())
        return {};
    auto first = at;
    while (first != controls.begin() && !((*first)->style & WS_GROUP) && isMember(*(first - 1)))
        --first;
    std::vector<HWND> group;
    for (auto it = first; it != controls.end() && isMember(*it); ++it) {
        if (it != first && ((*it)->style & WS_GROUP))
            break;
        group.push_back(*it);
    }
    return group;
}

// An automatic radio button's group: the radio buttons around it up to a WS_GROUP.
void CheckInGroup(HWND dialog, HWND chosen)
{
    for (HWND button : GroupAround(dialog, chosen, IsAutoRadioButton))
        button->buttonChecked = button == chosen;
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
    case CB_GETCOUNT: return static_cast<LRESULT>(items.size());
    case CB_GETCURSEL: return combo->comboSelected;
    case CB_SETCURSEL: combo->comboSelected = valid ? static_cast<int>(index) : -1; return valid ? index : CB_ERR;
    case CB_SETITEMDATA:
        if (!valid)
            return CB_ERR;
        items[static_cast<size_t>(index)].data = lParam;
        return TRUE;
    case CB_GETITEMDATA: return valid ? items[static_cast<size_t>(index)].data : CB_ERR;
    case CB_GETLBTEXTLEN: return valid ? static_cast<LRESULT>(items[static_cast<size_t>(index)].text.size()) : CB_ERR;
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
    default: return DefWindowProcA(combo, message, wParam, lParam);
    }
}

LRESULT CALLBACK ButtonProcedure(HWND button, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case BM_GETCHECK: return button->buttonChecked ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK: button->buttonChecked = wParam == BST_CHECKED; return 0;
    default: return DefWindowProcA(button, message, wParam, lParam);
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
        // The close box: Cancel for a dialog box, the box's own answer for a message box.
        if (!dialog->modals.empty())
            dialog->modals.back()->CloseBox();
        else
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
    case WM_INITDIALOG: return TRUE;
    default: return DefWindowProcA(dialog, message, wParam, lParam);
    }
}

}  // namespace

void win32::RegisterDialogClasses()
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

namespace {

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

// A dialog box laid out from its template in dialog units of the interface font. The
// controls are submitted in template order, which is the Tab order; a control without
// WS_TABSTOP is skipped by Tab. Alt + a label's letter moves to the control after the
// label (or presses the button that carries the letter); Up and Down step a closed list and
// a letter jumps in it, Alt + Down or F4 drops it down; the arrows go round a group of radio
// buttons; Enter presses the focused push button or the default one.
struct DialogBoxModal : ModalDialog {
    HWND dialog = nullptr;
    float unitX = 1.5f, unitY = 1.625f;  // pixels per dialog unit
    HWND focused = nullptr;              // the control with the keyboard focus
    HWND seenFocused = nullptr;          // the one ImGui drew with the focus this frame
    HWND focusRequest = nullptr;         // the control to take the focus when it is next drawn
    HWND focusPending = nullptr;         // asked for, until ImGui shows it focused
    int pendingFrames = 0;
    HWND dropRequest = nullptr;  // the list to drop down when it is next drawn
    bool listOpen = false;       // a list was dropped down at the end of the last frame

    float X(int units) const { return std::round(units * unitX); }
    float Y(int units) const { return std::round(units * unitY); }

    void CloseBox() override { PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }

    // Arrows belong to ImGui only inside a dropped-down list; elsewhere they are the dialog's.
    void BeforeFrame(ImGuiIO& io) override
    {
        const int arrows[4][2] = {{ImGuiKey_UpArrow, VK_UP},
                                  {ImGuiKey_DownArrow, VK_DOWN},
                                  {ImGuiKey_LeftArrow, VK_LEFT},
                                  {ImGuiKey_RightArrow, VK_RIGHT}};
        for (const auto& arrow : arrows)
            io.KeyMap[arrow[0]] = listOpen ? arrow[1] : -1;
        io.KeyMap[ImGuiKey_Space] = listOpen ? VK_RETURN : VK_SPACE;  // Enter chooses in an open list
        io.KeyMap[ImGuiKey_Tab] = -1;                                 // Tab follows the template's order, below
    }

    // The next control Tab (or Shift+Tab) stops on after `from`, in template order.
    HWND NextTabStop(HWND from, bool backwards) const
    {
        std::vector<HWND> stops;
        for (HWND control : Controls())
            if ((control->style & WS_TABSTOP) && control->enabled && control->visible)
                stops.push_back(control);
        if (stops.empty())
            return nullptr;
        auto at = std::find(stops.begin(), stops.end(), from);
        if (at == stops.end())
            return backwards ? stops.back() : stops.front();
        const size_t index = static_cast<size_t>(at - stops.begin());
        return stops[(index + (backwards ? stops.size() - 1 : 1)) % stops.size()];
    }

    std::vector<HWND> Controls() const { return ControlsOf(dialog); }

    // The control Alt + `letter` goes to: the one after a label with that letter, or a button carrying it.
    HWND MnemonicTarget(int letter) const
    {
        std::vector<HWND> controls = Controls();
        for (size_t i = 0; i < controls.size(); ++i) {
            if (win32::MnemonicOf(controls[i]->text) != letter || !controls[i]->enabled)
                continue;
            if (IsClass(controls[i], "STATIC")) {
                // The control the label names; a greyed one cannot take the focus.
                HWND next = i + 1 < controls.size() ? controls[i + 1] : nullptr;
                const bool focusable = next != nullptr && next->enabled && !IsClass(next, "STATIC") &&
                                       !(IsClass(next, "BUTTON") && ButtonType(next) == BS_GROUPBOX);
                return focusable ? next : nullptr;
            }
            if (IsClass(controls[i], "BUTTON") && ButtonType(controls[i]) != BS_GROUPBOX)
                return controls[i];
        }
        return nullptr;
    }

    void Press(HWND button)
    {
        DWORD type = ButtonType(button);
        if (type == BS_AUTORADIOBUTTON)
            CheckInGroup(dialog, button);
        else if (type == BS_AUTOCHECKBOX)
            button->buttonChecked = !button->buttonChecked;
        PostCommand(dialog, button, BN_CLICKED);
    }

    void Select(HWND combo, int index)
    {
        if (index < 0 || index >= static_cast<int>(combo->comboItems.size()) || index == combo->comboSelected)
            return;
        combo->comboSelected = index;
        PostCommand(dialog, combo, CBN_SELCHANGE);
    }

    void RequestFocus(HWND control)
    {
        focusRequest = focusPending = focused = control;
        pendingFrames = 0;
    }

    // Alt + a letter acts before the controls are drawn: it decides where the focus goes.
    void HandleMnemonics()
    {
        if (listOpen)
            return;
        if (ImGui::IsKeyPressed(VK_TAB)) {
            RequestFocus(NextTabStop(focused, ImGui::GetIO().KeysDown[VK_SHIFT]));
            return;
        }
        const bool alt = ImGui::GetIO().KeysDown[VK_MENU];  // as the dialog has seen the keys so far
        for (int letter = 'A'; letter <= 'Z'; ++letter) {
            if (!alt || !ImGui::IsKeyPressed(letter, false))
                continue;
            HWND target = MnemonicTarget(letter);
            if (target == nullptr)
                break;
            if (IsClass(target, "BUTTON") && ButtonType(target) != BS_PUSHBUTTON &&
                ButtonType(target) != BS_DEFPUSHBUTTON) {
                Press(target);
                RequestFocus(target);
            } else if (IsClass(target, "BUTTON")) {
                PostCommand(dialog, target, BN_CLICKED);
            } else {
                RequestFocus(target);
            }
            break;
        }
    }

    // The focus after this frame's drawing: a control asked for keeps it until ImGui shows it
    // focused (a few frames at most), else the one ImGui drew focused (Tab moves it).
    void UpdateFocus()
    {
        if (focusPending != nullptr && (seenFocused == focusPending || ++pendingFrames > 4))
            focusPending = nullptr;
        focused = focusPending != nullptr ? focusPending : seenFocused != nullptr ? seenFocused : focused;
        if (focused != nullptr && !IsWindow(focused))
            focused = nullptr;
    }

    // Keys that act on the focused control, after the frame has shown where the focus is.
    void HandleKeys()
    {
        if (listOpen)
            return;
        const bool alt = ImGui::GetIO().KeysDown[VK_MENU];
        if (IsLiveList(focused)) {
            if ((alt && ImGui::IsKeyPressed(VK_DOWN)) || ImGui::IsKeyPressed(VK_F4, false))
                dropRequest = focused;
            else if (ImGui::IsKeyPressed(VK_DOWN))
                Select(focused, focused->comboSelected + 1);
            else if (ImGui::IsKeyPressed(VK_UP))
                Select(focused, std::max(focused->comboSelected - 1, 0));
            else if (ImGui::IsKeyPressed(VK_HOME, false))
                Select(focused, 0);
            else if (ImGui::IsKeyPressed(VK_END, false))
                Select(focused, static_cast<int>(focused->comboItems.size()) - 1);
            else if (!alt && !ImGui::GetIO().KeysDown[VK_CONTROL])
                JumpToTypedLetter(focused);
        } else if (focused != nullptr && IsWindow(focused) && IsRadioButton(focused)) {
            if (ImGui::IsKeyPressed(VK_DOWN) || ImGui::IsKeyPressed(VK_RIGHT))
                StepRadioGroup(focused, +1);
            else if (ImGui::IsKeyPressed(VK_UP) || ImGui::IsKeyPressed(VK_LEFT))
                StepRadioGroup(focused, -1);
        }
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        } else if (ImGui::IsKeyPressed(VK_RETURN, false)) {
            const bool pushButton = focused != nullptr && IsClass(focused, "BUTTON") &&
                                    (ButtonType(focused) == BS_PUSHBUTTON || ButtonType(focused) == BS_DEFPUSHBUTTON);
            HWND button = pushButton && focused->enabled ? focused : DefaultButton(dialog);
            if (button != nullptr)
                PostCommand(dialog, button, BN_CLICKED);
        }
    }

    // A letter or digit typed on a closed list selects the next item that starts with it, going
    // round from the top; holding the key walks through all of them.
    void JumpToTypedLetter(HWND combo)
    {
        const auto& items = combo->comboItems;
        for (int key = '0'; key <= 'Z'; ++key) {
            if ((key > '9' && key < 'A') || !ImGui::IsKeyPressed(key))
                continue;
            const size_t count = items.size();
            const size_t start = combo->comboSelected < 0 ? 0 : static_cast<size_t>(combo->comboSelected) + 1;
            for (size_t i = 0; i < count; ++i) {
                const size_t at = (start + i) % count;
                const std::string& text = items[at].text;
                if (!text.empty() && std::toupper(static_cast<unsigned char>(text[0])) == key) {
                    Select(combo, static_cast<int>(at));
                    break;
                }
            }
            return;
        }
    }

    // The arrows move round a group of radio buttons (from a WS_GROUP to the next), skipping
    // greyed and hidden ones; an automatic one is checked as the focus reaches it.
    void StepRadioGroup(HWND from, int step)
    {
        std::vector<HWND> group = GroupAround(dialog, from, IsRadioButton);
        const auto self = std::find(group.begin(), group.end(), from);
        if (self == group.end())
            return;
        const size_t count = group.size(), index = static_cast<size_t>(self - group.begin());
        for (size_t i = 1; i < count; ++i) {
            const size_t offset = step > 0 ? i : count - i;
            HWND next = group[(index + offset) % count];
            if (!next->enabled || !next->visible)
                continue;
            if (ButtonType(next) == BS_AUTORADIOBUTTON)
                Press(next);
            RequestFocus(next);
            return;
        }
    }

    bool IsLiveList(HWND control) const
    {
        return control != nullptr && IsWindow(control) && IsClass(control, "COMBOBOX") && control->enabled;
    }

    // Before each control: where it sits, whether Tab stops on it, whether it takes the focus now.
    void Place(HWND control)
    {
        ImGui::SetCursorPos(ImVec2(X(control->x), Y(control->y)));
        if (focusRequest == control) {
            ImGui::SetKeyboardFocusHere();
            focusRequest = nullptr;
        }
    }

    void NoteFocus(HWND control)
    {
        if (ImGui::IsItemFocused())
            seenFocused = control;
    }

    void DrawGroupBox(HWND box)
    {
        const std::string label = win32::LabelOf(box->text);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 origin = ImGui::GetWindowPos();
        const float half = std::floor(ImGui::GetFontSize() * 0.5f);
        ImVec2 topLeft(origin.x + X(box->x), origin.y + Y(box->y) + half);
        ImVec2 bottomRight(origin.x + X(box->x + box->cx), origin.y + Y(box->y + box->cy));
        draw->AddRect(ImVec2(topLeft.x + 1.0f, topLeft.y + 1.0f), ImVec2(bottomRight.x + 1.0f, bottomRight.y + 1.0f),
                      IM_COL32(255, 255, 255, 255));
        draw->AddRect(topLeft, bottomRight, IM_COL32(160, 160, 160, 255));
        if (label.empty())
            return;
        // The caption interrupts the top line, as on an etched group frame.
        ImVec2 textAt(topLeft.x + X(4), origin.y + Y(box->y));
        ImVec2 size = ImGui::CalcTextSize(label.c_str());
        draw->AddRectFilled(ImVec2(textAt.x - 2.0f, textAt.y), ImVec2(textAt.x + size.x + 2.0f, textAt.y + size.y),
                            ImGui::GetColorU32(ImGuiCol_WindowBg));
        draw->AddText(textAt, ImGui::GetColorU32(box->enabled ? ImGuiCol_Text : ImGuiCol_TextDisabled), label.c_str());
        win32::UnderlineMnemonic(box->text, textAt, box->enabled);
    }

    void DrawStatic(HWND label)
    {
        ImGui::SetCursorPos(ImVec2(X(label->x), Y(label->y)));
        ImVec2 origin = ImGui::GetCursorScreenPos();
        ImGui::BeginDisabled(!label->enabled);
        ImGui::TextUnformatted(win32::LabelOf(label->text).c_str());
        ImGui::EndDisabled();
        win32::UnderlineMnemonic(label->text, origin, label->enabled);
    }

    void DrawCombo(HWND combo)
    {
        Place(combo);
        ImGui::BeginDisabled(!combo->enabled);
        const bool hasSelection =
            combo->comboSelected >= 0 && combo->comboSelected < static_cast<int>(combo->comboItems.size());
        const char* shown =
            hasSelection ? combo->comboItems[static_cast<size_t>(combo->comboSelected)].text.c_str() : "";
        ImGui::SetNextItemWidth(X(combo->cx));
        const std::string id = "##combo" + std::to_string(combo->id);
        if (dropRequest == combo) {
            ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, ImGui::GetID(id.c_str())));
            dropRequest = nullptr;
        }
        // The template's height of a list is its dropped-down height.
        const float listHeight = std::max(Y(combo->cy) - ImGui::GetFrameHeight(), ImGui::GetFrameHeight() * 3.0f);
        ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, listHeight));
        if (ImGui::BeginCombo(id.c_str(), shown)) {
            for (size_t i = 0; i < combo->comboItems.size(); ++i) {
                const bool current = static_cast<int>(i) == combo->comboSelected;
                const std::string label = combo->comboItems[i].text + "##" + std::to_string(i);
                if (ImGui::Selectable(label.c_str(), current))
                    Select(combo, static_cast<int>(i));
                if (current && ImGui::IsWindowAppearing())
                    ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
        }
        NoteFocus(combo);
        ImGui::EndDisabled();
    }

    void DrawRadioOrCheck(HWND button)
    {
        // The box sits in the middle of the template's rectangle, its text after it.
        const float frame = ImGui::GetFrameHeight();
        ImGui::SetCursorPos(ImVec2(X(button->x) - ImGui::GetStyle().FramePadding.y,
                                   Y(button->y) + std::floor((Y(button->cy) - frame) * 0.5f)));
        if (focusRequest == button) {
            ImGui::SetKeyboardFocusHere();
            focusRequest = nullptr;
        }
        const DWORD type = ButtonType(button);
        const std::string label = win32::LabelOf(button->text);
        const std::string id = label + "##button" + std::to_string(button->id);
        ImGui::BeginDisabled(!button->enabled);
        ImVec2 origin = ImGui::GetCursorScreenPos();
        origin.x += frame + ImGui::GetStyle().ItemInnerSpacing.x;
        origin.y += ImGui::GetStyle().FramePadding.y;
        bool clicked = false;
        if (type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON) {
            clicked = ImGui::RadioButton(id.c_str(), button->buttonChecked);
        } else {
            bool checked = button->buttonChecked;
            clicked = ImGui::Checkbox(id.c_str(), &checked);
        }
        if (clicked)
            Press(button);
        NoteFocus(button);
        ImGui::EndDisabled();
        win32::UnderlineMnemonic(button->text, origin, button->enabled);
    }

    void DrawPushButton(HWND button)
    {
        Place(button);
        ImGui::BeginDisabled(!button->enabled);
        const std::string id = win32::LabelOf(button->text) + "##button" + std::to_string(button->id);
        ImVec2 at = ImGui::GetCursorScreenPos();
        ImVec2 size(X(button->cx), Y(button->cy));
        if (ImGui::Button(id.c_str(), size))
            PostCommand(dialog, button, BN_CLICKED);
        NoteFocus(button);
        ImGui::EndDisabled();
        // The button Enter presses has a dark frame.
        if (ButtonType(button) == BS_DEFPUSHBUTTON && button->enabled)
            ImGui::GetWindowDrawList()->AddRect(at, ImVec2(at.x + size.x, at.y + size.y), IM_COL32(40, 40, 40, 255),
                                                ImGui::GetStyle().FrameRounding);
    }

    void DrawControls()
    {
        seenFocused = nullptr;
        for (HWND control : Controls()) {
            if (!control->visible)
                continue;
            // Tab stops only where the template asks for one.
            const bool tabStop = (control->style & WS_TABSTOP) != 0;
            if (!tabStop)
                ImGui::PushItemFlag(ImGuiItemFlags_NoTabStop, true);
            if (IsClass(control, "STATIC")) {
                DrawStatic(control);
            } else if (IsClass(control, "COMBOBOX")) {
                DrawCombo(control);
            } else if (IsClass(control, "BUTTON")) {
                const DWORD type = ButtonType(control);
                if (type == BS_GROUPBOX)
                    DrawGroupBox(control);
                else if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)
                    DrawPushButton(control);
                else
                    DrawRadioOrCheck(control);
            }
            if (!tabStop)
                ImGui::PopItemFlag();
        }
    }

    bool Draw() override
    {
        if (!IsWindow(dialog) || dialog->dialogEnded)
            return true;
        unitX = win32::DialogBaseUnitX() / 4.0f;
        unitY = win32::DialogBaseUnitY() / 8.0f;
        if (framesDrawn == 0)
            RequestFocus(NextTabStop(nullptr, false));
        HandleMnemonics();
        if (win32::BeginDialogFrame("###DialogBox", X(dialogWidth), Y(dialogHeight)))
            DrawControls();
        UpdateFocus();
        HandleKeys();
        listOpen = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
        win32::EndDialogFrame(this);
        return dialog->dialogEnded;
    }

    int dialogWidth = 0, dialogHeight = 0;  // of the template, in dialog units
};

}  // namespace

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC procedure, LPARAM param)
{
    if (instance != GetModuleHandleA(nullptr) || templateName == nullptr || !IS_INTRESOURCE(templateName))
        return -1;
    size_t count = 0;
    auto* dialogTemplate = static_cast<const DIALOGTEMPLATEA*>(
        win32::FindResourceData(RT_DIALOG, static_cast<WORD>(reinterpret_cast<ULONG_PTR>(templateName)), &count));
    HWND owner = win32::TopLevelOwner(parent);
    if (dialogTemplate == nullptr || count != 1)
        return -1;
    win32::RegisterDialogClasses();

    // A window of its own, hidden until its first frames have measured it.
    const DWORD style = (dialogTemplate->style & ~(WS_CHILD | WS_VISIBLE)) | WS_POPUP;
    HWND dialog = CreateWindowExA(0, kDialogClass, dialogTemplate->caption, style, 0, 0, dialogTemplate->cx,
                                  dialogTemplate->cy, owner, nullptr, instance, nullptr);
    if (dialog == nullptr)
        return -1;
    HWND firstTabStop = nullptr;
    for (UINT i = 0; i < dialogTemplate->itemCount && dialogTemplate->items != nullptr; ++i) {
        const DIALOGITEMTEMPLATEA& item = dialogTemplate->items[i];
        HWND control =
            CreateWindowExA(0, item.windowClass, item.text, item.style | WS_CHILD, item.x, item.y, item.cx, item.cy,
                            dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), instance, nullptr);
        if (control == nullptr) {
            DestroyWindow(dialog);
            return -1;
        }
        if (item.style & WS_DISABLED)
            control->enabled = false;
        control->x = item.x;
        control->y = item.y;
        control->cx = item.cx;
        control->cy = item.cy;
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
        modal.caption = dialog->text;
        modal.dialogWidth = dialogTemplate->cx;
        modal.dialogHeight = dialogTemplate->cy;
        const bool ran = dialog->dialogEnded || win32::RunModal(owner, &modal, dialog);
        result = IsWindow(dialog) ? dialog->dialogResult : IDCANCEL;
        if (IsWindow(dialog) && !dialog->dialogEnded)
            result = IDCANCEL;  // the loop ended for the quit message
        if (!ran)
            result = -1;  // no window could show it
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
