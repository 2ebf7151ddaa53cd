// The window's chrome, drawn with Dear ImGui over the presented frame: the menu bar
// of the attached menu and the modal dialogs. Also the frame kept for modal loops and
// the functions of gl_window.h that put a finished back buffer on screen.
#include "platform/win32/gl_window.h"
#include "platform/win32/internal.h"
#include "platform/win32/placeholder_frame.h"

#define GL_GLEXT_PROTOTYPES 1
#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <iterator>
#include <cmath>

namespace {

// The menu bar is one ImGui frame high: the 13-pixel line of the interface font and 3 pixels of padding above and below.
constexpr float kFontSize = 13.0f;
constexpr float kFramePaddingY = 3.0f;

void ApplyStyle()
{
    ImGui::StyleColorsLight();
    ImGuiStyle& style = ImGui::GetStyle();
    style.FramePadding = ImVec2(6.0f, kFramePaddingY);
    style.DisplaySafeAreaPadding = ImVec2(0.0f, 0.0f);
    style.WindowRounding = 0.0f;
    style.PopupRounding = 0.0f;
    style.FrameRounding = 2.0f;
    style.PopupBorderSize = 1.0f;
    style.WindowBorderSize = 1.0f;
    ImVec4* colors = style.Colors;
    colors[ImGuiCol_MenuBarBg] = ImVec4(0.94f, 0.94f, 0.94f, 1.0f);
    colors[ImGuiCol_PopupBg] = ImVec4(0.97f, 0.97f, 0.97f, 1.0f);
    colors[ImGuiCol_Header] = ImVec4(0.80f, 0.88f, 0.97f, 1.0f);
    colors[ImGuiCol_HeaderHovered] = ImVec4(0.80f, 0.88f, 0.97f, 1.0f);
    colors[ImGuiCol_HeaderActive] = ImVec4(0.70f, 0.82f, 0.95f, 1.0f);
    colors[ImGuiCol_ModalWindowDimBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.25f);
    // Dialog controls as a desktop draws them: grey buttons, white fields, thin frames.
    style.FrameBorderSize = 1.0f;
    colors[ImGuiCol_WindowBg] = ImVec4(0.94f, 0.94f, 0.94f, 1.0f);
    colors[ImGuiCol_Border] = ImVec4(0.68f, 0.68f, 0.68f, 1.0f);
    colors[ImGuiCol_Button] = ImVec4(0.88f, 0.88f, 0.88f, 1.0f);
    colors[ImGuiCol_ButtonHovered] = ImVec4(0.80f, 0.88f, 0.97f, 1.0f);
    colors[ImGuiCol_ButtonActive] = ImVec4(0.70f, 0.82f, 0.95f, 1.0f);
    colors[ImGuiCol_FrameBg] = ImVec4(1.0f, 1.0f, 1.0f, 1.0f);
    colors[ImGuiCol_FrameBgHovered] = ImVec4(0.93f, 0.96f, 1.0f, 1.0f);
    colors[ImGuiCol_FrameBgActive] = ImVec4(0.88f, 0.93f, 0.99f, 1.0f);
    colors[ImGuiCol_CheckMark] = ImVec4(0.10f, 0.10f, 0.10f, 1.0f);
}

void MapKeys(ImGuiIO& io)
{
    // io.KeysDown is indexed by virtual-key code.
    io.KeyMap[ImGuiKey_Tab] = VK_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = VK_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = VK_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = VK_UP;
    io.KeyMap[ImGuiKey_DownArrow] = VK_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = VK_PRIOR;
    io.KeyMap[ImGuiKey_PageDown] = VK_NEXT;
    io.KeyMap[ImGuiKey_Home] = VK_HOME;
    io.KeyMap[ImGuiKey_End] = VK_END;
    io.KeyMap[ImGuiKey_Insert] = VK_INSERT;
    io.KeyMap[ImGuiKey_Delete] = VK_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = VK_BACK;
    io.KeyMap[ImGuiKey_Space] = VK_SPACE;
    io.KeyMap[ImGuiKey_Enter] = VK_RETURN;
    io.KeyMap[ImGuiKey_Escape] = VK_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = VK_RETURN;
    io.KeyMap[ImGuiKey_A] = 'A';
    io.KeyMap[ImGuiKey_C] = 'C';
    io.KeyMap[ImGuiKey_V] = 'V';
    io.KeyMap[ImGuiKey_X] = 'X';
    io.KeyMap[ImGuiKey_Y] = 'Y';
    io.KeyMap[ImGuiKey_Z] = 'Z';
}

bool IsModifierKey(int vk)
{
    return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || (vk >= VK_LSHIFT && vk <= VK_RMENU);
}

// Hands the queued input to ImGui, stopping before a second change of the same button
// or key: that change waits for the next frame, so a press and release both count. A
// modifier let go after a key pressed in the same frame waits too, so that the key is
// seen with the modifiers it was pressed with (Alt let go first in a fast Alt + letter).
void ApplyChromeInput(HWND window, ImGuiIO& io, bool holdKeys)
{
    bool buttonChanged[3] = {false, false, false};
    bool keyPressed = false;
    std::vector<int> keysChanged;
    auto& input = window->chromeInput;
    while (!input.empty()) {
        const ChromeEvent& event = input.front();
        if (holdKeys && (event.kind == ChromeEvent::Key || event.kind == ChromeEvent::Char))
            break;
        if (event.kind == ChromeEvent::ResetKeys) {
            if (!keysChanged.empty())
                break;  // the keys let go of must first have been seen down
            std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
            input.pop_front();
            continue;
        }
        if (event.kind == ChromeEvent::MouseButton) {
            if (buttonChanged[event.code])
                break;
            buttonChanged[event.code] = true;
            io.MousePos = ImVec2(event.x, event.y);
            io.MouseDown[event.code] = event.down;
        } else if (event.kind == ChromeEvent::Key) {
            if (std::find(keysChanged.begin(), keysChanged.end(), event.code) != keysChanged.end())
                break;
            const bool modifier = IsModifierKey(event.code);
            if (modifier && !event.down && keyPressed)
                break;
            keysChanged.push_back(event.code);
            io.KeysDown[event.code] = event.down;
            keyPressed = keyPressed || (event.down && !modifier);
            // Letters typed while a menu is open (or opening) choose its items, one a frame, in order.
            const bool letter = (event.code >= 'A' && event.code <= 'Z') || (event.code >= '0' && event.code <= '9');
            if (event.down && letter && window->modals.empty() &&
                (window->chromePopupOpen || window->openMenuRequest >= 0))
                window->mnemonics.push_back(event.code);
        } else if (event.kind == ChromeEvent::MouseMove) {
            io.MousePos = event.x < -1.0e29f ? ImVec2(-FLT_MAX, -FLT_MAX) : ImVec2(event.x, event.y);
        } else if (event.kind == ChromeEvent::MouseWheel) {
            io.MouseWheel += static_cast<float>(event.code);
        } else if (event.kind == ChromeEvent::Char) {
            io.AddInputCharacter(static_cast<unsigned int>(event.code));
        }
        input.pop_front();
    }
    io.KeyShift = win32::IsKeyDown(VK_SHIFT);
    io.KeyCtrl = win32::IsKeyDown(VK_CONTROL);
    io.KeyAlt = false;  // Alt belongs to the window: Alt + letter opens a menu through WM_SYSKEYDOWN
}

// The window hears of a chosen command once the menu is off the screen, as on Windows:
// a command that opens a dialog or takes a while must not leave the menu drawn open.
void PostMenuCommand(HWND window, UINT id)
{
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    window->menuCommandChosen = true;
}

std::string ImGuiLabel(const MenuItem& item, size_t position)
{
    return win32::LabelOf(item.text) + "##" + std::to_string(position);
}

// One open level of a menu. The letter typed while this is the deepest open level
// chooses its item: a command is posted, a submenu opens.
void DrawMenuLevel(HWND window, HMENU menu)
{
    bool childOpen = false;
    for (size_t position = 0; position < menu->items.size(); ++position) {
        const MenuItem& item = menu->items[position];
        if (item.separator) {
            ImGui::Separator();
            continue;
        }
        const bool enabled = !item.grayed && !item.disabled;
        const std::string label = ImGuiLabel(item, position);
        ImVec2 origin = ImGui::GetCursorScreenPos();
        if (item.popup != nullptr) {
            bool open = ImGui::BeginMenu(label.c_str(), enabled);
            win32::UnderlineMnemonic(item.text, origin, enabled);
            if (open) {
                childOpen = true;
                DrawMenuLevel(window, item.popup);
                ImGui::EndMenu();
            }
        } else {
            bool chosen = ImGui::MenuItem(label.c_str(), nullptr, item.checked, enabled);
            win32::UnderlineMnemonic(item.text, origin, enabled);
            if (chosen)
                PostMenuCommand(window, item.id);
        }
    }
    if (childOpen || window->mnemonics.empty())
        return;
    const int letter = window->mnemonics.front();
    window->mnemonics.pop_front();
    for (size_t position = 0; position < menu->items.size(); ++position) {
        const MenuItem& item = menu->items[position];
        if (item.separator || item.grayed || item.disabled || win32::MnemonicOf(item.text) != letter)
            continue;
        if (item.popup != nullptr) {
            ImGui::OpenPopup(ImGuiLabel(item, position).c_str());
        } else {
            PostMenuCommand(window, item.id);
            ImGui::CloseCurrentPopup();
        }
        return;
    }
}

void DrawWindowMenuBar(HWND window)
{
    HMENU menu = window->menu;
    ImGui::BeginDisabled(!window->enabled || !window->modals.empty());
    if (ImGui::BeginMainMenuBar()) {
        for (size_t position = 0; position < menu->items.size(); ++position) {
            const MenuItem& item = menu->items[position];
            if (item.separator)
                continue;
            const bool enabled = !item.grayed && !item.disabled;
            const std::string label = ImGuiLabel(item, position);
            if (window->openMenuRequest == static_cast<int>(position) && enabled && item.popup != nullptr) {
                ImGui::OpenPopup(label.c_str());
                // Opened from the keyboard, its first item shows highlighted and Enter chooses it, as on Windows.
                ImGui::GetCurrentContext()->NavDisableHighlight = false;
            }
            ImVec2 origin = ImGui::GetCursorScreenPos();
            origin.x += std::floor(ImGui::GetStyle().ItemSpacing.x * 0.5f);
            if (item.popup != nullptr) {
                bool open = ImGui::BeginMenu(label.c_str(), enabled);
                win32::UnderlineMnemonic(item.text, origin, enabled);
                if (open) {
                    DrawMenuLevel(window, item.popup);
                    ImGui::EndMenu();
                }
            } else {
                // A command on the bar itself.
                bool chosen = ImGui::MenuItem(label.c_str(), nullptr, false, enabled);
                win32::UnderlineMnemonic(item.text, origin, enabled);
                if (chosen)
                    PostMenuCommand(window, item.id);
            }
        }
        ImGui::EndMainMenuBar();
    }
    ImGui::EndDisabled();
    window->openMenuRequest = -1;
}

// Runs the chrome's ImGui frame (input, menu bar, dialogs) and returns what it draws; null
// without a chrome.
ImDrawData* BuildChromeFrame(HWND window, int drawableWidth, int drawableHeight)
{
    if (window->imgui == nullptr)
        return nullptr;
    ImGui::SetCurrentContext(window->imgui);
    ImGuiIO& io = ImGui::GetIO();
    int width = 0, height = 0;
    SDL_GetWindowSize(window->sdl, &width, &height);
    io.DisplaySize = ImVec2(static_cast<float>(std::max(width, 1)), static_cast<float>(std::max(height, 1)));
    io.DisplayFramebufferScale = ImVec2(width > 0 ? static_cast<float>(drawableWidth) / width : 1.0f,
                                        height > 0 ? static_cast<float>(drawableHeight) / height : 1.0f);
    Uint64 now = SDL_GetPerformanceCounter();
    double seconds = window->lastChromeTicks != 0
                         ? static_cast<double>(now - window->lastChromeTicks) / SDL_GetPerformanceFrequency()
                         : 1.0 / 60.0;
    window->lastChromeTicks = now;
    io.DeltaTime = static_cast<float>(std::clamp(seconds, 1.0e-4, 0.25));
    // A dialog that has just opened is measured and focused first; keys typed meanwhile wait for it.
    const bool holdKeys = !window->modals.empty() && window->modals.back()->framesDrawn < 3;
    // The frame shown again after a menu command takes no input: keys typed after the choice
    // belong to what the command opens (a dialog takes them from the queue).
    if (!window->menuCommandChosen)
        ApplyChromeInput(window, io, holdKeys);
    // In an open menu Enter chooses the highlighted item, as on Windows (ImGui's own key for it is Space).
    io.KeyMap[ImGuiKey_Space] = window->modals.empty() && window->chromePopupOpen ? VK_RETURN : VK_SPACE;
    if (!window->modals.empty())
        window->modals.back()->BeforeFrame(io);

    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    if (window->menu != nullptr && !window->fullscreen)
        DrawWindowMenuBar(window);
    window->openMenuRequest = -1;
    const bool menuOpen = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup) && window->modals.empty();
    if (menuOpen != window->chromePopupOpen) {
        // A key held while a menu opens or closes must not act in what comes next.
        std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
        window->mnemonics.clear();
    }
    window->chromePopupOpen = menuOpen;
    if (!window->modals.empty()) {
        // Only the innermost dialog takes part; the ones it was opened from wait under it.
        ModalDialog* dialog = window->modals.back();
        if (!dialog->ended)
            dialog->ended = dialog->Draw();
        ++dialog->framesDrawn;
    }
    ImGui::Render();
    return ImGui::GetDrawData();
}

