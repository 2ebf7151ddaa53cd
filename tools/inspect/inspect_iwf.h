// The JSON description of a world's records that tessaly-inspect prints.
#pragma once

#include "iwf/iwf_reader.h"

#include <string>

// {"format": "iwf", "version", "meshes", "materials", "textures", "entities", "totals"}:
// names absent in the file are null, indices are as read (-1 when a surface
// has none), entity data of lights, sky boxes and model references is decoded.
std::string IwfJson(const IwfReader& reader);

// Loads the world and prints its JSON on stdout: 0, or 1 with a one-line
// reason on stderr for a broken file.
int InspectIwfFile(const char* path);

// Triangles a surface gives when drawn: by its indices when it has any, else
// by its vertices, as strip, list or fan.
uint32_t SurfaceTriangleCount(const IwfSurface& surface);
