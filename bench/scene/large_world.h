// A world of over a million triangles for the loading benchmark, written with
// the world-file writer into a temporary folder, and a step-by-step replay of
// the scene's mesh building to show where the loading time goes.
#pragma once

#include "platform/d3d9.h"

#include <cstdint>
#include <filesystem>
#include <string>

struct LargeWorld {
    std::filesystem::path folder;
    std::string file;
    std::uint64_t triangles = 0;
    std::uint32_t meshes = 0;
    std::uint64_t fileBytes = 0;
};

// Terrain tiles of just under 65 536 vertices each: half of them as one strip
// per row without indices (so neighbouring rows repeat their shared vertices,
// which welding joins), half as bands of indexed triangle lists; two images,
// four materials, a sun.
bool WriteLargeWorld(LargeWorld& world, std::string& problem);
void RemoveLargeWorld(const LargeWorld& world);

// Seconds spent in each step of building the world's meshes.
struct LoadStages {
    double read = 0;         // file into records
    double triangulate = 0;  // surfaces into the builder's arrays
    double build = 0;        // arrays into a D3DX mesh
    double weld = 0;
    double optimise = 0;     // vertex-cache order, before and after the progressive mesh
    double progressive = 0;  // progressive-mesh generation
    std::uint64_t triangles = 0;
    double Total() const { return read + triangulate + build + weld + optimise + progressive; }
};

// Replays, one timed step at a time, what loading the world does to each of
// its meshes, with the scene's own options. It must follow the scene's mesh
// building whenever that changes, or the shares it reports mean nothing.
bool MeasureLoadStages(const char* path, IDirect3DDevice9* device, D3DFORMAT textureFormat, LoadStages& stages);
