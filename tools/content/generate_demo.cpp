// Writes the demo world into a folder: the world file and every image it names, the
// aircraft and windmill models and the engine sounds the aircraft's set plays.
//   tessaly-make-demo [--models|--no-models] OUTPUT_FOLDER
// --models and --no-models choose whether the world places the models (default: see
// kPlaceModels); the models and sounds are written either way.
#include "tools/content/aircraft.h"
#include "tools/content/demo_world.h"
#include "tools/content/flight_path.h"
#include "tools/content/images.h"
#include "tools/content/sounds.h"
#include "tools/content/windmill.h"
#include "tools/content/world_file.h"

#include <cstdio>
#include <filesystem>
#include <cstring>
#include <functional>

namespace {

struct ImageFile {
    const char* file;
    int size;
    std::function<Image(int)> make;
};

bool WriteImages(const std::filesystem::path& folder, const demo::World& world)
{
    const ImageFile images[] = {
        {"Grass.jpg", 256, GrassImage},     {"Asphalt.png", 256, AsphaltImage}, {"Water.jpg", 256, WaterImage},
        {"Brick.bmp", 256, BrickImage},     {"Roof.tga", 128, RoofImage},       {"Bark.jpg", 128, BarkImage},
        {"Leaves.png", 128, LeavesImage},   {"Sign.png", 256, SignImage},
        {demo::kAircraftTexture, 512, AircraftImage}, {demo::kWindmillTexture, 256, WindmillImage},
    };
    for (const ImageFile& image : images) {
        if (!WriteImage(image.make(image.size), (folder / image.file).string())) {
            std::fprintf(stderr, "cannot write %s\n", image.file);
            return false;
        }
    }
    for (int face = 0; face < 6; ++face) {
        if (!WriteImage(SkyFace(face, 512), (folder / world.skyFiles[face]).string())) {
            std::fprintf(stderr, "cannot write %s\n", world.skyFiles[face].c_str());
            return false;
        }
    }
    return true;
}

// The aircraft's set plays TakeOff.wav at its start and Flying.wav from five seconds
// on, to the end of the loop.
constexpr float kTakeOffSoundSeconds = 5.0f;

bool WriteModelsAndSounds(const std::filesystem::path& folder)
{
    struct Output {
        const char* file;
        std::function<bool(const std::string&)> write;
    };
    const Output outputs[] = {
        {"AnimLandscape.x", demo::WriteAircraft},
        {"Windmill.x", demo::WriteWindmill},
        {"TakeOff.wav",
         [](const std::string& path) { return demo::WriteWave(demo::TakeOffSound(kTakeOffSoundSeconds), path); }},
        {"Flying.wav",
         [](const std::string& path) {
             return demo::WriteWave(demo::FlyingSound(demo::FlightLoopSeconds() - kTakeOffSoundSeconds), path);
         }},
    };
    for (const Output& output : outputs) {
        if (!output.write((folder / output.file).string())) {
            std::fprintf(stderr, "cannot write %s\n", output.file);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    bool placeModels = demo::kPlaceModels;
    int first = 1;
    if (argc == 3 && std::strcmp(argv[1], "--models") == 0)
        placeModels = true, first = 2;
    else if (argc == 3 && std::strcmp(argv[1], "--no-models") == 0)
        placeModels = false, first = 2;
    if (argc != first + 1) {
        std::fprintf(stderr, "usage: %s [--models|--no-models] OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    std::filesystem::path folder(argv[first]);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    demo::World world = demo::BuildDemoWorld(placeModels);
    if (!WriteImages(folder, world) || !WriteModelsAndSounds(folder))
        return 1;
    std::string worldPath = (folder / "AnimLandscape.iwf").string();
    if (!WriteWorldFile(world, worldPath)) {
        std::fprintf(stderr, "cannot write %s\n", worldPath.c_str());
        return 1;
    }
    return 0;
}
