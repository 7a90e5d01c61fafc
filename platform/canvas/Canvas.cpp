/*
 * Draws rectangles, lines, scaled images and FreeType text on the CPU into a bitmap of
 * premultiplied ARGB pixels, and reads and writes such bitmaps as PNG. Callers give straight ARGB
 * colours and logical coordinates; the drawing methods multiply coordinates by m_scale and
 * premultiply colours before they touch pixels. Rectangles and lines hand a per-pixel coverage
 * function to FillCoverage, which samples the brush, while images and text work out their own
 * pixels. All of these end in BlendSpan, whereas Clear and CopyBitmap overwrite the target
 * directly. Text needs a face registered in a FontCollection first, and DrawString sets the size
 * on that shared face before it measures or renders.
 */
#include "platform/canvas/Canvas.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
// stb_image refuses a picture wider or taller than this, and DecodePng then returns nullopt. It
// has to be defined before the include below.
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image.h>
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace canvas {

namespace {

// Rounds half away from zero into 0..255 (NaN gives 0). Every pixel of every fill passes through here,
// so it avoids the library's rounding call; the sum is exact in double precision.
uint8_t ClampByte(float v) {
  // The negated test also catches NaN, for which every comparison is false and whose conversion to
  // an integer would be undefined.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  // v is below 255 here, so the sum stays under 255.5 and the truncated result fits a byte: 254.5
  // becomes 255.
  return static_cast<uint8_t>(double(v) + 0.5);
}

// Channel values on the 0..255 scale, kept as floats so that blending and filtering round only
// once, in Join or ClampByte.
struct Channels {
  float a, r, g, b;
};

Channels Split(uint32_t c) {
  return {float(c >> 24), float((c >> 16) & 0xFF), float((c >> 8) & 0xFF), float(c & 0xFF)};
}

// Rounds and packs a premultiplied pixel, holding each colour at or below the rounded alpha.
// Without that limit the cubic filter's overshoot could leave a colour brighter than its alpha
// allows: a = 100, r = 120 is stored with r = 100.
uint32_t Join(float a, float r, float g, float b) {
  const uint8_t A = ClampByte(a);
  return (uint32_t(A) << 24) | (uint32_t(std::min(ClampByte(r), A)) << 16) |
         (uint32_t(std::min(ClampByte(g), A)) << 8) | uint32_t(std::min(ClampByte(b), A));
}

// Catmull-Rom cubic: sharp enough for enlarging, and with a widened support a proper low-pass filter
// for shrinking.
float Cubic(float t) {
  // The curve is 1 at 0, 0 at 1 and 2, and dips below zero between them (-0.0625 at 1.5). At unit
  // width, a sample that falls exactly on a source pixel centre therefore returns that pixel.
  t = std::fabs(t);
  if (t < 1.0f) return 1.5f * t * t * t - 2.5f * t * t + 1.0f;
  if (t < 2.0f) return -0.5f * t * t * t + 2.5f * t * t - 4.0f * t + 2.0f;
  return 0.0f;
}

// weights[i] belongs to source index first + i. The indices may lie outside the image, so users
// must clamp them.
struct Taps {
  int first = 0;
  std::vector<float> weights;
};

// Source taps for one destination pixel centre at source coordinate `u` (pixel centres at i + 0.5).
Taps MakeTaps(float u, float widen) {
  Taps taps;
  const float centre = u - 0.5f;
  // Takes the whole indices strictly inside centre ± 2 * widen, as the kernel is zero at the ends.
  // With u = 2.25 and widen = 1 the centre is 1.75, giving lo = 0 and hi = 3.
  const int lo = int(std::floor(centre - 2.0f * widen)) + 1;
  const int hi = int(std::ceil(centre + 2.0f * widen)) - 1;
  taps.first = lo;
  float sum = 0;
  for (int i = lo; i <= hi; ++i) {
    const float w = Cubic((float(i) - centre) / widen);
    taps.weights.push_back(w);
    sum += w;
  }
  // Scales the weights to a sum of 1, so that a flat area keeps its value whatever the widening
  // and the sample position.
  if (sum != 0)
    for (float& w : taps.weights) w /= sum;
  return taps;
}

// Length shared by two intervals, or 0 when they do not meet.
float Overlap(float a0, float a1, float b0, float b1) { return std::max(0.0f, std::min(a1, b1) - std::max(a0, b0)); }

}  // namespace

// 0x80FF0000 becomes 0x80800000: red 255 * 128 / 255 = 128.
uint32_t Premultiply(Argb color) {
  const auto c = Split(color);
  const float k = c.a / 255.0f;
  return Join(c.a, c.r * k, c.g * k, c.b * k);
}

// Undoes Premultiply up to rounding; 0x80800000 gives 0x80FF0000 again. Faint pixels lose colour
// detail, since at alpha 1 a stored channel can only be 0 or 1.
Argb Unpremultiply(uint32_t pixel) {
  const auto c = Split(pixel);
  // A fully transparent pixel has no colour to recover, and the division below would be by zero.
  if (c.a == 0) return 0;
  const float k = 255.0f / c.a;
  return (uint32_t(c.a) << 24) | (uint32_t(ClampByte(c.r * k)) << 16) | (uint32_t(ClampByte(c.g * k)) << 8) |
         uint32_t(ClampByte(c.b * k));
}

// ---- Bitmap ----

Bitmap::Bitmap(int width, int height)
    : m_width(std::max(0, width)), m_height(std::max(0, height)), m_pixels(size_t(m_width) * size_t(m_height), 0) {}

// Coordinates outside the bitmap read as transparent, so callers need no bounds check of their
// own.
uint32_t Bitmap::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
  return m_pixels[size_t(y) * size_t(m_width) + size_t(x)];
}

