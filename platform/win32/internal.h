// Inside the window system: the window and menu objects behind the handles, and the
// few calls its files make of each other. Nothing outside platform/win32 includes this.
#pragma once

#include "platform/win32.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;
struct ImGuiContext;
struct ImGuiIO;
struct ImVec2;
struct ImDrawData;
struct ImFont;
struct ImFontAtlas;
typedef void* SDL_GLContext;
union SDL_Event;
struct SDL_Keysym;

struct HICON__ {
    int width = 0;
    int height = 0;
    std::vector<BYTE> pixels;  // R, G, B, A row by row from the top
    bool isCursor = false;
    int systemId = 0;  // the IDC_ / IDI_ number of a system cursor or icon, else 0
};

struct MenuItem {
    UINT id = 0;
    std::string text;  // with the '&' marks
    bool separator = false;
    bool grayed = false;
    bool disabled = false;
    bool checked = false;
    bool radio = false;
    HMENU popup = nullptr;  // owned
};

struct HMENU__ {
    std::vector<MenuItem> items;
};

struct WindowClass {
    std::string name;
    UINT style = 0;
    WNDPROC procedure = nullptr;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
};

// Input kept for the window's chrome (menu bar, dialogs) until its next drawn frame;
// a frame takes at most one change of each button or key, so a fast click is not lost.
// ResetKeys lets go of every key the chrome holds, at its place among the other input.
struct ChromeEvent {
    enum Kind { MouseMove, MouseButton, MouseWheel, Key, Char, ResetKeys } kind;
    float x = 0, y = 0;
    int code = 0;  // button 0..2, virtual key, or character
    bool down = false;
};

// A modal dialog (message box, file chooser, dialog box) in a top-level window of its own.
struct ModalDialog {
    virtual ~ModalDialog() = default;
    // Draws one frame of the dialog inside its window's ImGui frame (between BeginDialogFrame
    // and EndDialogFrame); returns true once it has ended.
    virtual bool Draw() = 0;
    // Before the frame starts: the dialog may change how keys map to ImGui's.
    virtual void BeforeFrame(ImGuiIO&) {}
    // The window manager's close box.
    virtual void CloseBox()
    {
        if (closeResult == 0)
            return;  // a box without a way out but its buttons, as Windows greys its close box
        result = closeResult;
        ended = true;
    }
    std::string caption;
    int result = 0;
    int closeResult = 0;  // what the close box answers
    bool ended = false;
    int framesDrawn = 0;  // keys wait until the dialog has settled on screen and taken the focus
    float wantedWidth = 0.0f, wantedHeight = 0.0f;  // the size its last frame asked for
};

struct ComboItem {
    std::string text;
    LRESULT data = 0;
};

struct HWND__ {
    std::shared_ptr<WindowClass> windowClass;
    WNDPROC procedure = nullptr;
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    LONG style = 0;
    DWORD exStyle = 0;
    int id = 0;
    std::string text;
    HWND parent = nullptr;
    HMENU menu = nullptr;
    bool visible = false;
    bool enabled = true;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    bool lostFocus = false;  // the input focus went to another window since it was last gained
    // While fullscreen, the rectangle the program gave the window (the display mode it believes in);
    // it is what the window reports, and where the window goes back to when it leaves fullscreen.
    RECT fullscreenRect = {0, 0, 0, 0};
    bool needsPaint = false;

    // what WM_SIZE / WM_MOVE last told the procedure, so that a change is told once
    bool sizeSent = false;
    int sentSizeType = -1, sentWidth = -1, sentHeight = -1;
    int sentX = 0x7FFFFFFF, sentY = 0x7FFFFFFF;

    SDL_Window* sdl = nullptr;
    SDL_GLContext gl = nullptr;
    ImGuiContext* imgui = nullptr;
    int menuBarHeight = 0;

    // the last presented frame, kept so that modal loops can draw it again
    unsigned int keptFramebuffer = 0, keptTexture = 0;
    int keptWidth = 0, keptHeight = 0;
    bool hasKeptFrame = false;
    // a framebuffer of the device lent to the window: shown (and shown again under dialogs and
    // on resizes) in place of the kept frame until the next present or until it is taken back
    unsigned int lentFramebuffer = 0;
    int lentWidth = 0, lentHeight = 0;
    bool lentTopRowFirst = false;
    int swapInterval = -100;
    // the one-pass draw of frame and menu bar (frame_pass.cpp) and the menu bar's image
    unsigned int framePassProgram = 0, framePassVao = 0, framePassSampler = 0;
    int framePassRect = -1, framePassSource = -1;
    bool framePassFailed = false;
    unsigned int chromeImageFramebuffer = 0, chromeImageTexture = 0;
    int chromeImageWidth = 0, chromeImageHeight = 0;
    bool chromeImageValid = false;
    std::vector<unsigned char> chromeImageKey, framePassKeyScratch;

    std::deque<ChromeEvent> chromeInput;
    bool chromePopupOpen = false;    // a menu of the menu bar was open at the end of the last frame
    bool menuCommandChosen = false;  // the last frame chose a command from the menu bar or one of its menus
    bool buttonToChrome[3] = {false, false, false};
    int openMenuRequest = -1;   // top-level menu to open by keyboard, -1 for none
    std::deque<int> mnemonics;  // letters typed while a menu is open, each for one frame
    unsigned long long lastChromeTicks = 0;
    std::vector<ModalDialog*> modals;  // not owned; the innermost last

