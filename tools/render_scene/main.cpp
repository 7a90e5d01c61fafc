// render_scene: draws a small test scene (a lit cube over a textured floor, a translucent panel on top)
// with the renderer layer on a headless context and writes the frame as a PNG.
//
//   render_scene OUTPUT.png [WIDTH HEIGHT]
//
// Exit status: 0 written, 1 failed, 2 bad arguments, 77 no OpenGL 4.5 context on this machine.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bgfx/bgfx.h"
#include "platform/bgfx/bimg.h"
#include "platform/bgfx/bx.h"

namespace {

const char* kVs = R"(#version 450 core
in vec3 a_position;
in vec4 a_color0;
in vec2 a_texcoord0;
out vec4 v_color;
out vec2 v_uv;
uniform mat4 u_modelViewProj;
void main() {
  gl_Position = u_modelViewProj * vec4(a_position, 1.0);
  v_color = a_color0;
  v_uv = a_texcoord0;
}
)";

const char* kFs = R"(#version 450 core
in vec4 v_color;
in vec2 v_uv;
out vec4 o_color;
uniform sampler2D s_tex;
void main() { o_color = texture(s_tex, v_uv) * v_color; }
)";

struct Vertex {
  float x, y, z;
  uint32_t abgr;
  float u, v;
};

struct Vec3 {
  float x, y, z;
};
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 norm(Vec3 a) {
  float l = std::sqrt(dot(a, a));
  return {a.x / l, a.y / l, a.z / l};
}

// Left-handed look-at and perspective with depth 0..1, row-vector convention.
void lookAt(float* m, Vec3 eye, Vec3 at, Vec3 up) {
  Vec3 z = norm(sub(at, eye)), x = norm(cross(up, z)), y = cross(z, x);
  const float r[16] = {x.x, y.x, z.x, 0, x.y,          y.y,          z.y,          0,
                       x.z, y.z, z.z, 0, -dot(x, eye), -dot(y, eye), -dot(z, eye), 1};
  std::memcpy(m, r, sizeof(r));
}

void perspective(float* m, float fovyDeg, float aspect, float zn, float zf) {
  float h = 1.0f / std::tan(fovyDeg * 3.14159265f / 360.0f), w = h / aspect;
  const float r[16] = {w, 0, 0, 0, 0, h, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0};
  std::memcpy(m, r, sizeof(r));
}

uint32_t abgr(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

class Capture : public bgfx::CallbackI {
 public:
  void fatal(const char*, uint16_t, bgfx::Fatal::Enum code, const char* str) override {
    std::fprintf(stderr, "render_scene: renderer error %d: %s\n", int(code), str);
    if (code != bgfx::Fatal::DebugCheck) std::abort();
  }
  void traceVargs(const char*, uint16_t, const char*, va_list) override {}
  void profilerBegin(const char*, uint32_t, const char*, uint16_t) override {}
  void profilerBeginLiteral(const char*, uint32_t, const char*, uint16_t) override {}
  void profilerEnd() override {}
  uint32_t cacheReadSize(uint64_t) override { return 0; }
  bool cacheRead(uint64_t, void*, uint32_t) override { return false; }
  void cacheWrite(uint64_t, const void*, uint32_t) override {}
  void screenShot(const char* path, uint32_t w, uint32_t h, uint32_t pitch, bgfx::TextureFormat::Enum format,
                  const void* data, uint32_t, bool yflip) override {
    bx::FileWriter writer;
    bx::Error err;
    if (!writer.open(path, false, &err)) {
      std::fprintf(stderr, "render_scene: cannot write %s\n", path);
      return;
    }
    bimg::imageWritePng(&writer, w, h, pitch, data, bimg::TextureFormat::Enum(format), yflip, &err);
    writer.close();
    written = err.isOk();
  }
  void captureBegin(uint32_t, uint32_t, uint32_t, bgfx::TextureFormat::Enum, bool) override {}
  void captureEnd() override {}
  void captureFrame(const void*, uint32_t) override {}
  bool written = false;
};

void addQuad(std::vector<Vertex>& v, std::vector<uint16_t>& idx, const Vec3 (&p)[4], uint32_t colour,
             float uvScale) {
  uint16_t base = uint16_t(v.size());
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i)
    v.push_back({p[i].x, p[i].y, p[i].z, colour, uv[i][0] * uvScale, uv[i][1] * uvScale});
  const uint16_t q[6] = {0, 1, 2, 0, 2, 3};
  for (uint16_t i : q) idx.push_back(uint16_t(base + i));
}

}  // namespace

