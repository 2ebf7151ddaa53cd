// Menu 101 as the resource holds it, and the radio and grey state the menu calls keep.
// No display is needed: menus are plain data until a window draws them.
#include "platform/win32.h"
#include "resources/resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One menu item as a test expects it or as ItemsOf reads it. The text is borrowed, not owned, so
// its storage has to outlive the entry.
struct Entry {
    UINT id;           // 0 for a popup, 0xFFFF for a separator
    const char* text;  // null for a separator
};
constexpr UINT kSeparator = 0xFFFF;
constexpr UINT kPopup = 0;

// The items of the menu reached through `path` (top-level positions, then submenu positions).
std::vector<Entry> ItemsOf(HMENU menu, std::vector<int> path)
{
    for (int position : path)
        menu = GetSubMenu(menu, position);
    std::vector<Entry> items;
    // Owns the strings that the returned entries point to. It is static so that they stay valid
    // after the return, and it is never cleared, so it grows with each call.
    static std::vector<std::string> texts;
    // A reallocation would move the strings, and short ones keep their characters inside the
    // object, so earlier c_str() pointers would dangle. The reserve prevents that while the total
    // stays within 1000; one run of the test below adds 34.
    texts.reserve(1000);
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        if (state & MF_SEPARATOR) {
            items.push_back({kSeparator, nullptr});
            continue;
        }
        char text[64];
        GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        texts.emplace_back(text);
        // A popup has no command id of its own, so the submenu is looked for first and kPopup
        // stands in for the id.
        UINT id = GetSubMenu(menu, i) != nullptr ? kPopup : GetMenuItemID(menu, i);
        items.push_back({id, texts.back().c_str()});
    }
    return items;
}

// Compares one menu level with the expected list, in order. The size is asserted first, so the
// loop cannot index past the shorter list. That assertion leaves only this helper: the calling
// test goes on to its next menu.
void ExpectItems(HMENU menu, std::vector<int> path, std::vector<Entry> expected)
{
    std::vector<Entry> actual = ItemsOf(menu, path);
    ASSERT_EQ(actual.size(), expected.size()) << "menu at depth " << path.size();
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].id, expected[i].id) << "item " << i;
        if (expected[i].text != nullptr && actual[i].text != nullptr) {
            EXPECT_STREQ(actual[i].text, expected[i].text) << "item " << i;
        } else {
            // Reached when at least one text is null. It passes only if both are, that is, if a
            // separator stands where one is expected.
            EXPECT_EQ(actual[i].text == nullptr, expected[i].text == nullptr) << "item " << i;
        }
    }
}

// The menu is loaded afresh for every test, so marks and greying set by one test do not carry over
// to the next.
class MenuResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        menu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINMENU));
        ASSERT_NE(menu, nullptr);
    }
    void TearDown() override { DestroyMenu(menu); }
    // The id has to exist: for an unknown one GetMenuState answers 0xFFFFFFFF, which has the
    // MF_CHECKED bit set and would read as checked.
    bool Checked(UINT id) { return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED) != 0; }
    HMENU menu = nullptr;
};

}  // namespace

TEST_F(MenuResourceTest, HoldsExactlyTheMenusItemsIdsAndSeparators)
{
    // The empty path means the menu bar itself.
    ExpectItems(menu, {}, {{kPopup, "&File"}, {kPopup, "&Camera"}, {kPopup, "&Render States"}});
    ExpectItems(
        menu, {0},
        {{40035, "&Open"}, {kSeparator, nullptr}, {40009, "&Change Device"}, {kSeparator, nullptr}, {40006, "E&xit"}});
    ExpectItems(menu, {1}, {{40036, "&First Person Mode"}, {40037, "&Orbit Mode"}});
    ExpectItems(menu, {2},
                {{kPopup, "&Fill Mode"}, {kSeparator, nullptr}, {kPopup, "F&ilter"}, {kPopup, "&Mip Filter"}});
    ExpectItems(menu, {2, 0}, {{40013, "&Solid"}, {40014, "&Wireframe"}});
    // Positions count separators. Filter is at 2 because the separator after Fill Mode takes 1,
    // and in the same way Set Max Anisotropy is at 3 within Filter.
    ExpectItems(menu, {2, 2},
                {{kPopup, "Mi&nification"},
                 {kPopup, "&Magnification"},
                 {kSeparator, nullptr},
                 {kPopup, "&Set Max Anisotropy"}});
    ExpectItems(menu, {2, 2, 0}, {{40018, "&None"}, {40019, "&Point"}, {40020, "&Linear"}, {40021, "&Anisotropic"}});
    ExpectItems(menu, {2, 2, 1}, {{40022, "&None"}, {40023, "&Point"}, {40024, "&Linear"}, {40025, "&Anisotropic"}});
    ExpectItems(
        menu, {2, 2, 3},
        {{40026, "&1"}, {40027, "&2"}, {40028, "&4"}, {40029, "&8"}, {40030, "&16"}, {40031, "&32"}, {40032, "&64"}});
    ExpectItems(menu, {2, 3}, {{40015, "&None"}, {40016, "&Point"}, {40017, "&Linear"}});
}

