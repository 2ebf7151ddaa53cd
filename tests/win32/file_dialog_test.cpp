// The open-file dialog, a window of its own: the filter pairs decide what is listed, a
// typed name is accepted only when it exists, and cancelling changes nothing the caller passed.
#include "platform/win32/internal.h"
#include "platform/clear_colour.h"
#include "platform/win32/placeholder_frame.h"
#include "tests/win32/sdl_input.h"

#include <stb_image_write.h>

#include <filesystem>
#include <fstream>

using namespace test_window;
namespace fs = std::filesystem;

namespace {

// The filter of the viewer's File > Open.
const char kFilter[] =
    "All Supported Formats\0*.IWF;*.BWF;*.X\0"
    "Interchangable World Format (*.iwf,*.bwf)\0*.IWF;*.BWF\0"
    "DirectX Mesh Files (*.x)\0*.X\0";

// The test posts this with wParam 0, and LookingProcedure reposts it with wParam one higher on
// each retry, so wParam is the count of tries so far.
constexpr UINT kLookAtDialog = WM_USER + 12;
// LookingProcedure writes both flags and the last test reads them. Nothing resets them, so another
// test that posts kLookAtDialog would have to clear them first.
bool dispatchedDuringDialog = false;
bool sawOwnWindow = false;

// Dispatched while the dialog runs its own loop: saves what the window shows, then closes the dialog.
LRESULT CALLBACK LookingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kLookAtDialog) {
        HWND dialog = FindWindowA("#32770", "Open");
        // Tries 0 to 399 wait 2 ms each, so the wait lasts at least 0.8 s. At 400 the handler goes
        // on with whatever it found, so the Escape below is still sent.
        if ((dialog == nullptr || !IsWindowVisible(dialog)) && wParam < 400) {
            // Not shown yet: look again once the dialog's loop has drawn another frame.
            Sleep(2);
            PostMessageA(window, message, wParam + 1, lParam);
            // Returning here keeps the retries out of the recorded messages; only the final pass
            // reaches RecordingProcedure.
            return 0;
        }
        sawOwnWindow = dialog != nullptr && dialog != window && IsWindowVisible(dialog);
        std::vector<unsigned char> rgba;
        int width = 0, height = 0;
        gl_window::ReadFrame(dialog, &rgba, &width, &height);
        if (!rgba.empty())
            stbi_write_png("open_dialog.png", width, height, 4, rgba.data(), width * 4);
        dispatchedDuringDialog = true;
        // GetOpenFileNameA blocks the test until the dialog ends, and this Escape is what ends it.
        // It comes after the frame is read because the dialog's window goes away with it.
        sdl_input::Tap(window, SDLK_ESCAPE);
    }
    return RecordingProcedure(window, message, wParam, lParam);
}

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterTestClass("FileDialogTest", LookingProcedure);
        window = CreateWindowExA(0, "FileDialogTest", "Open test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 560, 420,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        PresentClearedFrame(window, kClearColour);
        // The process id keeps test runs going on at the same time out of each other's folder.
        folder = fs::temp_directory_path() / ("tessaly-open-" + std::to_string(::getpid()));
        fs::create_directories(folder / "Models");
        for (const char* name : {"World.IWF", "tree.x", "notes.txt"})
            std::ofstream(folder / name) << "x";
        Pump(3);
    }
    void TearDown() override
    {
        DestroyWindow(window);
        fs::remove_all(folder);
        Pump(1);
    }
    // The returned struct points into the fixture: the result lands in file, and the folder's text
    // lives in initialDir so that it outlasts this function. A second call reassigns initialDir,
    // which may leave the first struct's pointer dangling.
    OPENFILENAMEA Dialog()
    {
        OPENFILENAMEA dialog = {};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = window;
        dialog.lpstrFilter = kFilter;
        // Counts from one: 1 is the pair with all formats, 3 the one for *.X.
        dialog.nFilterIndex = 1;
        dialog.lpstrFile = file;
        dialog.nMaxFile = sizeof file;
        initialDir = folder.string();
        dialog.lpstrInitialDir = initialDir.c_str();
        dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
        return dialog;
    }
    // Queues the keys ahead of time; call it before GetOpenFileNameA, whose own loop then takes
    // them in order.
    void Type(const char* text)
    {
        for (const char* c = text; *c != '\0'; ++c) {
            if (*c == '.')
                sdl_input::Tap(window, SDLK_PERIOD);
            else if (*c >= 'A' && *c <= 'Z') {
                // SDL key codes for letters are the lower-case ones, so 'W' becomes shift down,
                // 'w' with the shift modifier, shift up.
                sdl_input::Key(window, SDLK_LSHIFT, true, KMOD_LSHIFT);
                sdl_input::Tap(window, static_cast<SDL_Keycode>(*c - 'A' + 'a'), KMOD_LSHIFT);
                sdl_input::Key(window, SDLK_LSHIFT, false);
            } else {
                sdl_input::Tap(window, static_cast<SDL_Keycode>(*c));
            }
        }
    }
    HWND window = nullptr;
    fs::path folder;
    std::string initialDir;
    // Empty at the start of each test, since the framework builds a new fixture for each; the
    // cancel test relies on that.
    char file[260] = {};
};

}  // namespace

