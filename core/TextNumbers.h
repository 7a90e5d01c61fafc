#pragma once
// Numbers of the game's text data files. Every reader of a file takes its floats through these, so that no
// file can hand the game a number no finite float holds: "nan", "inf" and "1e39" would run through every
// sum made with them, into positions, colours and sizes.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

// The decimal or scientific number a token begins with, as a float (0 without digits): false, `value`
// untouched, for a token no finite float holds.
inline bool ParseFiniteFloat(const std::string& text, float& value) {
  const double read = std::strtod(text.c_str(), nullptr);
  // A double past the float's range would become an infinity as it is narrowed.
  if (!std::isfinite(read) || std::fabs(read) > double(std::numeric_limits<float>::max())) return false;
  value = static_cast<float>(read);
  return true;
}

// The same for a reader that has no way to refuse the token: 0 for one no finite float holds.
inline float ParseFiniteFloatOrZero(const std::string& text) {
  float value = 0.0f;
  ParseFiniteFloat(text, value);
  return value;
}
