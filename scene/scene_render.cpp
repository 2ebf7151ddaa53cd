#include "scene/scene.h"

#include "app/frame_timer.h"
#include "model/animated_model.h"
#include "model/callback_action.h"
#include "model/hierarchy_allocator.h"
#include "model/scene_mesh.h"
#include "view/camera.h"

#include <algorithm>
#include <new>

// The sky box sits this far above the eye, so it moves with the camera and never gets nearer.
static constexpr float kSkyLift = 1.3f;

void Scene::Animate(FrameTimer& timer)
{
    // One handler for every scene, made when the first scene animates.
    static SoundCallbackHandler soundHandler;
    const double seconds = timer.ElapsedSeconds();
    for (DWORD i = 0; i < objectCount; ++i) {
        SceneObject* object = objects[i];
        if (object == nullptr || object->model == nullptr)
            continue;
        // A shared model animates with the placement's own controller; frames are
        // recomputed only when the placement is drawn.
        if (object->controller != nullptr)
            object->model->SetController(object->controller, false);
        object->model->AdvanceTime(seconds, false, &soundHandler);
    }
}

void Scene::RenderSky(Camera& camera)
{
    if (skyMesh.FaceCount() == 0)
        return;
    const D3DXVECTOR3& eye = camera.Position();
    D3DXMATRIX around;
    D3DXMatrixTranslation(&around, eye.x, eye.y + kSkyLift, eye.z);
    device->SetTransform(D3DTS_WORLD, &around);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);

    skyMesh.DrawAllGroups();

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetTransform(D3DTS_WORLD, &identity);
}

// Appends the attribute ids of the mesh's faces and of its attribute table (which
// a draw follows when there is one) to `ids`; false when the mesh draws with
// materials of its own (it is then offered every id) or its ids cannot be read.
static bool AppendFaceIds(SceneMesh& mesh, std::vector<DWORD>& ids)
{
    if (mesh.AttributeRecords() != nullptr || mesh.ProgressiveMesh() != nullptr)
        return false;
    ID3DXMesh* faces = mesh.MeshWithReference();
    if (faces == nullptr)
        return true;  // draws nothing
    DWORD* attributes = nullptr;
    bool read = SUCCEEDED(faces->LockAttributeBuffer(D3DLOCK_READONLY, &attributes)) && attributes != nullptr;
    if (read) {
        ids.insert(ids.end(), attributes, attributes + faces->GetNumFaces());
        faces->UnlockAttributeBuffer();
    }
    DWORD ranges = 0;
    if (read && SUCCEEDED(faces->GetAttributeTable(nullptr, &ranges)) && ranges > 0) {
        std::vector<D3DXATTRIBUTERANGE> table(ranges);
        read = SUCCEEDED(faces->GetAttributeTable(table.data(), &ranges));
        for (DWORD r = 0; read && r < ranges && r < table.size(); ++r)
            ids.push_back(table[r].AttribId);
    }
    faces->Release();
    return read;
}

const std::vector<DWORD>* Scene::ModelGroups(AnimatedModel* model)
{
    try {
        auto known = modelGroups.find(model);
        if (known != modelGroups.end())
            return known->second.empty() ? nullptr : &known->second;
        std::vector<DWORD> ids;
        bool complete = true;
        // Every frame, walked with a list of its own: a model's tree may be deep.
        std::vector<D3DXFRAME*> pending;
        if (model->FrameRoot() != nullptr)
            pending.push_back(model->FrameRoot());
        while (complete && !pending.empty()) {
            D3DXFRAME* frame = pending.back();
            pending.pop_back();
            for (D3DXMESHCONTAINER* c = frame->pMeshContainer; c != nullptr && complete; c = c->pNextMeshContainer)
                if (SceneMesh* mesh = static_cast<ModelMeshContainer*>(c)->sceneMesh)
                    complete = AppendFaceIds(*mesh, ids);
            if (frame->pFrameSibling != nullptr)
                pending.push_back(frame->pFrameSibling);
            if (frame->pFrameFirstChild != nullptr)
                pending.push_back(frame->pFrameFirstChild);
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        // Kept empty, a model is offered every id: one whose ids could not all be
        // read, and one of no faces, whose frames' transforms are then set as before.
        if (!complete)
            ids.clear();
        auto& kept = modelGroups[model];
        kept = std::move(ids);
        return kept.empty() ? nullptr : &kept;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void Scene::SetAttributeState(DWORD id)
{
    const AttributeEntry& entry = attributeTable[id];
    const D3DMATERIAL9* material = entry.materialIndex >= 0 ? &materials[entry.materialIndex] : &defaultMaterial;
    IDirect3DTexture9* texture = entry.textureIndex >= 0 ? textures[entry.textureIndex]->texture : nullptr;
    device->SetMaterial(material);
    device->SetTexture(0, texture);
}

void Scene::Render(Camera& camera)
{
    if (device == nullptr)
        return;
    device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    RenderSky(camera);

    for (DWORD i = 0; i < lightCount; ++i) {
        device->SetLight(i, &lights[i]);
        device->LightEnable(i, TRUE);
    }

    // The id whose material and texture were set last, or -1.
    LONG lastSet = -1;
    for (DWORD i = 0; i < objectCount; ++i) {
        SceneObject* object = objects[i];
        if (object == nullptr)
            continue;
        if (object->mesh != nullptr) {
            device->SetTransform(D3DTS_WORLD, &object->world);
            device->SetFVF(object->mesh->Fvf());
        } else if (object->model != nullptr) {
            // The placement's pose goes into the shared frames, which are then
            // combined under its own world matrix; each frame sets its transform.
            if (object->controller != nullptr)
                object->model->SetController(object->controller, true);
            object->model->SetWorldMatrix(&object->world, true);
        } else {
            continue;
        }
        // An object is offered the attribute ids it has groups of when it knows them,
        // else every id (groups it lacks draw nothing).
        const DWORD* ids = object->mesh != nullptr ? object->groups : nullptr;
        DWORD idCount = ids != nullptr ? object->groupCount : 0;
        if (object->mesh == nullptr) {
            if (const std::vector<DWORD>* modelIds = ModelGroups(object->model)) {
                ids = modelIds->data();
                idCount = static_cast<DWORD>(modelIds->size());
            }
        }
        const bool known = ids != nullptr;
        const DWORD offered = known ? idCount : attributeCount;
        for (DWORD g = 0; g < offered; ++g) {
            const DWORD j = known ? ids[g] : g;
            if (j >= attributeCount)
                break;
            SetAttributeState(j);
            lastSet = LONG(j);
            if (object->mesh != nullptr)
                object->mesh->DrawGroup(j);
            else
                object->model->DrawGroup(LONG(j));
        }
    }
    // Offering every id left the last one's material and texture on the device for
    // what draws next: so does offering fewer.
    if (lastSet >= 0 && DWORD(lastSet) != attributeCount - 1)
        SetAttributeState(attributeCount - 1);

    for (DWORD i = 0; i < lightCount; ++i)
        device->LightEnable(i, FALSE);
}
