#pragma once
// Every sound of the client: one-shot interface sounds, positioned sounds of actors, items and effects,
// looping ambience, and up to three music tracks with fades. A fixed set of voices hands out instance
// handles that stay valid only while their voice plays; sound files read through the packs are kept in
// a cache by least recent use.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UserInterface/sound/SoundData.h"
#include "core/Singleton.h"
#include "platform/audio/Audio.h"

class CSoundManager : public CSingleton<CSoundManager> {
 public:
  static constexpr uint32_t kUnpositionedVoices = 32;
  static constexpr uint32_t kPositionedVoices = 128;
  static constexpr uint32_t kMusicSlots = 3;
  static constexpr uint32_t kVoiceCount = kUnpositionedVoices + kPositionedVoices + kMusicSlots;
  static constexpr uint32_t kMaxCachedFiles = 256;
  static constexpr uint64_t kMaxCacheBytes = 0x4000000;
  // Decoded sounds are kept apart from the files' bytes, by least recent use too: every voice playing a
  // file plays the one decoded copy. One sound may take a share of the store at most, so that the store
  // keeps several of the longest: sounds played in turn keep each other, and a sound played again is not
  // decoded again while it is kept. A longer sound is refused.
  static constexpr uint32_t kMaxDecodedSounds = 256;
  static constexpr uint64_t kMaxDecodedBytes = 0x4000000;
  static constexpr uint64_t kDecodedShares = 4;
  static_assert(kMaxDecodedBytes / kDecodedShares == audio::Decoder::kMaxSoundBytes);
  // Generations stay below 2^23 so that a handle never turns negative.
  static constexpr uint32_t kMaxGeneration = 0x7FFFFF;

  enum EMusicState : uint32_t { MUSIC_FREE, MUSIC_PLAYING, MUSIC_FADE_IN, MUSIC_FADE_OUT, MUSIC_FADE_LIMIT };

  struct SMusicSlot {
    uint32_t nameKey = 0;
    uint32_t state = MUSIC_FREE;
    float volume = 0.0f;
    float limitVolume = 0.0f;
    float fadeStep = 0.0f;
  };

  // The store of decoded sounds holds this many bytes (less than the default only in tests).
  explicit CSoundManager(uint64_t decodedStoreBytes = kMaxDecodedBytes);
  ~CSoundManager() override;

  // Always true; without a device the game runs silently after one log line.
  bool Create(const audio::EngineConfig& config = {});
  void Destroy();
  bool IsReady() const { return m_engineReady != 0; }

  int32_t PlaySound2D(const char* file);
  void PlaySound3D(float x, float y, float z, const char* file, int32_t playCount);
  int32_t PlayAmbienceSound3D(float x, float y, float z, const char* file, int32_t playCount);
  void PlayThrottledSound3D(float x, float y, float z, const char* file, bool throttle);
  void PlayFrameSounds(float x, float y, float z, int32_t frame, const std::vector<SSoundInstance>* instances,
                       bool throttle);
  void SetSoundInstanceVolume(int32_t handle, float volume);
  void StopSoundInstance(int32_t handle);
  void StopSound(int32_t handle);
  void StopAllSound();

  void PlayMusic(uint32_t slot, const char* file, float volume, float fadeStep);
  void PlayMusic(const char* file);
  void FadeInMusic(const char* file, float step);
  void FadeOutMusic(const char* file, float step);
  void FadeOutAllMusic();
  void FadeLimitOutMusic(const char* file, float limit, float step);
  void SwitchMusic(const char* file, float step);

  void SetMusicVolume(float volume);
  void ApplySoundVolume(float volume);
  void SetSoundVolume(float volume);
  void SetSoundVolume(int32_t step);
  void SetSoundScale(float scale);
  void SetAmbienceSoundScale(float scale);
  void SetListenerPosition(float x, float y, float z);
  void SetListenerOrientation(const float forward[3], const float up[3]);
  void UpdateSoundPositions();
  void Update();
  void Mute();
  void Unmute();

  static float VolumeCurve(float v);

