// The demo aircraft, "AnimLandscape.x": a high-wing single-engine propeller aircraft
// built from formulas, with the animation set "Cutscene_01" that flies the circuit of
// flight_path.h in a loop while the propeller turns with the throttle.
#pragma once

#include <cstdint>
#include <string>

namespace demo {

constexpr std::uint32_t kModelTicksPerSecond = 4800;
constexpr const char* kAircraftSetName = "Cutscene_01";
constexpr const char* kAircraftTexture = "Aircraft.png";

// The aircraft's frames, each a child of "Aircraft" (which the set moves along the circuit).
constexpr const char* kAircraftFrame = "Aircraft";
constexpr const char* kPropellerFrame = "Propeller";

// The .x file's text. False when it cannot be written.
std::string AircraftXFile();
bool WriteAircraft(const std::string& path);

}  // namespace demo
