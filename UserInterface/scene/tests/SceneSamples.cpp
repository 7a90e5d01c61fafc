/*
 * Builds a few effect, mesh, texture and tree files in memory and serves them by path, so scenes
 * can load without files on disk. The constructor fills one map from path to bytes, sets up a
 * resource manager and installs the object as the effect clock. Serve answers from that map and
 * adds tree textures to it on demand. A load passes through CImmediateLoader, which reads through
 * the pack manager during the request but only queues the result. Advance moves the clock and then
 * pumps the resource manager, so a load is not complete before the next Advance. The destructor
 * takes the clock out first and clears the pools last.
 */
#include "UserInterface/scene/tests/SceneSamples.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/MappedFileBlock.h"
#include "effect/EffectData.h"
#include "effect/EffectInstance.h"
#include "effect/EffectMesh.h"
#include "effect/ParticleInstance.h"
#include "effect/tests/ParticleFixtures.h"
#include "platform/bgfx/bimg.h"
#include "platform/bgfx/bx.h"
#include "render/CollisionInstance.h"
#include "render/GraphicImage.h"
#include "render/GraphicImageInstance.h"
#include "resource/TivorPackManager.h"
#include "tree/tests/SampleTrees.h"

namespace scene_samples {

namespace {

// Scatters a cell number over 32 bits, for texture noise.
uint32_t Scatter(uint32_t x) {
  // The product wraps at 32 bits. The shift then folds the high bits into the low ones, which the
  // callers depend on because they take small remainders such as % 5 and % 40.
  x *= 2654435761U;
  return x ^ (x >> 15);
}

struct Rgba {
  uint8_t r, g, b, a;
};

// A PNG file (image files are told apart by their contents, whatever their name).
std::string Png(uint32_t size, const std::function<Rgba(float, float)>& pixel) {
  std::vector<uint8_t> rgba(size_t(size) * size * 4);
  // Samples lie at pixel centres: with size 32 the first column is 0.5 / 32 * 2 - 1 = -0.96875 and
  // the last 0.96875, so the callback never sees exactly -1 or 1.
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) {
      // Coordinates from -1 to 1 across the picture.
      const Rgba p = pixel((x + 0.5f) / size * 2 - 1, (y + 0.5f) / size * 2 - 1);
      uint8_t* out = &rgba[(size_t(y) * size + x) * 4];
      out[0] = p.r, out[1] = p.g, out[2] = p.b, out[3] = p.a;
    }
  bx::MemoryWriter writer;
  // The pitch is size * 4 because the rows are packed without padding.
  bimg::imageWritePng(&writer, size, size, size * 4, rgba.data(), bimg::TextureFormat::RGBA8, false);
  return writer.data();
}

// Adding 0.5 rounds to the nearest byte instead of cutting off: 0.5 gives 127.5 + 0.5 = 128. The
// clamp keeps the cast within 0 to 255.
uint8_t Byte(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// A soft round glow, full in the middle.
std::string SparkTexture() {
  // Only alpha varies. It is full up to a distance of 0.25 (1.4 - 0.4 = 1) and reaches zero at
  // 0.875, so the edges and corners of the picture are transparent.
  return Png(32, [](float x, float y) {
    const float d = std::sqrt(x * x + y * y);
    const float a = std::clamp(1.4f - 1.6f * d, 0.0f, 1.0f);
    return Rgba{kSparkColour[0], kSparkColour[1], kSparkColour[2], Byte(a)};
  });
}

// An opaque face with a light frame.
std::string SquareTexture() {
  return Png(32, [](float x, float y) {
    // The larger of the two distances makes the frame square; at 32 pixels the 0.8 limit leaves a
    // border three pixels wide.
    const bool frame = std::max(std::fabs(x), std::fabs(y)) > 0.8f;
    return frame ? Rgba{230, 240, 255, 255} : Rgba{kSquareColour[0], kSquareColour[1], kSquareColour[2], 255};
  });
}

// Tree textures by what their file is for: bark, the leaf and billboard composite (leaf clusters that the
// alpha test cuts out), the self-shadow map and anything else a tree asks for.
std::string TreeTexture(const std::string& path) {
  if (path.find("composite") != std::string::npos || path.find("frond") != std::string::npos) {
    return Png(64, [](float x, float y) {
      // The coordinates run to 16 both ways, which gives 16 by 16 cells of 4 by 4 pixels. The row
      // stays below 31, so each cell has its own number, and the pixels of one cell share size and
      // shade.
      const uint32_t cell = Scatter(uint32_t((x + 1) * 8) * 31 + uint32_t((y + 1) * 8));
      const float cx = std::fmod((x + 1) * 8, 1.0f) - 0.5f, cy = std::fmod((y + 1) * 8, 1.0f) - 0.5f;
      // The squared radius limit lies between 0.16 and 0.23, below the 0.25 at which a disc would
      // touch the cell's edge. Alpha is either 255 or 0, which gives the alpha test a hard
      // outline.
      const bool leaf = cx * cx + cy * cy < 0.16f + float(cell % 8) * 0.01f;
      const float shade = 0.75f + float(cell % 5) * 0.06f;
      return Rgba{Byte(0.22f * shade), Byte(0.52f * shade), Byte(0.16f * shade), uint8_t(leaf ? 255 : 0)};
    });
  }
  if (path.find("shadow") != std::string::npos) return Png(8, [](float, float) { return Rgba{210, 210, 210, 255}; });
  // Here a cell is a single pixel. The noise, 0 to 39 steps of 255, is added equally to the three
  // channels, so it changes brightness more than hue.
  return Png(32, [](float x, float y) {
    const float n = float(Scatter(uint32_t((x + 1) * 16) * 977 + uint32_t((y + 1) * 16)) % 40) / 255.0f;
    return Rgba{Byte(0.40f + n), Byte(0.28f + n), Byte(0.18f + n), 255};
  });
}

// One particle that stays where it was born, glowing for as long as the effect lives; its particle
// settings are the effect tests' plain ones, with its own texture and blend.
std::string SparkScript() {
  std::string particle = ParticlePropertyGroup("SrcBlendType 5\nDestBlendType 2\n");
  // The newlines on both sides match the whole line, and 7 is the length of that text. The
  // fixture's group must contain the line: if find fails, replace throws.
  particle.replace(particle.find("\na.dds\n"), 7, "\nspark.dds\n");
  // The emitter group is closed before the particle group is appended, and the last brace closes
  // the outer group around both.
  return "BoundingSphereRadius 4\n"
         "Group Particle\n{\n"
         "Group EmitterProperty\n{\n"
         "MaxEmissionCount 1\nEmitterShape 0\nCycleLength 1\nCycleLoopEnable 1\nLoopCount 0\n"
         "List TimeEventEmissionCountPerSecond\n{\n0 20\n}\n"
         "List TimeEventLifeTime\n{\n0 1000\n}\n"
         "List TimeEventSizeX\n{\n0 6\n}\n"
         "List TimeEventSizeY\n{\n0 6\n}\n"
         "}\n" +
         particle + "}\n";
}

// MeshElementCount 1 goes with the single MeshData0 group and the single mesh that SquareMesh
// writes.
const char kSquareScript[] =
    "BoundingSphereRadius 5\n"
    "Group Mesh\n{\n"
    "MeshFileName \"square.mde\"\n"
    "MeshAnimationLoopEnable 1\nMeshAnimationFrameDelay 0.1\nMeshElementCount 1\n"
    "Group MeshData0\n{\n"
    "BillboardType 0\nBlendingEnable 1\nBlendingSrcType 5\nBlendingDestType 6\n"
    "TextureAnimationLoopEnable 1\nTextureAnimationFrameDelay 0.1\n"
    "}\n"
    "}\n";

std::string SquareMesh() {
  const float h = kSquareHalfSide;
  CEffectMeshWriter::SFrame frame;
  // Four corners with y = 0 and two triangles that share the diagonal from corner 0 to corner 2.
  // The texture corners use the same indices, so the picture covers the square exactly once.
  frame.positions = {-h, 0, -h, h, 0, -h, h, 0, h, -h, 0, h};
  frame.positionIndices = {0, 1, 2, 0, 2, 3};
  frame.texCoords = {0, 0, 1, 0, 1, 1, 0, 1};
  frame.texCoordIndices = {0, 1, 2, 0, 2, 3};
  CEffectMeshWriter::SMesh mesh;
  mesh.name = "square";
  // Serve compares whole paths, so this name has to equal the key under which the constructor
  // stores the texture.
  mesh.textureFileName = "effect/scene/square.dds";
  mesh.frames = {frame};
  const std::vector<uint8_t> bytes = CEffectMeshWriter::Write({mesh});
  return std::string(bytes.begin(), bytes.end());
}

std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

CSceneSamples::CSceneSamples() {
  m_files[kSparkEffect] = SparkScript();
  m_files["effect/scene/spark.dds"] = SparkTexture();
  m_files[kSquareEffect] = kSquareScript;
  m_files["effect/scene/square.mde"] = SquareMesh();
  m_files["effect/scene/square.dds"] = SquareTexture();
  m_files[kTreeFiles[0]] = Bytes(BroadleafTree());
  m_files[kTreeFiles[1]] = Bytes(ConiferTree());
  m_files[kTreeFiles[2]] = Bytes(PalmTree());

  SetResourceShutdown(false);
  // The manager keeps working through a pointer to m_loader. That member is declared before
  // m_resources and is therefore destroyed after it.
  m_resources = std::make_unique<CResourceManager>(&m_loader);
  for (const char* extension : {"dds", "png", "tga"})
    m_resources->RegisterFactory(extension, [](const char* path) -> CResource* { return new CGraphicImage(path); });
  m_resources->RegisterFactory("mde", [](const char* path) -> CResource* { return new CEffectMesh(path); });
  SetEffectClock(this);
}

CSceneSamples::~CSceneSamples() {
  SetEffectClock(nullptr);
  // The manager goes before the pools are cleared, so that whatever it releases is gone by then.
  m_resources.reset();
  SetResourceShutdown(false);
  CEffectInstance::ClearPool();
  CEffectData::ClearPool();
  CParticleInstance::DestroyPool();
  CEffectMesh::ClearMeshDataPool();
  CGraphicImageInstance::DestroyPool();
  CBaseCollisionInstance::ClearPools();
}

bool CSceneSamples::Serve(const std::string& path, CMappedFileBlock* block) const {
  auto it = m_files.find(path);
  if (it == m_files.end()) {
    // Every texture a tree asks for is made on its first request.
    if (path.rfind("tree/", 0) != 0 || path.size() < 4 || path.compare(path.size() - 4, 4, ".dds") != 0) return false;
    // Adding to the map does not move the strings already in it, so bytes handed out earlier stay
    // where they are. The member is mutable because this happens in a const method.
    it = m_files.emplace(path, TreeTexture(path)).first;
  }
  // Without a block the call only answers whether the file exists, though a tree texture is made
  // even then.
  if (block) block->AttachMemory(uint32_t(it->second.size()), it->second.data());
  return true;
}

void CSceneSamples::Advance(uint32_t msec) {
  m_now += msec;
  // The clock moves by the full step while the delta is limited: 16 ms gives 0.016 before the
  // clamp.
  m_delta = ClampEffectStep(float(msec) / 1000.0f);
  m_resources->PumpBackgroundLoads();
}

bool CSceneSamples::CImmediateLoader::Request(const std::string& path, bool prefetch, uint8_t priority) {
  auto request = std::make_unique<SFileLoadRequest>();
  request->path = path;
  request->priority = priority;
  request->prefetch = prefetch ? 1 : 0;
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  // A prefetch asks the packs for the entry and its size only; the other branch opens the file and
  // fills the block.
  if (packs && prefetch) {
    uint32_t size = 0;
    request->success = packs->PrefetchEntry(path.c_str(), &size) ? 1 : 0;
    request->size = size;
  } else if (packs && packs->OpenFile(&request->block, path.c_str(), &request->data)) {
    request->size = uint32_t(request->block.GetSize());
    request->success = 1;
  }
  // Failed requests are queued as well, because the result travels in the request's success field
  // and not in the return value.
  m_finished.push_back(std::move(request));
  return true;
}

bool CSceneSamples::CImmediateLoader::PopFinished(std::unique_ptr<SFileLoadRequest>& out) {
  if (m_finished.empty()) return false;
  // Requests leave in the order they were made.
  out = std::move(m_finished.front());
  m_finished.pop_front();
  return true;
}

}  // namespace scene_samples
