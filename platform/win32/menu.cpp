// Menus: the tree built from a menu template, found by command or by position, with
// the check, radio and grey state the menu bar shows.
#include "platform/win32/internal.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <unordered_set>

namespace {

// Every menu made by NewMenu, submenus included, is listed here until FreeMenu. IsLiveMenu can
// thus test a handle by its value without reading through it.
std::unordered_set<HMENU>& Menus()
{
    static std::unordered_set<HMENU> menus;
    return menus;
}

struct ResourceKey {
    WORD type;
    WORD id;
    // Orders by type first and id second, so a menu and an icon may share an id without colliding.
    bool operator<(const ResourceKey& other) const { return type != other.type ? type < other.type : id < other.id; }
};
// Holds the caller's pointer, not a copy: registered data has to outlive every use of the
// resource.
struct ResourceData {
    const void* data;
    size_t count;
};

// A static inside a function is built on first use, so RegisterResource also works when called
// while other globals are still being initialised.
std::map<ResourceKey, ResourceData>& Resources()
{
    static std::map<ResourceKey, ResourceData> resources;
    return resources;
}

HMENU NewMenu()
{
    HMENU menu = new HMENU__;
    Menus().insert(menu);
    return menu;
}

// Frees the submenus first, then the menu itself. Windows are not considered here, so DestroyMenu
// detaches the menu before calling this.
void FreeMenu(HMENU menu)
{
    for (MenuItem& item : menu->items)
        if (item.popup != nullptr)
            FreeMenu(item.popup);
    Menus().erase(menu);
    delete menu;
}

// Builds one level from `items[*next]` on; returns false for a malformed template.
bool BuildLevel(HMENU menu, const MENUTEMPLATEITEM* items, size_t count, size_t* next, int depth)
{
    // Bounds the recursion: the top level is depth 0, so 17 nested levels are accepted.
    if (depth > 16)
        return false;
    // The template is one flat list and all levels share `*next`. For File (popup), Open, Exit
    // (MF_END), Help (popup, MF_END), About (MF_END), the top level reads File, the nested call
    // consumes Open and Exit, and the top level resumes at Help.
    while (*next < count) {
        const MENUTEMPLATEITEM& entry = items[(*next)++];
        MenuItem item;
        item.id = entry.id;
        item.separator = (entry.flags & MF_SEPARATOR) != 0;
        item.text = entry.text != nullptr ? entry.text : "";
        item.grayed = (entry.flags & MF_GRAYED) != 0;
        item.disabled = (entry.flags & MF_DISABLED) != 0;
        item.checked = (entry.flags & MF_CHECKED) != 0;
        item.radio = (entry.flags & MFT_RADIOCHECK) != 0;
        if (entry.flags & MF_POPUP) {
            item.popup = NewMenu();
            // The popup is attached before it is filled, so that after a failure further down
            // FreeMenu on the root still reaches it.
            menu->items.push_back(item);
            if (!BuildLevel(item.popup, items, count, next, depth + 1))
                return false;
        } else {
            menu->items.push_back(item);
        }
        // Tested after the submenu has been read: MF_END on a popup entry closes the level holding
        // the popup, not the popup's own.
        if (entry.flags & MF_END)
            return true;
    }
    // Running out of entries is accepted at the top level only; a submenu has to be closed by
    // MF_END.
    return depth == 0;
}

// The item for `item` (a command id, or a position with MF_BYPOSITION), and the menu holding it.
MenuItem* FindItem(HMENU menu, UINT item, UINT flags, HMENU* holder = nullptr)
{
    if (menu == nullptr)
        return nullptr;
    // A position counts within this menu alone, separators included; submenus are not searched.
    if (flags & MF_BYPOSITION) {
        if (item >= menu->items.size())
            return nullptr;
        if (holder != nullptr)
            *holder = menu;
        return &menu->items[item];
    }
    // Depth first in display order, and the first match wins. A popup entry is searched but never
    // matched by its own id. The result points into the item vector, so it is good only until that
    // vector changes.
    for (MenuItem& entry : menu->items) {
        if (entry.popup != nullptr) {
            if (MenuItem* found = FindItem(entry.popup, item, flags, holder))
                return found;
        } else if (!entry.separator && entry.id == item) {
            if (holder != nullptr)
                *holder = menu;
            return &entry;
        }
    }
    return nullptr;
}

UINT StateOf(const MenuItem& item)
{
    UINT state = 0;
    if (item.grayed)
        state |= MF_GRAYED;
    if (item.disabled)
        state |= MF_DISABLED;
    if (item.checked)
        state |= MF_CHECKED;
    if (item.separator)
        state |= MF_SEPARATOR;
    // A popup reports its item count in the bits above the low byte: three items with no other
    // state give 0x300 | MF_POPUP = 0x310.
    if (item.popup != nullptr)
        state |= MF_POPUP | (static_cast<UINT>(item.popup->items.size()) << 8);
    return state;
}

}  // namespace

