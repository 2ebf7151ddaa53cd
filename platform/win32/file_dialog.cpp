// The open-file dialog, a dialog window of its own over its owner: a folder list with the files
// that match the chosen filter pair, a file-name field and the "Files of type" choice.
// The chosen path is absolute, with forward slashes.
#include "platform/win32/internal.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Lets the user pick a file and writes its path into the caller's structure. GetOpenFileNameA
// copies the settings into an OpenFileDialog, runs it modally and fills the output fields only
// after an accepted choice. In each frame Draw takes input from the list, the name field and the
// buttons; Accept then either enters a folder or stores the chosen path. Enter and Refresh keep
// the folder and its listing in step. lastError is shared by all calls and reset at the start of
// each, so CommDlgExtendedError describes the latest one, and a plain cancel leaves it 0.
DWORD lastError = 0;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
constexpr DWORD FNERR_INVALIDFILENAME = 0x3002;
constexpr DWORD CDERR_INITIALIZATION = 0x0002;

struct FilterPair {
    std::string description;
    std::string patterns;  // "*.IWF;*.BWF"
};

// The filter text is pairs of NUL-terminated texts ended by an empty one; a pair
// without its pattern ends the list.
std::vector<FilterPair> ParseFilter(LPCSTR filter)
{
    std::vector<FilterPair> pairs;
    if (filter == nullptr)
        return pairs;
    // "Maps", "*.map", "All", "*" and an empty text give two pairs. The guard stops after 256
    // pairs if the closing empty text does not turn up.
    for (int guard = 0; *filter != '\0' && guard < 256; ++guard) {
        FilterPair pair;
        pair.description = filter;
        // Steps over the text and its NUL to the pattern that belongs to it.
        filter += pair.description.size() + 1;
        if (*filter == '\0')
            break;
        pair.patterns = filter;
        filter += pair.patterns.size() + 1;
        pairs.push_back(pair);
    }
    return pairs;
}

}  // namespace

namespace win32 {

// Whether `name` matches one of the ';'-separated wildcard patterns (* and ?), ignoring ASCII case.
bool MatchesFilter(const std::string& name, const std::string& patterns)
{
    auto matchOne = [](const char* text, const char* pattern) {
        // The place to return to after a mismatch: the pattern just after the latest '*', and the
        // text from which that star's match was last tried. Earlier stars need no record, because
        // the latest one can absorb whatever they could.
        const char* starText = nullptr;
        const char* starPattern = nullptr;
        while (*text != '\0') {
            if (*pattern == '*') {
                starPattern = ++pattern;
                starText = text;
            } else if (*pattern == '?' || std::tolower(static_cast<unsigned char>(*pattern)) ==
                                              std::tolower(static_cast<unsigned char>(*text))) {
                ++pattern;
                ++text;
            } else if (starPattern != nullptr) {
                // The star takes one more character and the rest is tried again. For "a.b.iwf"
                // against "*.iwf" the first dot matches, 'b' fails against 'i', and the retries
                // reach the second dot. This branch also serves a pattern that has run out while
                // text remains.
                pattern = starPattern;
                text = ++starText;
            } else {
                return false;
            }
        }
        // Trailing stars may match nothing, so "abc" fits "abc*"; any other pattern left over
        // means the name was too short.
        while (*pattern == '*')
            ++pattern;
        return *pattern == '\0';
    };
    size_t start = 0;
    // For "*.IWF;*.BWF", 11 characters long, start goes 0, 6, 12 and the loop ends. After the last
    // piece end is the size, so start always passes it.
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos)
            end = patterns.size();
        std::string pattern = patterns.substr(start, end - start);
        // Only leading spaces go. A piece of nothing but spaces finds npos, is erased whole and is
        // then skipped as empty.
        pattern.erase(0, pattern.find_first_not_of(' '));
        if (!pattern.empty() && matchOne(name.c_str(), pattern.c_str()))
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace win32

namespace {

struct Entry {
    std::string name;
    bool folder;
};

bool LessIgnoringCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // The casts matter: tolower is undefined for the negative values a plain char can hold.
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

std::vector<Entry> ListFolder(const fs::path& folder, const std::string& patterns)
{
    std::vector<Entry> entries;
    std::error_code error;
    // The error_code form keeps a folder that cannot be opened from throwing; the listing is then
    // simply empty. An error while stepping ends the loop and keeps what was read so far.
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;  // hidden, as the desktop's own choosers do
        std::error_code kind;
        bool folderEntry = it->is_directory(kind);
        // Folders skip the filter so that the user can still walk through them. An entry whose
        // kind cannot be read counts as neither and is left out.
        if (folderEntry || (it->is_regular_file(kind) && win32::MatchesFilter(name, patterns)))
            entries.push_back({name, folderEntry});
        // The limit counts accepted entries and applies before sorting, so in a larger folder the
        // directory's own order decides which are kept.
        if (entries.size() >= 20000)
            break;  // a listing a person can read
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // When just one of the two is a folder, that one comes first; names are compared only
        // within the same kind.
        if (a.folder != b.folder)
            return a.folder;
        return LessIgnoringCase(a.name, b.name);
    });
    return entries;
}

