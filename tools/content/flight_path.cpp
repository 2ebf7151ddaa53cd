#include "tools/content/flight_path.h"

#include <array>
#include <cmath>
#include <vector>

namespace demo {
namespace {

constexpr float kGravity = 9.81f;

// The circuit's shape, in metres along the runway (z) and across it (x).
constexpr float kHoldingPoint = 45.0f;  // where the aircraft stands, ahead of the start view
constexpr float kClimbOutEnd = 190.0f;  // where it turns right, off the runway's line
constexpr float kTurnRadius = 50.0f;    // of the right and the left quarter turns
constexpr float kCrosswindLeg = 30.0f;
constexpr float kUpwindEnd = 350.0f;      // where it turns back towards the runway
constexpr float kFinalOffset = 10.0f;     // the landing run keeps to the right of the centre line
constexpr float kTurnRoundPoint = 40.0f;  // where the landing run ends in a U-turn
constexpr float kTurnRoundRadius = kFinalOffset / 2.0f;

struct Segment {
    float length;
    float curvature;  // 1/radius; positive turns right (towards +x)
};

// Out along the runway; right onto a short crosswind leg; left, out again beside the
// runway; a half circle to the left onto the runway's line facing the start; the
// landing run; a U-turn to the right back onto the centre line; on to the holding
// point. The turns add up to nothing and the offsets cancel, so the track ends where
// and as it began.
const std::array<Segment, 9>& Track()
{
    static const std::array<Segment, 9> track = [] {
        const float outside = 2.0f * kTurnRadius + kCrosswindLeg;  // the upwind leg's offset
        const float backRadius = (outside - kFinalOffset) / 2.0f;
        const float upwindStart = kClimbOutEnd + 2.0f * kTurnRadius;
        return std::array<Segment, 9>{{
            {kClimbOutEnd - kHoldingPoint, 0.0f},
            {0.5f * kPi * kTurnRadius, 1.0f / kTurnRadius},
            {kCrosswindLeg, 0.0f},
            {0.5f * kPi * kTurnRadius, -1.0f / kTurnRadius},
            {kUpwindEnd - upwindStart, 0.0f},
            {kPi * backRadius, -1.0f / backRadius},
            {kUpwindEnd - kTurnRoundPoint, 0.0f},
            {kPi * kTurnRoundRadius, 1.0f / kTurnRoundRadius},
            {kHoldingPoint - kTurnRoundPoint, 0.0f},
        }};
    }();
    return track;
}

float TrackStart(int segment)
{
    float s = 0.0f;
    for (int i = 0; i < segment; ++i)
        s += Track()[i].length;
    return s;
}

float TrackLength() { return TrackStart(int(Track().size())); }

// Distances along the track where things happen.
constexpr float kLiftOff = 42.0f;
float DescentStart() { return TrackStart(5) + 0.4f * Track()[5].length; }
float TouchDown() { return TrackStart(6) + 210.0f; }
constexpr float kCruiseHeight = 32.0f;
constexpr float kClimbLength = 250.0f;

struct Point2 {
    float x, z, heading;
};

// Position and heading at distance s, integrating each segment exactly.
Point2 TrackPoint(float s)
{
    Point2 p{0.0f, kHoldingPoint, 0.0f};
    for (const Segment& segment : Track()) {
        float d = std::min(s, segment.length);
        if (d <= 0.0f)
            break;
        if (segment.curvature == 0.0f) {
            p.x += std::sin(p.heading) * d;
            p.z += std::cos(p.heading) * d;
        } else {
            float end = p.heading + segment.curvature * d;
            p.x += (std::cos(p.heading) - std::cos(end)) / segment.curvature;
            p.z += (std::sin(end) - std::sin(p.heading)) / segment.curvature;
            p.heading = end;
        }
        s -= segment.length;
    }
    return p;
}

float CurvatureAt(float s)
{
    for (const Segment& segment : Track()) {
        if (s < segment.length)
            return segment.curvature;
        s -= segment.length;
    }
    return 0.0f;
}

// The bank follows the curvature a little ahead and behind, so the aircraft rolls
// into and out of its turns instead of snapping.
float SmoothedCurvature(float s)
{
    const int samples = 16;
    const float reach = 30.0f;
    float sum = 0.0f;
    for (int i = 0; i <= samples; ++i)
        sum += CurvatureAt(s - reach + 2.0f * reach * float(i) / float(samples));
    return sum / float(samples + 1);
}

float Height(float s)
{
    if (s <= kLiftOff || s >= TouchDown())
        return 0.0f;
    if (s < DescentStart())
        return kCruiseHeight * SmoothStep(kLiftOff, kLiftOff + kClimbLength, s);
    return kCruiseHeight * (1.0f - SmoothStep(DescentStart(), TouchDown(), s));
}

// Speed along the track: constant acceleration between these points.
struct SpeedPoint {
    float s, speed;
};

constexpr float kStandSeconds = 1.0f;  // at least this long standing at the end

const std::vector<SpeedPoint>& SpeedPoints()
{
    static const std::vector<SpeedPoint> points = {
        {0.0f, 0.0f},           {kLiftOff, 26.5f},      {kLiftOff + 160.0f, 31.0f},
        {TrackStart(5), 30.0f}, {TrackStart(6), 28.0f}, {TouchDown(), 25.0f},
        {TrackStart(7), 7.0f},  {TrackStart(8), 5.0f},  {TrackLength(), 0.0f},
    };
    return points;
}

float IntervalSeconds(const SpeedPoint& a, const SpeedPoint& b) { return 2.0f * (b.s - a.s) / (a.speed + b.speed); }

float MovingSeconds()
{
    float t = 0.0f;
    const auto& points = SpeedPoints();
    for (size_t i = 0; i + 1 < points.size(); ++i)
        t += IntervalSeconds(points[i], points[i + 1]);
    return t;
}

// Distance and speed `t` seconds after the brakes are released.
void Travel(float t, float& s, float& speed)
{
    const auto& points = SpeedPoints();
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const SpeedPoint &a = points[i], &b = points[i + 1];
        float span = IntervalSeconds(a, b);
        if (t <= span) {
            float acceleration = (b.speed - a.speed) / span;
            s = a.s + a.speed * t + 0.5f * acceleration * t * t;
            speed = a.speed + acceleration * t;
            return;
        }
        t -= span;
    }
    s = TrackLength();
    speed = 0.0f;
}

float Throttle(float t, float s)
{
    if (t < kRunUpSeconds)
        return 0.2f + 0.8f * SmoothStep(0.1f, kRunUpSeconds, t);
    if (s < TrackStart(3))
        return 1.0f;
    if (s < DescentStart())
        return 0.8f;
    if (s < TouchDown())
        return 0.5f;
    return 0.2f;
}

}  // namespace

