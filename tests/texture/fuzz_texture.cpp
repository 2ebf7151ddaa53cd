// libFuzzer target over the CPU half of the texture loader: any bytes as an
// image file, through the header checks, the decoders, the filters and the
// encoders. The device limit is kept small so a run explores formats rather
// than allocating large pictures.
#include "platform/d3dx/texture/texture_builder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    D3DXIMAGE_INFO info{};
    ReadImageInfo(data, size, info);

    // The request varies with the input's length, so a given input always takes the same path.
    static const D3DFORMAT kFormats[] = {D3DFMT_DXT3, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, D3DFMT_R5G6B5,
                                         D3DFMT_DXT1, D3DFMT_A4R4G4B4, D3DFMT_DXT5};
    static const UINT kSizes[] = {D3DX_DEFAULT, D3DX_DEFAULT_NONPOW2, D3DX_FROM_FILE};
    TextureRequest request;
    request.format = kFormats[size % 7];
    request.width = request.height = kSizes[size % 3];
    request.mipLevels = size % 2 ? 3 : D3DX_FROM_FILE;
    request.colorKey = size % 5 == 0 ? 0xFF000000u : 0;
    TextureLimits limits;
    limits.maxWidth = limits.maxHeight = 1024;
    TextureData texture;
    BuildTexture(data, size, request, limits, texture);
    return 0;
}
