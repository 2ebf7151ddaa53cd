// Writes a demo::World as an IWF world file.
#pragma once

#include "tools/content/demo_world.h"

#include <string>

bool WriteWorldFile(const demo::World& world, const std::string& path);
