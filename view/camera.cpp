/*
 * Keeps an eye position and three axes and turns them into Direct3D view and projection matrices
 * on demand. Changes only raise a dirty flag; ViewMatrix and ProjectionMatrix rebuild when their
 * flag is up, and the Apply calls pass the result to the device. Rotate, Update and CopyStateFrom
 * are empty in the base class: the first-person camera turns through Rotate, while the orbit
 * camera travels through Update. Both of those read the attached player's axes and position, and
 * change nothing until a player is attached.
 */
#include "view/camera.h"

#include "view/player.h"

#include <cmath>

// Turning all three axes by one matrix keeps the angles between them. TransformNormal ignores
// translation, as directions need.
static void TurnAxes(const D3DXMATRIX& rotation, D3DXVECTOR3& look, D3DXVECTOR3& up, D3DXVECTOR3& right)
{
    D3DXVec3TransformNormal(&look, &look, &rotation);
    D3DXVec3TransformNormal(&up, &up, &rotation);
    D3DXVec3TransformNormal(&right, &right, &rotation);
}

Camera::Camera()
{
    D3DXMatrixIdentity(&view);
    D3DXMatrixIdentity(&projection);
}

void Camera::SetPosition(const D3DXVECTOR3& newPosition)
{
    position = newPosition;
    viewDirty = true;
}

void Camera::Move(const D3DXVECTOR3& offset)
{
    position += offset;
    viewDirty = true;
}

void Camera::Rotate(float, float, float) {}

void Camera::Update(float, float) {}

void Camera::CopyStateFrom(const Camera*) {}

void Camera::CopyCommonState(const Camera* previous)
{
    // With no predecessor the defaults from the class stay, such as a 60 degree field of view.
    if (previous == nullptr)
        return;
    position = previous->position;
    right = previous->right;
    look = previous->look;
    up = previous->up;
    fieldOfView = previous->fieldOfView;
    nearClip = previous->nearClip;
    farClip = previous->farClip;
    viewport = previous->viewport;
    // The matrices and the player pointer are not copied, so the new camera rebuilds the first and
    // must be attached separately.
    viewDirty = true;
    projectionDirty = true;
}

void Camera::SetViewport(DWORD x, DWORD y, DWORD width, DWORD height, float nearPlane, float farPlane,
                         IDirect3DDevice9* device)
{
    viewport = D3DVIEWPORT9{x, y, width, height, 0.0f, 1.0f};
    nearClip = nearPlane;
    farClip = farPlane;
    projectionDirty = true;
    if (device != nullptr)
        device->SetViewport(&viewport);
}

void Camera::SetFieldOfView(float degrees)
{
    fieldOfView = degrees;
    projectionDirty = true;
}

const D3DXMATRIX& Camera::ViewMatrix()
{
    if (!viewDirty)
        return view;
    // Re-orthonormalise so that rounding from many small turns never skews the axes.
    D3DXVec3Normalize(&look, &look);
    // Look keeps its direction and the other two are rebuilt around it, so up must not be parallel
    // to look. The operand order is left-handed: up (0,1,0) cross look (0,0,1) gives right
    // (1,0,0).
    D3DXVec3Cross(&right, &up, &look);
    D3DXVec3Normalize(&right, &right);
    D3DXVec3Cross(&up, &look, &right);
    D3DXVec3Normalize(&up, &up);

    D3DXMatrixIdentity(&view);
    // The axes go into columns because the inverse of a rotation is its transpose, and a view
    // matrix undoes the camera's turn.
    view._11 = right.x;
    view._21 = right.y;
    view._31 = right.z;
    view._12 = up.x;
    view._22 = up.y;
    view._32 = up.z;
    view._13 = look.x;
    view._23 = look.y;
    view._33 = look.z;
    // Moves the eye to the origin. With default axes and position (0,0,-5), _43 becomes 5, so the
    // world origin lies 5 units ahead.
    view._41 = -D3DXVec3Dot(&position, &right);
    view._42 = -D3DXVec3Dot(&position, &up);
    view._43 = -D3DXVec3Dot(&position, &look);
    viewDirty = false;
    return view;
}

const D3DXMATRIX& Camera::ProjectionMatrix()
{
    if (!projectionDirty)
        return projection;
    // The viewport height must not be zero. 640 by 480 gives an aspect of about 1.333.
    float aspect = static_cast<float>(viewport.Width) / static_cast<float>(viewport.Height);
    D3DXMatrixPerspectiveFovLH(&projection, fieldOfView * kDegreesToRadians, aspect, nearClip, farClip);
    projectionDirty = false;
    return projection;
}

