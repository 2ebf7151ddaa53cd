// Limits every image reader applies before it allocates anything.
#pragma once

#include <cstddef>
#include <cstdint>

// No format the loader reads describes a useful texture wider or taller than
// this; the device's own limit (MaxTextureWidth/Height) is applied on top.
inline constexpr std::uint32_t IMAGE_MAX_DIMENSION = 65536;
// Files are read whole into memory; anything larger is refused.
inline constexpr std::size_t IMAGE_MAX_FILE_BYTES = std::size_t(1) << 30;
