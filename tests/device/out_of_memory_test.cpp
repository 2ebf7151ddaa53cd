// Enumeration when memory runs out: every allocation in turn is made to fail, and each
// run must end with E_OUTOFMEMORY or S_OK, a consistent tree and nothing leaked (the
// sanitizer build checks the leaks).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "device/device_initializer.h"
#include "tests/device/fake_direct3d.h"

#include "tools/testkit/allocation_failures.h"

namespace {

void ExpectConsistent(const DeviceInitializer& initializer)
{
    for (const auto& adapter : initializer.adapters) {
        EXPECT_FALSE(adapter->displayModes.empty());
        for (const auto& device : adapter->devices)
            for (const auto& options : device->options) {
                EXPECT_EQ(options->multisampleTypes.size(), options->multisampleQualities.size());
                EXPECT_FALSE(options->depthStencilFormats.empty());
                EXPECT_FALSE(options->presentIntervals.empty());
            }
    }
}

}  // namespace

TEST(DeviceEnumerationMemory, EveryFailedAllocationGivesOutOfMemory)
{
    FakeDirect3D direct3d;
    direct3d.recordQueries = false;
    FakeAdapter adapter;
    adapter.modes = {Mode(640, 480, 60), Mode(800, 600, 60), Mode(640, 480, 60, D3DFMT_R5G6B5)};
    adapter.devices = {{D3DDEVTYPE_HAL, CapableCaps()}, {D3DDEVTYPE_REF, CapableCaps()}};
    direct3d.adapters = {adapter, adapter};

    int failures = 0;
    for (long failAt = 0;; ++failAt) {
        ApplicationDeviceInitializer initializer;
        g_allocationsLeft = failAt;
        HRESULT hr = initializer.Enumerate(&direct3d);
        bool failedOne = g_allocationsLeft < 0;
        g_allocationsLeft = -1;
        ExpectConsistent(initializer);
        if (!failedOne) {
            // Past the last allocation: the whole tree was built.
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(initializer.adapters.size(), 2u);
            break;
        }
        ASSERT_EQ(hr, E_OUTOFMEMORY) << "allocation " << failAt;
        ++failures;
        ASSERT_LT(failAt, 100000) << "runaway";
    }
    EXPECT_GT(failures, 20);
    EXPECT_EQ(direct3d.references, 1u);
}
