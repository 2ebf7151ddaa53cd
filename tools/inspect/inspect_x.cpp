// tessaly-inspect for .x files: the file as D3DXLoadMeshHierarchyFromX loads it (the
// same reader, frame tree, mesh building and animation sets), as JSON.
#include "tools/inspect/inspect_x.h"

#include "tools/inspect/inspect_model.h"

#include <cstdio>
#include <string>

#include "platform/d3dx/xfile/xfile_loader.h"
#include "platform/d3dx/xfile/xfile_model.h"
#include "platform/d3dx/xfile/xfile_reader.h"
#include "tools/json/json_writer.h"

namespace {

using namespace xfile;

const char* EncodingName(Encoding e)
{
    switch (e) {
    case Encoding::Text: return "txt";
    case Encoding::Binary: return "bin";
    case Encoding::TextZip: return "tzip";
    case Encoding::BinaryZip: return "bzip";
    }
    return "txt";
}

bool WriteFrame(const XFileData& file, const FrameData& frame, JsonWriter& json, std::string& error)
{
    json.BeginObject();
    json.OptionalString("name", frame.hasName ? frame.name.c_str() : nullptr);
    json.BeginArray("meshes");
    for (const XObject* object : frame.meshes) {
        MeshData mesh;
        if (FAILED(BuildMesh(file, *object, &mesh, &error, false)))
            return false;
        if (mesh.FaceCount() == 0)
            continue;  // the loader makes no container for it
        json.BeginObject();
        json.OptionalString("name", mesh.hasName ? mesh.name.c_str() : nullptr);
        json.Integer("vertices", mesh.vertexCount);
        json.Integer("faces", mesh.FaceCount());
        json.Integer("fvf", mesh.fvf);
        json.Bool("skinned", mesh.hasSkin);
        json.Integer("bones", static_cast<long long>(mesh.bones.size()));
        json.BeginArray("materials");
        for (const MaterialData& m : mesh.materials) {
            const D3DCOLORVALUE& d = m.material.Diffuse;
            const float diffuse[4] = {d.r, d.g, d.b, d.a};
            json.BeginObject();
            json.Floats("diffuse", diffuse, 4);  // material colours are floats: seven digits say all they hold
            json.OptionalString("textureFilename", m.hasTexture ? m.textureFilename.c_str() : nullptr);
            json.EndObject();
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
    json.BeginArray("children");
    for (const FrameData& child : frame.children)
        if (!WriteFrame(file, child, json, error))
            return false;
    json.EndArray();
    json.EndObject();
    return true;
}

bool WriteAnimationSets(const ModelData& model, JsonWriter& json, std::string& error)
{
    json.BeginArray("animationSets");
    // The controller's order: index 0 is the file's last set.
    for (std::size_t i = model.animationSets.size(); i-- > 0;) {
        ID3DXKeyframedAnimationSet* set = nullptr;
        if (FAILED(MakeAnimationSet(model.animationSets[i], model.ticksPerSecond, &set))) {
            error = "animation set could not be made";
            return false;
        }
        json.BeginObject();
        json.String("name", set->GetName() ? set->GetName() : "");
        json.Number("ticksPerSecond", set->GetSourceTicksPerSecond());
        json.Number("period", set->GetPeriod());
        json.BeginArray("animations");
        for (UINT a = 0; a < set->GetNumAnimations(); ++a) {
            const char* name = nullptr;
            set->GetAnimationNameByIndex(a, &name);
            json.BeginObject();
            json.String("name", name ? name : "");
            json.Integer("scaleKeys", set->GetNumScaleKeys(a));
            json.Integer("rotationKeys", set->GetNumRotationKeys(a));
            json.Integer("translationKeys", set->GetNumTranslationKeys(a));
            json.EndObject();
        }
        json.EndArray();
        json.EndObject();
        set->Release();
    }
    json.EndArray();
    return true;
}

}  // namespace

int InspectXFile(const char* path)
{
    XFileData file;
    std::string error;
    ModelData model;
    JsonWriter json;
    bool ok = SUCCEEDED(ReadXFile(path, &file, &error)) && SUCCEEDED(BuildModel(file, &model, &error));
    if (ok) {
        json.BeginObject();
        json.String("format", "x");
        json.String("encoding", EncodingName(file.header.encoding));
        json.Integer("floatBits", file.header.floatBits);
        json.BeginArray("frames");
        ok = WriteFrame(file, model.root, json, error);
        json.EndArray();
        ok = ok && WriteAnimationSets(model, json, error);
        WriteModel(path, json);
        json.EndObject();
        json.text += '\n';
    }
    if (!ok) {
        for (char& c : error)
            if (c == '\n' || c == '\r')
                c = ' ';
        std::fprintf(stderr, "tessaly-inspect: %s: %s\n", path, error.empty() ? "broken X file" : error.c_str());
        return 1;
    }
    std::fwrite(json.text.data(), 1, json.text.size(), stdout);
    return 0;
}
