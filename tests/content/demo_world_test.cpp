#include "iwf/iwf_entity_data.h"
#include "iwf/iwf_reader.h"
#include "tools/content/demo_world.h"
#include "tools/content/world_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

// The world the viewer starts on must read back through the viewer's own reader
// with everything the scene takes from it.
TEST(DemoWorld, ReadsBackThroughTheWorldReader)
{
    demo::World world = demo::BuildDemoWorld();
    fs::path file = fs::temp_directory_path() / ("tessaly_demo_" + std::to_string(::getpid()) + ".iwf");
    ASSERT_TRUE(WriteWorldFile(world, file.string()));

    IwfReader reader;
    ASSERT_NO_THROW(reader.Load(file.string().c_str()));
    fs::remove(file);

    ASSERT_EQ(reader.meshes.size(), world.meshes.size());
    ASSERT_EQ(reader.materials.size(), world.materials.size());
    ASSERT_EQ(reader.textures.size(), world.textures.size());
    ASSERT_EQ(reader.entities.size(), world.entities.size());

    int lights = 0, skyBoxes = 0;
    for (const auto& entity : reader.entities) {
        if (entity->typeId == ENTITY_LIGHT) {
            IwfLightData light;
            EXPECT_TRUE(DecodeLightData(entity->data.get(), entity->dataSize, light));
            ++lights;
        }
        if (entity->typeId == ENTITY_SKY_BOX && IsZarvoEntity(*entity)) {
            IwfSkyBoxData sky;
            ASSERT_TRUE(DecodeSkyBoxData(entity->data.get(), entity->dataSize, sky));
            EXPECT_EQ(sky.names[0], "Sky_Front.jpg");
            ++skyBoxes;
        }
    }
    EXPECT_GE(lights, 4);
    EXPECT_LE(lights, 8);  // within what the device can light at once
    EXPECT_EQ(skyBoxes, 1);

    // Every mesh surface keeps within the 16-bit indices the scene builds with.
    for (const auto& mesh : reader.meshes) {
        size_t vertices = 0;
        for (const auto& surface : mesh->surfaces) {
            vertices += surface->vertexCount;
            for (uint16_t i = 0; i < surface->indexCount; ++i)
                EXPECT_LT(surface->indices[i], surface->vertexCount);
        }
        EXPECT_LE(vertices, 65536u) << mesh->name.get();
    }
}

// The start position stands just above the ground, so the first view shows the
// landscape ahead rather than the inside of a hill or empty air.
TEST(DemoWorld, GroundPassesJustBelowTheStartPosition)
{
    float ground = demo::GroundHeight(demo::kStartPosition.x, demo::kStartPosition.z);
    EXPECT_LT(ground, demo::kStartPosition.y - 1.0f);
    EXPECT_GT(ground, demo::kStartPosition.y - 4.0f);
    // Hills rise far away.
    float highest = -1e9f;
    for (float angle = 0; angle < 6.28f; angle += 0.1f)
        highest = std::max(highest, demo::GroundHeight(std::cos(angle) * 1500.0f, std::sin(angle) * 1500.0f));
    EXPECT_GT(highest, 40.0f);
}

// With its models placed, the world names the aircraft once and the windmill three
// times, by the name the viewer loads them with, next to the world file.
TEST(DemoWorld, PlacesItsModelsByModelReferences)
{
    demo::World world = demo::BuildDemoWorld(true);
    fs::path file = fs::temp_directory_path() / ("tessaly_demo_models_" + std::to_string(::getpid()) + ".iwf");
    ASSERT_TRUE(WriteWorldFile(world, file.string()));
    IwfReader reader;
    ASSERT_NO_THROW(reader.Load(file.string().c_str()));
    fs::remove(file);

    std::vector<demo::ModelPlacement> expected = demo::ModelPlacements();
    size_t found = 0;
    for (const auto& entity : reader.entities) {
        if (entity->typeId != ENTITY_MODEL_REFERENCE || !IsZarvoEntity(*entity))
            continue;
        IwfModelReferenceData reference;
        ASSERT_TRUE(DecodeModelReferenceData(entity->data.get(), entity->dataSize, reference));
        ASSERT_LT(found, expected.size());
        EXPECT_EQ(reference.referenceKind, 1u);
        EXPECT_EQ(reference.name, expected[found].file);
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(entity->matrix[i], expected[found].matrix[i]) << i;
        ++found;
    }
    EXPECT_EQ(found, 4u);
    EXPECT_EQ(expected[0].file, "AnimLandscape.x");
    EXPECT_EQ(std::count_if(expected.begin(), expected.end(), [](auto& p) { return p.file == "Windmill.x"; }), 3);
}
