// The "model" object of tessaly-inspect FILE.x: the file loaded through AnimatedModel
// as the Scene loads it, so a script can see what the viewer will play.
#pragma once

class JsonWriter;

// Writes `"model": {"fileName", "frames", "meshContainers", "sets": [...], "attributeIds": [...]}`,
// or `"model": null` when the model does not load.
void WriteModel(const char* path, JsonWriter& json);