void RenderChrome(ImDrawData* data) { ImGui_ImplOpenGL3_RenderDrawData(data); }

// The menu bar draws within its own strip, as a desktop's does: the soft outer edge of its
// frame reaches a pixel into the client area (drawing nothing visible there), and kept
// within the strip the bar's image is all of the bar.
void ClipMenuBarToStrip(HWND window)
{
    if (window->imgui == nullptr || window->menu == nullptr || window->fullscreen)
        return;
    ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
    if (bar == nullptr || bar->DrawList == nullptr)
        return;
    const float bottom = static_cast<float>(window->menuBarHeight);
    for (ImDrawCmd& command : bar->DrawList->CmdBuffer)
        command.ClipRect.w = std::min(command.ClipRect.w, bottom);
}

// GL state that presenting touches, put back afterwards so the device's state cache stays true.
struct SavedGlState {
    GLint readFramebuffer = 0, drawFramebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    GLint scissor[4] = {0, 0, 0, 0};
    GLboolean scissorTest = GL_FALSE;
    GLboolean colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLfloat clearColor[4] = {0, 0, 0, 0};
    GLboolean framebufferSrgb = GL_FALSE;

    SavedGlState()
    {
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_SCISSOR_BOX, scissor);
        scissorTest = glIsEnabled(GL_SCISSOR_TEST);
        glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
        framebufferSrgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    ~SavedGlState()
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
        if (scissorTest)
            glEnable(GL_SCISSOR_TEST);
        else
            glDisable(GL_SCISSOR_TEST);
        if (framebufferSrgb)
            glEnable(GL_FRAMEBUFFER_SRGB);
        glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
        glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    }
};

