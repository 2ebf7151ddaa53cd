/*
 * Recognises an image file by its bytes, checks its structure, and decodes the kinds that
 * stb_image reads. ReadImageHeader gets the kind from DetectImageFile and runs the matching check,
 * which fills an ImageHeader with the dimensions and a Direct3D format for the stored pixels.
 * DecodeStbImage then takes that header with the same bytes and accepts the decoded picture only
 * if its dimensions agree, so ReadImageHeader has to succeed first. DDS files are checked through
 * ParseDds and refused by DecodeStbImage. ImageInfoOf converts the header to the public
 * D3DXIMAGE_INFO.
 */
#include "platform/d3dx/texture/image_file.h"

#include "platform/d3dx/texture/dds_reader.h"
#include "platform/d3dx/texture/image_limits.h"

#include <stb_image.h>

#include <climits>
#include <cstring>

// These four readers work byte by byte, so neither alignment nor host byte order matters. They
// check no bounds: the caller must know that the two or four bytes exist.
static std::uint32_t Le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8); }
static std::uint32_t Le32(const std::uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }
static std::uint32_t Be16(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
static std::uint32_t Be32(const std::uint8_t* p) { return (Be16(p) << 16) | Be16(p + 2); }

// Takes 64-bit values so that callers can pass widened numbers without truncation. The limit also
// bounds the size products computed after it.
static bool DimensionsOk(std::uint64_t w, std::uint64_t h)
{
    return w >= 1 && h >= 1 && w <= IMAGE_MAX_DIMENSION && h <= IMAGE_MAX_DIMENSION;
}

static const std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// ---- TGA ----

struct TgaHeader {
    std::uint32_t idLength, colourMapType, imageType, colourMapFirst, colourMapLength, colourMapBits, width, height,
        bits, descriptor;
};

// Needs 18 readable bytes. The image origin in bytes 8 to 11 is skipped.
static TgaHeader ReadTga(const std::uint8_t* p)
{
    return {p[0], p[1], p[2], Le16(p + 3), Le16(p + 5), p[7], Le16(p + 12), Le16(p + 14), p[16], p[17]};
}

// TGA has no signature at its start, so DetectImageFile uses this test to recognise the kind as
// well. Types 1 and 9 are colour-mapped, 2 and 10 true colour, 3 and 11 grey; 9 to 11 are the
// run-length forms.
static bool TgaFieldsLegal(const TgaHeader& t)
{
    const bool mapped = t.imageType == 1 || t.imageType == 9;
    const bool direct = t.imageType == 2 || t.imageType == 3 || t.imageType == 10 || t.imageType == 11;
    if (t.colourMapType == 1) {
        // stb_image skips `colourMapFirst` bytes before the map instead of
        // numbering entries from it, so only maps that start at 0 decode right.
        if (!mapped || t.colourMapLength == 0 || t.colourMapFirst != 0)
            return false;
        const std::uint32_t b = t.colourMapBits;
        if (b != 15 && b != 16 && b != 24 && b != 32)
            return false;
        // For a mapped image this is the width of an index, while colourMapBits is the width of a
        // map entry.
        return t.bits == 8 || t.bits == 16;
    }
    // A file without a map must be of a direct type, because a mapped type would have nothing to
    // look its indices up in.
    if (t.colourMapType != 0 || !direct)
        return false;
    return t.bits == 8 || t.bits == 15 || t.bits == 16 || t.bits == 24 || t.bits == 32;
}

static bool CheckTga(const std::uint8_t* data, std::size_t size, ImageHeader& header)
{
    if (size < 18)
        return false;
    const TgaHeader t = ReadTga(data);
    if (!TgaFieldsLegal(t) || !DimensionsOk(t.width, t.height))
        return false;
    // Entry sizes round up to whole bytes: 256 entries of 15 bits take 512 bytes, and of 24 bits
    // 768.
    const std::uint64_t mapBytes = t.colourMapType ? std::uint64_t(t.colourMapLength) * ((t.colourMapBits + 7) / 8) : 0;
    const std::uint64_t start = 18 + t.idLength + mapBytes;
    // Pixel data follows the 18-byte header, the id field and the map. Refusing a start beyond the
    // end keeps `size - start` from wrapping.
    if (start > size)
        return false;
    const std::uint64_t pixelBytes = (t.bits + 7) / 8;
    std::uint64_t pixels = std::uint64_t(t.width) * t.height;
    // Types below 8 are uncompressed, so one multiplication settles whether all the pixels are
    // there.
    if (t.imageType < 8) {
        if (pixels * pixelBytes > size - start)
            return false;
    } else {
        // Walk the packets: one header byte, then one pixel (a run) or `count` pixels (raw).
        std::uint64_t pos = start;
        while (pixels > 0) {
            if (pos >= size)
                return false;
            const std::uint32_t packet = data[pos++];
            // The low seven bits hold the count minus one. With 3-byte pixels, packet 0x83 is a
            // run of 4 pixels in 3 bytes, and 0x03 is 4 raw pixels in 12 bytes.
            const std::uint64_t count = (packet & 0x7Fu) + 1;
            const std::uint64_t bytes = (packet & 0x80u) ? pixelBytes : count * pixelBytes;
            if (bytes > size - pos)
                return false;
            pos += bytes;
            // The last packet may cover more pixels than remain; the clamp stops the unsigned
            // counter at 0 instead of letting it wrap.
            pixels -= count < pixels ? count : pixels;
        }
    }
    header.kind = ImageFileKind::Tga;
    header.width = t.width;
    header.height = t.height;
    // For 16-bit colour, the low four bits of the descriptor give the number of alpha bits, and
    // any value but 0 selects the format with alpha. 15-bit colour is reported without alpha.
    if (t.colourMapType)
        header.format = D3DFMT_P8;
    else if (t.imageType == 3 || t.imageType == 11)
        header.format = t.bits == 16 ? D3DFMT_A8L8 : D3DFMT_L8;
    else if (t.bits == 32)
        header.format = D3DFMT_A8R8G8B8;
    else if (t.bits == 24)
        header.format = D3DFMT_R8G8B8;
    else
        header.format = (t.bits == 16 && (t.descriptor & 0x0F)) ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
    return true;
}

// ---- BMP ----

static bool CheckBmp(const std::uint8_t* data, std::size_t size, ImageHeader& header)
{
    // 26 bytes is the 14-byte file header plus the smallest info header of 12 bytes.
    if (size < 26)
        return false;
    const std::uint64_t dataOffset = Le32(data + 10);
    const std::uint32_t infoSize = Le32(data + 14);
    // Signed and 64 bits wide, so that a negative height can be told apart and even the lowest
    // 32-bit value can be negated.
    std::int64_t width, height;
    std::uint32_t planes, bits, compression = 0;
    // The 12-byte header stores its dimensions as unsigned 16-bit words and has no compression
    // field, so compression stays 0.
    if (infoSize == 12) {
        width = Le16(data + 18);
        height = Le16(data + 20);
        planes = Le16(data + 22);
        bits = Le16(data + 24);
    } else if (infoSize >= 40 && infoSize <= 124) {
        // Longer headers begin with the same 40 bytes, and only those are read here. The
        // dataOffset test further down makes sure that the whole header lies in the file.
        if (size < 14 + 40)
            return false;
        width = std::int32_t(Le32(data + 18));
        height = std::int32_t(Le32(data + 22));  // negative: rows stored top down
        planes = Le16(data + 26);
        bits = Le16(data + 28);
        compression = Le32(data + 30);
    } else {
        return false;
    }
    if (height < 0)
        height = -height;
    // A negative width is turned into 0, which DimensionsOk refuses; converting it directly would
    // give a huge unsigned number.
    if (planes != 1 || !DimensionsOk(std::uint64_t(width < 0 ? 0 : width), std::uint64_t(height)))
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    // Run-length (1, 2) and embedded JPEG/PNG (4, 5) bitmaps are not read.
    if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32)))
        return false;
    // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, so (120 + 31) / 32 * 4 = 16
    // bytes.
    const std::uint64_t rowBytes = (std::uint64_t(width) * bits + 31) / 32 * 4;
    // The tests depend on their order: `size - dataOffset` is evaluated only once dataOffset is
    // known not to exceed size.
    if (dataOffset < 14 + infoSize || dataOffset > size || rowBytes * std::uint64_t(height) > size - dataOffset)
        return false;
    header.kind = ImageFileKind::Bmp;
    header.width = std::uint32_t(width);
    header.height = std::uint32_t(height);
    // Palettes of 1 and 4 bits are reported as P8 too.
    if (bits <= 8)
        header.format = D3DFMT_P8;
    else if (bits == 16)
        header.format = D3DFMT_X1R5G5B5;
    else if (bits == 24)
        header.format = D3DFMT_R8G8B8;
    else
        header.format = D3DFMT_X8R8G8B8;
    return true;
}

