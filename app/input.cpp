// Turning the keyboard and the mouse into player motion, once per frame, by polling.
#include "app/application.h"

namespace {

// One third of a degree (or, zooming, of a unit) per pixel of mouse travel.
constexpr float kMouseScale = 0.33333334f;
// Units per second added to the velocity per second a direction key is held.
constexpr float kAcceleration = 500.0f;
// The orbit camera never comes closer than this along its offset.
constexpr float kClosestOrbit = -5.0f;
constexpr float kWalkSpeed = 90.0f;
constexpr float kRunSpeed = 170.0f;

// The platform's key-state table, refilled every frame.
BYTE keyStates[256];

bool IsDown(int virtualKey) { return (keyStates[virtualKey] & 0xF0) != 0; }

struct KeyDirection {
    int key;
    MoveDirection direction;
};

constexpr KeyDirection kDirectionKeys[] = {
    {VK_UP, Forward},        {VK_DOWN, Backward}, {VK_LEFT, StrafeLeft},
    {VK_RIGHT, StrafeRight}, {VK_PRIOR, Upward},  {VK_NEXT, Downward},
};

}  // namespace

void Application::ProcessInput()
{
    if (!GetKeyboardState(keyStates))
        return;
    if (camera == nullptr)
        return;

    DWORD directions = 0;
    const bool firstPerson = camera->Mode() == FirstPerson;
    if (firstPerson) {
        for (const KeyDirection& key : kDirectionKeys)
            if (IsDown(key.key))
                directions |= key.direction;
        float limit = IsDown(VK_SHIFT) ? kRunSpeed : kWalkSpeed;
        player.maxHorizontalSpeed = limit;
        player.maxVerticalSpeed = limit;
    }

    // While a button holds the capture the cursor stays hidden at the anchor, so a drag never ends.
    float dx = 0.0f, dy = 0.0f;
    if (GetCapture() == window) {
        SetCursor(nullptr);
        POINT cursor = {0, 0};
        GetCursorPos(&cursor);
        dx = float(cursor.x - dragAnchor.x) * kMouseScale;
        dy = float(cursor.y - dragAnchor.y) * kMouseScale;
        SetCursorPos(dragAnchor.x, dragAnchor.y);
    }

    if (dx != 0.0f || dy != 0.0f) {
        // The right button is asked first, so it wins when both are held.
        if (camera->Mode() == Orbit) {
            if (IsDown(VK_RBUTTON)) {
                float z = player.cameraOffset.z - dy;
                if (z >= kClosestOrbit)
                    z = kClosestOrbit;
                player.SetCameraOffset(D3DXVECTOR3(0.0f, 0.0f, z));
            } else if (IsDown(VK_LBUTTON)) {
                player.Rotate(dy, dx, 0.0f);
            }
        } else if (IsDown(VK_RBUTTON)) {
            player.Rotate(dy, 0.0f, -dx);
        } else if (IsDown(VK_LBUTTON)) {
            player.Rotate(dy, dx, 0.0f);
        }
    }

    if (directions != 0)
        player.Move(directions, timer.ElapsedSeconds() * kAcceleration, true);
    player.Update(timer.ElapsedSeconds());
    camera->ApplyView(device);
}
