#pragma once
// Writes RGB pixels (3 bytes each, rows top first) as a JPEG file; used for screenshots.
#include <cstdint>

// False when the pixels or the path are missing, a side is not positive, or the file cannot be written.
bool WriteJpegFile(const uint8_t* rgb, int32_t width, int32_t height, int32_t quality, const char* path);