// The kept frame has the client area's size in drawable pixels.
bool EnsureKeptFrame(HWND window, int width, int height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (window->keptFramebuffer != 0 && window->keptWidth == width && window->keptHeight == height)
        return true;
    win32::DeleteKeptFrame(window);
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    window->keptTexture = texture;
    window->keptFramebuffer = framebuffer;
    window->keptWidth = width;
    window->keptHeight = height;
    window->hasKeptFrame = false;
    if (!complete)
        win32::DeleteKeptFrame(window);
    return complete;
}

bool MakeWindowCurrent(HWND window)
{
    if (!win32::IsLiveWindow(window) || window->sdl == nullptr || window->gl == nullptr)
        return false;
    if (SDL_GL_GetCurrentContext() == window->gl && SDL_GL_GetCurrentWindow() == window->sdl)
        return true;
    return SDL_GL_MakeCurrent(window->sdl, window->gl) == 0;
}

// The window's context made current with the present interval its device asks for.
bool MakeCurrentForPresent(HWND window, int swapInterval)
{
    if (!MakeWindowCurrent(window))
        return false;
    if (swapInterval != window->swapInterval) {
        SDL_GL_SetSwapInterval(swapInterval);  // refused under Xvfb: not an error
        window->swapInterval = swapInterval;
    }
    return true;
}

}  // namespace

