// Writes the demo world into a folder: the world file and every image it names.
//   tessaly-make-demo OUTPUT_FOLDER
#include "tools/content/demo_world.h"
#include "tools/content/images.h"
#include "tools/content/world_file.h"

#include <cstdio>
#include <filesystem>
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    std::filesystem::path folder(argv[1]);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    demo::World world = demo::BuildDemoWorld();
    if (!WriteImages(folder, world))
        return 1;
    std::string worldPath = (folder / "AnimLandscape.iwf").string();
    if (!WriteWorldFile(world, worldPath)) {
        std::fprintf(stderr, "cannot write %s\n", worldPath.c_str());
        return 1;
    }
    return 0;
}
