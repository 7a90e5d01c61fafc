#pragma once
// A clock the tests move by hand and a sound player that records what it was asked to play.
#include <vector>

#include "effect/EffectServices.h"

class CTestEffectClock : public IEffectClock {
 public:
  CTestEffectClock() { SetEffectClock(this); }
  ~CTestEffectClock() override { SetEffectClock(nullptr); }
  uint32_t GetCurrentMSec() override { return now; }
  float GetClampedDeltaSec() override { return delta; }
  // Moves the clock on and makes the step the frame delta.
  void Advance(uint32_t msec) {
    now += msec;
    delta = ClampEffectStep(msec / 1000.0f);
  }

  uint32_t now = 1000;
  float delta = 0.0f;
};

class CRecordingSoundPlayer : public IEffectSoundPlayer {
 public:
  struct SPlayed {
    uint32_t frame;
    std::string file;
    Vector3 position;
  };
  CRecordingSoundPlayer() { SetEffectSoundPlayer(this); }
  ~CRecordingSoundPlayer() override { SetEffectSoundPlayer(nullptr); }
  void PlayFrameSounds(const Vector3& position, uint32_t frame, const std::vector<SEffectSound>& sounds) override {
    ++calls;
    for (const SEffectSound& sound : sounds) {
      if (sound.frame == frame) played.push_back({frame, sound.fileName, position});
    }
  }
  int calls = 0;
  std::vector<SPlayed> played;
};

// A "mesh" group naming the file, with one child group per entry of the settings list.
inline std::string MeshGroup(const std::string& file, const std::vector<std::string>& children,
                             const std::string& extra = "MeshAnimationLoopEnable 0\nMeshAnimationFrameDelay 0.1\n",
                             int count = -1) {
  std::string text = "MeshFileName \"" + file + "\"\n" + extra +
                     "MeshElementCount " + std::to_string(count < 0 ? static_cast<int>(children.size()) : count) + "\n";
  for (size_t i = 0; i < children.size(); ++i) {
    text += "Group MeshData" + std::to_string(i) + "\n{\n" + children[i] + "}\n";
  }
  return text;
}

inline std::string MeshSettings(const std::string& extra = "") {
  return "BillboardType 0\nBlendingEnable 1\nBlendingSrcType 5\nBlendingDestType 6\n"
         "TextureAnimationLoopEnable 1\nTextureAnimationFrameDelay 0.1\n" +
         extra;
}
