// The face of the menu bar and the dialogs. Dialog templates name an 8-point sans-serif
// face; at 96 dots per inch its em is 11 pixels and its line 13, the line Dear ImGui's
// font size measures. DejaVu Sans is the sans-serif face every Debian desktop has.
#include "platform/win32/internal.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr float kLinePixels = 13.0f;
const char kFacePath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A TrueType or OpenType file starts with its version tag; anything else is not handed to the rasterizer.
bool LooksLikeFont(const std::vector<char>& data)
{
    if (data.size() < 1024)
        return false;
    static const unsigned char trueType[4] = {0x00, 0x01, 0x00, 0x00};
    return std::memcmp(data.data(), trueType, 4) == 0 || std::memcmp(data.data(), "true", 4) == 0 ||
           std::memcmp(data.data(), "OTTO", 4) == 0;
}

// Read once; every window's font atlas is built from the same bytes.
const std::vector<char>& FaceData()
{
    static const std::vector<char> data = [] {
        std::ifstream file(kFacePath, std::ios::binary);
        std::vector<char> bytes;
        if (file)
            bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (bytes.size() > (64u << 20) || !LooksLikeFont(bytes))
            bytes.clear();
        return bytes;
    }();
    return data;
}

}  // namespace

namespace win32 {

void LoadInterfaceFont()
{
    ImGuiIO& io = ImGui::GetIO();
    const std::vector<char>& data = FaceData();
    ImFont* font = nullptr;
    if (!data.empty()) {
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;  // the bytes are shared by every window's atlas
        config.OversampleH = 2;
        config.PixelSnapH = true;
        std::snprintf(config.Name, sizeof config.Name, "DejaVu Sans, 8 pt");
        font = io.Fonts->AddFontFromMemoryTTF(const_cast<char*>(data.data()), static_cast<int>(data.size()),
                                              kLinePixels, &config);
    }
    if (font == nullptr)
        font = io.Fonts->AddFontDefault();
    io.FontDefault = font;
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
