// Finding a resource's data by hand: FindResourceA, LoadResource, LockResource.
#include "platform/win32.h"
#include "resources/resource.h"

#include <gtest/gtest.h>

namespace {

TEST(FindResource, GivesTheRegisteredTableOrNothing)
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(IDI_MAINICON), MAKEINTRESOURCEA(RT_GROUP_ICON));
    ASSERT_NE(found, nullptr);
    // The cast relies on the RT_GROUP_ICON entry being stored as an ICONIMAGE, with size and
    // pixels ready to read.
    auto* icon = static_cast<const ICONIMAGE*>(LockResource(LoadResource(module, found)));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
    EXPECT_NE(icon->pixels, nullptr);

    // Each lookup from here changes one part of the successful one: the id, the type, a string in
    // place of the id, then the module.
    EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(9999), MAKEINTRESOURCEA(RT_GROUP_ICON)), nullptr);
    EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(IDI_MAINICON), MAKEINTRESOURCEA(RT_DIALOG)), nullptr);
    EXPECT_EQ(FindResourceA(module, "named", MAKEINTRESOURCEA(RT_GROUP_ICON)), nullptr);
    EXPECT_EQ(FindResourceA(reinterpret_cast<HMODULE>(0x1234), MAKEINTRESOURCEA(IDI_MAINICON),
                            MAKEINTRESOURCEA(RT_GROUP_ICON)),
              nullptr);
    // Null passes through both calls, so a caller may chain them and check only the last pointer.
    EXPECT_EQ(LoadResource(module, nullptr), nullptr);
    EXPECT_EQ(LockResource(nullptr), nullptr);
}

}  // namespace
