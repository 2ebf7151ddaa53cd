#include "tools/inspect/inspect_model.h"

#include "model/animated_model.h"
#include "model/callback_action.h"
#include "model/hierarchy_allocator.h"
#include "model/keyframe_animation_set.h"
#include "tests/support/null_device.h"

#include <cmath>
#include <cstdio>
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

    static DWORD Provide(void* context, const char* texture, const D3DMATERIAL9* material,
                         const D3DXEFFECTINSTANCE*)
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

std::string Quote(const char* text)
{
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(*c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\u%04x", static_cast<unsigned char>(*c));
            out += buf;
            continue;
        }
        out += *c;
    }
    return out + "\"";
}

std::string Number(double v)
{
    if (!std::isfinite(v))
        return "null";
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.9g", v);
    return buf;
}

void CountFrames(const D3DXFRAME* frame, int* frames, int* containers, std::set<DWORD>* ids)
{
    for (; frame != nullptr; frame = frame->pFrameFirstChild) {
        ++*frames;
        for (const D3DXMESHCONTAINER* c = frame->pMeshContainer; c != nullptr; c = c->pNextMeshContainer) {
            ++*containers;
            ID3DXMesh* mesh = c->MeshData.pMesh;
            DWORD* attributes = nullptr;
            if (mesh == nullptr || FAILED(mesh->LockAttributeBuffer(0, &attributes)))
                continue;
            ids->insert(attributes, attributes + mesh->GetNumFaces());
            mesh->UnlockAttributeBuffer();
        }
        if (frame->pFrameSibling != nullptr)
            CountFrames(frame->pFrameSibling, frames, containers, ids);
    }
}

std::string DescribeSet(ID3DXAnimationSet* set)
{
    KeyframeAnimationSet* converted = KeyframeAnimationSet::From(set);
    std::string out = "{\"name\": " + Quote(set->GetName() ? set->GetName() : "");
    out += ", \"period\": " + Number(set->GetPeriod());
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
            keys.resize(keyframed->GetNumCallbackKeys());
            if (!keys.empty())
                keyframed->GetCallbackKeys(keys.data());
            keyframed->Release();
        }
    }
    out += ", \"ticksPerSecond\": " + Number(ticks) + ", \"callbackKeys\": [";
    for (size_t k = 0; k < keys.size(); ++k) {
        // Seconds into the set, like the period.
        out += k ? ", " : "";
        out += "{\"time\": " + Number(ticks > 0.0 ? keys[k].Time / ticks : 0.0) + ", \"sound\": ";
        CallbackAction* action = CallbackAction::From(keys[k].pCallbackData);
        if (action != nullptr && action->Kind() == CallbackActionKind::PlaySound)
            out += Quote(action->FileName());
        else
            out += "null";
        if (action != nullptr)
            action->Release();
        out += "}";
    }
    out += std::string("], \"converted\": ") + (converted != nullptr ? "true" : "false") + "}";
    return out;
}

}  // namespace

std::string DescribeModel(const char* path)
{
    // Loading builds meshes but draws nothing: a device that only answers will do.
    NullDevice device;
    AttributeTable table;
    AnimatedModel model;
    model.RegisterProvider(AnimatedModel::kAttributeIdProviderSlot, &AttributeTable::Provide, &table);
    model.RegisterProvider(AnimatedModel::kCallbackKeyProviderSlot, &CutsceneCallbackKeyProvider, nullptr);
    if (FAILED(model.Load(path, D3DXMESH_MANAGED, &device, true)))
        return "null";
    int frames = 0, containers = 0;
    std::set<DWORD> ids;
    CountFrames(model.FrameRoot(), &frames, &containers, &ids);
    std::string out = "{\"fileName\": " + Quote(model.FileName());
    out += ", \"frames\": " + std::to_string(frames) + ", \"meshContainers\": " + std::to_string(containers);
    out += ", \"sets\": [";
    if (ID3DXAnimationController* controller = model.Controller()) {
        for (UINT i = 0; i < controller->GetNumAnimationSets(); ++i) {
            ID3DXAnimationSet* set = nullptr;
            if (FAILED(controller->GetAnimationSet(i, &set)))
                continue;
            out += i ? ", " : "";
            out += DescribeSet(set);
            set->Release();
        }
    }
    out += "], \"attributeIds\": [";
    bool first = true;
    for (DWORD id : ids) {
        out += first ? "" : ", ";
        first = false;
        out += std::to_string(id);
    }
    return out + "]}";
}
