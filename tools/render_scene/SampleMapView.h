#pragma once
// The sample map drawn by the world's own passes (sky, clouds, the sun's flare, terrain layer by layer and
// water) from a fixed camera, for the reference scene tool's second view.
#include <cstdint>
#include <string>

// Draws one frame of the sample map into a PNG at the path; false when anything could not be made or
// written. The renderer must be started at the given size.
bool DrawSampleMapView(const std::string& output, uint32_t width, uint32_t height);
// Reads the written picture back: sky above, grass below, more than a flat colour.
bool CheckSampleMapPicture(const std::string& path);
