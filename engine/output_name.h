// The free-name rule: an existing file is never overwritten.
#pragma once

#include <string>

namespace tovanta {

// path itself when nothing exists under that name; else stem(n).ext for the first
// n = 0, 1, 2, ... that is free, each built from path (never stem(0)(0).ext).
std::string ChooseFreeOutputName(const std::string& path);

}  // namespace tovanta
