#include "scene/scene.h"

#include "app/frame_timer.h"
#include "model/animated_model.h"
#include "model/callback_action.h"
#include "view/camera.h"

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
        const bool known = object->mesh != nullptr && object->groups != nullptr;
        const DWORD offered = known ? object->groupCount : attributeCount;
        for (DWORD g = 0; g < offered; ++g) {
            const DWORD j = known ? object->groups[g] : g;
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
