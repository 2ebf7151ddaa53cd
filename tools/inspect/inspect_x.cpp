// tessaly-inspect for .x files: the file as D3DXLoadMeshHierarchyFromX loads it (the
// same reader, frame tree, mesh building and animation sets), as JSON.
#include "tools/inspect/inspect_x.h"

#include "tools/inspect/inspect_model.h"

#include <cstdio>
#include <string>

#include "platform/d3dx/xfile/xfile_description.h"
#include "tools/json/json_writer.h"

namespace {

using namespace xfile;

// Writes one frame and then its children by recursion, so the JSON nests as deep as the frame
// tree. A frame or mesh without a name gives null, which keeps it apart from one whose name is
// present but empty.
void WriteFrame(const FrameDescription& frame, JsonWriter& json)
{
    json.BeginObject();
    json.OptionalString("name", frame.hasName ? frame.name.c_str() : nullptr);
    json.BeginArray("meshes");
    for (const MeshDescription& mesh : frame.meshes) {
        json.BeginObject();
        json.OptionalString("name", mesh.hasName ? mesh.name.c_str() : nullptr);
        json.Integer("vertices", mesh.vertices);
        json.Integer("faces", mesh.faces);
        json.Integer("fvf", mesh.fvf);
        json.Bool("skinned", mesh.skinned);
        json.Integer("bones", static_cast<long long>(mesh.bones));
        json.BeginArray("materials");
        for (const MaterialDescription& m : mesh.materials) {
            json.BeginObject();
            json.Floats("diffuse", m.diffuse, 4);  // material colours are floats: seven digits say all they hold
            // Null means the material names no texture; an empty string means it names one with no
            // characters.
            json.OptionalString("textureFilename", m.hasTexture ? m.textureFilename.c_str() : nullptr);
            json.EndObject();
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
    json.BeginArray("children");
    for (const FrameDescription& child : frame.children)
        WriteFrame(child, json);
    json.EndArray();
    json.EndObject();
}

// Gives the number of keys per animation, not the keys themselves, with scale, rotation and
// translation counted apart because each track may have its own length.
void WriteAnimationSets(const XFileDescription& file, JsonWriter& json)
{
    json.BeginArray("animationSets");
    for (const AnimationSetDescription& set : file.animationSets) {
        json.BeginObject();
        json.String("name", set.name.c_str());
        json.Number("ticksPerSecond", set.ticksPerSecond);
        json.Number("period", set.period);
        json.BeginArray("animations");
        for (const AnimationDescription& a : set.animations) {
            json.BeginObject();
            json.String("name", a.name.c_str());
            json.Integer("scaleKeys", a.scaleKeys);
            json.Integer("rotationKeys", a.rotationKeys);
            json.Integer("translationKeys", a.translationKeys);
            json.EndObject();
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
}

}  // namespace

int InspectXFile(const char* path)
{
    XFileDescription file;
    std::string error;
    if (FAILED(DescribeXFile(path, &file, &error))) {
        // The reason may span several lines; turning each line break into a space keeps the
        // promise of one line on stderr.
        for (char& c : error)
            if (c == '\n' || c == '\r')
                c = ' ';
        std::fprintf(stderr, "tessaly-inspect: %s: %s\n", path, error.empty() ? "broken X file" : error.c_str());
        return 1;
    }
    // Nothing goes to stdout before the description has succeeded, so a broken file produces no
    // partial JSON.
    JsonWriter json;
    json.BeginObject();
    json.String("format", "x");
    json.String("encoding", file.encoding);
    json.Integer("floatBits", file.floatBits);
    json.BeginArray("frames");
    // The description has a single root, written as the one element of "frames"; the other frames
    // are found under its "children".
    WriteFrame(file.root, json);
    json.EndArray();
    WriteAnimationSets(file, json);
    // Loads the file a second time, now through AnimatedModel, and adds the "model" member, so it
    // must run while the outer object is open. If that load fails, the member is null and the exit
    // status is still 0, since the description above stands by itself.
    WriteModel(path, json);
    json.EndObject();
    json.text += '\n';
    std::fwrite(json.text.data(), 1, json.text.size(), stdout);
    return 0;
}
