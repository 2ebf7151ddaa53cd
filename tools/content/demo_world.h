// The demo world the viewer starts on, as plain data: materials, textures, meshes
// made of surfaces, and entities (sun and lamps, the sky box). The generator writes
// it as an IWF world file next to its images.
#pragma once

#include "tools/content/vec3.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace demo {

struct Vertex {
    Vec3 position;
    Vec3 normal;
    float u = 0, v = 0;
};

// Primitive codes as the world format stores them.
enum Primitive : std::uint8_t {
    TriangleStrip = 4,
    TriangleList = 8,
    TriangleFan = 16,
};

struct Surface {
    Primitive primitive = TriangleList;
    bool indexed = false;
    std::vector<Vertex> vertices;
    std::vector<std::uint16_t> indices;  // relative to this surface's vertices
    std::uint32_t renderFlags = 0;       // bit 0 hidden, bit 3 two-sided
    std::int16_t texture = -1;
    std::int16_t material = -1;
};

struct Mesh {
    std::string name;
    std::vector<Surface> surfaces;
    bool grouped = false;  // written inside a group chunk
};

struct Material {
    std::string name;
    std::array<float, 4> diffuse, ambient, emissive, specular;
    float power = 0;
};

struct Texture {
    std::string name;     // as the world names it
    std::string file;     // as it is written to disk
    std::uint8_t source;  // 1: an image file
};

struct Entity {
    std::uint16_t typeId = 0;
    std::string name;
    std::string authorId;
    std::array<float, 16> matrix;
    std::vector<std::uint8_t> data;
};

struct World {
    std::vector<Material> materials;
    std::vector<Texture> textures;
    std::vector<Mesh> meshes;
    std::vector<Entity> entities;
    std::array<std::string, 6> skyFiles;
};

// Where the viewer starts and which way it looks.
constexpr Vec3 kStartPosition = {10.8373f, 0.469376f, 39.0946f};
constexpr float kStartYawDegrees = 199.0f;

// Ground height of the landscape at (x, z), without buildings or water.
float GroundHeight(float x, float z);

// Whether the world places its animated models (the aircraft and three windmills).
// A world placing a model the scene cannot load does not open at all; turning this
// off gives the static world alone.
constexpr bool kPlaceModels = true;

// The airfield's frame, in which the aircraft's circuit is given: origin on the runway
// surface below the start position, +z along the runway in the start view's direction,
// +x to its right. Row vectors: a point p of the airfield is at p * matrix in the world.
std::array<float, 16> AirfieldMatrix();

// A model placed by a model reference: the file, relative to the world's folder, and
// where its origin goes.
struct ModelPlacement {
    std::string file;
    std::array<float, 16> matrix;
};
std::vector<ModelPlacement> ModelPlacements();

World BuildDemoWorld(bool placeModels = kPlaceModels);

}  // namespace demo
