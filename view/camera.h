// The viewer's eye: a position and three orthonormal axes become the view
// transform, a field of view, clip planes and a viewport the projection.
#pragma once

#include "platform/d3d9.h"
#include "platform/d3dx9math.h"

class Player;

// 0 stands for "no camera yet".
enum CameraMode : DWORD {
    NoCamera = 0,
    FirstPerson = 1,
    Orbit = 2,
};

// Degrees to radians with the single-precision constant every angle here goes through.
constexpr float kDegreesToRadians = 0.017453292f;

class Camera {
public:
    virtual ~Camera() = default;

    virtual void AttachToPlayer(Player* newPlayer) { player = newPlayer; }
    virtual void DetachFromPlayer() { player = nullptr; }
    virtual void SetPosition(const D3DXVECTOR3& newPosition);
    virtual void Move(const D3DXVECTOR3& offset);
    virtual void Rotate(float x, float y, float z);
    virtual void Update(float timeScale, float lag);
    virtual void CopyStateFrom(const Camera* previous);
    virtual CameraMode Mode() const = 0;

    void SetViewport(DWORD x, DWORD y, DWORD width, DWORD height, float nearPlane, float farPlane,
                     IDirect3DDevice9* device);
    void SetFieldOfView(float degrees);
    const D3DXMATRIX& ViewMatrix();
    const D3DXMATRIX& ProjectionMatrix();
    void ApplyView(IDirect3DDevice9* device);
    void ApplyProjection(IDirect3DDevice9* device);

    const D3DXVECTOR3& Position() const { return position; }
    const D3DXVECTOR3& Look() const { return look; }
    const D3DXVECTOR3& Up() const { return up; }
    const D3DXVECTOR3& Right() const { return right; }
    float FieldOfView() const { return fieldOfView; }
    float NearClip() const { return nearClip; }
    float FarClip() const { return farClip; }
    const D3DVIEWPORT9& Viewport() const { return viewport; }

protected:
    Camera();
    // Copies what a camera of another kind needs so that the view does not jump.
    void CopyCommonState(const Camera* previous);

    Player* player = nullptr;
    D3DXMATRIX view;
    D3DXMATRIX projection;
    bool viewDirty = true;
    bool projectionDirty = true;
    float fieldOfView = 60.0f;
    float nearClip = 1.0f;
    float farClip = 100.0f;
    D3DVIEWPORT9 viewport = {0, 0, 640, 480, 0.0f, 1.0f};
    D3DXVECTOR3 position = {0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 up = {0.0f, 1.0f, 0.0f};
    D3DXVECTOR3 look = {0.0f, 0.0f, 1.0f};
    D3DXVECTOR3 right = {1.0f, 0.0f, 0.0f};
};

// Sits where the player is; pitches and rolls on its own axes.
class FirstPersonCamera : public Camera {
public:
    explicit FirstPersonCamera(const Camera* previous);
    void Rotate(float x, float y, float z) override;
    void CopyStateFrom(const Camera* previous) override;
    CameraMode Mode() const override { return FirstPerson; }
};

// Goes each frame to a point fixed in the player's frame and faces the player.
class OrbitCamera : public Camera {
public:
    explicit OrbitCamera(const Camera* previous);
    void Move(const D3DXVECTOR3&) override {}
    void Rotate(float, float, float) override {}
    void Update(float timeScale, float lag) override;
    void CopyStateFrom(const Camera* previous) override;
    CameraMode Mode() const override { return Orbit; }
    void LookAt(const D3DXVECTOR3& target);
};
