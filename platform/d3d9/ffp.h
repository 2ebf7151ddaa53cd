// The fixed-function pipeline as generated GLSL. Every state that changes the
// shape of the computation (vertex layout, lighting, light types, colour
// sources, stage 0 operations, shading, alpha test) goes into an FfpKey; one
// program is generated and linked per distinct key and kept for the life of
// the device. Everything else (matrices, light and material values, ambient,
// texture factor, alpha reference) is a uniform.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace d3d9gl {

inline constexpr int kMaxLights = 8;
inline constexpr int kLightVectors = 7;  // vec4 slots per light in uLights

enum class LightKind : std::uint8_t { None = 0, Directional, Point, Spot };

// Colour source after COLORVERTEX and the vertex format are taken into account.
enum class ColourSource : std::uint8_t { Material = 0, Diffuse, Specular };

// Only bytes, so that equality and hashing may look at the raw memory.
struct FfpKey {
    std::uint8_t pretransformed = 0;  // XYZRHW positions
    std::uint8_t hasNormal = 0;
    std::uint8_t hasDiffuse = 0;
    std::uint8_t hasSpecular = 0;
    std::uint8_t hasTexcoord = 0;  // stage 0 reads an existing coordinate set
    std::uint8_t lighting = 0;
    std::uint8_t specularEnable = 0;
    std::uint8_t localViewer = 0;
    std::uint8_t normalizeNormals = 0;
    std::uint8_t flatShading = 0;
    ColourSource diffuseSource = ColourSource::Material;
    ColourSource specularSource = ColourSource::Material;
    ColourSource ambientSource = ColourSource::Material;
    ColourSource emissiveSource = ColourSource::Material;
    LightKind lights[kMaxLights] = {};
    std::uint8_t textured = 0;  // a texture is set on stage 0
    std::uint8_t colourOp = 0, colourArg1 = 0, colourArg2 = 0;
    std::uint8_t alphaOp = 0, alphaArg1 = 0, alphaArg2 = 0;
    std::uint8_t alphaTest = 0;  // D3DCMPFUNC, 0 when the test is off

    bool operator==(const FfpKey& other) const { return std::memcmp(this, &other, sizeof(FfpKey)) == 0; }
};

struct FfpKeyHash {
    std::size_t operator()(const FfpKey& key) const
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&key);
        std::uint64_t hash = 1469598103934665603ull;
        for (std::size_t i = 0; i < sizeof(FfpKey); ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
        return static_cast<std::size_t>(hash);
    }
};

// Fixed attribute slots of every generated program.
enum AttributeSlot : unsigned {
    kAttribPosition = 0,
    kAttribNormal = 1,
    kAttribDiffuse = 2,
    kAttribSpecular = 3,
    kAttribTexcoord = 4,
};

std::string GenerateVertexShader(const FfpKey& key);
std::string GenerateFragmentShader(const FfpKey& key);

// A linked program with its uniform locations and the versions of the uniform
// groups last sent to it (0: never).
struct FfpProgram {
    unsigned program = 0;
    int worldView = -1, worldViewProj = -1, normalMatrix = -1, pixelAdjust = -1, viewportRect = -1;
    int lights = -1, material = -1, globalAmbient = -1, textureFactor = -1, alphaRef = -1, sampler = -1;
    std::uint64_t transformVersion = 0;
    std::uint64_t viewportVersion = 0;
    std::uint64_t lightVersion = 0;
    std::uint64_t materialVersion = 0;
    std::uint64_t factorVersion = 0;
};

class FfpCache {
public:
    FfpCache() = default;
    ~FfpCache();
    FfpCache(const FfpCache&) = delete;
    FfpCache& operator=(const FfpCache&) = delete;

    // The program of `key`, generated and linked on first use; null if GL refused it.
    FfpProgram* Get(const FfpKey& key);
    std::size_t Size() const { return programs_.size(); }
    void Clear();  // needs the GL context current

private:
    std::unordered_map<FfpKey, std::unique_ptr<FfpProgram>, FfpKeyHash> programs_;
};

}  // namespace d3d9gl