namespace win32 {

// Draws the line under the keyboard-access letter of `text`, whose label starts at `origin`.
void UnderlineMnemonic(const std::string& text, ImVec2 origin, bool enabled)
{
    size_t amp = std::string::npos;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '&' && text[i + 1] == '&') {
            ++i;
        } else if (text[i] == '&') {
            amp = i;
            break;
        }
    }
    if (amp == std::string::npos)
        return;
    std::string before = win32::LabelOf(text.substr(0, amp));
    std::string letter = text.substr(amp + 1, 1);
    float x = origin.x + ImGui::CalcTextSize(before.c_str()).x;
    float width = ImGui::CalcTextSize(letter.c_str()).x;
    // One pixel clear of the glyphs, so that an underlined F does not read as an E.
    float y = origin.y + ImGui::GetFontSize() + 1.0f;
    ImU32 colour = ImGui::GetColorU32(enabled ? ImGuiCol_Text : ImGuiCol_TextDisabled);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x, y), ImVec2(x + width, y), colour, 1.0f);
}

int DefaultMenuBarHeight() { return static_cast<int>(kFontSize + 2.0f * kFramePaddingY); }

bool CreateChrome(HWND window)
{
    if (!MakeWindowCurrent(window))
        return false;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    window->imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(window->imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    MapKeys(io);
    ApplyStyle();
    LoadInterfaceFont();
    bool ready = ImGui_ImplOpenGL3_Init("#version 330 core");
    if (!ready) {
        ImGui::DestroyContext(window->imgui);
        window->imgui = nullptr;
    }
    ImGui::SetCurrentContext(previous != nullptr ? previous : window->imgui);
    return ready;
}

void DestroyChrome(HWND window)
{
    if (window->imgui == nullptr)
        return;
    MakeWindowCurrent(window);
    ImGui::SetCurrentContext(window->imgui);
    win32::DestroyFramePass(window);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(window->imgui);
    window->imgui = nullptr;
    for (HWND other : LiveWindows())
        if (other != window && other->imgui != nullptr) {
            ImGui::SetCurrentContext(other->imgui);
            break;
        }
}

bool ChromeWantsMouse(HWND window, int windowY)
{
    if (!window->modals.empty() || window->chromePopupOpen)
        return true;
    return window->menu != nullptr && !window->fullscreen && windowY < window->menuBarHeight;
}

bool ChromeWantsKeyboard(HWND window)
{
    return !window->modals.empty() || window->chromePopupOpen || window->openMenuRequest >= 0;
}

void QueueChromeInput(HWND window, const ChromeEvent& event)
{
    if (window->chromeInput.size() >= 1024)
        window->chromeInput.pop_front();  // a window that draws nothing must not gather input forever
    window->chromeInput.push_back(event);
}

void DeleteKeptFrame(HWND window)
{
    if (window->keptFramebuffer != 0) {
        GLuint framebuffer = window->keptFramebuffer;
        glDeleteFramebuffers(1, &framebuffer);
    }
    if (window->keptTexture != 0) {
        GLuint texture = window->keptTexture;
        glDeleteTextures(1, &texture);
    }
    window->keptFramebuffer = 0;
    window->keptTexture = 0;
    window->keptWidth = window->keptHeight = 0;
    window->hasKeptFrame = false;
    window->lentFramebuffer = 0;
}

// What the window shows under its chrome: the device's lent framebuffer, else the kept frame.
struct FrameSource {
    GLuint framebuffer = 0;
    int width = 0, height = 0;
    bool topRowFirst = false;
};

static FrameSource ShownFrame(HWND window)
{
    if (window->lentFramebuffer != 0)
        return {window->lentFramebuffer, window->lentWidth, window->lentHeight, window->lentTopRowFirst};
    if (window->hasKeptFrame)
        return {window->keptFramebuffer, window->keptWidth, window->keptHeight, false};
    return {};
}

// Draws the shown frame and the chrome into `target` (0: the window's own back buffer).
static void Compose(HWND window, GLuint target)
{
    SavedGlState saved;
    int drawableWidth = 0, drawableHeight = 0;
    SDL_GL_GetDrawableSize(window->sdl, &drawableWidth, &drawableHeight);
    gl_window::ClientArea client = gl_window::GetClientArea(window);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    glViewport(0, 0, drawableWidth, drawableHeight);
    if (window->modals.empty())
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    else  // a dialog's window: its face until the first frame has measured it
        glClearColor(0.94f, 0.94f, 0.94f, 1.0f);
    const FrameSource frame = ShownFrame(window);
    const bool framed =
        frame.framebuffer != 0 && frame.width > 0 && frame.height > 0 && client.width > 0 && client.height > 0;
    const bool fullWidthAtBottom =
        client.left == 0 && client.width == drawableWidth && client.top + client.height == drawableHeight;
    ImDrawData* chrome = BuildChromeFrame(window, drawableWidth, drawableHeight);
    if (chrome != nullptr)
        ClipMenuBarToStrip(window);
    // The usual frame under a menu bar: frame and bar in one pass.
    if (framed && fullWidthAtBottom && client.height < drawableHeight && frame.width == client.width &&
        frame.height == client.height && chrome != nullptr) {
        const GLuint texture = win32::FramebufferTexture(frame.framebuffer);
        const win32::FramePass pass = {target, texture,       frame.height,  frame.topRowFirst,
                                       chrome, client.height, drawableWidth, drawableHeight};
        if (texture != 0 && win32::DrawFramePass(window, pass, RenderChrome))
            return;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
        glViewport(0, 0, drawableWidth, drawableHeight);
    }
    if (framed && fullWidthAtBottom) {
        // The frame will cover the client area: only the strip above it (the menu bar's) needs
        // clearing, and none at all without one. On a software rasteriser every extra pass over
        // the window costs about as much as a quarter of the frame's copy, even an empty one.
        if (client.height < drawableHeight) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(0, client.height, drawableWidth, drawableHeight - client.height);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
        }
    } else {
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (framed) {
        // One copy: stretched over the client area when the sizes differ, turned over when the
        // frame holds its rows the other way up.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, frame.framebuffer);
        const bool sameSize = frame.width == client.width && frame.height == client.height;
        const int bottom = drawableHeight - client.top - client.height, top = bottom + client.height;
        glBlitFramebuffer(0, 0, frame.width, frame.height, client.left, frame.topRowFirst ? top : bottom,
                          client.left + client.width, frame.topRowFirst ? bottom : top, GL_COLOR_BUFFER_BIT,
                          sameSize ? GL_NEAREST : GL_LINEAR);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    if (chrome != nullptr)
        RenderChrome(chrome);
}

void ComposeAndSwap(HWND window)
{
    if (!MakeWindowCurrent(window))
        return;
    Compose(window, 0);
    SDL_GL_SwapWindow(window->sdl);
    if (!window->menuCommandChosen)
        return;
    // The frame that chose the command still showed the menu it closed.
    Compose(window, 0);
    SDL_GL_SwapWindow(window->sdl);
    window->menuCommandChosen = false;
}

bool ReadComposedFrame(HWND window, std::vector<unsigned char>* rgba, int* width, int* height)
{
    if (rgba == nullptr || width == nullptr || height == nullptr || !MakeWindowCurrent(window))
        return false;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window->sdl, &w, &h);
    if (w <= 0 || h <= 0)
        return false;
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    Compose(window, framebuffer);
    std::vector<unsigned char> bottomUp(static_cast<size_t>(w) * h * 4);
    GLint previousRead = 0, previousPack = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousPack);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    glPixelStorei(GL_PACK_ALIGNMENT, previousPack);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    rgba->resize(bottomUp.size());
    const size_t row = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
        std::copy_n(&bottomUp[static_cast<size_t>(h - 1 - y) * row], row, &(*rgba)[static_cast<size_t>(y) * row]);
    *width = w;
    *height = h;
    return true;
}

}  // namespace win32

