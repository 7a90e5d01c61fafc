// A frame of the sample map from a fixed camera on the OpenGL back end (a software rasteriser here): the
// world's passes one after another (with the crate house and the trees standing on the map), timed pass by
// pass with the frame's end (where the rasteriser does its work), with the draws a frame submits, against
// a frame that draws only the terrain in one layer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "UserInterface/scene/SceneTargets.h"
#include "actor/AttributeData.h"
#include "actor/ModelInstance.h"
#include "actor/ModelThing.h"
#include "actor/ThingInstance.h"
#include "actor/tests/fixture/ModelFixture.h"
#include "bench/FrameRatio.h"
#include "core/MappedFileBlock.h"
#include "platform/bgfx/bgfx.h"
#include "render/Camera.h"
#include "render/GraphicBase.h"
#include "render/GraphicImage.h"
#include "render/Renderer.h"
#include "resource/FileLoaderThread.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"
#include "bench/world/SampleMapFiles.h"
#include "tools/mapwriter/MapWriter.h"
#include "world/Area.h"
#include "world/EnvironmentData.h"
#include "world/MapManager.h"
#include "world/MapOutdoor.h"
#include "world/Terrain.h"

namespace {

// Refuses each request and never reports a finished one, so no file comes to the resource manager
// through a background load.
class CInlineLoader : public IFileLoader {
 public:
  bool Request(const std::string&, bool, uint8_t) override { return false; }
  bool RaisePriority(const std::string&, uint8_t) override { return false; }
  bool PopFinished(std::unique_ptr<SFileLoadRequest>&) override { return false; }
  bool HasFinished() override { return false; }
  void SetThreadsPriority(int) override {}
};

constexpr uint16_t kWidth = 320, kHeight = 200;

// The sample map loaded behind an in-memory pack manager, with the renderer started and the camera set.
struct SSampleFrame {
  // Members are destroyed in reverse order of declaration, and the order here relies on it: the
  // pack callback looks paths up in files, and the resource manager holds the loader's address, so
  // files and loader are declared before their users and outlive them.
  mapwriter::SMapDescription description = mapwriter::SampleMapDescription();
  mapwriter::FileMap files;
  std::unique_ptr<CTivorPackManager> packs;
  CInlineLoader loader;
  std::unique_ptr<CResourceManager> resources;
  std::unique_ptr<CCameraManager> cameras;
  std::unique_ptr<CSceneTargets> targets;
  std::unique_ptr<CMapManager> manager;
  TEnvironmentData environment;
  // Stays false when the constructor returns early, which is how the benchmark learns that the
  // device or the map failed.
  bool ready = false;

