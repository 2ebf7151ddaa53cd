// The viewer that moves through the world: position, orientation as axes and as
// accumulated angles, velocity with gravity, speed limits and friction, and the
// one camera it owns.
#pragma once

#include "view/camera.h"

// Bits of a movement request; opposite bits cancel.
enum MoveDirection : DWORD {
    Forward = 1,
    Backward = 2,
    StrafeLeft = 4,
    StrafeRight = 8,
    Upward = 16,
    Downward = 32,
};

// Called in Update with the player or the camera.
struct UpdateHook {
    void (*function)(void* context, void* subject, float timeScale) = nullptr;
    void* context = nullptr;
};

class Player {
public:
    static constexpr int kMaxHooks = 255;

    Player() = default;
    virtual ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    bool SetCameraMode(CameraMode mode);
    void SetCameraOffset(const D3DXVECTOR3& offset);
    void Shift(const D3DXVECTOR3& offset, bool alterVelocity);
    void Move(DWORD directions, float distance, bool alterVelocity);
    void Rotate(float pitchDelta, float yawDelta, float rollDelta);
    void Update(float timeScale);

    // The state is read and written by the application and the cameras.
    Camera* camera = nullptr;
    CameraMode cameraMode = NoCamera;
    D3DXVECTOR3 position = {0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 up = {0.0f, 1.0f, 0.0f};
    D3DXVECTOR3 right = {1.0f, 0.0f, 0.0f};
    D3DXVECTOR3 look = {0.0f, 0.0f, 1.0f};
    D3DXVECTOR3 cameraOffset = {0.0f, 0.0f, 0.0f};
    float pitch = 0.0f;
    float roll = 0.0f;
    float yaw = 0.0f;
    D3DXVECTOR3 velocity = {0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 gravity = {0.0f, 0.0f, 0.0f};
    float maxHorizontalSpeed = 125.0f;
    float maxVerticalSpeed = 125.0f;
    float friction = 250.0f;
    float cameraLag = 0.0f;
    UpdateHook playerHooks[kMaxHooks] = {};
    UpdateHook cameraHooks[kMaxHooks] = {};
    WORD playerHookCount = 0;
    WORD cameraHookCount = 0;

private:
    D3DXVECTOR3 OffsetInPlayerFrame(const D3DXVECTOR3& offset) const;
    void LimitSpeed();
    void ApplyFriction(float timeScale);
};