// ---- PNG ----

static bool PngDepthLegal(std::uint32_t colourType, std::uint32_t depth)
{
    // Colour types are 0 grey, 2 RGB, 3 palette, 4 grey with alpha and 6 RGBA. Refusing the rest
    // also keeps the kChannels lookup in CheckPng inside its seven entries.
    switch (colourType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
    }
}

static bool CheckPng(const std::uint8_t* data, std::size_t size, ImageHeader& header)
{
    // 25 bytes is a complete IHDR chunk: length 4, type 4, data 13 and CRC 4. This makes all the
    // fixed offsets below readable.
    if (size < 8 + 25 || std::memcmp(data, kPngSignature, 8) != 0)
        return false;
    const std::uint8_t* ihdr = data + 8;
    if (Be32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0)
        return false;
    const std::uint32_t width = Be32(ihdr + 8), height = Be32(ihdr + 12);
    const std::uint32_t depth = ihdr[16], colourType = ihdr[17];
    // Compression and filter method must be 0, the one value PNG defines for each; interlace may
    // be 0 or 1.
    if (!DimensionsOk(width, height) || !PngDepthLegal(colourType, depth) || ihdr[18] != 0 || ihdr[19] != 0 ||
        ihdr[20] > 1)
        return false;

    // Every chunk must lie inside the file, up to IEND.
    std::uint64_t idatBytes = 0;
    bool ended = false;
    std::size_t pos = 8;
    while (!ended) {
        // 12 bytes is a chunk without data: length, type and CRC. pos never passes size, so the
        // subtraction cannot wrap, and each round moves on by at least 12 bytes, so the loop ends.
        if (size - pos < 12)
            return false;
        const std::uint64_t length = Be32(data + pos);
        if (length > size - pos - 12)
            return false;
        // Image data may be split over several IDAT chunks, which together form one stream, so
        // their lengths are added up.
        if (std::memcmp(data + pos + 4, "IDAT", 4) == 0)
            idatBytes += length;
        ended = std::memcmp(data + pos + 4, "IEND", 4) == 0;
        pos += std::size_t(12 + length);
    }
    // Samples per pixel, indexed by colour type. The zeros at 1 and 5 are not reached, because
    // PngDepthLegal has refused those types.
    static const std::uint32_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    // Each row starts with a filter byte: 10 RGB pixels of 8 bits take 1 + 30 = 31 bytes.
    const std::uint64_t rowBytes = 1 + (std::uint64_t(width) * kChannels[colourType] * depth + 7) / 8;
    // Deflate expands by at most about 1032 to 1, so too little IDAT data for the claimed
    // dimensions is refused before any pixel memory is allocated. 100 bytes allow 103200 + 4096 =
    // 107296 bytes of rows.
    if (idatBytes == 0 || rowBytes * height > idatBytes * 1032 + 4096)
        return false;

    header.kind = ImageFileKind::Png;
    header.width = width;
    header.height = height;
    // Grey of fewer than 8 bits is reported as L8, and grey with alpha as A8L8 at either depth.
    switch (colourType) {
    case 0: header.format = depth == 16 ? D3DFMT_L16 : D3DFMT_L8; break;
    case 2: header.format = depth == 16 ? D3DFMT_A16B16G16R16 : D3DFMT_R8G8B8; break;
    case 3: header.format = D3DFMT_P8; break;
    case 4: header.format = D3DFMT_A8L8; break;
    default: header.format = depth == 16 ? D3DFMT_A16B16G16R16 : D3DFMT_A8R8G8B8; break;
    }
    return true;
}

