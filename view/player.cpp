/*
 * Moves a viewer with its own position, axes and velocity, and keeps the camera it owns in step.
 * SetCameraMode creates that camera, and Move and Rotate do nothing before it has succeeded. In
 * first-person mode Move and Shift change either the position or the velocity, and Update turns
 * velocity into motion, runs the hooks and applies friction. In orbit mode Move and Shift are
 * ignored, Rotate turns the player itself, and Update only advances the camera and runs its hooks.
 */
#include "view/player.h"

#include <cmath>
#include <new>

// Clamps `angle` into [-limit, limit] and trims `delta` by what did not fit.
static void ClampAccumulated(float& angle, float& delta, float limit)
{
    // With a limit of 89, an angle of 85 turned by 10 reaches 95; delta drops to 4 and the angle
    // to 89, so the caller turns the camera by just what was stored.
    if (angle > limit) {
        delta -= angle - limit;
        angle = limit;
    }
    if (angle < -limit) {
        delta -= angle + limit;
        angle = -limit;
    }
}

static void RotateDirection(D3DXVECTOR3& direction, const D3DXMATRIX& rotation)
{
    D3DXVec3TransformNormal(&direction, &direction, &rotation);
}

Player::~Player() { delete camera; }

D3DXVECTOR3 Player::OffsetInPlayerFrame(const D3DXVECTOR3& offset) const
{
    // Built from the stored angles, not the axes, because first-person axes stay level and hold no
    // pitch or roll.
    D3DXMATRIX rotation;
    D3DXMatrixRotationYawPitchRoll(&rotation, yaw * kDegreesToRadians, pitch * kDegreesToRadians,
                                   roll * kDegreesToRadians);
    D3DXVECTOR3 turned;
    D3DXVec3TransformCoord(&turned, &offset, &rotation);
    return turned;
}

bool Player::SetCameraMode(CameraMode mode)
{
    if (camera != nullptr && mode == cameraMode)
        return true;

    Camera* next = nullptr;
    switch (mode) {
    case FirstPerson:
        // The new camera copies its state from the old one, which must therefore still exist. If
        // allocation fails, the old camera and the player's state remain untouched.
        next = new (std::nothrow) FirstPersonCamera(camera);
        if (next == nullptr)
            return false;
        // Coming from orbit mode this puts the player where the orbit camera was.
        position = OffsetInPlayerFrame(cameraOffset);
        // The offset is now part of the position, so keeping it would count it twice.
        cameraOffset = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        up = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
        // Dropping the height leaves only the heading: look (0,-0.6,0.8) becomes (0,0,1) once
        // normalised.
        look.y = 0.0f;
        right.y = 0.0f;
        D3DXVec3Normalize(&look, &look);
        D3DXVec3Normalize(&right, &right);
        break;
    case Orbit:
        next = new (std::nothrow) OrbitCamera(camera);
        if (next == nullptr)
            return false;
        position = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        // The camera's axes carry the pitch and roll that the first-person player's axes lack.
        if (camera != nullptr) {
            look = camera->Look();
            up = camera->Up();
            right = camera->Right();
        }
        break;
    default: return false;
    }

    cameraMode = mode;
    next->AttachToPlayer(this);
    // Freed only now, after the constructor and the axis copy have read from it.
    delete camera;
    camera = next;
    return true;
}

void Player::SetCameraOffset(const D3DXVECTOR3& offset)
{
    cameraOffset = offset;
    D3DXVECTOR3 turned = OffsetInPlayerFrame(offset);
    if (camera != nullptr)
        camera->SetPosition(position + turned);
}

void Player::Shift(const D3DXVECTOR3& offset, bool alterVelocity)
{
    if (cameraMode != FirstPerson)
        return;
    // Update later turns the velocity into motion for player and camera alike, so the position
    // must not change here too.
    if (alterVelocity) {
        velocity += offset;
        return;
    }
    position += offset;
    if (camera != nullptr)
        camera->Move(offset);
}

void Player::Move(DWORD directions, float distance, bool alterVelocity)
{
    if (cameraMode != FirstPerson || camera == nullptr)
        return;
    // Forward follows the camera's look, so looking up while moving climbs, whereas strafing uses
    // the player's level right. Opposite directions cancel, and diagonals are not shortened: two
    // perpendicular shifts of 2 add up to about 2.83.
    D3DXVECTOR3 shift(0.0f, 0.0f, 0.0f);
    if (directions & Forward)
        shift += camera->Look() * distance;
    if (directions & Backward)
        shift -= camera->Look() * distance;
    if (directions & StrafeRight)
        shift += right * distance;
    if (directions & StrafeLeft)
        shift -= right * distance;
    if (directions & Upward)
        shift += up * distance;
    if (directions & Downward)
        shift -= up * distance;
    if (directions != 0)
        Shift(shift, alterVelocity);
}

