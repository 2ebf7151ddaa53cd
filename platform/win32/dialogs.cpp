// Message boxes. With an owner window the box is a dialog window of its own over the
// owner (shown even while the owner is hidden), and every window's messages keep being
// dispatched while it is open; without any window it is SDL's native message box.
#include "platform/win32/internal.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Shows a message box and returns the result id of the button that was pressed. ButtonsOf turns
// the type bits into an ordered button list that both ways of showing the box share, so labels,
// results and the default button agree. MessageBoxA looks up the owner's window, fills a
// MessageBoxDialog and runs it modally; its Draw lays out one frame and returns true once an
// answer is in result. With no window, or when RunModal returns false, NativeMessageBox shows the
// same text.
struct Button {
    const char* text;
    int result;
};

// The order counts: the first entry gets the initial focus and answers Enter. An unknown type
// falls to a lone OK, so the list is never empty and buttons[0] can be read without a check.
std::vector<Button> ButtonsOf(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{"OK", IDOK}, {"Cancel", IDCANCEL}};
    case 2 /* MB_ABORTRETRYIGNORE */: return {{"Abort", IDABORT}, {"Retry", IDRETRY}, {"Ignore", IDIGNORE}};
    case MB_YESNOCANCEL: return {{"Yes", IDYES}, {"No", IDNO}, {"Cancel", IDCANCEL}};
    case MB_YESNO: return {{"Yes", IDYES}, {"No", IDNO}};
    case 5 /* MB_RETRYCANCEL */: return {{"Retry", IDRETRY}, {"Cancel", IDCANCEL}};
    default: return {{"OK", IDOK}};
    }
}

// What Escape and the close box answer: Cancel where there is one, OK for a lone OK button.
int CancelResultOf(const std::vector<Button>& buttons)
{
    for (const Button& button : buttons)
        if (button.result == IDCANCEL)
            return IDCANCEL;
    // Yes/No has two buttons and no Cancel, so it gives 0, which Draw takes to mean that Escape
    // has no answer.
    return buttons.size() == 1 ? buttons[0].result : 0;
}

struct MessageBoxDialog : ModalDialog {
    std::string text;
    UINT type = 0;

    void DrawIcon()
    {
        UINT icon = type & MB_ICONMASK;
        if (icon == 0)
            return;
        ImDrawList* draw = ImGui::GetWindowDrawList();
        ImVec2 at = ImGui::GetCursorScreenPos();
        const float radius = 14.0f;
        ImVec2 centre(at.x + radius, at.y + radius);
        if (icon == MB_ICONERROR) {
            draw->AddCircleFilled(centre, radius, IM_COL32(210, 40, 40, 255));
            const float arm = radius * 0.45f;
            draw->AddLine(ImVec2(centre.x - arm, centre.y - arm), ImVec2(centre.x + arm, centre.y + arm),
                          IM_COL32_WHITE, 3.0f);
            draw->AddLine(ImVec2(centre.x + arm, centre.y - arm), ImVec2(centre.x - arm, centre.y + arm),
                          IM_COL32_WHITE, 3.0f);
        } else {
            ImU32 colour = icon == MB_ICONWARNING ? IM_COL32(230, 180, 30, 255) : IM_COL32(40, 110, 210, 255);
            draw->AddCircleFilled(centre, radius, colour);
            // A question mark shares the blue disc with the plain "i", which also stands for any
            // other icon bits.
            const char* mark = icon == MB_ICONQUESTION ? "?" : icon == MB_ICONWARNING ? "!" : "i";
            ImVec2 size = ImGui::CalcTextSize(mark);
            draw->AddText(ImVec2(centre.x - size.x * 0.5f, centre.y - size.y * 0.5f), IM_COL32_WHITE, mark);
        }
        // Draw-list calls do not advance the layout, so an empty 28 x 28 item reserves the disc's
        // space and the text then starts 12 pixels to its right.
        ImGui::Dummy(ImVec2(radius * 2.0f, radius * 2.0f));
        ImGui::SameLine(0.0f, 12.0f);
    }