    // controls of a dialog box; where the template puts them, in dialog units
    int x = 0, y = 0, cx = 0, cy = 0;
    std::vector<ComboItem> comboItems;
    int comboSelected = -1;
    bool buttonChecked = false;
    // a dialog box
    DLGPROC dialogProcedure = nullptr;
    bool dialogEnded = false;
    INT_PTR dialogResult = 0;
};

namespace win32 {

// window.cpp
bool IsLiveWindow(HWND window);
HWND FindWindowBySdlId(unsigned int sdlWindowId);
void NotifySizeAndMove(HWND window);  // sends WM_SIZE / WM_MOVE when the state changed
void ReapplyStyle(HWND window);       // border and sizing of the style, once not fullscreen
void ClientSizeOf(HWND window, int* width, int* height);
void WindowOriginOf(HWND window, int* x, int* y);  // screen position of the window rectangle
void ApplyClassIcon(HWND window);
std::vector<HWND> LiveWindows();
bool EnsureVideo();
void FreeDestroyedWindows();  // windows destroyed while their procedure could still be running

// messages.cpp
void PumpEvents();  // turns waiting SDL events into messages
void SetKeyDown(int virtualKey, bool down);
bool IsKeyDown(int virtualKey);
void ForgetWindow(HWND window);  // drops its queued messages, capture and focus
// Moves the key input waiting for `from` (its queued key messages and its chrome's
// unread keys) to the chrome of `to`: keys typed ahead belong to the menu or dialog
// that opens, not to what was under it.
void DivertQueuedKeys(HWND from, HWND to);
void ForgetKeyRoutes(HWND window);  // releases of keys pressed in `window` go nowhere now

// dialog_window.cpp
// Runs `dialog` modally in a top-level window of its own (`host`, or one made for it),
// centred over `owner` (may be null or hidden) and kept above it, the owner disabled
// meanwhile. False when no window could be made for it.
bool RunModal(HWND owner, ModalDialog* dialog, HWND host = nullptr);
// The top-level window a dialog opened from `window` (or a control of it) belongs to; null for none.
HWND TopLevelOwner(HWND window);
// The innermost modal dialog's window over `window`, or `window` itself.
HWND ModalWindowOver(HWND window);
// An ImGui window covering the dialog's window: of `size`, or as large as its content when 0.
bool BeginDialogFrame(const char* id, float width = 0.0f, float height = 0.0f);
void EndDialogFrame(ModalDialog* dialog);

// keys.cpp
int VirtualKeyOf(const SDL_Keysym& key);  // 0 for a key without a code
int SidedKeyOf(const SDL_Keysym& key);    // VK_LSHIFT beside VK_SHIFT and so on; 0 for others
bool IsExtendedKey(int virtualKey);
int CharacterOf(int virtualKey, bool shift, bool capsLock);  // 0 for none

// icons.cpp
void ShowSystemCursor(HCURSOR cursor);

// menu.cpp
const void* FindResourceData(WORD type, WORD id, size_t* count);
bool IsLiveMenu(HMENU menu);
void DetachMenuEverywhere(HMENU menu);
int MnemonicOf(const std::string& text);       // upper-case letter after '&', 0 if none
std::string LabelOf(const std::string& text);  // the text without the '&' marks

// sound.cpp
bool SoundIsPlaying();

// file_dialog.cpp
bool MatchesFilter(const std::string& name, const std::string& patterns);

// dialog_box.cpp
void RegisterDialogClasses();  // "#32770" and the control classes

// chrome_font.cpp
// The interface face for a new ImGui context: a sans-serif TrueType face, or ImGui's own
// when the file is missing or not a font.
void LoadInterfaceFont();
const char* InterfaceFontPath();
// Adds the face in `path` to `atlas` at the interface size; ImGui's own font when it cannot.
ImFont* AddInterfaceFont(ImFontAtlas* atlas, const std::string& path);
float DialogBaseUnitX();  // a dialog unit is this / 4 pixels wide, with the current font
float DialogBaseUnitY();  // and this / 8 pixels high

// frame_pass.cpp, with the window's context current
// The shown frame (a texture of the frame's size, which is the client area's) and the chrome
// that ImGui built for this frame, drawn into `target` by one program when the chrome lies
// within the strip above the client area. False, with nothing drawn into `target`, when it cannot be.
struct FramePass {
    unsigned int target;
    unsigned int frameTexture;
    int frameHeight;
    bool topRowFirst;
    const ImDrawData* chrome;
    int clientHeight;
    int drawableWidth, drawableHeight;
};
bool DrawFramePass(HWND window, const FramePass& pass, void (*renderChrome)(ImDrawData*));
unsigned int FramebufferTexture(unsigned int framebuffer);  // 0 when not a texture
void DeleteChromeImage(HWND window);
void DestroyFramePass(HWND window);

// chrome.cpp
bool CreateChrome(HWND window);  // ImGui context of the window
void DestroyChrome(HWND window);
bool ChromeWantsMouse(HWND window, int windowY);
bool ChromeWantsKeyboard(HWND window);
void QueueChromeInput(HWND window, const ChromeEvent& event);
void ComposeAndSwap(HWND window);   // kept frame, chrome, swap
void DeleteKeptFrame(HWND window);  // with the window's context current
bool ReadComposedFrame(HWND window, std::vector<unsigned char>* rgba, int* width, int* height);
int DefaultMenuBarHeight();
// The line under the keyboard-access letter of `text` ("&File"), whose label starts at `origin`.
void UnderlineMnemonic(const std::string& text, ImVec2 origin, bool enabled);

}  // namespace win32
