// The part of tessaly-inspect that describes what is not an IWF world
// (DirectX .x files). Prints JSON on stdout and returns 0, or prints a
// one-line reason on stderr and returns 1.
#pragma once

int InspectXFile(const char* path);
