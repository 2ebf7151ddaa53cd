// tessaly-inspect FILE.x describes the model as the viewer loads it: frames,
// containers, the sets with their callback sounds, and the attribute ids drawn.
#include "tests/model/model_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Output(const std::string& command)
{
    std::string out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), pipe)) > 0)
        out.append(buf, n);
    pclose(pipe);
    return out;
}

TEST(InspectModel, ShowsTheSetsTheViewerWillPlayWithTheirSounds)
{
    TempFolder folder;
    folder.Write("Data/AnimLandscape.x", ModelFile(true));
    const std::string json =
        Output("cd '" + folder.path().string() + "' && '" TESSALY_INSPECT_PATH "' Data/AnimLandscape.x");
    const size_t model = json.find("\"model\": {");
    ASSERT_NE(model, std::string::npos) << json;
    const std::string part = json.substr(model);
    EXPECT_NE(part.find("\"fileName\": \"Data/AnimLandscape.x\""), std::string::npos) << part;
    EXPECT_NE(part.find("\"frames\": 5, \"meshContainers\": 3"), std::string::npos) << part;
    EXPECT_NE(part.find("{\"name\": \"Cutscene_01\", \"period\": 20, \"ticksPerSecond\": 100, \"callbackKeys\": "
                        "[{\"time\": 0, \"sound\": \"Data\\\\TakeOff.wav\"}, {\"time\": 5, \"sound\": "
                        "\"Data\\\\Flying.wav\"}], \"converted\": true}"),
              std::string::npos)
        << part;
    EXPECT_NE(part.find("{\"name\": \"Idle\", \"period\": 4, \"ticksPerSecond\": 100, \"callbackKeys\": [], "
                        "\"converted\": true}"),
              std::string::npos)
        << part;
    // Four distinct materials: Hull's two, Arm's and Side's default one.
    EXPECT_NE(part.find("\"attributeIds\": [0, 1, 2, 3]}"), std::string::npos) << part;

    // Another model of the same content gets no sounds.
    folder.Write("Data/Other.x", ModelFile(true));
    const std::string other = Output("cd '" + folder.path().string() + "' && '" TESSALY_INSPECT_PATH "' Data/Other.x");
    EXPECT_EQ(other.find("TakeOff"), std::string::npos) << other;
}

}  // namespace
