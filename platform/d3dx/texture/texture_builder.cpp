/*
 * Turns the bytes of an image file into encoded texture levels that fit a device's limits.
 * BuildTexture checks the filters, reads the header, decodes the picture, chooses the format and
 * then the size, and hands all of it to BuildLevels. That order matters: the format depends on the
 * picture's alpha, and the size depends on whether the format uses blocks. BuildLevels copies,
 * decodes, resizes or halves to get each level, starting with the largest. On failure the caller
 * gets an HRESULT and an empty TextureData.
 */
#include "platform/d3dx/texture/texture_builder.h"

#include "platform/d3dx/texture/dds_reader.h"
#include "platform/d3dx/texture/dxt_block.h"
#include "platform/d3dx/texture/image_file.h"
#include "platform/d3dx/texture/image_filter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>

// Reads the header without decoding pixels; on failure `info` is left untouched.
HRESULT ReadImageInfo(const std::uint8_t* data, std::size_t size, D3DXIMAGE_INFO& info)
{
    ImageHeader header;
    const HRESULT result = ReadImageHeader(data, size, header);
    if (FAILED(result))
        return result;
    info = ImageInfoOf(header);
    return S_OK;
}

// ---- format ----

static D3DFORMAT WithAlpha(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8: return D3DFMT_A8R8G8B8;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_R5G6B5: return D3DFMT_A1R5G5B5;
    case D3DFMT_X4R4G4B4: return D3DFMT_A4R4G4B4;
    default: return format;
    }
}

