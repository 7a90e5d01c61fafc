#include "tools/render_scene/SampleMapView.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "core/MappedFileBlock.h"
#include "platform/bgfx/bimg.h"
#include "platform/bgfx/bx.h"
#include "render/Camera.h"
#include "render/GraphicBase.h"
#include "render/GraphicImage.h"
#include "render/Renderer.h"
#include "render/ScreenShot.h"
#include "resource/FileLoaderThread.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"
#include "tools/mapwriter/MapWriter.h"
#include "world/EnvironmentData.h"
#include "world/MapManager.h"
#include "world/MapOutdoor.h"
#include "world/Terrain.h"

namespace {

// Everything loads on its first reference here.
class CInlineLoader : public IFileLoader {
 public:
  bool Request(const std::string&, bool, uint8_t) override { return false; }
  bool RaisePriority(const std::string&, uint8_t) override { return false; }
  bool PopFinished(std::unique_ptr<SFileLoadRequest>&) override { return false; }
  bool HasFinished() override { return false; }
  void SetThreadsPriority(int) override {}
};

// The camera: between the lake and the large hill, 1800 up, looking south-east at the hill (map
// coordinates).
constexpr float kEye[3] = {52000.0f, 57000.0f, 1800.0f};
constexpr float kTarget[3] = {66000.0f, 68000.0f, 1000.0f};

}  // namespace

bool DrawSampleMapView(const std::string& output, uint32_t width, uint32_t height) {
  namespace ui = quorvan::bgfx_ui;
  mapwriter::SMapDescription description = mapwriter::SampleMapDescription();
  mapwriter::FileMap files;
  mapwriter::WriteMapFiles(description, files);
  const uint8_t magenta[3] = {255, 0, 255};
  files["drel work/special/error.tga"] = mapwriter::GroundTexturePicture(magenta, 4, 1);
  CTivorPackManager packs([&files](const std::string& path, CMappedFileBlock* block) {
    const auto it = files.find(path);
    if (it == files.end()) return false;
    if (block) block->AttachMemory(uint32_t(it->second.size()), it->second.data());
    return true;
  });
  CInlineLoader loader;
  CResourceManager resources(&loader);
  for (const char* extension : {"tga", "dds", "png"})
    resources.RegisterFactory(extension,
                              [](const char* path) -> CResource* { return new CGraphicImage(path); });
  std::unique_ptr<CCameraManager> cameras;
  if (!CCameraManager::InstancePtr()) cameras = std::make_unique<CCameraManager>();
  CCameraManager::Instance().SetCurrentCamera(CCameraManager::DEFAULT_CAMERA);
  CGraphicBase::SetupDeviceState(int32_t(width), int32_t(height));

  bool written = false;
  {
    CMapManager manager;
    manager.Create();
    if (!manager.LoadMap(description.name, {kEye[0], kEye[1], 0.0f})) {
      std::fprintf(stderr, "render_scene: the sample map did not load\n");
      return false;
    }
    CMapOutdoor& map = *manager.GetCurrentMap();
    TEnvironmentData environment;
    const std::string text = mapwriter::EnvironmentText(description.environment);
    LoadEnvironmentDataFromText("sample_map.msenv", text.c_str(), int32_t(text.size()), &environment);
    map.SetEnvironmentDataPtr(&environment);
    map.ApplyEnvironmentSky();

    ui::BeginFrame(uint16_t(width), uint16_t(height), false, 4);
    CGraphicBase::SetPerspective(60.0f, float(width) / float(height), 50.0f, 150000.0f);
    CGraphicBase::SetEyeCamera(kEye[0], -kEye[1], kEye[2], kTarget[0], -kTarget[1], kTarget[2], 0.0f, 0.0f,
                               1.0f);
    map.UpdateLoad({kEye[0], -kEye[1], 0.0f});
    ui::BeginSceneRender();
    map.ApplyFogAndLight(1.0f, true);
    map.RenderSky();
    map.RenderCloud();
    map.RenderBeforeLensFlare();
    map.DrawTerrainPatches();
    map.RenderWater();
    ui::EndSceneRender();
    map.RenderAfterLensFlare();
    ui::RequestScreenShot(output.c_str(), [&written](const char* path, const void* pixels, uint32_t w,
                                                     uint32_t h, uint32_t pitch, bool rgba, bool yflip) {
      written = ui::WritePng(path, pixels, w, h, pitch, rgba, yflip);
      return written;
    });
    ui::EndFrame();
    map.SetEnvironmentDataPtr(nullptr);
  }
  CTerrain::DestroySystem();
  if (!written) std::fprintf(stderr, "render_scene: %s not written\n", output.c_str());
  return written;
}

bool CheckSampleMapPicture(const std::string& path) {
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
  const uint32_t w = image->m_width, h = image->m_height;
  const auto at = [&](uint32_t x, uint32_t y) { return p + (size_t(y) * w + x) * 4; };
  std::vector<const char*> faults;
  // Sky just above the horizon on the left, grass in front of the camera.
  const uint8_t* sky = at(w / 16, h * 35 / 100);
  const uint8_t* grass = at(w / 2, h - 2);
  if (sky[2] <= sky[0]) faults.push_back("sky colour");
  if (grass[1] <= grass[0] || grass[1] <= grass[2]) faults.push_back("grass colour");
  bimg::imageFree(image);
  for (const char* fault : faults)
    std::fprintf(stderr, "render_scene: %s: unexpected %s\n", path.c_str(), fault);
  return faults.empty();
}
