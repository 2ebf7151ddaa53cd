// tessaly-inspect --scene FILE: the Scene the viewer builds from a world or an .x
// file, loaded as the viewer loads it on a hidden window's device, as JSON.
#pragma once

#include <string>

class Scene;

// {"lights", "textures", "materials", "attributes", "meshes", "models", "objects", "skyFaces"}.
std::string SceneJson(Scene& scene);

// Loads the file (world first, then X) and prints its scene on stdout: 0, or 1 with
// the reason on stderr when it loads neither way or no device can be made.
int InspectScene(const char* path);
