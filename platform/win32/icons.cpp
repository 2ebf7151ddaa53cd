// Icons, cursors and stock objects.
#include "platform/win32/internal.h"

#include <SDL.h>

#include <map>
#include <memory>

namespace {

// Handles of the stock cursors and icons live as long as the process, as on Windows.
HICON SystemHandle(int id, bool cursor)
{
    static std::map<int, std::unique_ptr<HICON__>> cursors, icons;
    auto& table = cursor ? cursors : icons;
    std::unique_ptr<HICON__>& handle = table[id];
    if (!handle) {
        handle = std::make_unique<HICON__>();
        handle->isCursor = cursor;
        handle->systemId = id;
    }
    return handle.get();
}

bool IsKnownSystemCursor(int id) { return (id >= 32512 && id <= 32516) || id == 32646 || id == 32649; }

SDL_SystemCursor SdlCursorOf(int id)
{
    switch (id) {
    case 32513: return SDL_SYSTEM_CURSOR_IBEAM;
    case 32514: return SDL_SYSTEM_CURSOR_WAIT;
    case 32515: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case 32646: return SDL_SYSTEM_CURSOR_SIZEALL;
    case 32649: return SDL_SYSTEM_CURSOR_HAND;
    default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

}  // namespace

namespace win32 {

// Shows `cursor` as the pointer; called by SetCursor for a non-null cursor.
void ShowSystemCursor(HCURSOR cursor)
{
    if (cursor == nullptr || SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    static std::map<int, SDL_Cursor*> made;
    int id = cursor->systemId != 0 ? cursor->systemId : 32512;
    SDL_Cursor*& sdlCursor = made[id];
    if (sdlCursor == nullptr)
        sdlCursor = SDL_CreateSystemCursor(SdlCursorOf(id));
    if (sdlCursor != nullptr)
        SDL_SetCursor(sdlCursor);
}

}  // namespace win32

HICON LoadIconA(HINSTANCE instance, LPCSTR name)
{
    if (name == nullptr || !IS_INTRESOURCE(name))
        return nullptr;
    const WORD id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    if (instance == nullptr)
        return id >= 32512 && id <= 32518 ? SystemHandle(id, false) : nullptr;
    if (instance != GetModuleHandleA(nullptr))
        return nullptr;
    // An icon of the executable is loaded once and shared, like a Windows icon resource.
    static std::map<WORD, std::unique_ptr<HICON__>> loaded;
    auto found = loaded.find(id);
    if (found != loaded.end())
        return found->second.get();
    size_t count = 0;
    auto* image = static_cast<const ICONIMAGE*>(win32::FindResourceData(RT_GROUP_ICON, id, &count));
    if (image == nullptr || count != 1 || image->pixels == nullptr || image->width <= 0 || image->height <= 0 ||
        image->width > 256 || image->height > 256)
        return nullptr;
    auto icon = std::make_unique<HICON__>();
    icon->width = image->width;
    icon->height = image->height;
    icon->pixels.assign(image->pixels, image->pixels + static_cast<size_t>(image->width) * image->height * 4);
    return (loaded[id] = std::move(icon)).get();
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name)
{
    if (instance != nullptr || name == nullptr || !IS_INTRESOURCE(name))
        return nullptr;  // the executable carries no cursors of its own
    const int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
    return IsKnownSystemCursor(id) ? SystemHandle(id, true) : nullptr;
}

HGDIOBJ GetStockObject(int object)
{
    // Brushes are not drawn: the device paints the whole client area. The handle only has to be real.
    static int brushes[6];
    if (object < 0 || object > NULL_BRUSH)
        return nullptr;
    return &brushes[object];
}
