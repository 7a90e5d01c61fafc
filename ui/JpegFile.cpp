/*
 * Encodes JPEG files with a private static copy of stb_image_write. Rows are read as width * 3
 * bytes without padding, so callers must pack them first.
 */
#include "ui/JpegFile.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

bool WriteJpegFile(const uint8_t* rgb, int32_t width, int32_t height, int32_t quality, const char* path) {
  if (!rgb || !path || !*path || width <= 0 || height <= 0) return false;
  return stbi_write_jpg(path, width, height, 3, rgb, quality) != 0;
}
