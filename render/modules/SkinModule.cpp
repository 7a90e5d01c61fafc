#include "render/modules/SkinModule.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "render/modules/ModuleCommon.h"

namespace quorvan::bgfx_skin {

// An upload that reads a texture's rows without copying them. Until the renderer has consumed it, a
// change to the rows first hands their storage to the lease and carries on with a copy; most frames the
// renderer is done before the next frame writes, and the upload costs no copy at all.
struct PaletteLease {
  PaletteTexture* owner = nullptr;
  std::vector<BoneRows> orphan;
};

namespace {

void ReleaseLease(void*, void* userData) {
  auto* lease = static_cast<PaletteLease*>(userData);
  if (lease->owner) lease->owner->lease = nullptr;
  delete lease;
}

// Makes the rows safe to change (or to free, when keep is false) while an upload may still read them.
void Detach(PaletteTexture& p, bool keep = true) {
  PaletteLease* lease = p.lease;
  if (!lease) return;
  lease->orphan = std::move(p.rows);
  if (keep) p.rows = lease->orphan;
  lease->owner = nullptr;
  p.lease = nullptr;
}

using render_modules::Destroy;

// The placements made since the scene opened, by the matrices, bone list and count they came from. A
// crowd makes thousands a frame, so they go into one open-addressed table that is emptied by moving to
// the next generation rather than by freeing nodes.
class CPlacementCache {
 public:
  struct SKey {
    const void* matrices = nullptr;
    const void* bones = nullptr;
    uint32_t count = 0;
    bool operator==(const SKey& o) const { return matrices == o.matrices && bones == o.bones && count == o.count; }
  };

  // A key's hash, worked out once for a look-up and the insertion that may follow it.
  static uint64_t Hash(const SKey& key) {
    // The pose arrays and bone lists are distinct heap blocks: one multiply mixes them well enough, and the
    // slots are taken from its high bits.
    const uint64_t mixed = uint64_t(reinterpret_cast<uintptr_t>(key.matrices)) ^
                           (uint64_t(reinterpret_cast<uintptr_t>(key.bones)) << 1) ^ key.count;
    return (mixed * 0x9E3779B97F4A7C15ull) >> 32;
  }

  const PalettePlacement* Find(const SKey& key, uint64_t hash) const {
    if (m_size == 0) return nullptr;
    for (size_t i = size_t(hash) & (m_slots.size() - 1);; i = (i + 1) & (m_slots.size() - 1)) {
      const SSlot& slot = m_slots[i];
      if (slot.generation != m_generation) return nullptr;
      if (slot.key == key) return &slot.placement;
    }
  }

  void Set(const SKey& key, uint64_t hash, PalettePlacement placement) {
    if ((m_size + 1) * 2 > m_slots.size()) Grow();
    for (size_t i = size_t(hash) & (m_slots.size() - 1);; i = (i + 1) & (m_slots.size() - 1)) {
      SSlot& slot = m_slots[i];
      if (slot.generation != m_generation) {
        slot = {key, placement, m_generation};
        ++m_size;
        return;
      }
      if (slot.key == key) {
        slot.placement = placement;
        return;
      }
    }
  }

  void Clear() {
    m_size = 0;
    if (++m_generation != 0) return;
    // The generations came round: every slot is marked empty again.
    for (SSlot& slot : m_slots) slot.generation = 0;
    m_generation = 1;
  }

 private:
  struct SSlot {
    SKey key;
    PalettePlacement placement;
    uint32_t generation = 0;
  };

  void Grow() {
    std::vector<SSlot> old = std::move(m_slots);
    const uint32_t generation = m_generation;
    m_slots.assign(old.empty() ? 256 : old.size() * 2, SSlot{});
    m_generation = 1;
    m_size = 0;
    for (const SSlot& slot : old)
      if (slot.generation == generation) Set(slot.key, Hash(slot.key), slot.placement);
  }

