// The face of the menu bar and the dialogs. Dialog templates name an 8-point sans-serif
// face; at 96 dots per inch its em is 11 pixels and its line 13, the line Dear ImGui's
// font size measures. DejaVu Sans is the sans-serif face every Debian desktop has.
#include "platform/win32/internal.h"

#include <imgui.h>
// The rasterizer Dear ImGui builds its fonts with, here only to check a face before it does.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

constexpr float kLinePixels = 13.0f;
const char kFacePath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

unsigned ReadBigEndian(const std::vector<char>& data, size_t at, int bytes)
{
    unsigned value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | static_cast<unsigned char>(data[at + static_cast<size_t>(i)]);
    return value;
}

// The rasterizer trusts the file: only a face whose table directory lies within it, whose
// tables do too, and which maps 'A' to a glyph is handed over.
bool LooksLikeFont(const std::vector<char>& data)
{
    if (data.size() < 1024)
        return false;
    const unsigned tag = ReadBigEndian(data, 0, 4);
    if (tag != 0x00010000u && tag != 0x74727565u /* true */ && tag != 0x4F54544Fu /* OTTO */)
        return false;
    const size_t tables = ReadBigEndian(data, 4, 2);
    if (12 + 16 * tables > data.size())
        return false;
    for (size_t t = 0; t < tables; ++t) {
        const size_t record = 12 + 16 * t;
        const size_t offset = ReadBigEndian(data, record + 8, 4), length = ReadBigEndian(data, record + 12, 4);
        if (offset > data.size() || length > data.size() - offset)
            return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    stbtt_fontinfo info;
    return stbtt_GetFontOffsetForIndex(bytes, 0) == 0 && stbtt_InitFont(&info, bytes, 0) != 0 &&
           stbtt_FindGlyphIndex(&info, 'A') != 0;
}

// Read once; every window's font atlas is built from the same bytes, which must outlive them.
const std::vector<char>& FaceData(const std::string& path)
{
    static std::map<std::string, std::vector<char>> faces;
    auto found = faces.find(path);
    if (found != faces.end())
        return found->second;
    std::vector<char> bytes;
    std::ifstream file(path, std::ios::binary);
    if (file)
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (bytes.size() > (64u << 20) || !LooksLikeFont(bytes))
        bytes.clear();
    return faces.emplace(path, std::move(bytes)).first->second;
}

}  // namespace

namespace win32 {

const char* InterfaceFontPath() { return kFacePath; }

ImFont* AddInterfaceFont(ImFontAtlas* atlas, const std::string& path)
{
    const std::vector<char>& data = FaceData(path);
    ImFont* font = nullptr;
    if (!data.empty()) {
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;  // the bytes are shared by every window's atlas
        config.OversampleH = 2;
        config.PixelSnapH = true;
        std::snprintf(config.Name, sizeof config.Name, "DejaVu Sans, 8 pt");
        font = atlas->AddFontFromMemoryTTF(const_cast<char*>(data.data()), static_cast<int>(data.size()), kLinePixels,
                                           &config);
    }
    return font != nullptr ? font : atlas->AddFontDefault();
}

void LoadInterfaceFont()
{
    ImGuiIO& io = ImGui::GetIO();
    io.FontDefault = AddInterfaceFont(io.Fonts, kFacePath);
}

// As Windows measures a dialog font: the mean width of the 52 Latin letters, and the line height.
float DialogBaseUnitX()
{
    const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    float width = ImGui::CalcTextSize(letters).x;
    const float base = std::floor((std::floor(width / 26.0f) + 1.0f) / 2.0f);
    return base > 0.0f ? base : 6.0f;
}

float DialogBaseUnitY() { return std::round(ImGui::GetFontSize()); }

}  // namespace win32
