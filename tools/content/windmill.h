// The demo's windmill, "Windmill.x": a tower mill whose sails turn in the set
// "Turning", once round every kWindmillTurnSeconds. The sails face +z.
#pragma once

#include <string>

namespace demo {

constexpr const char* kWindmillSetName = "Turning";
constexpr const char* kWindmillTexture = "Windmill.png";
constexpr const char* kSailsFrame = "Sails";
constexpr float kWindmillTurnSeconds = 8.0f;

std::string WindmillXFile();
bool WriteWindmill(const std::string& path);

}  // namespace demo
