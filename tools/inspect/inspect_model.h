// The "model" object of tessaly-inspect FILE.x: the file loaded through AnimatedModel
// as the Scene loads it, so a script can see what the viewer will play.
#pragma once

#include <string>

// `{"fileName", "frames", "meshContainers", "sets": [...], "attributeIds": [...]}`, or
// `null` when the model does not load.
std::string DescribeModel(const char* path);
