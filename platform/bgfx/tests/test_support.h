// Shared helpers of the renderer-layer tests: a callback that keeps screenshots and traces, simple vertex
// formats and shader sources.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bgfx/bgfx.h"

namespace bgfx_test {

// One captured image with its own copy of the pixels, so it stays usable after the callback that
// filled it has returned.
struct Shot {
  std::string path;
  uint32_t width = 0, height = 0, pitch = 0;
  bgfx::TextureFormat::Enum format = bgfx::TextureFormat::Count;
  std::vector<uint8_t> data;
  bool yflip = false;
};

// Records what the renderer reports instead of acting on it, so a test can look at shots, traces
// and fatals afterwards. Profiler and capture events are dropped.
class Callback : public bgfx::CallbackI {
 public:
  // Stores the error and returns rather than ending the process. Code 1 with the text "x" is kept
  // as "1: x".
  void fatal(const char*, uint16_t, bgfx::Fatal::Enum code, const char* str) override {
    fatals.push_back(std::to_string(int(code)) + ": " + str);
  }
  void traceVargs(const char*, uint16_t, const char* format, va_list args) override {
    // Longer messages are cut to 1023 characters; vsnprintf still writes the closing zero.
    char buf[1024];
    std::vsnprintf(buf, sizeof(buf), format, args);
    traces.emplace_back(buf);
  }
  void profilerBegin(const char*, uint32_t, const char*, uint16_t) override {}
  void profilerBeginLiteral(const char*, uint32_t, const char*, uint16_t) override {}
  void profilerEnd() override {}
  // Size 0 reports a cache miss, in step with cacheRead failing and cacheWrite discarding, so no
  // run depends on the results of an earlier one.
  uint32_t cacheReadSize(uint64_t) override { return 0; }
  bool cacheRead(uint64_t, void*, uint32_t) override { return false; }
  void cacheWrite(uint64_t, const void*, uint32_t) override {}
  void screenShot(const char* path, uint32_t w, uint32_t h, uint32_t pitch, bgfx::TextureFormat::Enum format,
                  const void* data, uint32_t size, bool yflip) override {
    Shot s;
    s.path = path;
    s.width = w;
    s.height = h;
    s.pitch = pitch;
    s.format = format;
    s.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    s.yflip = yflip;
    // Taken only after the pixels are copied, so the lock is held just for the push. Code that
    // reads shots while rendering may be running should hold the same mutex.
    std::lock_guard<std::mutex> lock(mutex);
    shots.push_back(std::move(s));
  }
  void captureBegin(uint32_t, uint32_t, uint32_t, bgfx::TextureFormat::Enum, bool) override {}
  void captureEnd() override {}
  void captureFrame(const void*, uint32_t) override {}

  std::mutex mutex;
  std::vector<Shot> shots;
  std::vector<std::string> traces;
  std::vector<std::string> fatals;
};

// Position in clip space and an RGBA colour (bytes in memory R, G, B, A).
struct ColourVertex {
  float x, y, z;
  // R sits in the lowest byte, so on a little-endian machine opaque red is 0xff0000ff; rgba()
  // builds this value.
  uint32_t abgr;
};

struct TexVertex {
  float x, y, z;
  float u, v;
};

// Must mirror ColourVertex: three floats at offset 0, four bytes at offset 12, stride 16. The
// final true normalises the bytes, so 255 reaches the shader as 1.0.
inline bgfx::VertexLayout colourLayout() {
  bgfx::VertexLayout l;
  l.begin()
      .add(bgfx::Attrib::Position, 3, bgfx::AttribType::Float)
      .add(bgfx::Attrib::Color0, 4, bgfx::AttribType::Uint8, true)
      .end();
  return l;
}

// Must mirror TexVertex: position at offset 0, texture coordinates at offset 12, stride 20.
inline bgfx::VertexLayout texLayout() {
  bgfx::VertexLayout l;
  l.begin()
      .add(bgfx::Attrib::Position, 3, bgfx::AttribType::Float)
      .add(bgfx::Attrib::TexCoord0, 2, bgfx::AttribType::Float)
      .end();
  return l;
}

inline uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

constexpr const char* kColourVs = R"(#version 450 core
in vec3 a_position;
in vec4 a_color0;
out vec4 v_color;
uniform mat4 u_modelViewProj;
void main() {
  gl_Position = u_modelViewProj * vec4(a_position, 1.0);
  v_color = a_color0;
}
)";

// Reads v_color, which both kColourVs and kPaletteVs write, so it links with either.
constexpr const char* kColourFs = R"(#version 450 core
in vec4 v_color;
out vec4 o_color;
void main() { o_color = v_color; }
)";

