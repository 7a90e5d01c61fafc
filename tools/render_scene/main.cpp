// render_scene: draws a small test scene through the renderer's own frame cycle on a headless context and
// writes the frame as a PNG: the world drawn by the render modules (sky and clouds, terrain patches at
// several levels of detail with a path layer, water, lit boxes, a skinned column, their dynamic shadows and
// a debug wire box), a forest of the sample trees and effects (glowing sparks and a square drawn from an
// effect mesh) drawn through the game's scene targets, an actor of the sample race blending its attack into
// its wait, sharpened and brightened by the post-process pass, then the interface on top: image instances
// (plain, and scaled and turned), batched primitives (a gradient bar, boxes, a circle, a cool-down sweep, a
// translucent panel) and a block texture whose black turns transparent. The written file is read back and
// checked, and compared with a reference picture when one is given.
//
// With --sample-map it draws instead the sample map through the world's own render passes (the sun's
// shadows, sky and clouds, the sun's flare, terrain layer by layer, the crate house and the trees standing
// on it, water) from a fixed camera.
//
//   render_scene OUTPUT.png [WIDTH HEIGHT] [--no-shadows | --sample-map] [--compare REFERENCE.png]
//
// Exit status: 0 written and checked, 1 failed, 2 bad arguments, 77 no OpenGL 4.5 context here.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "actor/tests/fixture/SampleActor.h"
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
#include "tools/render_scene/ModelScene.h"
#include "tools/render_scene/SampleMapView.h"
#include "tools/render_scene/SceneObjects.h"
#include "tools/render_scene/WorldScene.h"