  float GetMusicVolume() const { return m_musicVolume; }
  float GetSoundVolume() const { return m_soundVolume; }
  float GetSoundScale() const { return m_soundScale; }
  float GetAmbienceSoundScale() const { return m_ambienceScale; }
  bool IsMuted() const { return m_muted != 0; }
  const SMusicSlot& GetMusicSlot(uint32_t slot) const { return m_music[slot]; }
  size_t GetCachedFileCount() const { return m_cache.size(); }
  uint64_t GetCachedBytes() const { return m_cacheBytes; }
  bool IsCached(const std::string& normalizedName) const { return m_cache.count(normalizedName) != 0; }
  size_t GetDecodedSoundCount() const { return m_decoded.size(); }
  uint64_t GetDecodedBytes() const { return m_decodedBytes; }
  // How many times a file was decoded, for the tests.
  uint64_t GetDecodeCount() const { return m_decodeCount; }
  // Playing voices of a group (or of the music voices), for the tests and the statistics.
  uint32_t CountPlaying(bool positioned) const;
  bool IsMusicVoicePlaying(uint32_t slot) const;
  // Where a positioned handle's voice was last placed relative to the listener (false: no such voice).
  bool GetRelativePosition(int32_t handle, float out[3]) const;
  // The program clock in seconds for the throttle; the frame timer's by default.
  void SetClock(std::function<float()> clock) { m_clock = std::move(clock); }
  audio::Engine& GetEngine() { return m_engine; }

 private:
  struct SSoundVoice {
    audio::Decoder decoder;
    audio::Sound sound;
    std::shared_ptr<const std::vector<uint8_t>> data;
    std::string fileName;
    uint32_t generation = 1;
    uint32_t playCount = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float distanceScale = 1.0f;
    uint8_t decoderInitialized = 0;
    uint8_t soundInitialized = 0;
    uint8_t playing = 0;
    uint8_t positioned = 0;
  };
  struct SCacheEntry {
    std::shared_ptr<const std::vector<uint8_t>> data;
    uint64_t lastUse = 0;
  };
  // A file decoded for one channel count; no buffer when it could not be decoded.
  struct SDecodedEntry {
    std::shared_ptr<const audio::SoundBuffer> buffer;
    uint64_t lastUse = 0;
  };

  SSoundVoice* ValidVoice(int32_t handle, bool positioned);
  void ReleaseVoice(SSoundVoice& voice);
  std::shared_ptr<const std::vector<uint8_t>> LoadSoundBuffer(std::string& fileName);
  // The file's samples in the mixer, decoded on first use; null (logged) when the file is missing or
  // cannot be decoded. The name becomes the file's actual name.
  std::shared_ptr<const audio::SoundBuffer> LoadDecodedSound(std::string& fileName, uint32_t channels);
  int32_t StartVoice(bool positioned, float x, float y, float z, const char* file, int32_t playCount,
                     float distanceScale, bool nearUnspatialized);
  void ComputeRelativePosition(SSoundVoice& voice, float out[3]) const;
  void StopMusicSlot(uint32_t slot);
  int32_t FindMusicSlot(const char* file) const;
  SSoundVoice& MusicVoice(uint32_t slot) { return m_voices[kUnpositionedVoices + kPositionedVoices + slot]; }
  float Now() const;

  uint32_t m_engineReady = 0;
  uint32_t m_muted = 0;
  float m_listenerX = 0.0f, m_listenerY = 0.0f, m_listenerZ = 0.0f;
  std::array<float, 3> m_right{1.0f, 0.0f, 0.0f};
  std::array<float, 3> m_up{0.0f, 0.0f, 1.0f};
  std::array<float, 3> m_forward{0.0f, -1.0f, 0.0f};
  float m_soundScale = 200.0f;
  float m_ambienceScale = 1000.0f;
  float m_soundVolume = 1.0f;
  float m_musicVolume = 1.0f;
  float m_savedMusicVolume = 0.0f;
  float m_savedSoundVolume = 0.0f;
  std::array<SMusicSlot, kMusicSlots> m_music{};
  std::map<std::string, float> m_recentlyPlayed;
  std::map<std::string, SCacheEntry> m_cache;
  uint64_t m_cacheBytes = 0;
  uint64_t m_lastUse = 0;
  std::map<std::string, SDecodedEntry> m_decoded;
  uint64_t m_decodedStoreBytes;
  uint64_t m_decodedBytes = 0;
  uint64_t m_decodeCount = 0;
  audio::Engine m_engine;
  std::unique_ptr<SSoundVoice[]> m_voices;
  std::function<float()> m_clock;
};
