// A small world that uses every chunk and record type the reader knows:
// materials, file and non-file textures, a grouped mesh whose surfaces use
// every optional field and vertex layout, indexed and unindexed surfaces,
// lights, a sky box, a model reference, author ids and unknown chunks.
// Tests, the fuzz seed corpus and the inspect tool's checks start from it.
#pragma once

#include "tools/iwf_writer/iwf_writer.h"

// Writes the sample world's chunks into an open writer (not finished).
void WriteSampleWorld(IwfWriter& writer);

// A unit quad in the z = 0 plane as an indexed triangle list.
IwfSurfaceDesc QuadSurface(float x, float y, uint16_t texture, uint16_t material);