namespace {

// A small picture for the interface: a 2 x 2 badge (red, green / blue, white).
std::vector<uint8_t> BadgePng() {
  const uint8_t rgba[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  bx::MemoryWriter writer;
  bimg::imageWritePng(&writer, 2, 2, 8, rgba, bimg::TextureFormat::RGBA8, false);
  return std::vector<uint8_t>(writer.data().begin(), writer.data().end());
}

// The interface over the world: where each element lands is checked in the written file.
struct Layout {
  float w, h;
  float barX0() const { return w * 0.05f; }
  float barX1() const { return w * 0.30f; }
  float barY0() const { return h * 0.05f; }
  float barY1() const { return h * 0.25f; }
};

bimg::ImageContainer* LoadPicture(bx::DefaultAllocator& allocator, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return nullptr;
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  return bimg::imageParse(&allocator, bytes.data(), uint32_t(bytes.size()), bimg::TextureFormat::RGBA8);
}

// Pixels whose colour moved by more than kPixelTolerance in a channel may cover at most kChangedShare of the
// picture: loose enough for another software rasteriser's rounding, tight enough to see a missing shadow.
constexpr int kPixelTolerance = 16;
constexpr double kChangedShare = 0.005;

bool ComparePictures(const std::string& path, const std::string& referencePath) {
  bx::DefaultAllocator allocator;
  bimg::ImageContainer* picture = LoadPicture(allocator, path);
  bimg::ImageContainer* reference = LoadPicture(allocator, referencePath);
  bool same = false;
  if (!picture || !reference) {
    std::fprintf(stderr, "render_scene: cannot read %s or %s\n", path.c_str(), referencePath.c_str());
  } else if (picture->m_width != reference->m_width || picture->m_height != reference->m_height) {
    std::fprintf(stderr, "render_scene: %s is not the size of %s\n", path.c_str(), referencePath.c_str());
  } else {
    const auto* a = static_cast<const uint8_t*>(picture->m_data);
    const auto* b = static_cast<const uint8_t*>(reference->m_data);
    const uint32_t count = picture->m_width * picture->m_height;
    uint32_t changed = 0;
    for (uint32_t i = 0; i < count; ++i)
      for (int c = 0; c < 3; ++c)
        if (std::abs(int(a[i * 4 + c]) - int(b[i * 4 + c])) > kPixelTolerance) {
          ++changed;
          break;
        }
    same = double(changed) <= kChangedShare * count;
    std::fprintf(same ? stdout : stderr, "render_scene: %u of %u pixels differ from %s\n", changed, count,
                 referencePath.c_str());
  }
  if (picture) bimg::imageFree(picture);
  if (reference) bimg::imageFree(reference);
  return same;
}

// Reads the written file back: its size, the gradient bar, the block texture's strokes over the panel and
// a world that is not one flat colour.
bool CheckPicture(const std::string& path, const Layout& l) {
  bx::DefaultAllocator allocator;
  bimg::ImageContainer* image = LoadPicture(allocator, path);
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

const char kUsage[] =
    "usage: render_scene OUTPUT.png [WIDTH HEIGHT] [--no-shadows | --sample-map] [--compare REFERENCE.png]   "
    "(sizes 32..4096, default 256 256)\n";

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
  std::vector<const char*> positional;
  std::string referencePath;
  CWorldScene::SOptions options;
  bool sampleMap = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--no-shadows") == 0) {
      options.shadows = false;
    } else if (std::strcmp(argv[i], "--sample-map") == 0) {
      sampleMap = true;
    } else if (std::strcmp(argv[i], "--compare") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "render_scene: --compare needs a reference picture\n%s", kUsage);
        return 2;
      }
      referencePath = argv[++i];
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr, "render_scene: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    } else {
      positional.push_back(argv[i]);
    }
  }
  if (positional.size() != 1 && positional.size() != 3) {
    std::fprintf(stderr, "render_scene: %s\n%s",
                 positional.empty() ? "no output file given"
                                    : "expected an output file and, optionally, WIDTH and HEIGHT",
                 kUsage);
    return 2;
  }
  uint32_t width = 256, height = 256;
  if (positional.size() == 3 &&
      (!ParseSize("WIDTH", positional[1], width) || !ParseSize("HEIGHT", positional[2], height)))
    return 2;
  const std::string output = positional[0];

  // The interface image, the effects and the trees are served from memory as if they came from the packs.
  const std::vector<uint8_t> badgeFile = BadgePng();
  scene_samples::CSceneSamples samples;
  model_fixture::CSampleRace race(false);
  CTivorPackManager packs([&badgeFile, &samples, &race](const std::string& path, CMappedFileBlock* file) {
    if (race.Serve(path, file)) return true;
    if (path != "scene/badge.png") return samples.Serve(path, file);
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
  if (sampleMap) {
    if (DrawSampleMapView(output, width, height) && CheckSampleMapPicture(output))
      status = referencePath.empty() || ComparePictures(output, referencePath) ? 0 : 1;
    CGraphicImageInstance::DestroyPool();
    ui::ShutdownDevice();
    if (status == 0) std::printf("%s: %ux%u\n", output.c_str(), width, height);
    return status;
  }
  {
    CWorldScene world;
    CSceneObjects objects(samples);
    CModelScene models(race);
    auto* badge = new CGraphicImage("scene/badge.png");
    badge->AddReference();
    CGraphicDib dib;
    CBlockTexture block;
    bool ready = world.Create() && objects.Create(world) && models.Create() &&
                 badge->GetState() == CResource::STATE_EXIST && dib.Create(nullptr, 48, 12);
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
      world.DrawWorld(width, height, options);
      objects.Draw(width, height);
      models.Draw();
      CPostProcess::Instance().RenderPasses();
      ui::EndSceneRender();
      world.DrawDebug();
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
        if (status == 0 && !referencePath.empty() && !ComparePictures(output, referencePath)) status = 1;
      }
    }
    badge->Release();
    delete badge;
    objects.Destroy();
    world.Destroy();
    models.Destroy();
  }
  CGraphicImageInstance::DestroyPool();
  CGraphicExpandedImageInstance::DestroyPool();
  ui::ShutdownDevice();
  if (status == 0) std::printf("%s: %ux%u\n", output.c_str(), width, height);
  return status;
}