// The state of one open dialog. The entries always belong to the current folder and filter, and
// filterIndex must be a valid index whenever filters is not empty. The chosen path has meaning
// only once Accept has returned true.
struct OpenFileDialog : ModalDialog {
    std::vector<FilterPair> filters;
    int filterIndex = 0;  // 0-based
    fs::path folder;
    std::vector<Entry> entries;
    int selected = -1;
    // InputText edits this buffer in place; names copied in by snprintf are cut to 1023 bytes.
    char fileName[1024] = {};
    bool fileMustExist = false;
    bool pathMustExist = false;
    // A request for one frame: Draw moves the focus to the name field and clears it.
    bool focusName = true;
    std::string problem;
    fs::path chosen;

    void Refresh()
    {
        entries = ListFolder(folder, filters.empty() ? std::string("*") : filters[filterIndex].patterns);
        // The old index would point at an unrelated entry of the new list.
        selected = -1;
    }

    void Enter(const fs::path& next)
    {
        std::error_code error;
        // Resolves ".." and links, so going up does not pile up segments in the shown path. If
        // that fails, the path is used as given.
        fs::path canonical = fs::weakly_canonical(next, error);
        folder = error ? next : canonical;
        Refresh();
    }

    // The name typed or picked: a folder is entered, a file accepted when it may be.
    bool Accept()
    {
        std::string typed = fileName;
        if (typed.empty())
            return false;
        std::replace(typed.begin(), typed.end(), '\\', '/');
        // A relative name is taken from the folder on show, not the process's current one:
        // "maps/a.iwf" typed in "/data" becomes "/data/maps/a.iwf".
        fs::path target = fs::path(typed).is_absolute() ? fs::path(typed) : folder / typed;
        std::error_code error;
        // Tested before the existence rules, so a typed folder name navigates and leaves the
        // dialog open.
        if (fs::is_directory(target, error)) {
            Enter(target);
            fileName[0] = '\0';
            framesDrawn = 0;  // what is typed next belongs to the emptied field, once it has the focus again
            return false;
        }
        // Checked ahead of the file, so a wrong folder gets its own message and not "File not
        // found."
        if (pathMustExist && !fs::is_directory(target.parent_path(), error)) {
            problem = "The path does not exist.";
            return false;
        }
        if (fileMustExist && !fs::is_regular_file(target, error)) {
            problem = typed + "\nFile not found.";
            return false;
        }
        // The weak form accepts a path whose last parts do not exist, which can happen when the
        // caller did not ask for an existing file.
        fs::path canonical = fs::weakly_canonical(target, error);
        chosen = error ? target : canonical;
        result = IDOK;
        return true;
    }

