/*
 * Loads an .x file through AnimatedModel and writes what came out as the "model" member of a JSON
 * object the caller has open. WriteModel registers the providers, loads, then reads the result in
 * two ways: CountFrames walks the frame tree for counts and attribute ids, and WriteSet describes
 * the controller's animation sets one by one. The attribute ids seen in the meshes are positions
 * in the AttributeTable that lives for the length of the call.
 */
#include "tools/inspect/inspect_model.h"

#include "model/animated_model.h"
#include "model/callback_action.h"
#include "model/hierarchy_allocator.h"
#include "model/keyframe_animation_set.h"
#include "tools/testkit/null_device.h"
#include "tools/json/json_writer.h"

#include <cstring>
#include <set>
#include <strings.h>
#include <vector>

namespace {

// The Scene's attribute table in small: one id per distinct texture name (without
// regard to case) and material.
struct AttributeTable {
    struct Entry {
        std::string texture;
        D3DMATERIAL9 material;
    };
    std::vector<Entry> entries;

    // Static, with the table passed as the context pointer, because it is registered as a plain
    // callback. The id is the entry's position, so entries may be appended but not removed or
    // reordered. With one material, "Wood.bmp" and "wood.bmp" both get 0; the same texture with
    // another material gets 1. A null texture counts as the empty name. Materials are compared
    // byte by byte, so 0.0 and -0.0 differ.
    static DWORD Provide(void* context, const char* texture, const D3DMATERIAL9* material, const D3DXEFFECTINSTANCE*)
    {
        auto* table = static_cast<AttributeTable*>(context);
        const std::string name = texture != nullptr ? texture : "";
        for (size_t i = 0; i < table->entries.size(); ++i)
            if (strcasecmp(table->entries[i].texture.c_str(), name.c_str()) == 0 &&
                std::memcmp(&table->entries[i].material, material, sizeof(D3DMATERIAL9)) == 0)
                return DWORD(i);
        table->entries.push_back(Entry{name, *material});
        return DWORD(table->entries.size() - 1);
    }
};

// Goes down the first children in the loop and recurses for siblings, so each frame of the tree is
// met once: for a root with children A and B, the loop reaches A, which recurses into B, giving 3.
// The counters are added to, so the caller sets them to zero first.
void CountFrames(const D3DXFRAME* frame, int* frames, int* containers, std::set<DWORD>* ids)
{
    for (; frame != nullptr; frame = frame->pFrameFirstChild) {
        ++*frames;
        for (const D3DXMESHCONTAINER* c = frame->pMeshContainer; c != nullptr; c = c->pNextMeshContainer) {
            ++*containers;
            ID3DXMesh* mesh = c->MeshData.pMesh;
            DWORD* attributes = nullptr;
            // A container without a mesh, or whose buffer cannot be locked, is still counted; it
            // just adds no ids.
            if (mesh == nullptr || FAILED(mesh->LockAttributeBuffer(0, &attributes)))
                continue;
            // The attribute buffer holds one DWORD per face, which gives the end of the range. The
            // ids are copied into the set before the unlock makes the pointer invalid.
            ids->insert(attributes, attributes + mesh->GetNumFaces());
            mesh->UnlockAttributeBuffer();
        }
        if (frame->pFrameSibling != nullptr)
            CountFrames(frame->pFrameSibling, frames, containers, ids);
    }
}

// Callback keys come from one of two places: the project's own KeyframeAnimationSet when the set
// is one, otherwise the D3DX keyframed interface. A set offering neither is written with no keys
// and 0 ticks per second. The caller keeps its reference to the set.
void WriteSet(ID3DXAnimationSet* set, JsonWriter& json)
{
    KeyframeAnimationSet* converted = KeyframeAnimationSet::From(set);
    std::vector<D3DXKEY_CALLBACK> keys;
    double ticks = 0.0;
    if (converted != nullptr) {
        ticks = converted->TicksPerSecond();
        for (UINT k = 0; k < converted->CallbackKeyCount(); ++k)
            keys.push_back(converted->CallbackKey(k));
    } else {
        ID3DXKeyframedAnimationSet* keyframed = nullptr;
        if (SUCCEEDED(set->QueryInterface(IID_ID3DXKeyframedAnimationSet, reinterpret_cast<void**>(&keyframed)))) {
            ticks = keyframed->GetSourceTicksPerSecond();
            // GetCallbackKeys fills an array the caller provides, so the vector gets its full size
            // first.
            keys.resize(keyframed->GetNumCallbackKeys());
            if (!keys.empty())
                keyframed->GetCallbackKeys(keys.data());
            keyframed->Release();
        }
    }
    json.BeginObject();
    json.String("name", set->GetName() ? set->GetName() : "");
    json.Number("period", set->GetPeriod());
    json.Number("ticksPerSecond", ticks);
    json.BeginArray("callbackKeys");
    for (const D3DXKEY_CALLBACK& key : keys) {
        json.BeginObject();
        // Key times are in ticks: at 4800 ticks per second, a key at 2400 is written as 0.5. The
        // test avoids dividing by zero.
        json.Number("time", ticks > 0.0 ? key.Time / ticks : 0.0);  // seconds into the set, like the period
        CallbackAction* action = CallbackAction::From(key.pCallbackData);
        const bool sound = action != nullptr && action->Kind() == CallbackActionKind::PlaySound;
        json.OptionalString("sound", sound ? action->FileName() : nullptr);
        // The release comes after the file name has been written, since the name belongs to the
        // action.
        if (action != nullptr)
            action->Release();
        json.EndObject();
    }
    json.EndArray();
    json.Bool("converted", converted != nullptr);
    json.EndObject();
}

}  // namespace

void WriteModel(const char* path, JsonWriter& json)
{
    // Loading builds meshes but draws nothing: a device that only answers will do.
    NullDevice device;
    AttributeTable table;
    // Declared after the device and the table, so it is destroyed before them and neither pointer
    // it was given dangles.
    AnimatedModel model;
    model.RegisterProvider(AnimatedModel::kAttributeIdProviderSlot, &AttributeTable::Provide, &table);
    model.RegisterProvider(AnimatedModel::kCallbackKeyProviderSlot, &CutsceneCallbackKeyProvider, nullptr);
    if (FAILED(model.Load(path, D3DXMESH_MANAGED, &device, true))) {
        json.Null("model");
        return;
    }
    int frames = 0, containers = 0;
    std::set<DWORD> ids;
    CountFrames(model.FrameRoot(), &frames, &containers, &ids);
    json.BeginObject("model");
    json.String("fileName", model.FileName());
    json.Integer("frames", frames);
    json.Integer("meshContainers", containers);
    json.BeginArray("sets");
    if (ID3DXAnimationController* controller = model.Controller()) {
        for (UINT i = 0; i < controller->GetNumAnimationSets(); ++i) {
            ID3DXAnimationSet* set = nullptr;
            if (FAILED(controller->GetAnimationSet(i, &set)))
                continue;
            WriteSet(set, json);
            // GetAnimationSet hands out a reference, which is given back here once the set has
            // been written.
            set->Release();
        }
    }
    json.EndArray();
    json.BeginArray("attributeIds");
    // A std::set iterates in ascending order without duplicates, so the list is stable from run to
    // run.
    for (DWORD id : ids)
        json.Integer(nullptr, id);
    json.EndArray();
    json.EndObject();
}