// The nearest formats first; each list ends in the 32-bit ones every device has.
static std::vector<D3DFORMAT> Substitutes(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8: return {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_X8R8G8B8};
    case D3DFMT_X8R8G8B8: return {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5};
    case D3DFMT_R8G8B8: return {D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5};
    case D3DFMT_R5G6B5: return {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};
    case D3DFMT_X1R5G5B5: return {D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};
    case D3DFMT_A1R5G5B5: return {D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8};
    case D3DFMT_A4R4G4B4: return {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5};
    case D3DFMT_X4R4G4B4: return {D3DFMT_X4R4G4B4, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};
    case D3DFMT_DXT1: return {D3DFMT_DXT1, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return {format, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4};
    default: return {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
    }
}

// An explicit writable request is taken as it stands, even if it has no alpha to show a colour
// key. The picture's own alpha decides only when neither the request nor the file names a writable
// format.
D3DFORMAT ChooseTextureFormat(D3DFORMAT requested, D3DFORMAT fileFormat, bool imageHasAlpha, D3DCOLOR colorKey,
                              const TextureLimits& limits)
{
    D3DFORMAT wanted = requested;
    if (requested == D3DFMT_UNKNOWN || requested == D3DFMT_FROM_FILE) {
        wanted = fileFormat;
        // A palette file (D3DFMT_P8), for example, becomes A8R8G8B8 if any pixel is transparent
        // and X8R8G8B8 otherwise.
        if (!IsWritableFormat(wanted))
            wanted = imageHasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        // A colour key only shows in a format that keeps alpha.
        if (colorKey != 0)
            wanted = WithAlpha(wanted);
    } else if (!IsWritableFormat(requested)) {
        wanted = imageHasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    }
    // The wanted format leads its own list, so it wins whenever the device takes it. Without a
    // formatSupported callback the first entry is accepted.
    for (D3DFORMAT candidate : Substitutes(wanted))
        if (!limits.formatSupported || limits.formatSupported(candidate))
            return candidate;
    // BuildTexture reports this as D3DERR_NOTAVAILABLE.
    return D3DFMT_UNKNOWN;
}

// ---- size ----

static std::uint32_t RoundUpPow2(std::uint32_t v) { return v <= 1 ? 1 : std::bit_ceil(v); }

// Both 0 and D3DX_DEFAULT take the file's dimension and ask for a power of two; the other two
// special values take it exactly. A plain number is passed on without rounding, though the
// device's limits may still round it later.
static std::uint32_t RequestedDimension(UINT requested, std::uint32_t fromFile, bool& roundPow2)
{
    roundPow2 = false;
    if (requested == 0 || requested == D3DX_DEFAULT) {
        roundPow2 = true;
        return fromFile;
    }
    if (requested == D3DX_DEFAULT_NONPOW2 || requested == D3DX_FROM_FILE)
        return fromFile;
    return requested;
}

static std::uint32_t FitDimension(std::uint32_t v, bool pow2, bool blocks, std::uint32_t maximum)
{
    v = std::max(1u, v);
    // The cap comes first because std::bit_ceil is undefined when the result does not fit: 2^31 is
    // the largest power of two in 32 bits.
    if (pow2)
        v = RoundUpPow2(std::min<std::uint32_t>(v, 1u << 31));
    // Rounds up to whole blocks, 301 to 304, after capping the value so that adding 3 cannot wrap.
    // It follows the power-of-two step, so a dimension of 1 or 2 becomes 4.
    if (blocks)
        v = (std::min<std::uint32_t>(v, 0xFFFFFFF0u) + 3) & ~3u;
    maximum = std::max(1u, maximum);
    if (v > maximum) {
        // The maximum need not be a power of two or a multiple of 4, so both rules are applied
        // again, this time downwards: 1024 against a maximum of 1000 ends as 512.
        v = maximum;
        if (pow2)
            v = std::bit_floor(v);
        // Below 4 the mask would turn the dimension into 0.
        if (blocks && v >= 4)
            v &= ~3u;
    }
    return v;
}

TextureSize ChooseTextureSize(std::uint32_t fileWidth, std::uint32_t fileHeight, std::uint32_t fileLevels,
                              const TextureRequest& request, D3DFORMAT format, const TextureLimits& limits)
{
    bool roundWidth, roundHeight;
    std::uint32_t width = RequestedDimension(request.width, fileWidth, roundWidth);
    std::uint32_t height = RequestedDimension(request.height, fileHeight, roundHeight);

    // From here on 0 means the whole chain, which is why a file's level count is raised to at
    // least 1 before it is used.
    std::uint32_t wanted = request.mipLevels;
    if (wanted == D3DX_DEFAULT)
        wanted = 0;  // the whole chain
    else if (wanted == D3DX_FROM_FILE)
        wanted = std::max(1u, fileLevels);
    if (!limits.mipmaps)
        wanted = 1;

    // Needs the final `wanted`: a device with conditional support takes other sizes only for a
    // single level, so asking for a chain forces powers of two.
    const bool devicePow2 = limits.pow2Only || (limits.nonPow2Conditional && wanted != 1);
    if (limits.squareOnly)
        width = height = std::max(width, height);
    const bool blocks = IsDxtFormat(format);
    TextureSize size;
    size.width = FitDimension(width, roundWidth || devicePow2, blocks, limits.maxWidth);
    size.height = FitDimension(height, roundHeight || devicePow2, blocks, limits.maxHeight);
    // The two maxima can differ and leave unequal sides after fitting, so the smaller one is used
    // for both.
    if (limits.squareOnly)
        size.width = size.height = std::min(size.width, size.height);
    // The bit width of the longer side counts the halvings down to 1: 256 has 9 bits and gives
    // 256, 128 and so on to 1. Asking for more levels than that is cut back.
    const std::uint32_t fullChain = std::bit_width(std::max(size.width, size.height));
    size.levels = wanted == 0 ? fullChain : std::min(wanted, fullChain);
    return size;
}

// ---- levels ----

static bool FilterType(DWORD filter, std::uint32_t fallback, std::uint32_t& type)
{
    // D3DX_DEFAULT has all bits set, so it must be recognised before masking, or its low byte
    // would fail the range check. Flags such as dithering are dropped here, and a filter of 0 is
    // refused.
    type = filter == D3DX_DEFAULT ? fallback : (filter & 0xFFu);
    return type >= D3DX_FILTER_NONE && type <= D3DX_FILTER_BOX;
}

static TextureLevelData Encode(const RgbaImage& image, D3DFORMAT format, bool dither)
{
    TextureLevelData level;
    level.width = image.width;
    level.height = image.height;
    level.layout = LayoutOfLevel(format, image.width, image.height);
    level.bytes = EncodeLevel(image, format, dither);
    return level;
}

namespace {

// The picture every level is made from, decoded once.
struct Source {
    // Points at the caller's bytes without owning them; they must stay valid until BuildLevels
    // returns.
    const std::uint8_t* data;
    std::size_t size;
    ImageHeader header;
    // Filled for DDS files only; for them `top` stays empty, and levels are decoded when they are
    // needed.
    DdsImage dds;
    RgbaImage top;  // BMP, JPEG, PNG, TGA
};

HRESULT BuildLevels(const Source& source, const TextureRequest& request, D3DFORMAT format, const TextureSize& size,
                    std::uint32_t filterType, std::uint32_t mipFilterType, TextureData& out)
{
    const bool isDds = source.header.kind == ImageFileKind::Dds;
    const bool sameSize = size.width == source.header.width && size.height == source.header.height;
    // A DDS file's own levels are kept whenever the texture has the file's size.
    const auto fromFile = [&](std::uint32_t i) { return isDds && sameSize && i < source.dds.levels.size(); };
    // Copying avoids a second lossy compression, but is possible only if nothing about the pixels
    // changes. A colour key rules it out, because keyed pixels have to be rewritten.
    const bool copyAsStored =
        isDds && source.dds.storedAsWritable && source.dds.format == format && request.colorKey == 0;
    // Dithering comes with the default filter; a caller who names a filter must add the flag.
    const DWORD filter = request.filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER : request.filter;
    const bool dither = (filter & D3DX_FILTER_DITHER) != 0;

    RgbaImage current;
    // Tells whether `current` holds the level before this one, from which the next can be halved.
    bool currentValid = false;
    for (std::uint32_t i = 0; i < size.levels; ++i) {
        if (fromFile(i) && copyAsStored) {
            const DdsLevel& stored = source.dds.levels[i];
            TextureLevelData level;
            level.width = stored.width;
            level.height = stored.height;
            level.layout = LayoutOfLevel(format, stored.width, stored.height);
            // The file's level must be exactly as long as the layout says, or the row size handed
            // on would not describe the copied bytes.
            if (level.layout.size != stored.size)
                return D3DXERR_INVALIDDATA;
            level.bytes.assign(source.data + stored.offset, source.data + stored.offset + stored.size);
            out.levels.push_back(std::move(level));
            // The copied level was never decoded, so `current` does not hold it. If a file has 3
            // levels and 5 are wanted, level 3 first decodes stored level 2, and level 4 then
            // halves level 3.
            currentValid = false;
            continue;
        }
        if (fromFile(i)) {
            if (!DecodeDdsLevel(source.data, source.size, source.dds, i, current))
                return D3DXERR_INVALIDDATA;
            // Each stored level is keyed separately, since it is not derived from a larger one
            // that was keyed already.
            ApplyColorKey(current, request.colorKey);
        } else if (i == 0) {
            RgbaImage picture;
            // Reached for a DDS file only when the size changes; its smaller levels are then
            // ignored and rebuilt from the resized top.
            if (isDds && !DecodeDdsLevel(source.data, source.size, source.dds, 0, picture))
                return D3DXERR_INVALIDDATA;
            const RgbaImage& original = isDds ? picture : source.top;
            if (request.colorKey != 0) {
                // Keyed on a copy, because the source is const, and before scaling, because
                // filtering would blend the key colour until it no longer matches.
                RgbaImage keyed = original;
                ApplyColorKey(keyed, request.colorKey);
                current = ResizeImage(keyed, size.width, size.height, filterType);
            } else {
                current = ResizeImage(original, size.width, size.height, filterType);
            }
        } else {
            // Only a copied level leaves `current` invalid, so this decodes DDS files alone. No
            // key is needed here, since copying requires a key of 0.
            if (!currentValid && !DecodeDdsLevel(source.data, source.size, source.dds, i - 1, current))
                return D3DXERR_INVALIDDATA;
            current = NextMipLevel(current, mipFilterType);
        }
        currentValid = true;
        // `current` keeps its undithered 8-bit pixels, so neither dithering nor compression loss
        // builds up from level to level.
        out.levels.push_back(Encode(current, format, dither));
    }
    return S_OK;
}

}  // namespace

HRESULT BuildTexture(const std::uint8_t* data, std::size_t size, const TextureRequest& request,
                     const TextureLimits& limits, TextureData& out)
{
    out = TextureData();
    std::uint32_t filterType, mipFilterType;
    if (!FilterType(request.filter, D3DX_FILTER_TRIANGLE, filterType) ||
        !FilterType(request.mipFilter, D3DX_FILTER_BOX, mipFilterType))
        return D3DERR_INVALIDCALL;
    if (data == nullptr || size == 0)
        return D3DXERR_INVALIDDATA;
    try {
        Source source{data, size, {}, {}, {}};
        HRESULT result = ReadImageHeader(data, size, source.header);
        if (FAILED(result))
            return result;
        // Compares the file's own size, not the requested one, and does so before decoding: a
        // picture too large for the device is refused even if the request would shrink it.
        if (source.header.width > limits.maxWidth || source.header.height > limits.maxHeight)
            return D3DERR_INVALIDCALL;
        bool hasAlpha;
        if (source.header.kind == ImageFileKind::Dds) {
            if (!ParseDds(data, size, source.dds))
                return D3DXERR_INVALIDDATA;
            hasAlpha = source.dds.hasAlpha;
        } else {
            result = DecodeStbImage(data, size, source.header, source.top);
            if (FAILED(result))
                return result;
            // Looks at the pixels themselves, so a file with an alpha channel that is 255
            // throughout counts as opaque.
            hasAlpha = HasTransparency(source.top);
        }
        const D3DFORMAT format =
            ChooseTextureFormat(request.format, source.header.format, hasAlpha, request.colorKey, limits);
        if (format == D3DFMT_UNKNOWN)
            return D3DERR_NOTAVAILABLE;
        const TextureSize textureSize = ChooseTextureSize(source.header.width, source.header.height,
                                                          source.header.mipLevels, request, format, limits);
        out.format = format;
        out.width = textureSize.width;
        out.height = textureSize.height;
        out.info = ImageInfoOf(source.header);
        result = BuildLevels(source, request, format, textureSize, filterType, mipFilterType, out);
        if (FAILED(result)) {
            // BuildLevels may have appended some levels before it failed, and a partial chain must
            // not reach the caller.
            out = TextureData();
            return result;
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        out = TextureData();
        return E_OUTOFMEMORY;
    } catch (const std::length_error&) {
        out = TextureData();
        return E_OUTOFMEMORY;
    }
}
