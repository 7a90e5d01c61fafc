/*
 * Renders one picture of the sample map to a file and checks such a picture for plausible colours.
 * DrawSampleMapView builds the map, its trees and its house as byte strings keyed by path, and a
 * pack manager hands them to the resource and map managers from memory. One frame then draws the
 * shadows and the scene, and a screenshot callback records whether the picture was written. The
 * map goes before the shared pools are emptied. CheckSampleMapPicture works apart from all this:
 * it reads a finished picture back and compares the colour channels of two pixels.
 */
#include "tools/render_scene/SampleMapView.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "UserInterface/scene/SceneTargets.h"
#include "actor/AttributeData.h"
#include "actor/ModelThing.h"
#include "actor/ThingInstance.h"
#include "actor/tests/fixture/ModelFixture.h"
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
#include "tree/tests/SampleTrees.h"
#include "world/Area.h"
#include "world/EnvironmentData.h"
#include "world/MapManager.h"
#include "world/MapOutdoor.h"
#include "world/Terrain.h"

namespace {

// Everything loads on its first reference here.
class CInlineLoader : public IFileLoader {
 public:
  // Takes no request, so PopFinished and HasFinished have nothing to report.
  bool Request(const std::string&, bool, uint8_t) override { return false; }
  bool RaisePriority(const std::string&, uint8_t) override { return false; }
  bool PopFinished(std::unique_ptr<SFileLoadRequest>&) override { return false; }
  bool HasFinished() override { return false; }
  void SetThreadsPriority(int) override {}
};

// The camera (map coordinates, heights over the ground): behind the place where the main character enters,
// looking south-east past the crate house and between the trees at the lake.
constexpr float kEye[3] = {29000.0f, 30820.0f, 350.0f};
constexpr float kTarget[3] = {31500.0f, 33600.0f, 150.0f};

// A small uncompressed picture of one colour with a little grain.
std::string Picture(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  std::vector<uint8_t> rgba;
  for (int i = 0; i < 16 * 16; ++i) {
    // A fixed formula rather than a random number keeps the picture the same on each run. The
    // grain lies between -11 and 11: pixel 0 gives -11, and pixel 1 gives 7919 % 23 - 11 = -4, so
    // a red of 96 becomes 85 and then 92.
    const int grain = (i * 7919) % 23 - 11;
    // Clamped as an int before narrowing: 250 + 11 would otherwise wrap round to 5 and leave a
    // dark speck.
    for (uint8_t c : {r, g, b}) rgba.push_back(uint8_t(std::clamp(int(c) + grain, 0, 255)));
    rgba.push_back(a);
  }
  return mapwriter::DdsPicture(16, 16, rgba);
}

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace

bool DrawSampleMapView(const std::string& output, uint32_t width, uint32_t height) {
  namespace ui = quorvan::bgfx_ui;
  mapwriter::SMapDescription description = mapwriter::SampleMapDescription();
  // By day only what stands still is seen: the trees and the house, not the night lamp or the sound.
  std::vector<mapwriter::SPlacedObject> standing;
  for (const mapwriter::SPlacedObject& object : description.objects) {
    bool model = false;
    // An object names its property only by crc, so its kind is looked up here; one that matches no
    // property is dropped. values[0] is read only for the PropertyType key, which therefore needs
    // at least one value.
    for (const mapwriter::SPropertyFile& property : description.properties)
      if (property.crc == object.crc)
        for (const auto& [key, values] : property.keys)
          model = model || (key == "PropertyType" && (values[0] == "Tree" || values[0] == "Building"));
    if (model) standing.push_back(object);
  }
  description.objects = standing;
  description.ambiences.clear();
  mapwriter::FileMap files;
  mapwriter::WriteMapFiles(description, files);
  const uint8_t magenta[3] = {255, 0, 255};
  files["drel work/special/error.tga"] = mapwriter::GroundTexturePicture(magenta, 4, 1);
  // The trees and the crate house with the pictures they name.
  files["tree/sample/conifer.spt"] = Bytes(WriteSptTree(ForestConiferTreeText()));
  files["tree/sample/palm.spt"] = Bytes(WriteSptTree(ForestPalmTreeText()));
  files["tree/sample/pine_bark.dds"] = Picture(96, 70, 48);
  files["tree/sample/palm_bark.dds"] = Picture(130, 104, 70);
  files["tree/sample/conifer_composite.dds"] = Picture(70, 170, 80);
  files["tree/sample/palm_composite.dds"] = Picture(110, 200, 70);
  files["npc/sample/crate.gr2"] = Bytes(model_fixture::PropFile(400.0f, "prop.dds"));
  files["npc/sample/prop.dds"] = Picture(170, 120, 64);
  // The lambda holds files by reference, so files is declared earlier and outlives the pack
  // manager. A null block gets only the answer whether the path exists.
  CTivorPackManager packs([&files](const std::string& path, CMappedFileBlock* block) {
    const auto it = files.find(path);
    if (it == files.end()) return false;
    if (block) block->AttachMemory(uint32_t(it->second.size()), it->second.data());
    return true;
  });
  // Declared before the resource manager that is given its address, and so destroyed after it.
  CInlineLoader loader;
  CResourceManager resources(&loader);
  for (const char* extension : {"tga", "dds", "png"})
    resources.RegisterFactory(extension,
                              [](const char* path) -> CResource* { return new CGraphicImage(path); });
  resources.RegisterFactory("gr2", &CGraphicThing::Create);
  resources.RegisterFactory("mdatr", [](const char* path) -> CResource* { return new CAttributeData(path); });
  std::unique_ptr<CCameraManager> cameras;
  // A camera manager that already exists is used as it is; otherwise this one serves until the
  // function returns.
  if (!CCameraManager::InstancePtr()) cameras = std::make_unique<CCameraManager>();
  CCameraManager::Instance().SetCurrentCamera(CCameraManager::DEFAULT_CAMERA);
  CGraphicBase::SetupDeviceState(int32_t(width), int32_t(height));

  bool written = false;
  {
    // The trees hand their surfaces to the renderer's scene module.
    CSceneTargets targets(nullptr);
    // Lives in an inner block so that the manager and its map are destroyed before the instances
    // and pools are cleared below it.
    CMapManager manager;
    manager.Create();
    // The picture holds still: the wind that sways the trees blows at one moment whatever the load took.
    manager.GetCurrentMap()->SetClock([] { return 1000u; });
    // Registered before LoadMap, so the property manager already knows them when the map loads.
    for (const mapwriter::SPropertyFile& property : description.properties)
      manager.GetPropertyManager().RegisterFile(("property/" + property.name).c_str());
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
    // The heights in kEye and kTarget count from the ground, so the ground height at each point is
    // added.
    const float eyeZ = mapwriter::GroundHeight(description, kEye[0], kEye[1]) + kEye[2];
    const float targetGround = mapwriter::GroundHeight(description, kTarget[0], kTarget[1]);
    // Map y grows to the south while the drawn world has it negated: the eye's 30820 becomes
    // -30820. LoadMap above takes the map's sign, while UpdateLoad below takes the negated one.
    CGraphicBase::SetEyeCamera(kEye[0], -kEye[1], eyeZ, kTarget[0], -kTarget[1], targetGround + kTarget[2],
                               0.0f, 0.0f, 1.0f);
    map.UpdateLoad({kTarget[0], -kTarget[1], targetGround});
    // The sun's shadows of the terrain, the trees and the house.
    if (map.BeginCharacterShadow()) {
      map.RenderTerrainShadowCasters();
      map.RenderObjectShadowCasters();
      map.EndCharacterShadow();
    }
    // The shadow casters are drawn before this block opens. Inside it the sky and clouds come
    // first, then the ground, the opaque objects and the trees, and the translucent passes last,
    // since they blend over what is already there.
    ui::BeginSceneRender();
    map.ApplyFogAndLight(1.0f, true);
    map.RenderSky();
    map.RenderCloud();
    map.RenderBeforeLensFlare();
    map.DrawTerrainPatches();
    map.DrawOpaqueObjects();
    map.DrawTrees();
    map.RenderTranslucentPasses();
    ui::EndSceneRender();
    map.RenderAfterLensFlare();
    // written stays false unless this callback runs and WritePng succeeds. It is captured by
    // reference and decides the function's result, so the callback has to run before the check at
    // the end.
    ui::RequestScreenShot(output.c_str(), [&written](const char* path, const void* pixels, uint32_t w,
                                                     uint32_t h, uint32_t pitch, bool rgba, bool yflip) {
      written = ui::WritePng(path, pixels, w, h, pitch, rgba, yflip);
      return written;
    });
    ui::EndFrame();
    // environment is declared after manager and so is destroyed first; the map has to let go of
    // the pointer before that.
    map.SetEnvironmentDataPtr(nullptr);
  }
  // The instances are released first, and the pools are emptied after them.
  CArea::ReleaseAllInstances();
  CGraphicThingInstance::ClearPool();
  CGrannyModelInstance::ClearPool();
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
  // Asking for RGBA8 fixes the layout at four bytes a pixel, which the lookup below counts on.
  bimg::ImageContainer* image =
      bimg::imageParse(&allocator, bytes.data(), uint32_t(bytes.size()), bimg::TextureFormat::RGBA8);
  if (!image) return false;
  const auto* p = static_cast<const uint8_t*>(image->m_data);
  const uint32_t w = image->m_width, h = image->m_height;
  // Widened to size_t before multiplying, so the offset is not limited to 32 bits. In a 1280 x 720
  // picture the sky pixel is (80, 252), at byte (252 * 1280 + 80) * 4 = 1290560.
  const auto at = [&](uint32_t x, uint32_t y) { return p + (size_t(y) * w + x) * 4; };
  std::vector<const char*> faults;
  // Sky just above the horizon on the left, grass in front of the camera.
  const uint8_t* sky = at(w / 16, h * 35 / 100);
  // The second row from the bottom, so the picture needs at least two rows.
  const uint8_t* grass = at(w / 2, h - 2);
  // Equal channels count as a fault too, so an all-black or grey picture fails both the sky and
  // the grass test.
  if (sky[2] <= sky[0]) faults.push_back("sky colour");
  if (grass[1] <= grass[0] || grass[1] <= grass[2]) faults.push_back("grass colour");
  // sky and grass point into the image, so it is freed only after the comparisons; faults holds
  // string literals, which outlive it.
  bimg::imageFree(image);
  for (const char* fault : faults)
    std::fprintf(stderr, "render_scene: %s: unexpected %s\n", path.c_str(), fault);
  return faults.empty();
}