// ---- JPEG ----

static bool IsStandaloneMarker(std::uint32_t m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD7); }

// 0xC4, 0xC8 and 0xCC lie in the frame range but start no frame: they are Huffman tables, a
// reserved code and arithmetic coding conditions.
static bool IsFrameMarker(std::uint32_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

static bool HasEndMarkerAfter(const std::uint8_t* data, std::size_t size, std::size_t pos)
{
    // Entropy-coded data stuffs every 0xFF with a zero, so FF D9 is the real end marker.
    for (std::size_t i = pos; i + 1 < size; ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xD9)
            return true;
    return false;
}

// Walks the marker segments from the start of the image to the first scan, taking dimensions from
// the frame header on the way. The scan data is not decoded, only searched for its end marker.
static bool CheckJpeg(const std::uint8_t* data, std::size_t size, ImageHeader& header)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    std::size_t pos = 2;
    bool haveFrame = false;
    std::uint32_t width = 0, height = 0, components = 0;
    for (;;) {
        if (pos >= size || data[pos] != 0xFF)
            return false;
        // A marker may be preceded by any number of 0xFF fill bytes, so all of them are skipped
        // before the code is read.
        while (pos < size && data[pos] == 0xFF)
            ++pos;
        if (pos >= size)
            return false;
        const std::uint32_t marker = data[pos++];
        // These markers have no length field; reading one would take the next marker's bytes for a
        // length.
        if (IsStandaloneMarker(marker))
            continue;
        // A second start, an end before any scan, or a zero after 0xFF cannot stand between
        // segments.
        if (marker == 0xD8 || marker == 0xD9 || marker == 0x00)
            return false;
        if (size - pos < 2)
            return false;
        // The length includes its own two bytes, hence the minimum of 2. pos still points at the
        // field, so adding the length lands on the next marker.
        const std::size_t length = Be16(data + pos);
        if (length < 2 || length > size - pos)
            return false;
        if (IsFrameMarker(marker)) {
            // Baseline, extended and progressive Huffman frames; no lossless or arithmetic coding.
            if ((marker != 0xC0 && marker != 0xC1 && marker != 0xC2) || haveFrame || length < 8)
                return false;
            // The payload is precision, height, width, then the component count at offset 7, which
            // the minimum length of 8 makes readable.
            height = Be16(data + pos + 3);
            width = Be16(data + pos + 5);
            components = data[pos + 7];
            if (data[pos + 2] != 8 || !DimensionsOk(width, height) ||
                (components != 1 && components != 3 && components != 4))
                return false;
            haveFrame = true;
        }
        // The scan has to follow a frame, since the size test after the loop uses the frame's
        // dimensions.
        if (marker == 0xDA) {
            if (!haveFrame || !HasEndMarkerAfter(data, size, pos + length))
                return false;
            break;
        }
        pos += length;
    }
    // No Huffman code is shorter than one bit, and every block of the first
    // component needs at least one.
    const std::uint64_t blocks = (std::uint64_t(width) + 7) / 8 * ((std::uint64_t(height) + 7) / 8);
    // A 640 x 480 picture has 80 * 60 = 4800 blocks and so needs at least 600 bytes; a smaller
    // file that claims this size is refused.
    if (blocks > std::uint64_t(size) * 8)
        return false;
    header.kind = ImageFileKind::Jpeg;
    header.width = width;
    header.height = height;
    header.format = components == 1 ? D3DFMT_L8 : D3DFMT_X8R8G8B8;
    return true;
}