void Player::Rotate(float x, float y, float z)
{
    if (camera == nullptr)
        return;
    if (x != 0.0f) {
        pitch += x;
        ClampAccumulated(pitch, x, 89.0f);
    }
    if (y != 0.0f) {
        yaw += y;
        // Wrapping leaves y alone because the orientation is the same: 350 plus 20 is stored as
        // 10, but the turn is still 20.
        if (yaw > 360.0f)
            yaw -= 360.0f;
        if (yaw < 0.0f)
            yaw += 360.0f;
    }
    if (z != 0.0f) {
        roll += z;
        ClampAccumulated(roll, z, 20.0f);
    }
    // Comes after clamping, so x and z are the trimmed turns, and before the player's axes move,
    // so roll uses the look from before this yaw.
    camera->Rotate(x, y, z);

    D3DXMATRIX rotation;
    if (cameraMode == Orbit) {
        if (y != 0.0f) {
            const D3DXVECTOR3 worldUp(0.0f, 1.0f, 0.0f);
            D3DXMatrixRotationAxis(&rotation, &worldUp, y * kDegreesToRadians);
            RotateDirection(look, rotation);
            RotateDirection(right, rotation);
            RotateDirection(up, rotation);
        }
        if (x != 0.0f) {
            D3DXMatrixRotationAxis(&rotation, &right, x * kDegreesToRadians);
            RotateDirection(look, rotation);
            RotateDirection(up, rotation);
        }
    } else if (y != 0.0f) {
        // Pitch and roll turn only the camera, so the player's own axes stay level.
        D3DXMatrixRotationAxis(&rotation, &up, y * kDegreesToRadians);
        RotateDirection(look, rotation);
        RotateDirection(right, rotation);
    }

    // Removes rounding drift: look is kept, and right and up are rebuilt square to it.
    D3DXVec3Normalize(&look, &look);
    D3DXVec3Cross(&right, &up, &look);
    D3DXVec3Normalize(&right, &right);
    D3DXVec3Cross(&up, &look, &right);
    D3DXVec3Normalize(&up, &up);
}

void Player::LimitSpeed()
{
    D3DXVECTOR3 direction;
    D3DXVec3Normalize(&direction, &velocity);
    // 0 for horizontal travel, 1 for straight up or down.
    float steepness = std::asin(std::fabs(direction.y)) * 0.6366223f;
    // Blends the two limits by climb angle. At 45 degrees steepness is 0.5, so limits of 10 and 20
    // give 15.
    float limit = maxHorizontalSpeed + steepness * (maxVerticalSpeed - maxHorizontalSpeed);
    float speed = D3DXVec3Length(&velocity);
    if (speed > limit)
        velocity *= limit / speed;
}

void Player::ApplyFriction(float timeScale)
{
    float slowdown = timeScale * friction;
    float speed = D3DXVec3Length(&velocity);
    // Friction can stop the player but not reverse it: a slowdown of 5 against a speed of 3 is cut
    // to 3.
    if (slowdown > speed)
        slowdown = speed;
    D3DXVECTOR3 against = -velocity;
    D3DXVec3Normalize(&against, &against);
    velocity += against * slowdown;
}

void Player::Update(float timeScale)
{
    if (cameraMode != FirstPerson) {
        if (camera != nullptr)
            camera->Update(timeScale, cameraLag);
        for (int i = 0; i < cameraHookCount; ++i)
            cameraHooks[i].function(cameraHooks[i].context, camera, timeScale);
        return;
    }

    // Gravity is added before the limit, so falling speed is capped as well.
    velocity += gravity * timeScale;
    LimitSpeed();
    D3DXVECTOR3 step = velocity * timeScale;
    position += step;
    // The same step goes to both, which keeps the eye's place relative to the player.
    if (camera != nullptr)
        camera->Move(step);
    // Player hooks see the new position before the camera updates; camera hooks run after that
    // update.
    for (int i = 0; i < playerHookCount; ++i)
        playerHooks[i].function(playerHooks[i].context, this, timeScale);
    if (camera != nullptr)
        camera->Update(timeScale, cameraLag);
    for (int i = 0; i < cameraHookCount; ++i)
        cameraHooks[i].function(cameraHooks[i].context, camera, timeScale);
    // This frame's step is already taken, so friction affects the velocity the next frame starts
    // from.
    ApplyFriction(timeScale);
}
