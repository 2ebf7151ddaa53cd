// The demo aircraft's circuit: it stands at the holding point on the runway, runs its
// engine up, rolls and lifts off, climbs out along the runway, circles to the left,
// turns onto final and lands towards the start, brakes, turns round on the runway and
// stops where it began, so the loop closes without a jump.
//
// Coordinates are the airfield's (AirfieldMatrix): origin on the runway surface below
// the start position, +z along the runway in the start view's direction, +x to its
// right, +y up.
// The pose is that of the point between the main wheels.
#pragma once

#include "tools/content/vec3.h"

namespace demo {

struct FlightPose {
    Vec3 position;
    float heading = 0;   // radians about +y, from +z towards +x
    float pitch = 0;     // radians, nose up
    float bank = 0;      // radians, right wing down
    float speed = 0;     // metres per second along the track
    float throttle = 0;  // 0 idle .. 1 full power
};

// The aircraft holds on its brakes this long at the start while the engine runs up.
constexpr float kRunUpSeconds = 1.0f;

// Length of the loop in seconds; a whole number of tenths.
float FlightLoopSeconds();
// The pose at `seconds` into the loop (clamped to it).
FlightPose FlightPoseAt(float seconds);
// Seconds at which the wheels leave the runway and touch it again.
float LiftOffSeconds();
float TouchDownSeconds();

}  // namespace demo
