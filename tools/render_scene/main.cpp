// render_scene: draws a small test scene through the renderer's own frame cycle on a headless context and
// writes the frame as a PNG: a cube over a textured floor in the world view, sharpened and brightened by
// the post-process pass, then the interface on top: image instances (plain, and scaled and turned),
// batched primitives (a gradient bar, boxes, a circle, a cool-down sweep, a translucent panel) and a
// block texture whose black turns transparent. The written file is read back and checked.
//
//   render_scene OUTPUT.png [WIDTH HEIGHT]
//
// Exit status: 0 written and checked, 1 failed, 2 bad arguments, 77 no OpenGL 4.5 context here.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/MappedFileBlock.h"
#include "platform/bgfx/bgfx.h"
#include "platform/bgfx/bimg.h"
#include "platform/bgfx/bx.h"
#include "render/BlockTexture.h"
#include "render/GraphicFeatureManager.h"
#include "render/GraphicImageInstance.h"
#include "render/PostProcess.h"
#include "render/Renderer.h"
#include "render/ScreenShot.h"
#include "render/UIRenderer.h"
#include "resource/TivorPackManager.h"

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

void addQuad(std::vector<Vertex>& v, std::vector<uint16_t>& idx, const Vec3 (&p)[4], uint32_t colour,
             float uvScale) {
  uint16_t base = uint16_t(v.size());
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i)
    v.push_back({p[i].x, p[i].y, p[i].z, colour, uv[i][0] * uvScale, uv[i][1] * uvScale});
  const uint16_t q[6] = {0, 1, 2, 0, 2, 3};
  for (uint16_t i : q) idx.push_back(uint16_t(base + i));
}