    void DrawList()
    {
        // Leaves about three rows below the list for the name, the type and a problem text, but
        // keeps the list at least three frames high.
        const float listHeight = std::max(ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeightWithSpacing() * 3.2f,
                                          ImGui::GetFrameHeight() * 3.0f);
        ImGui::BeginChild("##files", ImVec2(0.0f, listHeight), true);
        // The flag makes Selectable report the second click too, and only a double click goes up.
        // At the root the parent path is the root itself, so nothing moves.
        if (ImGui::Selectable("..", false, ImGuiSelectableFlags_AllowDoubleClick) && ImGui::IsMouseDoubleClicked(0)) {
            Enter(folder.parent_path());
        }
        for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
            const Entry& entry = entries[static_cast<size_t>(i)];
            // The index after "##" is not displayed but keeps the ids distinct.
            std::string label = (entry.folder ? "[" + entry.name + "]" : entry.name) + "##" + std::to_string(i);
            if (ImGui::Selectable(label.c_str(), selected == i, ImGuiSelectableFlags_AllowDoubleClick)) {
                selected = i;
                if (!entry.folder) {
                    std::snprintf(fileName, sizeof fileName, "%s", entry.name.c_str());
                }
                if (ImGui::IsMouseDoubleClicked(0)) {
                    if (entry.folder) {
                        Enter(folder / entry.name);
                        // Enter has replaced the entries, so the reference to this entry is dead
                        // and the loop must not go on.
                        break;
                    }
                    // The name was copied into the field just above, so a double click passes the
                    // same checks as typing it and pressing Open.
                    ended = Accept();
                }
            }
        }
        ImGui::EndChild();
    }

    bool Draw() override
    {
        if (!win32::BeginDialogFrame("###OpenFile", 560.0f, 380.0f)) {
            win32::EndDialogFrame(this);
            return ended;
        }
        std::string where = folder.string();
        ImGui::TextUnformatted("Look in:");
        ImGui::SameLine();
        ImGui::TextUnformatted(where.c_str());
        DrawList();

        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("File name:    ");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-80.0f);
        if (focusName) {
            ImGui::SetKeyboardFocusHere();
            focusName = false;
        }
        bool enter = ImGui::InputText("##name", fileName, sizeof fileName, ImGuiInputTextFlags_EnterReturnsTrue);
        // Refers to the item submitted last, so it must directly follow the InputText.
        if (ImGui::IsItemEdited())
            problem.clear();
        ImGui::SameLine();
        bool open = ImGui::Button("Open", ImVec2(-1.0f, 0.0f));
        // A double click in the list may already have accepted a file in this frame; it is not
        // accepted twice.
        if ((enter || open) && !ended) {
            ended = Accept();
            // After a refused name or an entered folder the field gets the focus back on the next
            // frame.
            focusName = !ended;
        }

        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Files of type:");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-80.0f);
        const char* current = filters.empty() ? "All files" : filters[filterIndex].description.c_str();
        if (ImGui::BeginCombo("##type", current)) {
            for (int i = 0; i < static_cast<int>(filters.size()); ++i) {
                if (ImGui::Selectable(filters[i].description.c_str(), i == filterIndex)) {
                    filterIndex = i;
                    // The list is read again at once under the new patterns; the typed name stays.
                    Refresh();
                }
            }
            ImGui::EndCombo();
        }
        ImGui::SameLine();
        bool cancel = ImGui::Button("Cancel", ImVec2(-1.0f, 0.0f));
        if (!problem.empty())
            ImGui::TextColored(ImVec4(0.75f, 0.1f, 0.1f, 1.0f), "%s", problem.c_str());
        // Escape in the open list of types closes the list, not the dialog.
        const bool listOpen = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
        // An accepted file is not turned into a cancel by a key or click in the same frame.
        if (!ended && (cancel || (!listOpen && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)))) {
            result = IDCANCEL;
            ended = true;
        }
        win32::EndDialogFrame(this);
        return ended;
    }
};

}  // namespace

