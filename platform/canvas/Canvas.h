#pragma once
// A small software canvas: 32-bit premultiplied ARGB bitmaps, solid and linear-gradient fills,
// anti-aliased rectangles and lines, images scaled with a high-quality filter, and FreeType text laid out
// in rectangles. Colours are given as straight ARGB words written alpha first (0xAARRGGBB).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace canvas {

using Argb = uint32_t;

struct RectF {
  float x = 0, y = 0, w = 0, h = 0;
};

// Integer pixel bounds, right and bottom exclusive; empty when right <= left.
struct PixelBounds {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
};

// Premultiplies a straight colour; and back.
uint32_t Premultiply(Argb color);
Argb Unpremultiply(uint32_t pixel);

class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(int width, int height);

  int width() const { return m_width; }
  int height() const { return m_height; }
  bool empty() const { return m_width == 0 || m_height == 0; }
  uint32_t* data() { return m_pixels.data(); }
  const uint32_t* data() const { return m_pixels.data(); }
  // Premultiplied pixel; 0 outside the bitmap.
  uint32_t pixel(int x, int y) const;
  // The pixel as a straight colour.
  Argb color(int x, int y) const { return Unpremultiply(pixel(x, y)); }

  // A PNG image from memory; nothing when it does not decode.
  static std::optional<Bitmap> DecodePng(const uint8_t* bytes, size_t size);
  // Writes the bitmap as an RGBA PNG; false on failure.
  bool WritePng(const std::filesystem::path& path) const;

 private:
  int m_width = 0;
  int m_height = 0;
  std::vector<uint32_t> m_pixels;
};

struct GradientStop {
  float position;  // 0 to 1
  Argb color;
};

// A solid colour or a linear gradient from one point to another; the colour is constant across the
// gradient's direction and clamps to the end stops beyond them.
class Brush {
 public:
  static Brush Solid(Argb color);
  static Brush Linear(float x0, float y0, float x1, float y1, std::vector<GradientStop> stops);

  // The straight colour at a point in the coordinates the brush was given in.
  Argb At(float x, float y) const;

 private:
  float m_x0 = 0, m_y0 = 0, m_dx = 0, m_dy = 0;
  std::vector<GradientStop> m_stops;
};

// Font faces loaded from memory, found by the family name they were added under.
class FontCollection {
 public:
  FontCollection();
  ~FontCollection();
  FontCollection(const FontCollection&) = delete;
  FontCollection& operator=(const FontCollection&) = delete;

  // The bytes must outlive the collection. False when FreeType cannot read them.
  bool AddMemoryFont(const std::string& family, const uint8_t* bytes, size_t size);

 private:
  friend class Canvas;
  struct Library;
  std::unique_ptr<Library> m_library;
  std::map<std::string, void*> m_faces;  // FT_Face
};

enum class Align { Near, Center, Far };

struct TextFormat {
  Align horizontal = Align::Near;
  Align vertical = Align::Near;
};

class Canvas {
 public:
  explicit Canvas(Bitmap& target);

  // Multiplies every coordinate and size given afterwards (not the pixel copy operations).
  void SetScale(float scale) { m_scale = scale; }
  // Off: shapes cover whole pixels whose centres lie inside them.
  void SetAntiAlias(bool on) { m_antiAlias = on; }

  void Clear(Argb color);
  // Copies a bitmap of the same format to (x, y) in pixels, replacing what is there.
  void CopyBitmap(const Bitmap& source, int x, int y);

  void FillRect(const RectF& rect, const Brush& brush);
  // The outline of a rectangle, the pen centred on its edges.
  void DrawRect(const RectF& rect, Argb color, float penWidth);
  void DrawLine(float x0, float y0, float x1, float y1, Argb color, float penWidth);
  // Draws the image into `dest`, stretched, with a high-quality filter, clipped to `clip`.
  void DrawImage(const Bitmap& image, const RectF& dest, const RectF& clip);
  // Enlarges or shrinks the image until it covers `dest` in both directions, centred, and clips the rest.
  void DrawImageCover(const Bitmap& image, const RectF& dest);

  // Text with "\n" line breaks. With a layout rectangle of positive width the lines wrap at blanks, are
  // aligned in it and clipped to it; otherwise the text starts at (x, y). `size` is the em size in
  // pixels. Returns the bounds of the pixels inked, in device pixels.
  PixelBounds DrawString(const std::wstring& text, const FontCollection& fonts, const std::string& family,
                         float size, const RectF& layout, const TextFormat& format, Argb color);
  PixelBounds DrawString(const std::wstring& text, const FontCollection& fonts, const std::string& family,
                         float size, float x, float y, Argb color) {
    return DrawString(text, fonts, family, size, RectF{x, y, 0, 0}, {}, color);
  }

 private:
  void BlendSpan(int x, int y, uint32_t premultiplied, float coverage);
  template <typename Coverage>
  void FillCoverage(float x0, float y0, float x1, float y1, const Brush& brush, Coverage coverage);

  Bitmap& m_target;
  float m_scale = 1.0f;
  bool m_antiAlias = true;
};

}  // namespace canvas
