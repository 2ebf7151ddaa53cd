/*
 * Checks the HRESULT constants bit for bit, the success and failure macros, and GUID comparison.
 */
#include "platform/com.h"

#include <gtest/gtest.h>

// The HRESULT values the viewer tests by number must match the platform's.
TEST(Com, ResultCodesHaveThePlatformValues)
{
    struct Case {
        HRESULT code;
        std::uint32_t bits;
    };
    const Case cases[] = {
        {S_OK, 0x00000000u},          {E_FAIL, 0x80004005u},        {E_ABORT, 0x80004004u},
        {E_OUTOFMEMORY, 0x8007000Eu}, {E_NOINTERFACE, 0x80004002u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<std::uint32_t>(c.code), c.bits);
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

TEST(Com, GuidsCompareByAllSixteenBytes)
{
    GUID a = IID_IUnknown;
    EXPECT_TRUE(IsEqualGUID(a, IID_IUnknown));
    // Flips one bit in the last of the sixteen bytes, which a comparison stopping any earlier
    // would miss.
    a.Data4[7] ^= 1;
    EXPECT_FALSE(IsEqualGUID(a, IID_IUnknown));
    EXPECT_EQ(sizeof(GUID), 16u);
}