// A small picture for the interface: a 2 x 2 badge (red, green / blue, white).
std::vector<uint8_t> BadgePng() {
  const uint8_t rgba[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  bx::MemoryWriter writer;
  bimg::imageWritePng(&writer, 2, 2, 8, rgba, bimg::TextureFormat::RGBA8, false);
  return std::vector<uint8_t>(writer.data().begin(), writer.data().end());
}

// The world: a floor and a cube on the world view, seen by a camera of the view's transform.
struct World {
  bgfx::ProgramHandle program = BGFX_INVALID_HANDLE;
  bgfx::UniformHandle sampler = BGFX_INVALID_HANDLE;
  bgfx::TextureHandle floorTex = BGFX_INVALID_HANDLE, whiteTex = BGFX_INVALID_HANDLE;
  bgfx::VertexBufferHandle vb = BGFX_INVALID_HANDLE;
  bgfx::IndexBufferHandle ib = BGFX_INVALID_HANDLE;
  uint32_t floorIndices = 0, totalIndices = 0;

  bool Create() {
    bgfx::ShaderHandle vs = bgfx::createShader(bgfx::copy(kVs, uint32_t(std::strlen(kVs))));
    bgfx::ShaderHandle fs = bgfx::createShader(bgfx::copy(kFs, uint32_t(std::strlen(kFs))));
    program = bgfx::createProgram(vs, fs, true);
    sampler = bgfx::createUniform("s_tex", bgfx::UniformType::Sampler);
    std::vector<uint8_t> checker(8 * 8 * 4);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const uint8_t c = ((x + y) & 1) ? 200 : 90;
        uint8_t* p = &checker[(y * 8 + x) * 4];
        p[0] = p[1] = p[2] = c;
        p[3] = 255;
      }
    floorTex = bgfx::createTexture2D(8, 8, false, 1, bgfx::TextureFormat::RGBA8, BGFX_SAMPLER_POINT,
                                     bgfx::copy(checker.data(), uint32_t(checker.size())));
    const uint32_t white = 0xffffffff;
    whiteTex = bgfx::createTexture2D(1, 1, false, 1, bgfx::TextureFormat::RGBA8, 0, bgfx::copy(&white, 4));

    bgfx::VertexLayout layout;
    layout.begin()
        .add(bgfx::Attrib::Position, 3, bgfx::AttribType::Float)
        .add(bgfx::Attrib::Color0, 4, bgfx::AttribType::Uint8, true)
        .add(bgfx::Attrib::TexCoord0, 2, bgfx::AttribType::Float)
        .end();
    std::vector<Vertex> verts;
    std::vector<uint16_t> idx;
    addQuad(verts, idx, {{-4, 0, -4}, {4, 0, -4}, {4, 0, 4}, {-4, 0, 4}}, white, 8);
    floorIndices = uint32_t(idx.size());
    const Vec3 c[8] = {{-1, 0, -1}, {1, 0, -1}, {1, 2, -1}, {-1, 2, -1},
                       {-1, 0, 1},  {1, 0, 1},  {1, 2, 1},  {-1, 2, 1}};
    addQuad(verts, idx, {c[0], c[1], c[2], c[3]}, abgr(220, 60, 50, 255), 1);
    addQuad(verts, idx, {c[5], c[4], c[7], c[6]}, abgr(200, 50, 40, 255), 1);
    addQuad(verts, idx, {c[4], c[0], c[3], c[7]}, abgr(160, 40, 30, 255), 1);
    addQuad(verts, idx, {c[1], c[5], c[6], c[2]}, abgr(240, 90, 70, 255), 1);
    addQuad(verts, idx, {c[3], c[2], c[6], c[7]}, abgr(255, 140, 120, 255), 1);
    totalIndices = uint32_t(idx.size());
    vb = bgfx::createVertexBuffer(bgfx::copy(verts.data(), uint32_t(verts.size() * sizeof(Vertex))), layout);
    ib = bgfx::createIndexBuffer(bgfx::copy(idx.data(), uint32_t(idx.size() * 2)));
    return bgfx::isValid(program) && bgfx::isValid(floorTex) && bgfx::isValid(whiteTex) &&
           bgfx::isValid(vb) && bgfx::isValid(ib);
  }

  void Draw(uint32_t width, uint32_t height) {
    float view[16], proj[16];
    lookAt(view, {4.0f, 4.0f, -6.0f}, {0, 0.8f, 0}, {0, 1, 0});
    perspective(proj, 50.0f, float(width) / float(height), 0.1f, 100.0f);
    const bgfx::ViewId world = quorvan::bgfx_ui::VIEW_WORLD;
    bgfx::setViewTransform(world, view, proj);
    const uint64_t opaque = BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A | BGFX_STATE_WRITE_Z |
                            BGFX_STATE_DEPTH_TEST_LESS | BGFX_STATE_MSAA;
    bgfx::setVertexBuffer(0, vb);
    bgfx::setIndexBuffer(ib, 0, floorIndices);
    bgfx::setTexture(0, sampler, floorTex);
    bgfx::setState(opaque);
    bgfx::submit(world, program);
    const float spin[16] = {0.866f, 0, 0.5f, 0, 0, 1, 0, 0, -0.5f, 0, 0.866f, 0, 0, 0, 0, 1};
    bgfx::setTransform(spin);
    bgfx::setVertexBuffer(0, vb);
    bgfx::setIndexBuffer(ib, floorIndices, totalIndices - floorIndices);
    bgfx::setTexture(0, sampler, whiteTex);
    bgfx::setState(opaque);
    bgfx::submit(world, program);
  }

  void Destroy() {
    for (auto* h : {&floorTex, &whiteTex})
      if (bgfx::isValid(*h)) bgfx::destroy(*h);
    if (bgfx::isValid(vb)) bgfx::destroy(vb);
    if (bgfx::isValid(ib)) bgfx::destroy(ib);
    if (bgfx::isValid(sampler)) bgfx::destroy(sampler);
    if (bgfx::isValid(program)) bgfx::destroy(program);
  }
};

// The interface over the world: where each element lands is checked in the written file.
struct Layout {
  float w, h;
  float barX0() const { return w * 0.05f; }
  float barX1() const { return w * 0.30f; }
  float barY0() const { return h * 0.05f; }
  float barY1() const { return h * 0.25f; }
};