namespace gl_window {

SDL_Window* SdlWindow(HWND window) { return win32::IsLiveWindow(window) ? window->sdl : nullptr; }

bool MakeCurrent(HWND window) { return MakeWindowCurrent(window); }

ClientArea GetClientArea(HWND window)
{
    ClientArea area = {0, 0, 0, 0};
    if (!win32::IsLiveWindow(window) || window->sdl == nullptr)
        return area;
    int width = 0, height = 0, drawableWidth = 0, drawableHeight = 0;
    SDL_GetWindowSize(window->sdl, &width, &height);
    SDL_GL_GetDrawableSize(window->sdl, &drawableWidth, &drawableHeight);
    float scale = height > 0 ? static_cast<float>(drawableHeight) / height : 1.0f;
    int top = (window->menu != nullptr && !window->fullscreen)
                  ? static_cast<int>(std::lround(window->menuBarHeight * scale))
                  : 0;
    area.left = 0;
    area.top = std::min(top, drawableHeight);
    area.width = drawableWidth;
    area.height = std::max(drawableHeight - area.top, 0);
    return area;
}

void PresentFramebuffer(HWND window, unsigned int framebuffer, int width, int height, int swapInterval,
                        bool topRowFirst)
{
    if (!MakeCurrentForPresent(window, swapInterval))
        return;
    {
        SavedGlState saved;
        ClientArea client = GetClientArea(window);
        window->lentFramebuffer = 0;  // the window's own copy replaces what it was lent
        if (width > 0 && height > 0 && EnsureKeptFrame(window, client.width, client.height)) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, window->keptFramebuffer);
            bool sameSize = width == window->keptWidth && height == window->keptHeight;
            const int bottom = topRowFirst ? window->keptHeight : 0, top = topRowFirst ? 0 : window->keptHeight;
            glBlitFramebuffer(0, 0, width, height, 0, bottom, window->keptWidth, top, GL_COLOR_BUFFER_BIT,
                              sameSize ? GL_NEAREST : GL_LINEAR);
            window->hasKeptFrame = true;
        }
    }
    win32::ComposeAndSwap(window);
}