// ---- shared ----

ImageFileKind DetectImageFile(const std::uint8_t* data, std::size_t size)
{
    if (data == nullptr)
        return ImageFileKind::Unknown;
    // Kinds with a signature are tried first. TGA comes last, as it is recognised only by
    // plausible field values.
    if (IsDdsFile(data, size))
        return ImageFileKind::Dds;
    if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0)
        return ImageFileKind::Png;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return ImageFileKind::Jpeg;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return ImageFileKind::Bmp;
    // The size test must stay in front, because ReadTga reads all 18 bytes unchecked.
    if (size >= 18 && TgaFieldsLegal(ReadTga(data)))
        return ImageFileKind::Tga;
    return ImageFileKind::Unknown;
}

// The one check that sets mipLevels and resourceType; the others leave both at the defaults of
// ImageHeader.
static bool CheckDds(const std::uint8_t* data, std::size_t size, ImageHeader& header)
{
    DdsImage dds;
    if (!ParseDds(data, size, dds))
        return false;
    header.kind = ImageFileKind::Dds;
    header.width = dds.width;
    header.height = dds.height;
    header.mipLevels = std::uint32_t(dds.levels.size());
    // A mask layout without a Direct3D name is reported as a 32-bit format, with or without alpha
    // as the file declares.
    header.format = dds.format != D3DFMT_UNKNOWN ? dds.format : (dds.hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8);
    header.resourceType = dds.cubeMap ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;
    return true;
}