// Reads the written file back: its size, the gradient bar, the block texture's strokes over the panel and
// a world that is not one flat colour.
bool CheckPicture(const std::string& path, const Layout& l) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  bx::DefaultAllocator allocator;
  bimg::ImageContainer* image =
      bimg::imageParse(&allocator, bytes.data(), uint32_t(bytes.size()), bimg::TextureFormat::RGBA8);
  if (!image) return false;
  const auto* p = static_cast<const uint8_t*>(image->m_data);
  const uint32_t w = image->m_width;
  auto at = [&](float x, float y) { return p + (size_t(y) * w + size_t(x)) * 4; };
  std::vector<const char*> faults;
  if (w != uint32_t(l.w) || image->m_height != uint32_t(l.h)) faults.push_back("size");
  const uint8_t* bar = at((l.barX0() + l.barX1()) / 2, (l.barY0() + l.barY1()) / 2);
  if (bar[0] < 150 || bar[2] > 80) faults.push_back("gradient bar");
  const float blockX = float(int32_t(l.w * 0.40f)), blockY = float(int32_t(l.h * 0.82f)) + 6;
  if (at(blockX + 1, blockY)[1] < 250) faults.push_back("block texture stroke");
  if (at(blockX + 4, blockY)[1] >= 250) faults.push_back("block texture gap");
  uint32_t distinct = 0;
  std::vector<bool> seen(1 << 12, false);
  for (uint32_t i = 0; i < w * image->m_height; ++i) {
    const uint32_t key = (p[i * 4] >> 4) << 8 | (p[i * 4 + 1] >> 4) << 4 | (p[i * 4 + 2] >> 4);
    if (!seen[key]) seen[key] = true, ++distinct;
  }
  if (distinct < 20) faults.push_back("flat picture");
  bimg::imageFree(image);
  for (const char* fault : faults)
    std::fprintf(stderr, "render_scene: %s: unexpected %s\n", path.c_str(), fault);
  return faults.empty();
}

void DrawInterface(const Layout& l, CGraphicImage* badge, CBlockTexture& block) {
  namespace ui = quorvan::bgfx_ui;
  ui::SetRenderModeActive(1);
  ui::RenderBar(l.barX0(), l.barY0(), l.barX1(), l.barY1(), 0xFFFFD040u, 0xFF804000u, 0, 0);
  ui::RenderBox(l.barX0() - 2, l.barY0() - 2, l.barX1() + 1, l.barY1() + 1, 0xFFFFFFFFu, 0, 0);
  ui::RenderRoundBox(l.w * 0.70f, l.h * 0.05f, l.w * 0.95f, l.h * 0.25f, 0xFF40FF40u);
  ui::RenderCircle(l.w * 0.5f, l.h * 0.15f, 0, l.h * 0.08f, 24, 0xFFFFFF00u);
  const ui::UIVertex panel[4] = {{l.w * 0.05f, l.h * 0.80f, 0, 0x6EFFFFFFu, 0, 0},
                                 {l.w * 0.95f, l.h * 0.80f, 0, 0x6EFFFFFFu, 0, 0},
                                 {l.w * 0.05f, l.h * 0.95f, 0, 0xC8282828u, 0, 0},
                                 {l.w * 0.95f, l.h * 0.95f, 0, 0xC8282828u, 0, 0}};
  ui::SubmitVertices(panel, 4, ui::UI_PRIMITIVE_QUADS, {}, 0, 0);

  CGraphicImageInstance* plain = CGraphicImageInstance::New();
  plain->AttachImage(badge);
  plain->SetPosition(l.w * 0.08f, l.h * 0.82f);
  plain->Render(1);
  CGraphicImageInstance::Delete(plain);
  CGraphicExpandedImageInstance* turned = CGraphicExpandedImageInstance::New();
  turned->AttachImage(badge);
  turned->SetPosition(l.w * 0.80f, l.h * 0.55f);
  turned->SetScale(l.h * 0.05f, l.h * 0.05f);
  turned->SetOrigin(0, 0);
  turned->SetRotation(30);
  turned->Render(1);
  CGraphicExpandedImageInstance::Delete(turned);
  ui::RenderCoolTimeBox(l.w * 0.20f, l.h * 0.87f, l.h * 0.06f, 0.3f);
  block.Render(int32_t(l.w * 0.40f), int32_t(l.h * 0.82f));
}

}  // namespace