float FlightLoopSeconds()
{
    float total = kRunUpSeconds + MovingSeconds() + kStandSeconds;
    return std::ceil(total * 10.0f) / 10.0f;
}

float LiftOffSeconds()
{
    const auto& p = SpeedPoints();
    return kRunUpSeconds + IntervalSeconds(p[0], p[1]);
}

float TouchDownSeconds()
{
    const auto& p = SpeedPoints();
    float t = kRunUpSeconds;
    for (size_t i = 0; i + 1 < p.size() && p[i].s < TouchDown(); ++i)
        t += IntervalSeconds(p[i], p[i + 1]);
    return t;
}

FlightPose FlightPoseAt(float seconds)
{
    seconds = std::min(std::max(seconds, 0.0f), FlightLoopSeconds());
    float s = 0.0f, speed = 0.0f;
    if (seconds > kRunUpSeconds)
        Travel(seconds - kRunUpSeconds, s, speed);

    FlightPose pose;
    Point2 ground = TrackPoint(s);
    float height = Height(s);
    pose.position = {ground.x, height, ground.z};
    pose.heading = ground.heading;
    pose.speed = speed;
    pose.throttle = Throttle(seconds, s);

    // Pitch: the climb or descent angle, and the nose raised for lift-off and landing.
    const float step = 0.5f;
    float slope = (Height(s + step) - Height(s - step)) / (2.0f * step);
    float attitude = 0.07f * SmoothStep(kLiftOff - 20.0f, kLiftOff, s) *
                     (1.0f - SmoothStep(TouchDown() + 5.0f, TouchDown() + 30.0f, s));
    pose.pitch = std::atan(slope) + attitude;

    // Bank: what a coordinated turn at this speed needs, only once clear of the ground.
    float airborne = SmoothStep(0.3f, 4.0f, height);
    pose.bank = std::atan(speed * speed * SmoothedCurvature(s) / kGravity) * airborne;
    return pose;
}

}  // namespace demo