BOOL GetOpenFileNameA(LPOPENFILENAMEA dialog)
{
    lastError = 0;
    if (dialog == nullptr || dialog->lpstrFile == nullptr || dialog->nMaxFile == 0) {
        lastError = CDERR_INITIALIZATION;
        return FALSE;
    }
    HWND owner = win32::TopLevelOwner(dialog->hwndOwner);
    OpenFileDialog chooser;
    chooser.caption = dialog->lpstrTitle != nullptr ? dialog->lpstrTitle : "Open";
    chooser.closeResult = IDCANCEL;
    chooser.filters = ParseFilter(dialog->lpstrFilter);
    // The caller counts filters from 1. Zero or a number past the end leaves the first pair
    // chosen.
    if (!chooser.filters.empty() && dialog->nFilterIndex >= 1 && dialog->nFilterIndex <= chooser.filters.size())
        chooser.filterIndex = static_cast<int>(dialog->nFilterIndex) - 1;
    chooser.fileMustExist = (dialog->Flags & OFN_FILEMUSTEXIST) != 0;
    // Requiring the file implies requiring its folder.
    chooser.pathMustExist = (dialog->Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) != 0;
    // The search for the NUL stops at the buffer's size, and that length also bounds the copy, so
    // an unterminated buffer is not read past its end.
    size_t given = strnlen(dialog->lpstrFile, dialog->nMaxFile);
    std::snprintf(chooser.fileName, sizeof chooser.fileName, "%.*s", static_cast<int>(given), dialog->lpstrFile);
    std::error_code error;
    fs::path start = dialog->lpstrInitialDir != nullptr && *dialog->lpstrInitialDir != '\0'
                         ? fs::path(dialog->lpstrInitialDir)
                         : fs::current_path(error);
    chooser.Enter(start);
    // Only Accept sets IDOK, so every other way of ending counts as a cancel.
    chooser.result = IDCANCEL;

    if (!win32::RunModal(owner, &chooser)) {
        lastError = CDERR_INITIALIZATION;
        return FALSE;
    }
    if (chooser.result != IDOK)
        return FALSE;  // cancelled: nothing the caller passed is changed

    const std::string path = chooser.chosen.generic_string();
    // The terminating NUL needs room too.
    if (path.size() + 1 > dialog->nMaxFile) {
        lastError = FNERR_BUFFERTOOSMALL;
        if (dialog->nMaxFile >= 2) {
            // The needed size goes into the first two bytes, low byte first and capped at 65535: a
            // path of 300 characters needs 301, stored as 0x2D, 0x01.
            dialog->lpstrFile[0] = static_cast<char>(std::min<size_t>(path.size() + 1, 0xFFFF) & 0xFF);
            dialog->lpstrFile[1] = static_cast<char>((std::min<size_t>(path.size() + 1, 0xFFFF) >> 8) & 0xFF);
        }
        return FALSE;
    }
    if (path.empty()) {
        lastError = FNERR_INVALIDFILENAME;
        return FALSE;
    }
    std::memcpy(dialog->lpstrFile, path.c_str(), path.size() + 1);
    size_t slash = path.find_last_of('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of('.');
    dialog->nFileOffset = static_cast<WORD>(std::min<size_t>(nameStart, 0xFFFF));
    // For "/maps/a.iwf" the name starts at 6, the dot is at 7 and the extension at 8. A dot in a
    // folder name, or one that begins the file name, gives 0.
    dialog->nFileExtension =
        static_cast<WORD>(dot != std::string::npos && dot > nameStart ? std::min<size_t>(dot + 1, 0xFFFF) : 0);
    if (dialog->lpstrFileTitle != nullptr && dialog->nMaxFileTitle > 0)
        std::snprintf(dialog->lpstrFileTitle, dialog->nMaxFileTitle, "%s", path.c_str() + nameStart);
    // Back to counting from 1, so the caller learns which type was selected last.
    if (!chooser.filters.empty())
        dialog->nFilterIndex = static_cast<DWORD>(chooser.filterIndex + 1);
    return TRUE;
}

DWORD CommDlgExtendedError() { return lastError; }