const char kUsage[] = "usage: render_scene OUTPUT.png [WIDTH HEIGHT]   (sizes 32..4096, default 256 256)\n";

// A size argument: a whole number 32..4096, nothing else.
static bool ParseSize(const char* name, const char* text, uint32_t& out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 32 || value > 4096) {
    std::fprintf(stderr, "render_scene: %s must be a whole number 32..4096 (got \"%s\")\n%s", name, text,
                 kUsage);
    return false;
  }
  out = uint32_t(value);
  return true;
}

int main(int argc, char** argv) {
  namespace ui = quorvan::bgfx_ui;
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
  const std::string output = argv[1];

  // The interface image is served from memory as if it came from the packs.
  const std::vector<uint8_t> badgeFile = BadgePng();
  CTivorPackManager packs([&badgeFile](const std::string& path, CMappedFileBlock* file) {
    if (path != "scene/badge.png") return false;
    if (file) file->AttachMemory(uint32_t(badgeFile.size()), badgeFile.data());
    return true;
  });
  CGraphicFeatureManager features;
  features.SetResourceEnabled(CGraphicFeatureManager::RESOURCE_POST_PROCESS, 1);

  static int headless;  // not a window: the renderer draws offscreen
  if (!ui::InitializeDevice(&headless, uint16_t(width), uint16_t(height), false, 4)) {
    std::fprintf(stderr, "render_scene: no OpenGL 4.5 context\n");
    return 77;
  }
  int status = 1;
  {
    World world;
    auto* badge = new CGraphicImage("scene/badge.png");
    badge->AddReference();
    CGraphicDib dib;
    CBlockTexture block;
    bool ready = world.Create() && badge->GetState() == CResource::STATE_EXIST && dib.Create(nullptr, 48, 12);
    if (ready) {
      // A text-like stripe pattern: white strokes on black, which turns transparent.
      for (int y = 2; y < 10; ++y)
        for (int x = 0; x < 48; ++x)
          if ((x / 3) % 2 == 0) dib.GetPointer()[y * 48 + x] = 0x00FFFFFF;
      ready = block.Create(&dib, {0, 0, 48, 12}, 48, 12);
      if (ready) block.InvalidateRect({0, 0, 48, 12});
    }
    if (!ready) {
      std::fprintf(stderr, "render_scene: resources could not be made\n");
    } else {
      CPostProcess::Instance().SetStrength(1.1f);
      bool written = false;
      ui::BeginFrame(uint16_t(width), uint16_t(height), false, 4);
      const bool post = CPostProcess::Instance().Prepare();
      ui::BeginSceneRender();
      world.Draw(width, height);
      CPostProcess::Instance().RenderPasses();
      ui::EndSceneRender();
      DrawInterface({float(width), float(height)}, badge, block);
      ui::RequestScreenShot(output.c_str(), [&written](const char* path, const void* pixels, uint32_t w,
                                                       uint32_t h, uint32_t pitch, bool rgba, bool yflip) {
        written = ui::WritePng(path, pixels, w, h, pitch, rgba, yflip);
        return written;
      });
      ui::EndFrame();
      if (!post) {
        std::fprintf(stderr, "render_scene: the post-process pass did not run\n");
      } else if (!written) {
        std::fprintf(stderr, "render_scene: %s not written\n", output.c_str());
      } else {
        status = CheckPicture(output, Layout{float(width), float(height)}) ? 0 : 1;
      }
    }
    badge->Release();
    delete badge;
    world.Destroy();
  }
  CGraphicImageInstance::DestroyPool();
  CGraphicExpandedImageInstance::DestroyPool();
  ui::ShutdownDevice();
  if (status == 0) std::printf("%s: %ux%u\n", output.c_str(), width, height);
  return status;
}