void ShowLentFramebuffer(HWND window, unsigned int framebuffer, int width, int height, int swapInterval,
                         bool topRowFirst)
{
    if (!MakeCurrentForPresent(window, swapInterval))
        return;
    window->lentFramebuffer = width > 0 && height > 0 ? framebuffer : 0;
    window->lentWidth = width;
    window->lentHeight = height;
    window->lentTopRowFirst = topRowFirst;
    win32::ComposeAndSwap(window);
}

void TakeBackFramebuffer(HWND window, unsigned int framebuffer)
{
    if (!win32::IsLiveWindow(window) || framebuffer == 0 || window->lentFramebuffer != framebuffer ||
        !MakeWindowCurrent(window))
        return;
    window->lentFramebuffer = 0;
    const int width = window->lentWidth, height = window->lentHeight;
    SavedGlState saved;
    // The window's own copy at the frame's size, in GL's orientation; Compose stretches it as before.
    if (!EnsureKeptFrame(window, width, height))
        return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, window->keptFramebuffer);
    const int bottom = window->lentTopRowFirst ? height : 0, top = window->lentTopRowFirst ? 0 : height;
    glBlitFramebuffer(0, 0, width, height, 0, bottom, width, top, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    window->hasKeptFrame = true;
}

bool ReadFrame(HWND window, std::vector<unsigned char>* rgba, int* width, int* height)
{
    return win32::ReadComposedFrame(window, rgba, width, height);
}