const char kUsage[] = "usage: render_scene OUTPUT.png [WIDTH HEIGHT]   (sizes 1..4096, default 256 256)\n";

// A size argument: a whole number 1..4096, nothing else.
bool ParseSize(const char* name, const char* text, uint32_t& out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 4096) {
    std::fprintf(stderr, "render_scene: %s must be a whole number 1..4096 (got \"%s\")\n%s", name, text,
                 kUsage);
    return false;
  }
  out = uint32_t(value);
  return true;
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr, "render_scene: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  if (argc != 2 && argc != 4) {
    std::fprintf(
        stderr, "render_scene: %s\n%s",
        argc < 2 ? "no output file given" : "expected an output file and, optionally, WIDTH and HEIGHT",
        kUsage);
    return 2;
  }
  uint32_t width = 256, height = 256;
  if (argc == 4 && (!ParseSize("WIDTH", argv[2], width) || !ParseSize("HEIGHT", argv[3], height))) return 2;
  Capture capture;
  bgfx::Init init;
  init.resolution.width = width;
  init.resolution.height = height;
  init.resolution.reset = BGFX_RESET_MSAA_X4;
  init.callback = &capture;
  if (!bgfx::init(init)) {
    std::fprintf(stderr, "render_scene: no OpenGL 4.5 context\n");
    return 77;
  }
  bgfx::ShaderHandle vs = bgfx::createShader(bgfx::copy(kVs, uint32_t(std::strlen(kVs))));
  bgfx::ShaderHandle fs = bgfx::createShader(bgfx::copy(kFs, uint32_t(std::strlen(kFs))));
  bgfx::ProgramHandle program = bgfx::createProgram(vs, fs, true);
  bgfx::UniformHandle sampler = bgfx::createUniform("s_tex", bgfx::UniformType::Sampler);

  // Checker texture for the floor, plain white for everything else.
  std::vector<uint8_t> checker(8 * 8 * 4);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint8_t c = ((x + y) & 1) ? 200 : 90;
      uint8_t* p = &checker[(y * 8 + x) * 4];
      p[0] = c;
      p[1] = c;
      p[2] = c;
      p[3] = 255;
    }
  bgfx::TextureHandle floorTex =
      bgfx::createTexture2D(8, 8, false, 1, bgfx::TextureFormat::RGBA8, BGFX_SAMPLER_POINT,
                            bgfx::copy(checker.data(), uint32_t(checker.size())));
  const uint32_t white = 0xffffffff;
  bgfx::TextureHandle whiteTex =
      bgfx::createTexture2D(1, 1, false, 1, bgfx::TextureFormat::RGBA8, 0, bgfx::copy(&white, 4));
  if (!bgfx::isValid(program) || !bgfx::isValid(floorTex) || !bgfx::isValid(whiteTex)) {
    std::fprintf(stderr, "render_scene: resources could not be made\n");
    bgfx::shutdown();
    return 1;
  }

  bgfx::VertexLayout layout;
  layout.begin()
      .add(bgfx::Attrib::Position, 3, bgfx::AttribType::Float)
      .add(bgfx::Attrib::Color0, 4, bgfx::AttribType::Uint8, true)
      .add(bgfx::Attrib::TexCoord0, 2, bgfx::AttribType::Float)
      .end();

  // Floor and a cube with one shade per face.
  std::vector<Vertex> verts;
  std::vector<uint16_t> idx;
  addQuad(verts, idx, {{-4, 0, -4}, {4, 0, -4}, {4, 0, 4}, {-4, 0, 4}}, white, 8);
  uint32_t floorIndices = uint32_t(idx.size());
  const Vec3 c[8] = {{-1, 0, -1}, {1, 0, -1}, {1, 2, -1}, {-1, 2, -1},
                     {-1, 0, 1},  {1, 0, 1},  {1, 2, 1},  {-1, 2, 1}};
  addQuad(verts, idx, {c[0], c[1], c[2], c[3]}, abgr(220, 60, 50, 255), 1);
  addQuad(verts, idx, {c[5], c[4], c[7], c[6]}, abgr(200, 50, 40, 255), 1);
  addQuad(verts, idx, {c[4], c[0], c[3], c[7]}, abgr(160, 40, 30, 255), 1);
  addQuad(verts, idx, {c[1], c[5], c[6], c[2]}, abgr(240, 90, 70, 255), 1);
  addQuad(verts, idx, {c[3], c[2], c[6], c[7]}, abgr(255, 140, 120, 255), 1);
  bgfx::VertexBufferHandle vb =
      bgfx::createVertexBuffer(bgfx::copy(verts.data(), uint32_t(verts.size() * sizeof(Vertex))), layout);
  bgfx::IndexBufferHandle ib = bgfx::createIndexBuffer(bgfx::copy(idx.data(), uint32_t(idx.size() * 2)));

  float view[16], proj[16];
  lookAt(view, {4.0f, 4.0f, -6.0f}, {0, 0.8f, 0}, {0, 1, 0});
  perspective(proj, 50.0f, float(width) / float(height), 0.1f, 100.0f);
  bgfx::setViewName(0, "scene");
  bgfx::setViewRect(0, 0, 0, bgfx::BackbufferRatio::Equal);
  bgfx::setViewClear(0, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH, 0x304870ff, 1.0f, 0);
  bgfx::setViewTransform(0, view, proj);

  const uint64_t opaque = BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A | BGFX_STATE_WRITE_Z |
                          BGFX_STATE_DEPTH_TEST_LESS | BGFX_STATE_MSAA;
  bgfx::setVertexBuffer(0, vb);
  bgfx::setIndexBuffer(ib, 0, floorIndices);
  bgfx::setTexture(0, sampler, floorTex);
  bgfx::setState(opaque);
  bgfx::submit(0, program);
  const float spin[16] = {0.866f, 0, 0.5f, 0, 0, 1, 0, 0, -0.5f, 0, 0.866f, 0, 0, 0, 0, 1};
  bgfx::setTransform(spin);
  bgfx::setVertexBuffer(0, vb);
  bgfx::setIndexBuffer(ib, floorIndices, uint32_t(idx.size()) - floorIndices);
  bgfx::setTexture(0, sampler, whiteTex);
  bgfx::setState(opaque);
  bgfx::submit(0, program);

  // A translucent panel in screen space on a later view.
  bgfx::setViewRect(1, 0, 0, bgfx::BackbufferRatio::Equal);
  const Vertex panel[6] = {
      {-0.9f, -0.6f, 0, abgr(255, 255, 255, 110), 0, 0}, {0.9f, -0.6f, 0, abgr(255, 255, 255, 110), 0, 0},
      {0.9f, -0.9f, 0, abgr(40, 40, 40, 200), 0, 0},     {-0.9f, -0.6f, 0, abgr(255, 255, 255, 110), 0, 0},
      {0.9f, -0.9f, 0, abgr(40, 40, 40, 200), 0, 0},     {-0.9f, -0.9f, 0, abgr(40, 40, 40, 200), 0, 0}};
  bgfx::TransientVertexBuffer tvb;
  bgfx::allocTransientVertexBuffer(&tvb, 6, layout);
  std::memcpy(tvb.data, panel, sizeof(panel));
  bgfx::setVertexBuffer(0, &tvb);
  bgfx::setTexture(0, sampler, whiteTex);
  bgfx::setState(BGFX_STATE_WRITE_RGB | BGFX_STATE_BLEND_ALPHA);
  bgfx::submit(1, program);

  bgfx::requestScreenShot(BGFX_INVALID_HANDLE, argv[1]);
  bgfx::frame();

  bgfx::destroy(vb);
  bgfx::destroy(ib);
  bgfx::destroy(floorTex);
  bgfx::destroy(whiteTex);
  bgfx::destroy(sampler);
  bgfx::destroy(program);
  bgfx::frame();
  bgfx::shutdown();
  if (!capture.written) {
    std::fprintf(stderr, "render_scene: %s not written\n", argv[1]);
    return 1;
  }
  std::printf("%s: %ux%u\n", argv[1], width, height);
  return 0;
}