std::optional<Bitmap> Bitmap::DecodePng(const uint8_t* bytes, size_t size) {
  // The decoder takes the length as an int, so larger buffers are turned away before the cast.
  if (!bytes || size == 0 || size > size_t(INT32_MAX)) return std::nullopt;
  int w = 0, h = 0, n = 0;
  // The 4 asks for RGBA output whatever the file holds; n receives the file's own channel count
  // and is not used. The buffer belongs to stb and is freed after the copy.
  stbi_uc* rgba = stbi_load_from_memory(bytes, int(size), &w, &h, &n, 4);
  if (!rgba) return std::nullopt;
  Bitmap bitmap(w, h);
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
    const stbi_uc* p = rgba + i * 4;
    bitmap.m_pixels[i] = Premultiply((uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
  }
  stbi_image_free(rgba);
  return bitmap;
}

// PNG stores straight alpha in R, G, B, A order, so each pixel is unpremultiplied and reordered
// first. An empty bitmap or a failed write returns false.
bool Bitmap::WritePng(const std::filesystem::path& path) const {
  if (empty()) return false;
  std::vector<uint8_t> rgba(m_pixels.size() * 4);
  for (size_t i = 0; i < m_pixels.size(); ++i) {
    const Argb c = Unpremultiply(m_pixels[i]);
    rgba[i * 4 + 0] = uint8_t(c >> 16);
    rgba[i * 4 + 1] = uint8_t(c >> 8);
    rgba[i * 4 + 2] = uint8_t(c);
    rgba[i * 4 + 3] = uint8_t(c >> 24);
  }
  return stbi_write_png(path.string().c_str(), m_width, m_height, 4, rgba.data(), m_width * 4) != 0;
}

// ---- Brush ----

Brush Brush::Solid(Argb color) {
  Brush b;
  // A single stop makes At return this colour at once, without using the gradient vector.
  b.m_stops = {{0.0f, color}};
  return b;
}

Brush Brush::Linear(float x0, float y0, float x1, float y1, std::vector<GradientStop> stops) {
  Brush b;
  b.m_x0 = x0;
  b.m_y0 = y0;
  b.m_dx = x1 - x0;
  b.m_dy = y1 - y0;
  // The stable sort keeps stops with equal positions in the order given, so two stops at one
  // position form a hard edge with a predictable colour on each side.
  std::stable_sort(stops.begin(), stops.end(),
                   [](const GradientStop& a, const GradientStop& c) { return a.position < c.position; });
  // Keeps m_stops non-empty, which At relies on; a gradient without stops paints transparent.
  b.m_stops = stops.empty() ? std::vector<GradientStop>{{0.0f, 0}} : std::move(stops);
  return b;
}

Argb Brush::At(float x, float y) const {
  if (m_stops.size() == 1) return m_stops[0].color;
  const float len2 = m_dx * m_dx + m_dy * m_dy;
  // Projects the point onto the gradient vector: from (0, 0) to (10, 0), x = 2.5 gives t = 0.25
  // for any y. A zero-length vector uses t = 0.
  float t = len2 > 0 ? ((x - m_x0) * m_dx + (y - m_y0) * m_dy) / len2 : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  if (t <= m_stops.front().position) return m_stops.front().color;
  for (size_t i = 1; i < m_stops.size(); ++i) {
    const auto& a = m_stops[i - 1];
    const auto& b = m_stops[i];
    if (t <= b.position) {
      const float span = b.position - a.position;
      const float k = span > 0 ? (t - a.position) / span : 1.0f;
      // Mixes straight, not premultiplied, channels; FillCoverage premultiplies the result.
      const auto ca = Split(a.color), cb = Split(b.color);
      auto mix = [k](float p, float q) { return uint32_t(ClampByte(p + (q - p) * k)); };
      return (mix(ca.a, cb.a) << 24) | (mix(ca.r, cb.r) << 16) | (mix(ca.g, cb.g) << 8) | mix(ca.b, cb.b);
    }
  }
  return m_stops.back().color;
}

// ---- Fonts ----

struct FontCollection::Library {
  // Stays null when FreeType fails to start; AddMemoryFont then refuses every font and the
  // destructor skips the shutdown.
  FT_Library ft = nullptr;
};

FontCollection::FontCollection() : m_library(std::make_unique<Library>()) {
  if (FT_Init_FreeType(&m_library->ft) != 0) m_library->ft = nullptr;
}

FontCollection::~FontCollection() {
  // Faces go before the library, because FT_Done_FreeType also destroys the faces still open and
  // would leave these pointers dangling.
  for (auto& [name, face] : m_faces) FT_Done_Face(static_cast<FT_Face>(face));
  if (m_library->ft) FT_Done_FreeType(m_library->ft);
}

// FreeType reads from the given bytes without copying them, so they must outlive the face, which
// lasts until the family is replaced or the collection is destroyed.
bool FontCollection::AddMemoryFont(const std::string& family, const uint8_t* bytes, size_t size) {
  if (!m_library->ft || !bytes || size == 0) return false;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(m_library->ft, bytes, FT_Long(size), 0, &face) != 0) return false;
  // The old face is released only after the new one has opened, so a failed load leaves the
  // family's earlier font in place.
  if (auto it = m_faces.find(family); it != m_faces.end()) FT_Done_Face(static_cast<FT_Face>(it->second));
  m_faces[family] = face;
  return true;
}

