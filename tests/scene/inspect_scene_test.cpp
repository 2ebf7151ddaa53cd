// tessaly-inspect --scene: the scene a file becomes, as JSON, and the reason when
// it loads neither way.
#include "tests/scene/scene_fixture.h"

#include "tools/x_writer/x_writer.h"

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

// A status of -1 means the pipe could not be opened or the tool ended without an exit code, such
// as by a signal; either way the tests' checks for 0 or 1 fail.
struct ToolRun {
    int status = -1;
    std::string out;
};

// Runs the tool with standard error joined to its output.
ToolRun Inspect(const std::string& file)
{
    ToolRun run;
    // The shell runs this line, so the quotes keep a path with spaces in one argument; the path
    // itself must hold no single quote.
    std::FILE* pipe = popen(("'" TESSALY_INSPECT_PATH "' --scene '" + file + "' 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    size_t n;
    // Reads to the end before pclose waits, or a tool with more output than the pipe holds would
    // block on its write.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A failed ASSERT leaves only this helper, so the calling test goes on with the failure recorded.
void WriteLiftModel(const std::string& path)
{
    using namespace xwriter;
    XWriter w(XFormat::Text);
    w.StandardTemplates();
    const float up[3] = {0, 1, 0};
    WriteMovingTriangle(w, "Arm", "Arm", "Lift", 10, up);
    ASSERT_TRUE(w.WriteFile(path));
}

}  // namespace

TEST(InspectScene, PrintsTheTablesModelsAndObjectsOfTheScene)
{
    FixtureFolder folder;
    WriteLiftModel(folder.File("lift.x"));
    IwfWriter writer;
    writer.Materials({Material(1, 0, 0)});
    IwfMeshDesc mesh;
    mesh.name = "ground";
    mesh.surfaces.push_back(ListSurface({-1, -1, 5, 0, 1, 5, 1, -1, 5}, -1, 0));
    writer.Mesh(mesh);
    // The last row is the translation, (2, 0, 9).
    const float at[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 9, 1};
    writer.Entity(ModelReferenceEntity("lift.x", at));
    writer.Entity(ModelReferenceEntity("LIFT.x", at));
    ToolRun world = Inspect(folder.WriteWorld("world.iwf", writer));
    ASSERT_EQ(world.status, 0) << world.out;
    // Searched piecewise because the model's folder differs from run to run. The reference to
    // LIFT.x shares model 0 with the first, and the directional light comes from the defaults, as
    // the world has no light entity.
    for (const char* part :
         {"\"models\": [{\"fileName\": ", "lift.x\", \"sets\": [\"Lift\"]}]",
          "\"objects\": [{\"mesh\": 0}, {\"model\": 0, \"hasController\": true}, "
          "{\"model\": 0, \"hasController\": true}]",
          "\"meshes\": [{\"faces\": 1, \"vertices\": 3}]", "\"skyFaces\": 0", "\"type\": \"directional\""})
        EXPECT_NE(world.out.find(part), std::string::npos) << part << "\n" << world.out;

    // The model alone: one object that animates with the model's own controller.
    ToolRun lone = Inspect(folder.File("lift.x"));
    ASSERT_EQ(lone.status, 0) << lone.out;
    EXPECT_NE(lone.out.find("\"objects\": [{\"model\": 0, \"hasController\": false}]"), std::string::npos) << lone.out;
}

TEST(InspectScene, AFileThatLoadsNeitherWayExitsOneWithTheReason)
{
    FixtureFolder folder;
    IwfWriter writer;
    const float at[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The model is never written, so the world itself is readable and fails on its reference.
    writer.Entity(ModelReferenceEntity("absent.x", at));
    ToolRun missing = Inspect(folder.WriteWorld("missing.iwf", writer));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("absent.x: not found"), std::string::npos) << missing.out;
    ToolRun nothing = Inspect(folder.File("nothing.iwf"));
    EXPECT_EQ(nothing.status, 1);
    EXPECT_NE(nothing.out.find(": no such file"), std::string::npos) << nothing.out;  // the tools' own message
}