HRESULT ReadImageHeader(const std::uint8_t* data, std::size_t size, ImageHeader& header)
{
    header = ImageHeader();
    bool ok = false;
    switch (DetectImageFile(data, size)) {
    case ImageFileKind::Dds: ok = CheckDds(data, size, header); break;
    case ImageFileKind::Png: ok = CheckPng(data, size, header); break;
    case ImageFileKind::Jpeg: ok = CheckJpeg(data, size, header); break;
    case ImageFileKind::Bmp: ok = CheckBmp(data, size, header); break;
    case ImageFileKind::Tga: ok = CheckTga(data, size, header); break;
    case ImageFileKind::Unknown: break;
    }
    // Unknown kinds and failed checks end alike, with a default header, so the caller never sees a
    // partly filled one.
    if (!ok) {
        header = ImageHeader();
        return D3DXERR_INVALIDDATA;
    }
    return S_OK;
}

HRESULT DecodeStbImage(const std::uint8_t* data, std::size_t size, const ImageHeader& header, RgbaImage& out)
{
    // stb_image takes the length as an int, so a larger file would be cut by the cast below.
    if (header.kind == ImageFileKind::Unknown || header.kind == ImageFileKind::Dds || size > INT_MAX)
        return D3DXERR_INVALIDDATA;
    int w = 0, h = 0, channels = 0;
    // The final 4 asks for RGBA whatever the file holds; `channels` receives the file's own count
    // and is not used further.
    stbi_uc* pixels = stbi_load_from_memory(data, int(size), &w, &h, &channels, 4);
    if (pixels == nullptr) {
        const char* reason = stbi_failure_reason();
        // stb_image reports failure as text only, so running out of memory is told apart from bad
        // data by comparing its message.
        return reason != nullptr && std::strcmp(reason, "outofmem") == 0 ? E_OUTOFMEMORY : D3DXERR_INVALIDDATA;
    }
    HRESULT result = S_OK;
    // The copy below takes its size from the header, so a smaller decoded picture would be read
    // past its end.
    if (std::uint32_t(w) != header.width || std::uint32_t(h) != header.height) {
        result = D3DXERR_INVALIDDATA;
    } else {
        // The exception is caught here so that control still reaches stbi_image_free; letting it
        // escape would leak the decoded pixels.
        try {
            out = RgbaImage(header.width, header.height);
            std::memcpy(out.pixels.data(), pixels, out.pixels.size());
        } catch (const std::bad_alloc&) {
            result = E_OUTOFMEMORY;
        }
    }
    stbi_image_free(pixels);
    return result;
}

D3DXIMAGE_INFO ImageInfoOf(const ImageHeader& header)
{
    D3DXIMAGE_INFO info{};
    info.Width = header.width;
    info.Height = header.height;
    // Depth is 1 for every image, since ParseDds refuses volume textures and the other kinds are
    // flat.
    info.Depth = 1;
    info.MipLevels = header.mipLevels;
    info.Format = header.format;
    info.ResourceType = header.resourceType;
    switch (header.kind) {
    case ImageFileKind::Bmp: info.ImageFileFormat = D3DXIFF_BMP; break;
    case ImageFileKind::Jpeg: info.ImageFileFormat = D3DXIFF_JPG; break;
    case ImageFileKind::Png: info.ImageFileFormat = D3DXIFF_PNG; break;
    case ImageFileKind::Tga: info.ImageFileFormat = D3DXIFF_TGA; break;
    // Unknown is listed to complete the switch: a header from a successful ReadImageHeader has one
    // of the other kinds.
    case ImageFileKind::Dds:
    case ImageFileKind::Unknown: info.ImageFileFormat = D3DXIFF_DDS; break;
    }
    return info;
}
