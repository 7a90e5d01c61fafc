#pragma once
// Whole trees described in code and written as tree files: a broadleaf, a conifer and a palm with fronds.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tree/SptWriter.h"

// Spline text through (x, y) points with tangents towards the next point.
std::string CurveText(float minimum, float maximum, float variance, const std::vector<std::pair<float, float>>& points);
std::string FlatCurve(float minimum, float maximum, float variance, float height = 1.0f);

SptTreeText BroadleafTreeText();
SptTreeText ConiferTreeText();
SptTreeText PalmTreeText();
// The sample installation's forest: the conifer and the palm grown to the height of trees beside a
// character (800 and 550 units), their needles and fronds cut from a composite picture beside the file.
SptTreeText ForestConiferTreeText();
SptTreeText ForestPalmTreeText();

inline std::vector<uint8_t> BroadleafTree() { return WriteSptTree(BroadleafTreeText()); }
inline std::vector<uint8_t> ConiferTree() { return WriteSptTree(ConiferTreeText()); }
inline std::vector<uint8_t> PalmTree() { return WriteSptTree(PalmTreeText()); }