TEST(FileFilterTest, PatternsMatchWithoutRegardToCase)
{
    EXPECT_TRUE(win32::MatchesFilter("AnimLandscape.iwf", "*.IWF;*.BWF;*.X"));
    EXPECT_TRUE(win32::MatchesFilter("model.X", "*.IWF;*.BWF;*.X"));
    // The blank after the semicolon is not part of the second pattern.
    EXPECT_TRUE(win32::MatchesFilter("old.bwf", "*.IWF; *.BWF"));
    // A pattern has to cover the whole name: "*.X" matches up to "model.x" and fails on the "yz"
    // left over.
    EXPECT_FALSE(win32::MatchesFilter("model.xyz", "*.X"));
    EXPECT_FALSE(win32::MatchesFilter("readme.txt", "*.IWF;*.BWF;*.X"));
    EXPECT_TRUE(win32::MatchesFilter("a.b.x", "*.X"));
    EXPECT_TRUE(win32::MatchesFilter("t1.x", "t?.x"));
    EXPECT_TRUE(win32::MatchesFilter("anything", "*"));
    EXPECT_FALSE(win32::MatchesFilter("anything", ""));
}

TEST_F(FileDialogTest, TypedExistingNameIsReturnedAsItsFullPath)
{
    OPENFILENAMEA dialog = Dialog();
    dialog.nFilterIndex = 3;
    Type("tree.x");
    sdl_input::Tap(window, SDLK_RETURN);
    ASSERT_TRUE(GetOpenFileNameA(&dialog));
    // The temporary folder may be reached through a symbolic link, so the expected path is
    // resolved before comparing.
    EXPECT_EQ(fs::path(file), fs::weakly_canonical(folder / "tree.x"));
    EXPECT_EQ(dialog.nFilterIndex, 3u) << "the pair in use is reported back";
    EXPECT_STREQ(file + dialog.nFileOffset, "tree.x");
    // Both offsets index into file; for "tree.x" the extension starts five characters after the
    // name.
    EXPECT_STREQ(file + dialog.nFileExtension, "x");
}

TEST_F(FileDialogTest, MissingFileIsRefusedAndCancelChangesNothing)
{
    OPENFILENAMEA dialog = Dialog();
    dialog.nFilterIndex = 2;
    Type("Missing.IWF");
    sdl_input::Tap(window, SDLK_RETURN);  // refused: the file must exist
    // The refusal leaves the dialog open, so it takes this second key to make the call return.
    sdl_input::Tap(window, SDLK_ESCAPE);
    EXPECT_FALSE(GetOpenFileNameA(&dialog));
    EXPECT_EQ(CommDlgExtendedError(), 0u) << "a cancel is not an error";
    EXPECT_STREQ(file, "");
    EXPECT_EQ(dialog.nFilterIndex, 2u);
}

TEST_F(FileDialogTest, TypedFolderIsEnteredNotReturned)
{
    // Plane.X exists only inside Models, so the second typed name can succeed only if the first
    // one changed the folder.
    std::ofstream(folder / "Models" / "Plane.X") << "x";
    OPENFILENAMEA dialog = Dialog();
    Type("Models");
    sdl_input::Tap(window, SDLK_RETURN);
    Type("Plane.X");
    sdl_input::Tap(window, SDLK_RETURN);
    ASSERT_TRUE(GetOpenFileNameA(&dialog));
    EXPECT_EQ(fs::path(file), fs::weakly_canonical(folder / "Models" / "Plane.X"));
}

TEST_F(FileDialogTest, TooSmallBufferFailsWithItsError)
{
    OPENFILENAMEA dialog = Dialog();
    // "tree.x" with its terminator takes 7 bytes and would fit in 8; the full path does not.
    char tiny[8] = {};
    dialog.lpstrFile = tiny;
    dialog.nMaxFile = sizeof tiny;
    Type("tree.x");
    sdl_input::Tap(window, SDLK_RETURN);
    EXPECT_FALSE(GetOpenFileNameA(&dialog));
    // The return value is FALSE for a cancel too; only a nonzero extended error tells the two
    // apart.
    EXPECT_EQ(CommDlgExtendedError(), 0x3003u);
}

TEST_F(FileDialogTest, DialogIsAWindowOfItsOwnWhileTheOwnerKeepsItsMessages)
{
    OPENFILENAMEA dialog = Dialog();
    // Posted rather than sent, so it waits in the queue until the dialog's loop dispatches it.
    PostMessageA(window, kLookAtDialog, 0, 0);
    EXPECT_FALSE(GetOpenFileNameA(&dialog));
    EXPECT_TRUE(dispatchedDuringDialog) << "the owner's messages were dispatched while the dialog was open";
    EXPECT_TRUE(sawOwnWindow) << "the dialog showed in a window of its own";
    EXPECT_EQ(FindWindowA("#32770", "Open"), nullptr);
}
