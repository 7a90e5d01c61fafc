#pragma once
// The audio engine the sound manager plays through: one output device with a fixed listener, decoders
// that turn a whole sound file (in memory or on disk) into 16-bit samples, and sounds that play a
// decoder's samples with volume, looping and optional placement relative to the listener.
//
// Mixing runs on the device's own thread inside the library; every call here is made from one thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audio {

struct EngineConfig {
  // Empty: the system's default output device.
  std::string deviceName;
  // Renders into memory on request (RenderLoopback) instead of playing on a device: no real-time clock.
  bool loopback = false;
  uint32_t loopbackSampleRate = 48000;
};

class Engine {
 public:
  Engine() = default;
  ~Engine() { Uninit(); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // 0 on success; otherwise a negative code: -1 no device, -2 no context, -3 loopback unsupported.
  int Init(const EngineConfig& config = {});
  void Uninit();
  bool IsReady() const { return m_context != nullptr; }

  void SetListener(float x, float y, float z, float dirX, float dirY, float dirZ, float upX, float upY,
                   float upZ);
  void SetVolume(float volume);
  // Loopback engines only: mixes frames of interleaved stereo floats into out.
  bool RenderLoopback(float* out, uint32_t frames);
  uint32_t GetSampleRate() const { return m_sampleRate; }

 private:
  void* m_device = nullptr;
  void* m_context = nullptr;
  bool m_loopback = false;
  uint32_t m_sampleRate = 0;
};

// The whole file decoded to interleaved 16-bit samples with the channel count asked for (mono mixes the
// file's channels down, stereo duplicates a mono file). The file's own sample rate is kept: the mixer
// resamples to the device.
class Decoder {
 public:
  // Files longer than this many frames are refused rather than exhausting memory.
  static constexpr uint64_t kMaxFrames = uint64_t(48000) * 60 * 30;
  // Nor may a file claim or decode to more than its stored bytes can hold: this many frames for any
  // file, and this many more per stored byte. No codec packs real sound that tightly; only long silence
  // comes close, and a few kilobytes of it must not become minutes of samples on every play.
  static constexpr uint64_t kFreeFrames = uint64_t(1) << 18;
  static constexpr uint64_t kFramesPerStoredByte = 64;
  static uint64_t MaxFramesFor(uint64_t storedBytes);
  // A sound decoded from memory is one the sound manager keeps for every later play, in a store that
  // holds several sounds at once: by default its samples may take no more than this, a quarter of that
  // store, so that a sound accepted here is one that can be kept beside others. A longer one is refused
  // here, before (or as soon as) it outgrows its share.
  static constexpr uint64_t kMaxSoundBytes = uint64_t(16) << 20;
  // The frames a sound decoded from memory may have with that many output channels in that many bytes.
  static uint64_t MaxSoundFrames(uint32_t channels, uint64_t maxBytes = kMaxSoundBytes);

  bool InitMemory(const void* data, size_t size, uint32_t channels, uint64_t maxBytes = kMaxSoundBytes);
  bool InitFile(const char* path, uint32_t channels);
  void Uninit();
  bool IsInitialized() const { return m_sampleRate != 0; }

  uint32_t GetChannels() const { return m_channels; }
  uint32_t GetSampleRate() const { return m_sampleRate; }
  uint64_t GetFrameCount() const { return m_channels ? m_samples.size() / m_channels : 0; }
  const std::vector<int16_t>& GetSamples() const { return m_samples; }

 private:
  // At most `limit` frames, and no more than the stored bytes can hold.
  bool Decode(void* file, uint32_t channels, uint64_t storedBytes, uint64_t limit);

  std::vector<int16_t> m_samples;
  uint32_t m_channels = 0;
  uint32_t m_sampleRate = 0;
};

// A decoder's samples handed to the mixer once; any number of sounds play them together.
class SoundBuffer {
 public:
  SoundBuffer() = default;
  ~SoundBuffer() { Uninit(); }
  SoundBuffer(const SoundBuffer&) = delete;
  SoundBuffer& operator=(const SoundBuffer&) = delete;

  bool Init(Engine& engine, const Decoder& decoder);
  // Only once no sound plays it any more.
  void Uninit();
  bool IsInitialized() const { return m_buffer != 0; }
  // The samples' size in bytes, as the mixer holds them.
  uint64_t GetBytes() const { return m_bytes; }

 private:
  friend class Sound;
  uint32_t m_buffer = 0;
  uint64_t m_bytes = 0;
};

class Sound {
 public:
  Sound() = default;
  ~Sound() { Uninit(); }
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  // Hands the decoder's samples to the mixer; the decoder may be released afterwards.
  bool Init(Engine& engine, const Decoder& decoder);
  // Plays samples already in the mixer; the sound keeps the buffer until it is released.
  bool Init(Engine& engine, std::shared_ptr<const SoundBuffer> buffer);
  void Uninit();
  bool IsInitialized() const { return m_source != 0; }

  // Without spatialisation the sound plays centred at full level wherever it is placed.
  void SetSpatialization(bool enabled);
  // Positions are relative to the listener (who looks down -z with +y up).
  void SetPositioningRelative();
  // Gain falls linearly from 1 at the minimum distance to 0 at the maximum distance.
  void SetAttenuationLinear();
  void SetMinDistance(float distance);
  void SetMaxDistance(float distance);
  void SetPosition(float x, float y, float z);
  void SetVolume(float volume);
  void SetLooping(bool looping);
  void Stop();
  void SeekToFirstFrame();
  bool Start();
  // True once a started sound has played to its end (never for a looping one).
  bool AtEnd() const;

 private:
  void ApplyPosition();

  bool AttachSource(Engine& engine, uint32_t buffer);

  uint32_t m_source = 0;
  // A buffer of the sound's own, or one shared with other sounds.
  SoundBuffer m_own;
  std::shared_ptr<const SoundBuffer> m_shared;
  bool m_started = false;
  bool m_spatialized = true;
  float m_x = 0.0f, m_y = 0.0f, m_z = 0.0f;
};

}  // namespace audio