bool IsOccluded(HWND window)
{
    if (!win32::IsLiveWindow(window))
        return true;
    return window->minimized || (window->fullscreen && window->lostFocus);
}

bool SetFullscreen(HWND window, bool fullscreen, int width, int height, int refreshRate)
{
    if (!win32::IsLiveWindow(window) || window->sdl == nullptr)
        return false;
    if (!fullscreen) {
        if (window->fullscreen) {
            SDL_SetWindowFullscreen(window->sdl, 0);
            window->fullscreen = false;
            // What was asked of the window while it was fullscreen takes effect now.
            win32::ReapplyStyle(window);
            const RECT& rect = window->fullscreenRect;
            SDL_SetWindowSize(window->sdl, std::max<int>(rect.right - rect.left, 1),
                              std::max<int>(rect.bottom - rect.top, 1));
            SDL_SetWindowPosition(window->sdl, rect.left, rect.top);
        }
        win32::NotifySizeAndMove(window);
        return true;
    }
    if (!window->fullscreen)
        window->fullscreenRect = {0, 0, width, height};  // the mode covers the display from its corner
    int display = std::max(SDL_GetWindowDisplayIndex(window->sdl), 0);
    SDL_DisplayMode wanted = {0, width, height, refreshRate, nullptr};
    SDL_DisplayMode closest;
    bool exact =
        SDL_GetClosestDisplayMode(display, &wanted, &closest) != nullptr && closest.w == width && closest.h == height;
    bool switched = false;
    if (exact && SDL_SetWindowDisplayMode(window->sdl, &closest) == 0)
        switched = SDL_SetWindowFullscreen(window->sdl, SDL_WINDOW_FULLSCREEN) == 0;
    if (!switched)  // the display cannot show that mode: cover it and let the frame be scaled
        switched = SDL_SetWindowFullscreen(window->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    window->fullscreen = switched;
    window->lostFocus = false;
    win32::NotifySizeAndMove(window);
    return switched;
}

}  // namespace gl_window

void PresentClearedFrame(HWND window, DWORD colour)
{
    if (!MakeWindowCurrent(window))
        return;
    {
        SavedGlState saved;
        gl_window::ClientArea client = gl_window::GetClientArea(window);
        window->lentFramebuffer = 0;
        if (EnsureKeptFrame(window, client.width, client.height)) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, window->keptFramebuffer);
            glViewport(0, 0, window->keptWidth, window->keptHeight);
            glClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
                         1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            window->hasKeptFrame = true;
        }
    }
    win32::ComposeAndSwap(window);
}
