// tessaly-inspect --scene: the Scene's tables after a load, the way the viewer
// holds them, so that what a world or model becomes can be checked from a shell.
#include "tools/inspect/inspect_scene.h"

#include "model/animated_model.h"
#include "scene/scene.h"
#include "tools/json/json_writer.h"
#include "tools/render/render_setup.h"

#include <cstdio>

namespace {

// Types outside the three Direct3D defines become "unknown", so an odd value in a light still
// gives a readable document.
const char* LightTypeName(D3DLIGHTTYPE type)
{
    switch (type) {
    case D3DLIGHT_POINT: return "point";
    case D3DLIGHT_SPOT: return "spot";
    case D3DLIGHT_DIRECTIONAL: return "directional";
    default: return "unknown";
    }
}

// Writes the components in the order r, g, b, a, alpha last.
void Colour(JsonWriter& json, const char* key, const D3DCOLORVALUE& c)
{
    const float values[4] = {c.r, c.g, c.b, c.a};
    json.Numbers(key, values, 4);
}

void Vector(JsonWriter& json, const char* key, const D3DVECTOR& v)
{
    const float values[3] = {v.x, v.y, v.z};
    json.Numbers(key, values, 3);
}

// Lights are written in the Scene's order. Direction and range appear for every light, whatever
// its type, so a reader has to look at "type" to know which of them matter.
void WriteLights(JsonWriter& json, Scene& scene)
{
    json.BeginArray("lights");
    for (DWORD i = 0; i < scene.LightCount(); ++i) {
        const D3DLIGHT9& light = scene.Light(i);
        json.BeginObject();
        json.String("type", LightTypeName(light.Type));
        Colour(json, "diffuse", light.Diffuse);
        Vector(json, "position", light.Position);
        Vector(json, "direction", light.Direction);
        json.Number("range", light.Range);
        // The constant, linear and quadratic factors, in that order.
        const float attenuation[3] = {light.Attenuation0, light.Attenuation1, light.Attenuation2};
        json.Numbers("attenuation", attenuation, 3);
        json.EndObject();
    }
    json.EndArray();
}

// Writes the three lists so that a position in the array is the Scene's index. No entry may be
// skipped here: an attribute names its texture and material by index, so leaving one out would
// shift the meaning of those after it.
void WriteTables(JsonWriter& json, Scene& scene)
{
    json.BeginArray("textures");
    for (DWORD i = 0; i < scene.TextureCount(); ++i) {
        const TextureEntry* entry = scene.Texture(i);
        json.BeginObject();
        json.String("name", entry->name != nullptr ? entry->name : "");
        // A texture entry can exist without a texture behind it; it is kept in the list and marked
        // as not loaded.
        json.Bool("loaded", entry->texture != nullptr);
        json.EndObject();
    }
    json.EndArray();

    json.BeginArray("materials");
    for (DWORD i = 0; i < scene.MaterialCount(); ++i) {
        const D3DMATERIAL9& material = scene.Material(i);
        json.BeginObject();
        Colour(json, "diffuse", material.Diffuse);
        Colour(json, "ambient", material.Ambient);
        Colour(json, "specular", material.Specular);
        Colour(json, "emissive", material.Emissive);
        json.Number("power", material.Power);
        json.EndObject();
    }
    json.EndArray();

    json.BeginArray("attributes");
    for (DWORD i = 0; i < scene.AttributeCount(); ++i) {
        json.BeginObject();
        json.Integer("textureIndex", scene.Attribute(i).textureIndex);
        json.Integer("materialIndex", scene.Attribute(i).materialIndex);
        json.EndObject();
    }
    json.EndArray();
}

// The controller that animates a model: its own, or the one its first placement took.
ID3DXAnimationController* ControllerOf(Scene& scene, const AnimatedModel* model)
{
    if (model->Controller() != nullptr)
        return model->Controller();
    // The model has no controller of its own, so the objects placed from it are searched in order
    // and the first with a controller wins. The pointer is borrowed from the model or the object
    // and must not be released by the caller.
    for (DWORD i = 0; i < scene.ObjectCount(); ++i) {
        const SceneObject* object = scene.Object(i);
        if (object != nullptr && object->model == model && object->controller != nullptr)
            return object->controller;
    }
    return nullptr;
}

// A model without any controller still gets its entry, with an empty "sets" array, so positions
// keep matching the index that objects give under "model".
void WriteModels(JsonWriter& json, Scene& scene)
{
    json.BeginArray("models");
    for (DWORD i = 0; i < scene.ModelCount(); ++i) {
        const AnimatedModel* model = scene.Model(i);
        json.BeginObject();
        json.String("fileName", model->FileName());
        json.BeginArray("sets");
        if (ID3DXAnimationController* controller = ControllerOf(scene, model)) {
            for (UINT s = 0; s < controller->GetNumAnimationSets(); ++s) {
                ID3DXAnimationSet* set = nullptr;
                // A set that cannot be fetched is left out, so the array can be shorter than the
                // controller's count.
                if (FAILED(controller->GetAnimationSet(s, &set)) || set == nullptr)
                    continue;
                json.String(nullptr, set->GetName() != nullptr ? set->GetName() : "");
                // Balances the reference GetAnimationSet added; the name has been written by then.
                set->Release();
            }
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
}

// An object's index into the mesh or model list it draws from.
long IndexOf(Scene& scene, const SceneObject& object)
{
    // Compares pointers, not contents, so two equal meshes keep separate indices. The mesh list is
    // tried first, then the models; -1 says that neither list holds what the object draws.
    if (object.mesh != nullptr) {
        for (DWORD i = 0; i < scene.MeshCount(); ++i)
            if (scene.Mesh(i) == object.mesh)
                return long(i);
    }
    for (DWORD i = 0; i < scene.ModelCount(); ++i)
        if (scene.Model(i) == object.model)
            return long(i);
    return -1;
}

// Meshes and models are written before the objects that refer to them by index.
void WriteObjects(JsonWriter& json, Scene& scene)
{
    json.BeginArray("meshes");
    for (DWORD i = 0; i < scene.MeshCount(); ++i) {
        json.BeginObject();
        json.Integer("faces", scene.Mesh(i)->FaceCount());
        json.Integer("vertices", scene.Mesh(i)->VertexCount());
        json.EndObject();
    }
    json.EndArray();

    WriteModels(json, scene);

    json.BeginArray("objects");
    for (DWORD i = 0; i < scene.ObjectCount(); ++i) {
        const SceneObject* object = scene.Object(i);
        // Empty slots are left out, so a position in "objects" can be lower than the object's
        // index in the Scene: with slot 1 empty, slot 2 is written second.
        if (object == nullptr)
            continue;
        json.BeginObject();
        // An object is described by its mesh when it has one, otherwise by its model;
        // "hasController" appears in the second case alone.
        if (object->mesh != nullptr) {
            json.Integer("mesh", IndexOf(scene, *object));
        } else {
            json.Integer("model", IndexOf(scene, *object));
            json.Bool("hasController", object->controller != nullptr);
        }
        json.EndObject();
    }
    json.EndArray();
}

}  // namespace

// Reads the Scene as it stands, so it is to be called after a load and before Clear. The sky's
// mesh is not among the listed meshes' fields and is given by its face count.
std::string SceneJson(Scene& scene)
{
    JsonWriter json;
    json.BeginObject();
    WriteLights(json, scene);
    WriteTables(json, scene);
    WriteObjects(json, scene);
    json.Integer("skyFaces", scene.SkyMesh().FaceCount());
    json.EndObject();
    return json.text + "\n";
}

int InspectScene(const char* path)
{
    RenderTarget target;
    std::string problem;
    // The size matters little, as this function needs the device for loading and draws nothing
    // itself. The target is destroyed on failure too, since creation may have stopped halfway.
    if (!CreateRenderTarget(64, 64, target, problem)) {
        std::fprintf(stderr, "tessaly-inspect: %s\n", problem.c_str());
        DestroyRenderTarget(target);
        return 1;
    }
    int status = 0;
    {
        // The inner block ends the Scene's life before the target is destroyed, because what the
        // Scene loaded belongs to the target's device. Moving the Scene out of the block would
        // reverse that order.
        Scene scene;
        if (LoadWorldLikeTheViewer(scene, target, path)) {
            std::string text = SceneJson(scene);
            std::fwrite(text.data(), 1, text.size(), stdout);
            status = std::fflush(stdout) == 0 ? 0 : 1;
        } else {
            // The reason is read from the Scene, so it has to be printed before Clear below.
            std::fprintf(stderr, "tessaly-inspect: cannot load %s: %s\n", path, scene.LoadFailure());
            status = 1;
        }
        scene.Clear();
    }
    DestroyRenderTarget(target);
    return status;
}