// ---- Canvas ----

Canvas::Canvas(Bitmap& target) : m_target(target) {}

// Overwrites every pixel, alpha included, rather than blending.
void Canvas::Clear(Argb color) {
  std::fill(m_target.data(), m_target.data() + size_t(m_target.width()) * size_t(m_target.height()),
            Premultiply(color));
}

// Replaces target pixels without blending or scaling; x and y are target pixels. With x = -3, a
// source 10 wide and a target 5 wide, columns 3 to 7 land in target columns 0 to 4.
void Canvas::CopyBitmap(const Bitmap& source, int x, int y) {
  // The part of the source that lands inside the target, copied a row at a time.
  const int left = std::max(0, -x), right = std::min(source.width(), m_target.width() - x);
  const int top = std::max(0, -y), bottom = std::min(source.height(), m_target.height() - y);
  // A negative width would turn into a huge count in the cast below. An empty height needs no
  // test, as the loop then does not run.
  if (right <= left) return;
  for (int sy = top; sy < bottom; ++sy)
    std::copy_n(source.data() + size_t(sy) * size_t(source.width()) + size_t(left), size_t(right - left),
                m_target.data() + size_t(y + sy) * size_t(m_target.width()) + size_t(x + left));
}

// Blends one premultiplied colour over one pixel, and ignores positions outside the target.
void Canvas::BlendSpan(int x, int y, uint32_t src, float coverage) {
  if (x < 0 || y < 0 || x >= m_target.width() || y >= m_target.height() || coverage <= 0) return;
  uint32_t& dst = m_target.data()[size_t(y) * size_t(m_target.width()) + size_t(x)];
  const auto s = Split(src);
  const auto d = Split(dst);
  const float c = std::min(coverage, 1.0f);
  // Coverage scales the source's alpha as well as its colours. An opaque source at coverage 0.25
  // leaves inv = 0.75, so a quarter of the new colour mixes with three quarters of the old.
  const float inv = 1.0f - s.a * c / 255.0f;
  dst = Join(s.a * c + d.a * inv, s.r * c + d.r * inv, s.g * c + d.g * inv, s.b * c + d.b * inv);
}