// `count` is in elements of the resource's own type, not bytes: LoadMenuA takes it as the number
// of template entries. Registering the same type and id again replaces the data in place, so an
// HRSRC already handed out leads to the new data.
bool RegisterResource(WORD type, WORD id, const void* data, size_t count)
{
    if (data == nullptr)
        return false;
    Resources()[ResourceKey{type, id}] = ResourceData{data, count};
    return true;
}

namespace win32 {

bool IsLiveMenu(HMENU menu) { return menu != nullptr && Menus().count(menu) != 0; }

void DetachMenuEverywhere(HMENU menu)
{
    for (HWND window : LiveWindows()) {
        if (window->menu == menu) {
            // Cleared before the notification, so a window procedure told of its new size already
            // finds the menu gone.
            window->menu = nullptr;
            NotifySizeAndMove(window);
        }
    }
}

// "Save && E&xit" skips the pair and returns 'X'. The loop stops one short of the end, so a lone
// trailing '&' marks nothing.
int MnemonicOf(const std::string& text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] == '&') {
            ++i;  // "&&" is a plain ampersand
            continue;
        }
        // The cast matters: toupper is undefined for the negative values a plain char can hold.
        return std::toupper(static_cast<unsigned char>(text[i + 1]));
    }
    return 0;
}

std::string LabelOf(const std::string& text)
{
    std::string label;
    for (size_t i = 0; i < text.size(); ++i) {
        // Drops the mark and copies the next character whatever it is, which also turns "&&" into
        // "&". A lone '&' at the end is dropped.
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            label += text[i];
        } else if (text[i] != '&') {
            label += text[i];
        }
    }
    return label;
}

// `count` must not be null; it is left unchanged when nothing is found.
const void* FindResourceData(WORD type, WORD id, size_t* count)
{
    auto found = Resources().find(ResourceKey{type, id});
    if (found == Resources().end())
        return nullptr;
    *count = found->second.count;
    return found->second.data;
}

}  // namespace win32

using namespace win32;

// Only integer names and types in the program's own module are found; a string name gives null.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type)
{
    if (module != GetModuleHandleA(nullptr) || name == nullptr || !IS_INTRESOURCE(name) || type == nullptr ||
        !IS_INTRESOURCE(type))
        return nullptr;
    auto found = Resources().find(ResourceKey{static_cast<WORD>(reinterpret_cast<ULONG_PTR>(type)),
                                              static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name))});
    // A registry entry stays where it is for the life of the program: it is the handle.
    return found == Resources().end() ? nullptr : reinterpret_cast<HRSRC>(&found->second);
}

// Nothing is loaded or copied: the handle leads to the registered pointer, which LockResource then
// returns as it is.
HGLOBAL LoadResource(HMODULE, HRSRC resource)
{
    if (resource == nullptr)
        return nullptr;
    return const_cast<void*>(reinterpret_cast<const ResourceData*>(resource)->data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

HMENU LoadMenuA(HINSTANCE instance, LPCSTR name)
{
    if (instance != GetModuleHandleA(nullptr) || name == nullptr || !IS_INTRESOURCE(name))
        return nullptr;
    size_t count = 0;
    auto* items = static_cast<const MENUTEMPLATEITEM*>(
        FindResourceData(RT_MENU, static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)), &count));
    if (items == nullptr)
        return nullptr;
    // Each call builds a separate tree, so changing one leaves others from the same template
    // alone. It lasts until DestroyMenu.
    HMENU menu = NewMenu();
    size_t next = 0;
    if (!BuildLevel(menu, items, count, &next, 0)) {
        FreeMenu(menu);
        return nullptr;
    }
    return menu;
}

BOOL DestroyMenu(HMENU menu)
{
    if (!IsLiveMenu(menu))
        return FALSE;
    DetachMenuEverywhere(menu);  // a window never keeps a menu that is gone
    FreeMenu(menu);
    return TRUE;
}

