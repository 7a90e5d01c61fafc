#pragma once
// What effects take from the application around them: the clock that ages them and the sound player that
// plays their frame sounds. The application installs both; without them effects use the core timer and
// play no sound.
#include <cstdint>
#include <string>
#include <vector>

#include "core/MathHelpers.h"

// A sound of an effect: the frame (60 per second) it plays on and its file.
struct SEffectSound {
  uint32_t frame = 0;
  std::string fileName;
};

class IEffectClock {
 public:
  virtual ~IEffectClock() = default;
  // Milliseconds of the frame clock; wraps at 2^32, so only differences count.
  virtual uint32_t GetCurrentMSec() = 0;
  // Seconds of the last frame, limited to 0..0.25.
  virtual float GetClampedDeltaSec() = 0;
  // Seconds of the program clock, which runs as the frames' deltas add up: the frame clock above moves a
  // fixed step an update however long the update took, and so falls behind it when the frames are slow.
  // A clock that steps its frames and its milliseconds together is both.
  virtual float GetNowSec() { return static_cast<float>(GetCurrentMSec()) * 0.001f; }
};

class IEffectSoundPlayer {
 public:
  virtual ~IEffectSoundPlayer() = default;
  // Plays every sound of the list whose frame is the given one, at the position, unthrottled.
  virtual void PlayFrameSounds(const Vector3& position, uint32_t frame, const std::vector<SEffectSound>& sounds) = 0;
};

void SetEffectClock(IEffectClock* clock);
IEffectClock& GetEffectClock();
void SetEffectSoundPlayer(IEffectSoundPlayer* player);
IEffectSoundPlayer* GetEffectSoundPlayer();

// The 0..0.25 s limit of every per-frame effect step.
inline float ClampEffectStep(float seconds) {
  if (!(seconds > 0.0f)) return 0.0f;
  return seconds > 0.25f ? 0.25f : seconds;
}
// Reads a sound script (".mss": "sounddatacount" and "sounddataNN" lines of time and file) through the
// packs into a list by frame. False, with the list empty, when the file is missing or malformed.
bool LoadEffectSoundScript(const char* path, std::vector<SEffectSound>& sounds);