// Visits the pixels touched by the device-space box, rounded outwards and cut to the target. The
// callback receives whole pixel indices and returns the covered fraction, so the box must enclose
// everything it may report.
template <typename Coverage>
void Canvas::FillCoverage(float x0, float y0, float x1, float y1, const Brush& brush, Coverage coverage) {
  const int left = std::max(0, int(std::floor(x0)));
  const int top = std::max(0, int(std::floor(y0)));
  const int right = std::min(m_target.width(), int(std::ceil(x1)));
  const int bottom = std::min(m_target.height(), int(std::ceil(y1)));
  for (int py = top; py < bottom; ++py)
    for (int px = left; px < right; ++px) {
      const float c = coverage(px, py);
      if (c <= 0) continue;
      // Takes the brush colour at the pixel centre, divided back to logical units because gradient
      // end points are not scaled.
      const Argb color = brush.At((float(px) + 0.5f) / m_scale, (float(py) + 0.5f) / m_scale);
      BlendSpan(px, py, Premultiply(color), c);
    }
}

namespace {

// How much of pixel (px, py) a device-space rectangle covers.
float RectCoverage(int px, int py, float x0, float y0, float x1, float y1, bool antiAlias) {
  // Inverted rectangles cover nothing. DrawRect depends on this when the pen is thicker than the
  // rectangle and the inner edges cross.
  if (x1 <= x0 || y1 <= y0) return 0;
  if (!antiAlias) {
    const float cx = float(px) + 0.5f, cy = float(py) + 0.5f;
    // The half-open test gives a pixel centre on a shared edge to only one of two adjoining
    // rectangles.
    return (cx >= x0 && cx < x1 && cy >= y0 && cy < y1) ? 1.0f : 0.0f;
  }
  // The covered area is the product of both overlaps: half the width and a quarter of the height
  // give 0.125.
  return Overlap(float(px), float(px) + 1, x0, x1) * Overlap(float(py), float(py) + 1, y0, y1);
}

}  // namespace

void Canvas::FillRect(const RectF& r, const Brush& brush) {
  const float x0 = r.x * m_scale, y0 = r.y * m_scale, x1 = (r.x + r.w) * m_scale, y1 = (r.y + r.h) * m_scale;
  FillCoverage(x0, y0, x1, y1, brush,
               [&](int px, int py) { return RectCoverage(px, py, x0, y0, x1, y1, m_antiAlias); });
}

// Centres the pen on the edges and takes the inner rectangle's coverage from the outer one's. At
// scale 1, a 10 by 10 rectangle at the origin with pen 2 fills from -1 to 11, less the hole from 1
// to 9.
void Canvas::DrawRect(const RectF& r, Argb color, float penWidth) {
  const float half = penWidth * m_scale / 2;
  const float x0 = r.x * m_scale, y0 = r.y * m_scale, x1 = (r.x + r.w) * m_scale, y1 = (r.y + r.h) * m_scale;
  const float ox0 = x0 - half, oy0 = y0 - half, ox1 = x1 + half, oy1 = y1 + half;
  const float ix0 = x0 + half, iy0 = y0 + half, ix1 = x1 - half, iy1 = y1 - half;
  FillCoverage(ox0, oy0, ox1, oy1, Brush::Solid(color), [&](int px, int py) {
    return RectCoverage(px, py, ox0, oy0, ox1, oy1, m_antiAlias) -
           RectCoverage(px, py, ix0, iy0, ix1, iy1, m_antiAlias);
  });
}