BOOL SetMenu(HWND window, HMENU menu)
{
    if (!IsWindow(window) || (menu != nullptr && !IsLiveMenu(menu)))
        return FALSE;
    if (window->style & WS_CHILD)
        return FALSE;
    // The previous menu is neither freed nor changed; it stays alive for the program to reuse or
    // destroy.
    window->menu = menu;
    // A pending keyboard request is an index into the old menu's top level, so it is dropped.
    window->openMenuRequest = -1;
    NotifySizeAndMove(window);  // the client area grows or shrinks by the menu bar
    return TRUE;
}

HMENU GetMenu(HWND window)
{
    if (!IsWindow(window) || !IsLiveMenu(window->menu))
        return nullptr;
    return window->menu;
}

BOOL DrawMenuBar(HWND window) { return IsWindow(window); }

// Null also for an item without a submenu. The submenu still belongs to its parent and is freed
// with it.
HMENU GetSubMenu(HMENU menu, int position)
{
    if (!IsLiveMenu(menu) || position < 0 || static_cast<size_t>(position) >= menu->items.size())
        return nullptr;
    return menu->items[static_cast<size_t>(position)].popup;
}

int GetMenuItemCount(HMENU menu) { return IsLiveMenu(menu) ? static_cast<int>(menu->items.size()) : -1; }

UINT GetMenuItemID(HMENU menu, int position)
{
    if (!IsLiveMenu(menu) || position < 0 || static_cast<size_t>(position) >= menu->items.size())
        return 0xFFFFFFFFu;
    const MenuItem& item = menu->items[static_cast<size_t>(position)];
    // A popup has no command id, so it gives the same value as a bad position.
    return item.popup != nullptr ? 0xFFFFFFFFu : item.id;
}

int GetMenuStringA(HMENU menu, UINT item, LPSTR text, int maxCount, UINT flags)
{
    const MenuItem* found = IsLiveMenu(menu) ? FindItem(menu, item, flags) : nullptr;
    if (found == nullptr)
        return 0;
    // Without a usable buffer the answer is the full length, '&' marks included and terminator
    // excluded.
    if (text == nullptr || maxCount <= 0)
        return static_cast<int>(found->text.size());
    // Keeps room for the terminator: "&Open" with maxCount 5 copies "&Ope" and returns 4.
    size_t count = std::min(found->text.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(text, found->text.data(), count);
    text[count] = '\0';
    return static_cast<int>(count);
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags)
{
    const MenuItem* found = IsLiveMenu(menu) ? FindItem(menu, item, flags) : nullptr;
    return found != nullptr ? StateOf(*found) : 0xFFFFFFFFu;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags)
{
    if (!IsLiveMenu(menu) || first > last || check < first || check > last)
        return FALSE;
    HMENU holder = nullptr;
    // The first item must exist, since it decides which menu the whole range is looked up in.
    if (FindItem(menu, first, flags, &holder) == nullptr)
        return FALSE;
    // The range lies within the one menu that holds its first item.
    bool found = false;
    for (size_t position = 0; position < holder->items.size(); ++position) {
        MenuItem& item = holder->items[position];
        UINT key = (flags & MF_BYPOSITION) ? static_cast<UINT>(position) : item.id;
        // Separators and popups in the range are passed over. With ids 100 to 103 and `check` 102,
        // items 100, 101 and 103 are cleared and 102 is set.
        if (item.separator || item.popup != nullptr || key < first || key > last)
            continue;
        item.radio = true;
        item.checked = key == check;
        found = found || item.checked;
    }
    // FALSE here means no item matched `check`, although the others in the range have already been
    // cleared.
    return found ? TRUE : FALSE;
}

// `check` carries both the lookup mode (MF_BYPOSITION) and the new state. The radio mark is left
// as it was.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check)
{
    MenuItem* found = IsLiveMenu(menu) ? FindItem(menu, item, check) : nullptr;
    if (found == nullptr)
        return 0xFFFFFFFFu;
    DWORD previous = found->checked ? MF_CHECKED : MF_UNCHECKED;
    found->checked = (check & MF_CHECKED) != 0;
    return previous;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable)
{
    MenuItem* found = IsLiveMenu(menu) ? FindItem(menu, item, enable) : nullptr;
    if (found == nullptr)
        return -1;
    // Read before the flags are overwritten. 0 means the item was enabled, distinct from the -1
    // for an item not found.
    BOOL previous = (found->grayed ? MF_GRAYED : 0) | (found->disabled ? MF_DISABLED : 0);
    // Both flags are replaced together, so passing neither enables the item again.
    found->grayed = (enable & MF_GRAYED) != 0;
    found->disabled = (enable & MF_DISABLED) != 0;
    return previous;
}
