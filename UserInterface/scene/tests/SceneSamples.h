#pragma once
// The effects and trees of the reference scene and of the scene pixel tests, made in code and served from
// memory: a glowing spark (one particle, added to what lies behind), a textured square drawn from an effect
// mesh and alpha-blended, and the three sample trees with their textures. A clock moved by hand ages the
// effects.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effect/EffectServices.h"
#include "resource/FileLoaderThread.h"
#include "resource/ResourceManager.h"

class CMappedFileBlock;

namespace scene_samples {

inline constexpr const char* kSparkEffect = "effect/scene/spark.mse";
inline constexpr const char* kSquareEffect = "effect/scene/square.mse";
inline constexpr const char* kTreeFiles[3] = {"tree/broadleaf.spt", "tree/conifer.spt", "tree/palm.spt"};
// Colours of the textures' centres: the spark's glow and the square's face.
inline constexpr uint8_t kSparkColour[3] = {255, 196, 88};
inline constexpr uint8_t kSquareColour[3] = {64, 120, 240};
// Half the side of the square in world units; it stands upright in the x-z plane around the effect.
inline constexpr float kSquareHalfSide = 3.0f;

class CSceneSamples : public IEffectClock {
 public:
  // Makes every file and a resource manager for images and effect meshes; installs itself as the effect
  // clock. Effect managers and forests go before it: when it goes, so do the pools effects and trees keep.
  CSceneSamples();
  ~CSceneSamples() override;

  // A pack manager's file source: true (and the bytes, when a block is given) for the files made here.
  bool Serve(const std::string& path, CMappedFileBlock* block) const;

  uint32_t GetCurrentMSec() override { return m_now; }
  float GetClampedDeltaSec() override { return m_delta; }
  // Moves the clock on and hands the resource manager what was read meanwhile.
  void Advance(uint32_t msec);

 private:
  // Reads what is asked for at once through the packs; the resource manager takes it on its next pump.
  class CImmediateLoader : public IFileLoader {
   public:
    bool Request(const std::string& path, bool prefetch, uint8_t priority) override;
    bool RaisePriority(const std::string&, uint8_t) override { return true; }
    bool PopFinished(std::unique_ptr<SFileLoadRequest>& out) override;
    bool HasFinished() override { return !m_finished.empty(); }
    void SetThreadsPriority(int) override {}

   private:
    std::deque<std::unique_ptr<SFileLoadRequest>> m_finished;
  };

  mutable std::map<std::string, std::string> m_files;  // tree textures are added as they are asked for
  CImmediateLoader m_loader;
  std::unique_ptr<CResourceManager> m_resources;
  uint32_t m_now = 1000;
  float m_delta = 0.0f;
};

}  // namespace scene_samples