void Canvas::DrawLine(float ax, float ay, float bx, float by, Argb color, float penWidth) {
  ax *= m_scale, ay *= m_scale, bx *= m_scale, by *= m_scale;
  const float half = penWidth * m_scale / 2;
  const float dx = bx - ax, dy = by - ay;
  const float len = std::sqrt(dx * dx + dy * dy);
  // A line without length has no direction to normalise, so nothing is drawn.
  if (len <= 0) return;
  const float ux = dx / len, uy = dy / len;
  // Splits the offset from the start into distances along and across the line. The ends are cut
  // square at the two points, not extended by the pen.
  auto inside = [&](float x, float y) {
    const float along = (x - ax) * ux + (y - ay) * uy;
    const float across = (x - ax) * -uy + (y - ay) * ux;
    return along >= 0 && along <= len && std::fabs(across) <= half;
  };
  // Sixteen samples per pixel give coverage in steps of 1/16; without anti-aliasing the single
  // sample is the pixel centre.
  const int samples = m_antiAlias ? 4 : 1;
  FillCoverage(std::min(ax, bx) - half, std::min(ay, by) - half, std::max(ax, bx) + half, std::max(ay, by) + half,
               Brush::Solid(color), [&](int px, int py) {
                 int hit = 0;
                 for (int sy = 0; sy < samples; ++sy)
                   for (int sx = 0; sx < samples; ++sx)
                     hit += inside(float(px) + (float(sx) + 0.5f) / float(samples),
                                   float(py) + (float(sy) + 0.5f) / float(samples));
                 return float(hit) / float(samples * samples);
               });
}

// dest sets the scale and position of the whole image, while clip only limits which pixels are
// written. Only the part common to dest, clip and target is worked on.
void Canvas::DrawImage(const Bitmap& image, const RectF& dest, const RectF& clip) {
  if (image.empty() || dest.w <= 0 || dest.h <= 0) return;
  const float dx = dest.x * m_scale, dy = dest.y * m_scale, dw = dest.w * m_scale, dh = dest.h * m_scale;
  const float cx0 = std::max(dx, clip.x * m_scale), cy0 = std::max(dy, clip.y * m_scale);
  const float cx1 = std::min(dx + dw, (clip.x + clip.w) * m_scale);
  const float cy1 = std::min(dy + dh, (clip.y + clip.h) * m_scale);
  const int left = std::max(0, int(std::floor(cx0))), top = std::max(0, int(std::floor(cy0)));
  const int right = std::min(m_target.width(), int(std::ceil(cx1)));
  const int bottom = std::min(m_target.height(), int(std::ceil(cy1)));
  if (right <= left || bottom <= top) return;

  // Source pixels per device pixel. Only shrinking widens the filter: 200 source pixels across 100
  // give sx = 2 and a reach of 4 source pixels either side, while enlarging keeps the reach at 2.
  const float sx = float(image.width()) / dw, sy = float(image.height()) / dh;
  std::vector<Taps> columns, rows;
  for (int px = left; px < right; ++px)
    columns.push_back(MakeTaps((float(px) + 0.5f - dx) * sx, std::max(1.0f, sx)));
  for (int py = top; py < bottom; ++py)
    rows.push_back(MakeTaps((float(py) + 0.5f - dy) * sy, std::max(1.0f, sy)));

  // Each pixel is the weighted sum over its row taps of the weighted sums over its column taps. The
  // sums across a source row are the same for every pixel row that uses it, so each source row is
  // filtered across once, when first needed, and dropped once the pixel rows have moved below it.
  std::vector<std::vector<float>> across(size_t(image.height()));
  auto filteredRow = [&](int iy) -> const float* {
    std::vector<float>& sums = across[size_t(iy)];
    // An empty vector marks a row not filtered yet; a filtered one is never empty, because right >
    // left was checked above.
    if (sums.empty()) {
      sums.resize(size_t(right - left) * 4);
      for (int px = left; px < right; ++px) {
        const Taps& col = columns[size_t(px - left)];
        float ha = 0, hr = 0, hg = 0, hb = 0;
        for (size_t i = 0; i < col.weights.size(); ++i) {
          // Taps beyond the border repeat the edge pixel, so the image does not fade towards
          // transparent there.
          const int ix = std::clamp(col.first + int(i), 0, image.width() - 1);
          const auto c = Split(image.pixel(ix, iy));
          const float w = col.weights[i];
          ha += c.a * w, hr += c.r * w, hg += c.g * w, hb += c.b * w;
        }
        float* out = &sums[size_t(px - left) * 4];
        out[0] = ha, out[1] = hr, out[2] = hg, out[3] = hb;
      }
    }
    return sums.data();
  };
  int dropped = 0;
  std::vector<const float*> sources;
  for (int py = top; py < bottom; ++py) {
    const Taps& row = rows[size_t(py - top)];
    // row.first never decreases as py grows, so a row dropped here is not asked for again.
    for (const int firstNeeded = std::clamp(row.first, 0, image.height() - 1); dropped < firstNeeded; ++dropped)
      std::vector<float>().swap(across[size_t(dropped)]);
    sources.clear();
    for (size_t j = 0; j < row.weights.size(); ++j)
      sources.push_back(filteredRow(std::clamp(row.first + int(j), 0, image.height() - 1)));
    for (int px = left; px < right; ++px) {
      const float cover = RectCoverage(px, py, cx0, cy0, cx1, cy1, m_antiAlias);
      if (cover <= 0) continue;
      float a = 0, r = 0, g = 0, b = 0;
      for (size_t j = 0; j < row.weights.size(); ++j) {
        const float* h = sources[j] + size_t(px - left) * 4;
        const float w = row.weights[j];
        a += h[0] * w, r += h[1] * w, g += h[2] * w, b += h[3] * w;
      }
      // Join also brings the filter's overshoot back into range before blending.
      BlendSpan(px, py, Join(a, r, g, b), cover);
    }
  }
}