constexpr const char* kTexVs = R"(#version 450 core
in vec3 a_position;
in vec2 a_texcoord0;
out vec2 v_uv;
uniform mat4 u_modelViewProj;
void main() {
  gl_Position = u_modelViewProj * vec4(a_position, 1.0);
  v_uv = a_texcoord0;
}
)";

// Reads the v_uv written by kTexVs. The tint multiplies each channel, so u_tint = (1, 1, 1, 1)
// shows the texture unchanged.
constexpr const char* kTexFs = R"(#version 450 core
in vec2 v_uv;
out vec4 o_color;
uniform sampler2D s_tex;
uniform vec4 u_tint;
void main() { o_color = texture(s_tex, v_uv) * u_tint; }
)";

// Colour from an RGBA32F palette read in the vertex shader; a_texcoord0.x is the texel index.
constexpr const char* kPaletteVs = R"(#version 450 core
in vec3 a_position;
in vec2 a_texcoord0;
out vec4 v_color;
uniform sampler2D s_palette;
void main() {
  gl_Position = vec4(a_position, 1.0);
  v_color = texelFetch(s_palette, ivec2(int(a_texcoord0.x), 0), 0);
}
)";

// Passes the sources without their closing zero. The final true hands both shaders to the program,
// so a caller destroys only the returned handle.
inline bgfx::ProgramHandle makeProgram(const char* vs, const char* fs) {
  bgfx::ShaderHandle v = bgfx::createShader(bgfx::copy(vs, uint32_t(std::char_traits<char>::length(vs))));
  bgfx::ShaderHandle f = bgfx::createShader(bgfx::copy(fs, uint32_t(std::char_traits<char>::length(fs))));
  return bgfx::createProgram(v, f, true);
}

// Two triangles covering the clip-space rectangle (x0, y0)-(x1, y1) (y up) at depth z.
inline std::vector<ColourVertex> quad(float x0, float y0, float x1, float y1, float z, uint32_t colour) {
  return {{x0, y0, z, colour}, {x1, y0, z, colour}, {x1, y1, z, colour},
          {x0, y0, z, colour}, {x1, y1, z, colour}, {x0, y1, z, colour}};
}

// ---- DDS files made by code ----

inline void put32(std::vector<uint8_t>& v, size_t at, uint32_t value) {
  // Writes the low byte first and does not grow v, which must already hold at + 4 bytes. The value
  // 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(value >> (8 * i));
}

struct DdsLayout {
  uint32_t width, height, mips;
  uint32_t fourCC;   // 0: uncompressed, described by the masks
  uint32_t pfFlags;  // pixel-format flags when fourCC is 0
  uint32_t bits, r, g, b, a;
  uint32_t caps2 = 0;
};

// The array reference accepts exactly four characters plus the closing zero; other literal lengths
// do not compile. The first character goes into the low byte, so put32 writes the text in reading
// order.
constexpr uint32_t fourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// Builds the 4-byte magic and the 124-byte header. Fields not set below stay zero from the
// vector's initial fill.
inline std::vector<uint8_t> ddsHeader(const DdsLayout& s) {
  std::vector<uint8_t> f(128, 0);
  put32(f, 0, fourCC("DDS "));
  put32(f, 4, 124);
  put32(f, 8, 0x1007 | (s.mips > 1 ? 0x20000 : 0));
  // The format stores height before width.
  put32(f, 12, s.height);
  put32(f, 16, s.width);
  put32(f, 28, s.mips);
  put32(f, 76, 32);
  // A non-zero fourCC replaces pfFlags; the bit count and masks are still written as given.
  put32(f, 80, s.fourCC ? 0x4 : s.pfFlags);
  put32(f, 84, s.fourCC);
  put32(f, 88, s.bits);
  put32(f, 92, s.r);
  put32(f, 96, s.g);
  put32(f, 100, s.b);
  put32(f, 104, s.a);
  put32(f, 112, s.caps2);
  return f;
}

// A BC1 block of one opaque colour (RGB565 c0 = c1, all indices 0).
inline void bc1Solid(std::vector<uint8_t>& out, uint16_t c565) {
  // Both endpoints are stored low byte first, then four zero index bytes: 0xF800 gives 00 F8 00 F8
  // 00 00 00 00. Equal endpoints select the mode in which index 3 is transparent, and index 0
  // stays opaque.
  uint8_t block[8] = {uint8_t(c565), uint8_t(c565 >> 8), uint8_t(c565), uint8_t(c565 >> 8), 0, 0, 0, 0};
  out.insert(out.end(), block, block + 8);
}

// Appends bytes of one value behind the header, for tests that need the right size but no
// particular picture. One 8-byte block makes a file of 136 bytes.
inline std::vector<uint8_t> withPixels(std::vector<uint8_t> header, size_t bytes, uint8_t fill = 0x80) {
  header.resize(header.size() + bytes, fill);
  return header;
}

}  // namespace bgfx_test
