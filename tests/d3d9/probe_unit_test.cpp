// Which GL renderers the device offers anisotropic filtering on.
#include "platform/d3d9/probe.h"

#include <gtest/gtest.h>

namespace {

// Runs a table of renderer strings through AnisotropyAtInteractiveRates and expects false for the
// software rasterisers and true for the hardware names.
TEST(Probe, AnisotropyIsOfferedOnlyWhereItRunsAtInteractiveRates)
{
    // "LLVM" and "Mesa" occur in rows with either answer, so matching on those words alone would
    // fail the table.
    const struct {
        const char* renderer;
        bool offered;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", false},
        {"softpipe", false},
        {"Mesa DRI swrast", false},
        {"Software Rasterizer", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", true},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", true},
        {"", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(d3d9gl::AnisotropyAtInteractiveRates(c.renderer), c.offered) << c.renderer;
}

}  // namespace
