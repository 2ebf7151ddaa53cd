// Writes the demo world into a folder: the world file and every image it names, the
// aircraft and windmill models and the engine sounds the aircraft's set plays.
//   tessaly-make-demo [--models|--no-models] OUTPUT_FOLDER
// --models and --no-models choose whether the world places the models (default: see
// kPlaceModels); the models and sounds are written either way.
// Exit 0 when everything was written; 1 when a file could not be; 2 on a wrong command line.
#include "app/command_line.h"
#include "tools/content/aircraft.h"
#include "tools/content/demo_world.h"
#include "tools/content/flight_path.h"
#include "tools/content/images.h"
#include "tools/content/sounds.h"
#include "tools/content/windmill.h"
#include "tools/content/world_file.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

struct ImageFile {
    const char* file;
    int size;
    std::function<Image(int)> make;
};

bool WriteImages(const std::filesystem::path& folder, const demo::World& world)
{
    const ImageFile images[] = {
        {"Grass.jpg", 256, GrassImage},
        {"Asphalt.png", 256, AsphaltImage},
        {"Water.jpg", 256, WaterImage},
        {"Brick.bmp", 256, BrickImage},
        {"Roof.tga", 128, RoofImage},
        {"Bark.jpg", 128, BarkImage},
        {"Leaves.png", 128, LeavesImage},
        {"Sign.png", 256, SignImage},
        {demo::kAircraftTexture, 512, AircraftImage},
        {demo::kWindmillTexture, 256, WindmillImage},
    };
    for (const ImageFile& image : images) {
        if (!WriteImage(image.make(image.size), (folder / image.file).string())) {
            std::fprintf(stderr, "tessaly-make-demo: cannot write %s\n", (folder / image.file).c_str());
            return false;
        }
    }
    for (int face = 0; face < 6; ++face) {
        if (!WriteImage(SkyFace(face, 512), (folder / world.skyFiles[face]).string())) {
            std::fprintf(stderr, "tessaly-make-demo: cannot write %s\n", (folder / world.skyFiles[face]).c_str());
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
            std::fprintf(stderr, "tessaly-make-demo: cannot write %s\n", output.file);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    bool placeModels = demo::kPlaceModels;
    const cli::Program program = {
        "tessaly-make-demo", "OUTPUT_FOLDER",
        "Writes the demo world (AnimLandscape.iwf, its images, models and sounds) into a folder.", 1, 1};
    const std::vector<cli::Option> options = {
        {"--models", nullptr, "the world places the aircraft and the windmills",
         [&placeModels](const char*, std::string&) {
             placeModels = true;
             return true;
         }},
        {"--no-models", nullptr, "the world places no models (they are written all the same)",
         [&placeModels](const char*, std::string&) {
             placeModels = false;
             return true;
         }},
    };
    std::vector<std::string> operands;
    int status = cli::Parse(program, options, argc, argv, operands);
    if (status >= 0)
        return status;
    std::filesystem::path folder(operands[0]);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder)) {
        std::fprintf(stderr, "tessaly-make-demo: %s: cannot make the folder%s%s\n", folder.c_str(), error ? ": " : "",
                     error ? error.message().c_str() : "");
        return cli::kExitFailure;
    }
    demo::World world = demo::BuildDemoWorld(placeModels);
    if (!WriteImages(folder, world) || !WriteModelsAndSounds(folder))
        return cli::kExitFailure;
    std::string worldPath = (folder / "AnimLandscape.iwf").string();
    if (!WriteWorldFile(world, worldPath)) {
        std::fprintf(stderr, "tessaly-make-demo: cannot write %s\n", worldPath.c_str());
        return cli::kExitFailure;
    }
    return cli::kExitSuccess;
}