TEST_F(MenuResourceTest, RadioMarkMovesWithinItsGroupOnly)
{
    // The arguments are the first and last id of the group, then the one to mark.
    EXPECT_TRUE(CheckMenuRadioItem(menu, 40013, 40014, 40013, MF_BYCOMMAND));
    EXPECT_TRUE(CheckMenuRadioItem(menu, 40036, 40037, 40036, MF_BYCOMMAND));
    EXPECT_TRUE(Checked(40013));
    EXPECT_FALSE(Checked(40014));
    EXPECT_TRUE(Checked(40036));

    EXPECT_TRUE(CheckMenuRadioItem(menu, 40013, 40014, 40014, MF_BYCOMMAND));
    EXPECT_FALSE(Checked(40013));
    EXPECT_TRUE(Checked(40014));
    EXPECT_TRUE(Checked(40036)) << "another group keeps its mark";

    // Every group of the Render States menu, by command range.
    struct Group {
        // Both ends belong to the range.
        UINT first, last;
    } groups[] = {{40018, 40021}, {40022, 40025}, {40026, 40032}, {40015, 40017}};
    for (const Group& group : groups) {
        // Each choice starts from the mark left by the one before, so clearing the old mark is
        // tested along with setting the new. The anisotropy group, 40026 to 40032, makes 7 choices
        // with 7 checks each.
        for (UINT chosen = group.first; chosen <= group.last; ++chosen) {
            ASSERT_TRUE(CheckMenuRadioItem(menu, group.first, group.last, chosen, MF_BYCOMMAND));
            for (UINT id = group.first; id <= group.last; ++id)
                EXPECT_EQ(Checked(id), id == chosen) << id;
        }
    }
    // 40015 does exist in the menu, as the first mip filter, but it is not between 40013 and
    // 40014. The loop above did not touch that group, so 40014 still has its mark from earlier.
    EXPECT_FALSE(CheckMenuRadioItem(menu, 40013, 40014, 40015, MF_BYCOMMAND)) << "the item to check lies outside";
    EXPECT_FALSE(CheckMenuRadioItem(menu, 50000, 50001, 50000, MF_BYCOMMAND)) << "no such items";
    EXPECT_TRUE(Checked(40014)) << "a refused call changes nothing";
}

TEST_F(MenuResourceTest, GreyingAnswersThePreviousState)
{
    // The return value is the state before the call, so greying an enabled item answers
    // MF_ENABLED. The new state has to be read with GetMenuState.
    EXPECT_EQ(EnableMenuItem(menu, 40021, MF_GRAYED | MF_DISABLED), static_cast<BOOL>(MF_ENABLED));
    EXPECT_EQ(GetMenuState(menu, 40021, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED), MF_GRAYED | MF_DISABLED);
    EXPECT_EQ(EnableMenuItem(menu, 40021, MF_ENABLED), static_cast<BOOL>(MF_GRAYED | MF_DISABLED));
    EXPECT_EQ(GetMenuState(menu, 40021, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED), 0u);
    // MF_ENABLED is 0, so an unknown id needs an answer of its own, -1, to differ from "was
    // enabled".
    EXPECT_EQ(EnableMenuItem(menu, 12345, MF_GRAYED), -1);
    EXPECT_EQ(GetMenuState(menu, 12345, MF_BYCOMMAND), 0xFFFFFFFFu);
}

TEST(MenuTemplateTest, BrokenTemplatesAndHandlesFailCleanly)
{
    // A popup whose level never ends.
    static const MENUTEMPLATEITEM unterminated[] = {{MF_POPUP, 0, "&A"}, {0, 1, "&B"}};
    // Neither item carries MF_END, so the two items run out while a level is still open, and
    // loading has to answer null instead of a partial menu.
    ASSERT_TRUE(RegisterResource(RT_MENU, 950, unterminated, std::size(unterminated)));
    EXPECT_EQ(LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(950)), nullptr);
    EXPECT_EQ(LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(951)), nullptr) << "no such resource";
    EXPECT_EQ(LoadMenuA(nullptr, MAKEINTRESOURCEA(IDR_MAINMENU)), nullptr) << "not our module";

    HMENU menu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINMENU));
    ASSERT_TRUE(DestroyMenu(menu));
    // The handle is used on purpose after its menu is gone. Each call has to report failure in its
    // own way: FALSE from the first two, -1 from the others.
    EXPECT_FALSE(DestroyMenu(menu));
    EXPECT_FALSE(CheckMenuRadioItem(menu, 40013, 40014, 40013, MF_BYCOMMAND));
    EXPECT_EQ(EnableMenuItem(menu, 40013, MF_GRAYED), -1);
    EXPECT_EQ(GetMenuItemCount(menu), -1);
}

TEST(IconResourceTest, IconHasItsOwnPicture)
{
    HICON icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_MAINICON));
    ASSERT_NE(icon, nullptr);
    // The same handle comes back for the same resource, so a caller does not own it alone.
    EXPECT_EQ(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_MAINICON)), icon) << "loaded once, shared";
    EXPECT_EQ(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(999)), nullptr);
    // A null module asks for one of the system's own cursors, not for a resource of this program.
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
}