void Camera::ApplyView(IDirect3DDevice9* device)
{
    if (device == nullptr)
        return;
    device->SetTransform(D3DTS_VIEW, &ViewMatrix());
}

void Camera::ApplyProjection(IDirect3DDevice9* device)
{
    if (device == nullptr)
        return;
    device->SetTransform(D3DTS_PROJECTION, &ProjectionMatrix());
}

// ---- first person ----

FirstPersonCamera::FirstPersonCamera(const Camera* previous) { FirstPersonCamera::CopyStateFrom(previous); }

void FirstPersonCamera::CopyStateFrom(const Camera* previous) { CopyCommonState(previous); }

void FirstPersonCamera::Rotate(float x, float y, float z)
{
    if (player == nullptr)
        return;
    D3DXMATRIX rotation;
    if (x != 0.0f) {
        D3DXMatrixRotationAxis(&rotation, &right, x * kDegreesToRadians);
        TurnAxes(rotation, look, up, right);
    }
    if (y != 0.0f) {
        // Yaw uses the player's up, not the camera's, so turning while pitched does not tilt the
        // horizon.
        D3DXMatrixRotationAxis(&rotation, &player->up, y * kDegreesToRadians);
        TurnAxes(rotation, look, up, right);
    }
    if (z != 0.0f) {
        // Roll swings the eye about the player's look axis through the player's position.
        D3DXMatrixRotationAxis(&rotation, &player->look, z * kDegreesToRadians);
        D3DXVECTOR3 relative = position - player->position;
        D3DXVec3TransformCoord(&relative, &relative, &rotation);
        position = player->position + relative;
        TurnAxes(rotation, look, up, right);
    }
    viewDirty = true;
}

// ---- orbit ----

OrbitCamera::OrbitCamera(const Camera* previous) { OrbitCamera::CopyStateFrom(previous); }

void OrbitCamera::CopyStateFrom(const Camera* previous) { CopyCommonState(previous); }

void OrbitCamera::Update(float timeScale, float lag)
{
    if (player == nullptr)
        return;
    // Fraction of the remaining distance to cover. A lag of 0.25 with a time scale of 0.05 gives
    // 0.2; zero lag goes the whole way.
    float catchUp = 1.0f;
    if (lag != 0.0f)
        catchUp = (1.0f / lag) * timeScale;

    D3DXMATRIX frame;
    D3DXMatrixIdentity(&frame);
    // With the player's axes as rows, an offset of (0,3,-10) means 3 along up and 10 behind look.
    frame._11 = player->right.x;
    frame._12 = player->right.y;
    frame._13 = player->right.z;
    frame._21 = player->up.x;
    frame._22 = player->up.y;
    frame._23 = player->up.z;
    frame._31 = player->look.x;
    frame._32 = player->look.y;
    frame._33 = player->look.z;
    D3DXVECTOR3 offset;
    D3DXVec3TransformCoord(&offset, &player->cameraOffset, &frame);
    D3DXVECTOR3 target = player->position + offset;

    D3DXVECTOR3 direction = target - position;
    float distance = D3DXVec3Length(&direction);
    D3DXVec3Normalize(&direction, &direction);
    float step = distance * catchUp;
    // A time scale larger than the lag would otherwise carry the eye past its target.
    if (step > distance)
        step = distance;
    // Closes the last small gap at once, since covering a fraction each time would never quite
    // arrive.
    if (distance < 0.01f)
        step = distance;
    // Already at the target: position and axes both stay as they are.
    if (step <= 0.0f)
        return;
    position += direction * step;
    LookAt(player->position);
    viewDirty = true;
}

void OrbitCamera::LookAt(const D3DXVECTOR3& target)
{
    D3DXMATRIX m;
    const D3DXVECTOR3 worldUp = player != nullptr ? player->up : up;
    D3DXMatrixLookAtLH(&m, &position, &target, &worldUp);
    // Reads the axes back from the matrix columns, because ViewMatrix builds from the members and
    // not from this matrix.
    right = D3DXVECTOR3(m._11, m._21, m._31);
    up = D3DXVECTOR3(m._12, m._22, m._32);
    look = D3DXVECTOR3(m._13, m._23, m._33);
    viewDirty = true;
}