    bool Draw() override
    {
        const std::vector<Button> buttons = ButtonsOf(type);
        bool done = false;
        if (win32::BeginDialogFrame("###MessageBox")) {
            ImGui::Dummy(ImVec2(0.0f, 2.0f));
            DrawIcon();
            ImGui::BeginGroup();
            // The wrap position counts from the cursor, which the icon has already moved, so the
            // text gets 360 pixels with or without an icon.
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360.0f);
            ImGui::TextUnformatted(text.c_str());
            ImGui::PopTextWrapPos();
            ImGui::EndGroup();
            ImGui::Dummy(ImVec2(0.0f, 6.0f));
            // Buttons of 50 x 14 dialog units, centred under the text as Windows places them.
            const float buttonWidth = std::round(50.0f * win32::DialogBaseUnitX() / 4.0f);
            // A dialog unit is a quarter of the base width but an eighth of the base height; base
            // units of 8 and 16 would give buttons of 100 x 28.
            const float buttonHeight = std::round(14.0f * win32::DialogBaseUnitY() / 8.0f);
            const float spacing = ImGui::GetStyle().ItemSpacing.x;
            // Gaps lie only between buttons: three of 100 with a spacing of 8 make 316. The
            // unsigned subtraction relies on the list not being empty.
            float row = buttons.size() * buttonWidth + (buttons.size() - 1) * spacing;
            const float left = ImGui::GetCursorPosX();
            // Never less than the row itself, so the centring offset cannot go negative in a
            // narrow window.
            const float content = std::max(ImGui::GetWindowContentRegionMax().x - left, row);
            ImGui::SetCursorPosX(left + std::floor((content - row) * 0.5f));
            for (size_t i = 0; i < buttons.size(); ++i) {
                if (i > 0)
                    ImGui::SameLine();
                // The focus request applies to the next item, so it comes before the button. It is
                // made only as the window appears, or it would pull the focus back on every frame.
                if (i == 0 && ImGui::IsWindowAppearing())
                    ImGui::SetKeyboardFocusHere();
                if (ImGui::Button(buttons[i].text, ImVec2(buttonWidth, buttonHeight))) {
                    result = buttons[i].result;
                    done = true;
                }
            }
            // A button pressed in this frame keeps its answer, and key repeat is off so that a
            // held key counts once.
            if (!done && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)) {
                result = buttons[0].result;  // the first button is the default one
                done = true;
            }
            int cancel = CancelResultOf(buttons);
            if (!done && cancel != 0 && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
                result = cancel;
                done = true;
            }
        }
        // Called whether or not BeginDialogFrame returned true, so the two stay paired on every
        // frame.
        win32::EndDialogFrame(this);
        return done;
    }
};

int NativeMessageBox(LPCSTR text, LPCSTR caption, UINT type)
{
    const std::vector<Button> buttons = ButtonsOf(type);
    std::vector<SDL_MessageBoxButtonData> data;
    for (size_t i = 0; i < buttons.size(); ++i) {
        Uint32 flags = 0;
        if (i == 0)
            flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        // A lone OK carries both key flags; in a Yes/No box nothing equals 0, so no button gets
        // the Escape flag.
        if (buttons[i].result == CancelResultOf(buttons))
            flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        // The Windows result serves as SDL's button id, so the id that comes back needs no
        // translation.
        data.push_back({flags, buttons[i].result, buttons[i].text});
    }
    UINT icon = type & MB_ICONMASK;
    SDL_MessageBoxData box = {};
    box.flags = icon == MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
                : icon == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                         : SDL_MESSAGEBOX_INFORMATION;
    box.title = caption;
    box.message = text;
    box.numbuttons = static_cast<int>(data.size());
    box.buttons = data.data();
    int pressed = 0;
    if (SDL_ShowMessageBox(&box, &pressed) != 0 || pressed <= 0) {
        // No display to show it on: the text still reaches the user.
        std::fprintf(stderr, "%s: %s\n", caption, text);
        return buttons[0].result;
    }
    return pressed;
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    if (text == nullptr)
        text = "";
    if (caption == nullptr)
        caption = "Error";  // the caption Windows gives a box without one
    HWND window = win32::TopLevelOwner(owner);
    if (window == nullptr)
        return NativeMessageBox(text, caption, type);
    MessageBoxDialog dialog;
    dialog.caption = caption;
    dialog.text = text;
    dialog.type = type;
    dialog.closeResult = CancelResultOf(ButtonsOf(type));
    // Preset so that a box which ends without Draw storing an answer still returns a button id;
    // Yes/No has no close result and falls back to IDOK.
    dialog.result = dialog.closeResult != 0 ? dialog.closeResult : IDOK;
    if (!win32::RunModal(window, &dialog))
        return NativeMessageBox(text, caption, type);
    return dialog.result;
}
