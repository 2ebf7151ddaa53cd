// Writes one small good file of every kind the loader reads into the folder
// given on the command line: the starting corpus of fuzz_texture.
#include "image_fixtures.h"

#include "platform/d3dx/texture/dds_format.h"

#include <cstdio>
#include <string>

// Encodes two small generated pictures into many file kinds and saves each under a fixed name in
// an existing folder. main builds the bytes with the fixture writers and passes them to Save,
// which reports any failure to open, write or close. The exit code is 0 when all were written, 1
// when a save failed and 2 for wrong arguments.
static bool Save(const std::string& folder, const char* name, const Bytes& bytes)
{
    const std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the condition so the file is closed even after a short write; buffered
    // data may also fail only at this point.
    return std::fclose(file) == 0 && ok;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: texture_seed_writer FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // 12 by 10 is no power of two, and its height is no multiple of the 4-pixel DXT block.
    const RgbaImage opaque = MakePattern(12, 10, false);
    const RgbaImage alpha = MakePattern(8, 8, true);
    const DdsMasks argb = {DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
    const DdsMasks rgb565 = {DDPF_RGB, 16, 0xF800, 0x7E0, 0x1F, 0};
    const DdsMasks luminance = {DDPF_LUMINANCE, 8, 0xFF, 0, 0, 0};
    // The chain stops at the first failure, leaving the files already written in place.
    const bool ok = Save(folder, "rgba.png", WritePng(alpha, 4)) && Save(folder, "grey.png", WritePng(opaque, 1)) &&
                    Save(folder, "rgb.jpg", WriteJpeg(opaque, 75)) && Save(folder, "rgb.bmp", WriteStbBmp(opaque)) &&
                    Save(folder, "argb.bmp", WriteBmp32TopDown(alpha)) &&
                    Save(folder, "rle.tga", WriteStbTga(alpha, 4)) &&
                    Save(folder, "raw.tga", WriteTgaUncompressed(opaque, 24)) &&
                    Save(folder, "dxt1.dds", WriteDdsDxt(opaque, D3DFMT_DXT1, 3)) &&
                    Save(folder, "dxt3.dds", WriteDdsDxt(alpha, D3DFMT_DXT3, 4)) &&
                    Save(folder, "dxt5.dds", WriteDdsDxt(alpha, D3DFMT_DXT5, 2)) &&
                    Save(folder, "argb.dds", WriteDdsMasked(alpha, argb, 2)) &&
                    Save(folder, "r5g6b5.dds", WriteDdsMasked(opaque, rgb565, 1)) &&
                    Save(folder, "l8.dds", WriteDdsMasked(opaque, luminance, 1));
    return ok ? 0 : 1;
}