  SSampleFrame() {
    world_bench::WriteSampleMapFiles(description, files);
    // Paths must match a key of files exactly. With a null block the callback only answers whether
    // the path exists; otherwise it attaches the bytes held in files, so that map must not change
    // once loading has begun.
    packs = std::make_unique<CTivorPackManager>([this](const std::string& path, CMappedFileBlock* block) {
      const auto it = files.find(path);
      if (it == files.end()) return false;
      if (block) block->AttachMemory(uint32_t(it->second.size()), it->second.data());
      return true;
    });
    resources = std::make_unique<CResourceManager>(&loader);
    for (const char* extension : {"tga", "dds"})
      resources->RegisterFactory(extension,
                                 [](const char* path) -> CResource* { return new CGraphicImage(path); });
    resources->RegisterFactory("gr2", &CGraphicThing::Create);
    resources->RegisterFactory("mdatr",
                               [](const char* path) -> CResource* { return new CAttributeData(path); });
    static int headless;
    if (!quorvan::bgfx_ui::InitializeDevice(&headless, kWidth, kHeight, false, 0)) return;
    // A camera manager that already exists is used as it is; cameras then stays null, and the
    // destructor leaves that manager alone.
    if (!CCameraManager::InstancePtr()) cameras = std::make_unique<CCameraManager>();
    CCameraManager::Instance().SetCurrentCamera(CCameraManager::DEFAULT_CAMERA);
    CGraphicBase::SetupDeviceState(kWidth, kHeight);
    targets = std::make_unique<CSceneTargets>(nullptr);
    manager = std::make_unique<CMapManager>();
    manager->Create();
    world_bench::RegisterSampleProperties(description, *manager);
    if (!manager->LoadMap(description.name, {52000.0f, 57000.0f, 0.0f})) return;
    const std::string text = mapwriter::EnvironmentText(description.environment);
    LoadEnvironmentDataFromText("sample_map.msenv", text.c_str(), int32_t(text.size()), &environment);
    // The map is given the address of a member of this struct, so the destructor takes it back
    // before the map goes.
    Map().SetEnvironmentDataPtr(&environment);
    Map().ApplyEnvironmentSky();
    CGraphicBase::SetPerspective(60.0f, float(kWidth) / float(kHeight), 50.0f, 150000.0f);
    // Looking north-east over the lake towards the large hill: most of the window is in view.
    CGraphicBase::SetEyeCamera(36000.0f, -56000.0f, 2500.0f, 66000.0f, -68000.0f, 800.0f, 0.0f, 0.0f, 1.0f);
    // LoadMap was given a point 16000 units further along x, so the map is updated for the ground
    // position of the eye before the first frame.
    Map().UpdateLoad({36000.0f, -56000.0f, 0.0f});
    ready = true;
  }
  ~SSampleFrame() {
    if (manager) Map().SetEnvironmentDataPtr(nullptr);
    // The manager and the targets go first, then the shared pools and the terrain system, and the
    // device last, after the objects released here.
    manager.reset();
    targets.reset();
    CArea::ReleaseAllInstances();
    CGraphicThingInstance::ClearPool();
    CGrannyModelInstance::ClearPool();
    CTerrain::DestroySystem();
    quorvan::bgfx_ui::ShutdownDevice();
  }
  // Dereferences the manager and its current map without a check, so both must exist before the
  // call.
  CMapOutdoor& Map() { return *manager->GetCurrentMap(); }
};

using Clock = std::chrono::steady_clock;

void BM_SampleMapFrame(benchmark::State& state) {
  SSampleFrame sample;
  if (!sample.ready) {
    state.SkipWithError("no OpenGL context or the sample map does not load");
    return;
  }
  CMapOutdoor& map = sample.Map();
  // Sums of seconds per pass over all full frames; a name met for the first time starts at 0.
  std::map<std::string, double> seconds;
  uint32_t fullDraws = 0, terrainDraws = 0;
  // Runs the pass at once and adds its wall time to the entry of that name. BeginFrame,
  // BeginSceneRender and EndSceneRender are called outside it, so the pass counters add up to less
  // than the whole frame.
  const auto timed = [&](const char* name, auto&& pass) {
    const auto t0 = Clock::now();
    pass();
    seconds[name] += std::chrono::duration<double>(Clock::now() - t0).count();
  };
  const auto fullFrame = [&] {
    // Both frames draw the same map and leave their own limit behind, so each sets the limit it
    // needs at its start.
    map.SetSplatLimit(50000);
    quorvan::bgfx_ui::BeginFrame(kWidth, kHeight, false, 0);
    quorvan::bgfx_ui::BeginSceneRender();
    timed("fog_sky_cloud_ms", [&] {
      map.ApplyFogAndLight(1.0f, true);
      map.RenderSky();
      map.RenderCloud();
      map.RenderBeforeLensFlare();
    });
    timed("terrain_ms", [&] { map.DrawTerrainPatches(); });
    timed("objects_ms", [&] {
      map.DrawOpaqueObjects();
      map.DrawBlendedObjects();
      map.RenderPCBlocker();
    });
    timed("trees_ms", [&] { map.DrawTrees(); });
    timed("water_ms", [&] { map.RenderWater(); });
    timed("effects_ms", [&] { map.RenderEffect(); });
    quorvan::bgfx_ui::EndSceneRender();
    timed("flare_ms", [&] { map.RenderAfterLensFlare(); });
    timed("frame_end_ms", [&] { quorvan::bgfx_ui::EndFrame(); });
    // Read after EndFrame, and assigned rather than added: the counter shows the draws of the last
    // full frame, not a sum.
    fullDraws = bgfx::getStats()->numDraw;
  };
  // The reference: the terrain alone, one layer a patch.
  const auto terrainFrame = [&] {
    map.SetSplatLimit(0);
    quorvan::bgfx_ui::BeginFrame(kWidth, kHeight, false, 0);
    quorvan::bgfx_ui::BeginSceneRender();
    map.ApplyFogAndLight(1.0f, true);
    map.DrawTerrainPatches();
    quorvan::bgfx_ui::EndSceneRender();
    quorvan::bgfx_ui::EndFrame();
    terrainDraws = bgfx::getStats()->numDraw;
  };
  RunFrameRatio(state, "frame_ms", fullFrame, "one_layer_terrain_ms", terrainFrame);
  const double frames = double(state.iterations());
  // Seconds become a mean in milliseconds: 0.6 s over 200 iterations gives 3 ms. This is a time
  // per frame as long as the full frame runs once per iteration.
  for (const auto& [name, total] : seconds) state.counters[name] = total * 1000.0 / frames;
  state.counters["draws"] = fullDraws;
  state.counters["one_layer_draws"] = terrainDraws;
  // The last frame run may have been the reference with its limit of 0, so the full limit is set
  // again and the patches are drawn once more; the layer and patch counts below then belong to the
  // full terrain. The times and draw counts are already stored and do not change.
  map.SetSplatLimit(50000);
  map.DrawTerrainPatches();
  state.counters["terrain_layer_draws"] = map.GetLayerDrawCount();
  state.counters["patches"] = map.GetRenderedPatchNum();
}
BENCHMARK(BM_SampleMapFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
