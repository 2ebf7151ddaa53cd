// Why a file the tools were given does not load, in the words the user reads: a world file
// that is broken says so and where; a file that is neither kind gives both readers' reasons.
#pragma once

#include <string>

namespace cli {

// Empty when the file loads with the IWF reader; else why not ("no \"IIWF\" mark at its start",
// "broken at its records (IWF_ERROR_BAD_MARKER)", …).
std::string WhyNotIwf(const char* path);

// Empty when the file reads and builds as an X file; else the X reader's reason.
std::string WhyNotX(const char* path);

// True when the file begins the way an X file does ("xof "): its X reason is then the one
// that matters.
bool LooksLikeXFile(const char* path);

// The message for a file that loads as neither kind: the reasons of the reader its start
// names, or both ("not an IWF world: …; not an X file: …").
std::string WhyNeitherKind(const char* path);

}  // namespace cli
