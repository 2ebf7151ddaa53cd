// The one way the viewer turns a file name into something it can open.
// World and model files name their textures and sounds the Windows way
// ("Data\Grass.JPG"), so every path goes through here: backslashes become
// slashes, and a component that does not exist as spelled is looked up in its
// folder without regard to ASCII letter case.
#pragma once

#include <cstdio>
#include <string>

// The path as it can be opened on this machine. When no case-insensitive match
// exists for some component, the remaining components are kept as given (with
// slashes), so the caller's open fails in the ordinary way.
std::string ResolvePath(const char* path);

// fopen of the resolved path; null for a null or empty name.
std::FILE* OpenResolvedFile(const char* path, const char* mode);