void Canvas::DrawImageCover(const Bitmap& image, const RectF& dest) {
  if (image.empty()) return;
  // The larger ratio fills dest in both directions, and the excess is cut off evenly by passing
  // dest as the clip. A 200 by 100 image in a 100 by 100 box gets k = 1 and starts 50 to the left.
  const float k = std::max(dest.w / float(image.width()), dest.h / float(image.height()));
  const float w = float(image.width()) * k, h = float(image.height()) * k;
  DrawImage(image, RectF{dest.x + (dest.w - w) / 2, dest.y + (dest.h - h) / 2, w, h}, dest);
}

namespace {

// Walks the glyphs of one line from `pen` (26.6 pixels), kerning included: loads each glyph with
// `flags`, hands it to `onGlyph` with its pen position and moves the pen by its advance. A glyph that
// does not load is skipped. Returns the pen after the line.
template <typename OnGlyph>
long WalkGlyphs(FT_Face face, const std::wstring& line, FT_Int32 flags, long pen, OnGlyph onGlyph) {
  FT_UInt previous = 0;
  for (wchar_t ch : line) {
    const FT_UInt glyph = FT_Get_Char_Index(face, FT_ULong(ch));
    // Index 0 means the font lacks the character, so no kerning is applied on either side of it.
    if (previous && glyph && FT_HAS_KERNING(face)) {
      FT_Vector kern;
      if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern) == 0) pen += kern.x;
    }
    previous = glyph;
    if (FT_Load_Glyph(face, glyph, flags) != 0) continue;
    // The slot is reused by the next load, so onGlyph must finish with it before returning.
    onGlyph(pen, face->glyph);
    pen += face->glyph->advance.x;
  }
  return pen;
}

// Advance of one line in 26.6 pixels, kerning included.
long LineAdvance(FT_Face face, const std::wstring& line) {
  return WalkGlyphs(face, line, FT_LOAD_DEFAULT, 0, [](long, FT_GlyphSlot) {});
}

// Splits at "\n" and, when a width is given, wraps at blanks so that no line is wider than it (a single
// word wider than the width stays whole on its line).
std::vector<std::wstring> LayoutLines(FT_Face face, const std::wstring& text, float width) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(L'\n', start);
    const std::wstring paragraph = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (width <= 0) {
      lines.push_back(paragraph);
    } else {
      std::wstring current;
      size_t pos = 0;
      // The <= lets an empty paragraph run once and yield an empty line, and keeps a blank at the
      // end of the text as an empty last word.
      while (pos <= paragraph.size()) {
        size_t blank = paragraph.find(L' ', pos);
        if (blank == std::wstring::npos) blank = paragraph.size();
        const std::wstring word = paragraph.substr(pos, blank - pos);
        const std::wstring candidate = current.empty() ? word : current + L" " + word;
        // Breaks only when the line already has a word, which is how an overlong word stays whole.
        if (!current.empty() && float(LineAdvance(face, candidate)) / 64.0f > width) {
          lines.push_back(current);
          current = word;
        } else {
          current = candidate;
        }
        pos = blank + 1;
      }
      lines.push_back(current);
    }
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