  std::vector<SSlot> m_slots;
  size_t m_size = 0;
  uint32_t m_generation = 1;
};

struct SSkin {
  std::vector<std::unique_ptr<PaletteTexture>> textures;
  size_t firstCandidate = 0;
  bool sceneOpen = false;
  CPlacementCache cache;
  bgfx::UniformHandle sampler = BGFX_INVALID_HANDLE;
  // The transform pair the last skinned draw made this frame: for the world set at cache index `world` and
  // the palette offset, the pair at cache index `pair`.
  struct SPair {
    bool valid = false;
    uint32_t world = 0, offset = 0, pair = 0;
  } pair;
  ~SSkin() {
    for (auto& texture : textures) Detach(*texture, false);
  }
};

// Inlined: every draw reaches it several times.
[[gnu::always_inline]] inline SSkin& Skin() {
  static SSkin skin;
  return skin;
}

// Room for count more matrices after the texture's used ones; the new placement's offset.
uint32_t Grow(PaletteTexture& p, uint32_t count) {
  Detach(p);
  const uint32_t offset = p.used;
  const size_t records = size_t((offset + count + kMatricesPerRow - 1) / kMatricesPerRow) * kMatricesPerRow;
  if (p.rows.size() < records) p.rows.resize(records, BoneRows{});
  return offset;
}

// Matrix m's three texels: the first three columns, translation last.
inline void Pack(const float* m, BoneRows& out) {
#if defined(__SSE__)
  // A 4 x 4 transpose in registers.
  __m128 a = _mm_loadu_ps(m), b = _mm_loadu_ps(m + 4), c = _mm_loadu_ps(m + 8), d = _mm_loadu_ps(m + 12);
  _MM_TRANSPOSE4_PS(a, b, c, d);
  _mm_storeu_ps(out.texel[0], a);
  _mm_storeu_ps(out.texel[1], b);
  _mm_storeu_ps(out.texel[2], c);
#else
  for (int r = 0; r < 3; ++r) {
    out.texel[r][0] = m[r];
    out.texel[r][1] = m[4 + r];
    out.texel[r][2] = m[8 + r];
    out.texel[r][3] = m[12 + r];
  }
#endif
}

}  // namespace

void Initialize() {
  SSkin& s = Skin();
  const bgfx::Caps* caps = bgfx::getCaps();
  const uint16_t needed = BGFX_CAPS_FORMAT_TEXTURE_2D | BGFX_CAPS_FORMAT_TEXTURE_VERTEX;
  if (!caps || caps->limits.maxTextureSize < kTextureWidth ||
      (caps->formats[bgfx::TextureFormat::RGBA32F] & needed) != needed)
    return;
  s.sampler = bgfx::createUniform("s_skinPalette", bgfx::UniformType::Sampler);
}

bool IsAvailable() { return bgfx::isValid(Skin().sampler); }

void Shutdown() {
  SSkin& s = Skin();
  EndScene();
  s.pair.valid = false;
  for (auto& texture : s.textures) {
    Detach(*texture, false);
    Destroy(texture->texture);
  }
  s.textures.clear();
  s.firstCandidate = 0;
  Destroy(s.sampler);
}

bool WriteBoneRows(const float* matrices, uint32_t matrixCount, const int32_t* bones, uint32_t boneCount,
                   BoneRows* out) {
  if (!matrices || !bones || !out) return false;
  for (uint32_t i = 0; i < boneCount; ++i) {
    if (bones[i] < 0 || uint32_t(bones[i]) >= matrixCount) return false;
    Pack(matrices + size_t(bones[i]) * 16, out[i]);
  }
  return true;
}

PaletteTexture* AcquirePaletteTexture(uint32_t matrixCount) {
  SSkin& s = Skin();
  for (size_t i = s.firstCandidate; i < s.textures.size(); ++i) {
    if (kMatricesPerTexture - s.textures[i]->used >= matrixCount) return s.textures[i].get();
    ++s.firstCandidate;
  }
  auto entry = std::make_unique<PaletteTexture>();
  entry->texture = bgfx::createTexture2D(kTextureWidth, kTextureHeight, false, 1,
                                         bgfx::TextureFormat::RGBA32F, 0, nullptr);
  if (!bgfx::isValid(entry->texture)) return nullptr;
  s.textures.push_back(std::move(entry));
  return s.textures.back().get();
}

PalettePlacement BindPalette(const float* matrices, uint32_t matrixCount, const int32_t* bones,
                             uint32_t boneCount, bool cacheable) {
  SSkin& s = Skin();
  if (!matrices || !bones || boneCount < 1 || boneCount > kMaxBones) return {};
  const bool useCache = cacheable && s.sceneOpen;
  const CPlacementCache::SKey key{matrices, bones, boneCount};
  uint64_t hash = 0;
  if (useCache) {
    hash = CPlacementCache::Hash(key);
    if (const PalettePlacement* cached = s.cache.Find(key, hash)) return *cached;
  }
  // Most placements land in the current texture, in rows it already has and no upload still reads.
  PaletteTexture* p = s.firstCandidate < s.textures.size() ? s.textures[s.firstCandidate].get() : nullptr;
  uint32_t offset;
  if (p && !p->lease && kMatricesPerTexture - p->used >= boneCount && p->rows.size() - p->used >= boneCount) {
    offset = p->used;
  } else {
    p = AcquirePaletteTexture(boneCount);
    if (!p) return {};
    offset = Grow(*p, boneCount);
  }
  // A negative index reads as one at or above 2^31 and fails the same single test. The rows are walked by
  // pointer: nothing the loop writes can move them.
  const uint32_t limit = std::min(matrixCount, 0x80000000u);
  BoneRows* __restrict out = p->rows.data() + offset;
  for (const int32_t *bone = bones, *end = bones + boneCount; bone != end; ++bone, ++out) {
    if (uint32_t(*bone) >= limit) return {};
    Pack(matrices + size_t(uint32_t(*bone)) * 16, *out);
  }
  p->used = offset + boneCount;
  const PalettePlacement placement{p->texture, offset};
  if (useCache) s.cache.Set(key, hash, placement);
  return placement;
}

PalettePlacement FindOrAppend(const BoneRows* rows, uint32_t count) {
  SSkin& s = Skin();
  if (!rows || count < 1 || count > kMaxBones) return {};
  const CPlacementCache::SKey key{rows, nullptr, count};
  const uint64_t hash = CPlacementCache::Hash(key);
  if (const PalettePlacement* cached = s.cache.Find(key, hash)) return *cached;
  PaletteTexture* p = AcquirePaletteTexture(count);
  if (!p) return {};
  const uint32_t offset = Grow(*p, count);
  std::memcpy(&p->rows[offset], rows, size_t(count) * sizeof(BoneRows));
  p->used = offset + count;
  const PalettePlacement placement{p->texture, offset};
  s.cache.Set(key, hash, placement);
  return placement;
}

void BindPaletteTexture(PalettePlacement placement, const void* world, uint32_t transform) {
  SSkin& s = Skin();
  SSkin::SPair& pair = s.pair;
  if (!pair.valid || pair.world != transform || pair.offset != placement.offset) {
    // Offsets stay below 2^24, exact as a float.
    alignas(16) float carrier[16] = {float(placement.offset)};
    const uint32_t at = bgfx::setTransform(carrier);
    // Appended right after the world matrix, the carrier completes the pair in place; otherwise (something
    // was appended in between) the pair is written whole.
    uint32_t first = transform;
    if (at != transform + 1 || transform == 0) {
      alignas(16) float both[32];
      std::memcpy(both, world, 16 * sizeof(float));
      std::memcpy(both + 16, carrier, sizeof(carrier));
      first = bgfx::setTransform(both, 2);
    }
    pair = {true, transform, placement.offset, first};
  }
  bgfx::setTransform(pair.pair, 2);
  bgfx::setTexture(4, s.sampler, placement.texture,
                   BGFX_SAMPLER_POINT | BGFX_SAMPLER_U_CLAMP | BGFX_SAMPLER_V_CLAMP);
}

void BeginFrame() {
  SSkin& s = Skin();
  EndScene();
  s.pair.valid = false;
  for (auto& texture : s.textures) {
    texture->idleFrames = texture->used > 0 ? 0 : texture->idleFrames + 1;
    texture->used = 0;
  }
  while (!s.textures.empty() && s.textures.back()->idleFrames >= kIdleFramesBeforeRelease) {
    Detach(*s.textures.back(), false);
    Destroy(s.textures.back()->texture);
    s.textures.pop_back();
  }
  s.firstCandidate = 0;
}

void BeginScene() { Skin().sceneOpen = true; }

void EndScene() {
  Skin().sceneOpen = false;
  Skin().cache.Clear();
}

void UploadPalette() {
  // The frame's draws end here: its transforms are gone with it.
  Skin().pair.valid = false;
  for (auto& texture : Skin().textures) {
    if (texture->used == 0) continue;
    const uint32_t rows = (texture->used + kMatricesPerRow - 1) / kMatricesPerRow;
    const uint32_t bytes = rows * kMatricesPerRow * uint32_t(sizeof(BoneRows));
    Detach(*texture);  // a second upload in one frame leaves the first one its bytes
    auto* lease = new PaletteLease{texture.get(), {}};
    texture->lease = lease;
    bgfx::updateTexture2D(texture->texture, 0, 0, 0, 0, kTextureWidth, uint16_t(rows),
                          bgfx::makeRef(texture->rows.data(), bytes, ReleaseLease, lease));
  }
}

size_t GetPaletteTextureCount() { return Skin().textures.size(); }
const PaletteTexture& GetPaletteTexture(size_t index) { return *Skin().textures[index]; }

}  // namespace quorvan::bgfx_skin