// Returns the box of target pixels that received ink, with right and bottom exclusive. An unknown
// family, a size of zero or less, or a failed size change returns default bounds.
PixelBounds Canvas::DrawString(const std::wstring& text, const FontCollection& fonts, const std::string& family,
                               float size, const RectF& layout, const TextFormat& format, Argb color) {
  // Starts inverted so that the first inked pixel sets all four sides.
  PixelBounds ink{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  auto found = fonts.m_faces.find(family);
  if (found == fonts.m_faces.end() || size <= 0) return {};
  FT_Face face = static_cast<FT_Face>(found->second);
  // At 72 dpi one point is one pixel: size 12 at scale 2 is passed as 1536, or 24 pixels. This
  // must precede the metrics and LayoutLines, which read the face's current size.
  if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(size * m_scale * 64.0f)), 72, 72) != 0) return {};

  // Without a width, text starts at the layout's x and y with no wrapping or alignment, and only
  // the target's edges clip it.
  const bool boxed = layout.w > 0;
  const float lx = layout.x * m_scale, ly = layout.y * m_scale;
  const float lw = layout.w * m_scale, lh = layout.h * m_scale;
  const float lineHeight = float(face->size->metrics.height) / 64.0f;
  const float ascender = float(face->size->metrics.ascender) / 64.0f;
  const auto lines = LayoutLines(face, text, boxed ? lw : 0.0f);

  float top = ly;
  if (boxed && format.vertical != Align::Near) {
    // Negative when the lines are taller than the box; centred text then spills over both ends
    // evenly and is clipped there.
    const float spare = lh - lineHeight * float(lines.size());
    top += format.vertical == Align::Center ? spare / 2 : spare;
  }
  const int clipLeft = boxed ? int(std::floor(lx)) : 0;
  const int clipTop = boxed && lh > 0 ? int(std::floor(ly)) : 0;
  const int clipRight = boxed ? int(std::ceil(lx + lw)) : m_target.width();
  const int clipBottom = boxed && lh > 0 ? int(std::ceil(ly + lh)) : m_target.height();
  const uint32_t src = Premultiply(color);

  for (size_t n = 0; n < lines.size(); ++n) {
    const std::wstring& line = lines[n];
    float pen = lx;
    if (boxed && format.horizontal != Align::Near) {
      const float spare = lw - float(LineAdvance(face, line)) / 64.0f;
      pen += format.horizontal == Align::Center ? spare / 2 : spare;
    }
    // Each baseline is rounded to a whole pixel from the exact position, so rounding errors do not
    // add up over many lines.
    const int baseline = int(std::lround(top + ascender + lineHeight * float(n)));
    WalkGlyphs(face, line, FT_LOAD_RENDER, std::lround(pen * 64.0f), [&](long penFixed, FT_GlyphSlot slot) {
      const FT_Bitmap& bm = slot->bitmap;
      // Adding 32 before the shift rounds 26.6 to the nearest pixel: 100 (1.56 pixels) becomes 2.
      const int ox = int((penFixed + 32) >> 6) + slot->bitmap_left;
      // bitmap_top counts upwards from the baseline while y grows downwards, hence the
      // subtraction.
      const int oy = baseline - slot->bitmap_top;
      for (unsigned r = 0; r < bm.rows; ++r)
        for (unsigned c = 0; c < bm.width; ++c) {
          // Rows are pitch bytes apart, which can differ from the width.
          const uint8_t value = bm.buffer[long(r) * bm.pitch + long(c)];
          if (!value) continue;
          const int x = ox + int(c), y = oy + int(r);
          if (x < clipLeft || x >= clipRight || y < clipTop || y >= clipBottom) continue;
          // BlendSpan would skip these pixels too, but they must not enlarge the ink bounds
          // either.
          if (x < 0 || y < 0 || x >= m_target.width() || y >= m_target.height()) continue;
          BlendSpan(x, y, src, float(value) / 255.0f);
          ink.left = std::min(ink.left, x), ink.top = std::min(ink.top, y);
          ink.right = std::max(ink.right, x + 1), ink.bottom = std::max(ink.bottom, y + 1);
        }
    });
  }
  // If no pixel was inked the bounds are still inverted, so default ones are returned instead.
  return ink.empty() ? PixelBounds{} : ink;
}

}  // namespace canvas
