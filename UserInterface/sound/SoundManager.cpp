/*
 * Plays interface sounds, positioned sounds and music over one array of voices, split into three
 * ranges in that order. A sound play takes a free voice, gets a decoded buffer through two caches
 * (file bytes, then samples) and returns a handle that goes stale when the voice is released.
 * Music opens its file from disk and has a slot record beside its voice for the fade. Create has
 * to bring the engine up before anything can sound. Update must then be called regularly: it moves
 * positioned voices relative to the listener, ends or repeats finished ones and advances the
 * fades.
 */
#include "UserInterface/sound/SoundManager.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/Crc32.h"
#include "core/ErrorLog.h"
#include "core/SafeNumbers.h"
#include "core/MappedFileBlock.h"
#include "core/Paths.h"
#include "core/Timer.h"
#include "resource/PackFiles.h"
#include "resource/PackPath.h"

namespace {

// These distances apply after division by the voice's scale: with a scale of 100 a sound fades
// between 100 and 5000 world units.
constexpr float kMinDistance = 1.0f;
constexpr float kMaxDistance = 50.0f;

// Infinity and NaN both become silence, so a broken number is never loud.
float Clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

float Dot(const float a[3], const std::array<float, 3>& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

std::array<float, 3> Cross(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

float Length(const std::array<float, 3>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The path is normalised and its case ignored, so different spellings of one file lead to the same
// music slot.
uint32_t MusicKey(const char* file) {
  const std::string name = NormalizePackPathCopy(file);
  return CRC32ComputeNoCase(name.data(), name.size());
}

}  // namespace

CSoundManager::CSoundManager(uint64_t decodedStoreBytes)
    : m_decodedStoreBytes(decodedStoreBytes), m_voices(new SSoundVoice[kVoiceCount]) {}

CSoundManager::~CSoundManager() { Destroy(); }

float CSoundManager::VolumeCurve(float v) {
  // The curve is taken over a fraction from none to full: one far above full is full, not a power of
  // ten that overflows to silence.
  v = HoldInRange(v, 0.0f, 1.0f, 0.0f);
  // Below 0.1 the value is used directly so that zero is real silence; the power alone would still
  // give 0.1 there. Above that 0.5 gives about 0.32 and 1 gives 1.
  return Clamp01(v < 0.1f ? v : std::pow(10.0f, v - 1.0f));
}

float CSoundManager::Now() const {
  // A clock that was set takes precedence over the global timer. With neither, time stands at 0.
  if (m_clock) return m_clock();
  CTimer* timer = CTimer::InstancePtr();
  return timer ? timer->GetNowSec() : 0.0f;
}

bool CSoundManager::Create(const audio::EngineConfig& config) {
  if (m_engineReady) return true;
  const int result = m_engine.Init(config);
  if (result != 0) {
    // A missing device is not an error for the caller: true is returned, m_engineReady stays 0 and
    // the play calls return early.
    SysErrFormat("CSoundManager::Create - audio device unavailable (%d); audio disabled", result);
    return true;
  }
  m_engineReady = 1;
  // The engine's listener stays at the origin, looking down -z with +y up. Voices are placed
  // relative to the real listener instead.
  m_engine.SetListener(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f);
  m_engine.SetVolume(1.0f);
  return true;
}

void CSoundManager::Destroy() {
  // Voices go first because their sounds use the decoded buffers and the engine released below.
  for (uint32_t i = 0; i < kVoiceCount; ++i) ReleaseVoice(m_voices[i]);
  // The mixer's buffers go before the mixer.
  m_decoded.clear();
  m_decodedBytes = 0;
  if (m_engineReady) {
    m_engine.Uninit();
    m_engineReady = 0;
  }
  m_recentlyPlayed.clear();
  m_cache.clear();
  m_cacheBytes = 0;
  m_lastUse = 0;
  // Releasing the voices does not touch the slot records, so they are reset here; otherwise a slot
  // would count as taken with nothing playing.
  m_music.fill(SMusicSlot{});
}

void CSoundManager::ReleaseVoice(SSoundVoice& voice) {
  // The sound is closed before the decoder it may have been set up from.
  if (voice.soundInitialized) voice.sound.Uninit();
  if (voice.decoderInitialized) voice.decoder.Uninit();
  voice.data.reset();
  voice.fileName.clear();
  // A new generation makes old handles to this voice invalid. It wraps to 1 and not 0, so that a
  // real handle is never below 256.
  voice.generation = voice.generation >= kMaxGeneration ? 1 : voice.generation + 1;
  voice.playCount = 0;
  voice.x = voice.y = voice.z = 0.0f;
  voice.distanceScale = 1.0f;
  voice.decoderInitialized = voice.soundInitialized = voice.playing = voice.positioned = 0;
}

// Takes a handle apart: bits 0 to 6 are the index within its group, bit 7 marks a positioned
// voice, and the rest is the generation. Returns null for a handle of the other group or one whose
// sound has ended.
CSoundManager::SSoundVoice* CSoundManager::ValidVoice(int32_t handle, bool positioned) {
  // The generation starts at bit 8 and is at least 1, so smaller numbers, including the -1 of a
  // failed play, cannot be handles.
  if (handle < 256) return nullptr;
  const auto bits = static_cast<uint32_t>(handle);
  if (((bits >> 7) & 1u) != (positioned ? 1u : 0u)) return nullptr;
  uint32_t index = bits & 0x7Fu;
  if (!positioned) {
    if (index >= kUnpositionedVoices) return nullptr;
  } else {
    index += kUnpositionedVoices;
  }
  SSoundVoice& voice = m_voices[index];
  // The generation check keeps an old handle from reaching a newer sound in the same voice.
  if (!voice.playing || voice.generation != (bits >> 8)) return nullptr;
  return &voice;
}

// Returns the raw bytes of a file, from the cache if possible. The name is also an output: it
// changes when a ".wav" stands in for the ".mss" that was asked for.
std::shared_ptr<const std::vector<uint8_t>> CSoundManager::LoadSoundBuffer(std::string& fileName) {
  if (fileName.empty()) return nullptr;
  std::string key = NormalizePackPathCopy(fileName.c_str());
  if (key.size() >= 4 && key.compare(key.size() - 4, 4, ".mss") == 0) {
    std::string wav = key.substr(0, key.size() - 4) + ".wav";
    // The name is swapped only if the ".wav" exists: "a.mss" becomes "a.wav", and otherwise stays
    // as it is.
    if (IsFileInPacksOrDisk(wav.c_str())) {
      fileName = wav;
      key = wav;
    }
  }
  auto hit = m_cache.find(key);
  if (hit != m_cache.end()) {
    // A counter serves as the time of last use, so the smallest value is the entry unused for
    // longest.
    hit->second.lastUse = ++m_lastUse;
    return hit->second.data;
  }
  CMappedFileBlock block;
  if (!ReadFileThroughPacks(&block, fileName.c_str()) || block.GetSize() == 0) {
    SysErrFormat("CSoundManager::LoadSoundBuffer - file not found: %s", fileName.c_str());
    return nullptr;
  }
  auto data = std::make_shared<const std::vector<uint8_t>>(block.GetData(), block.GetData() + block.GetSize());
  const uint64_t size = data->size();
  // A file larger than the whole cache is returned but not kept, as it would push out everything
  // else and still not fit.
  if (size <= kMaxCacheBytes) {
    // Drops the least recently used files until both the entry count and the byte total leave room
    // for the new one. Bytes still held elsewhere survive through their shared pointer.
    while (!m_cache.empty() && (m_cache.size() >= kMaxCachedFiles || m_cacheBytes + size > kMaxCacheBytes)) {
      auto oldest = std::min_element(m_cache.begin(), m_cache.end(), [](const auto& a, const auto& b) {
        return a.second.lastUse < b.second.lastUse;
      });
      m_cacheBytes -= oldest->second.data->size();
      m_cache.erase(oldest);
    }
    m_cache[key] = SCacheEntry{data, ++m_lastUse};
    m_cacheBytes += size;
  }
  return data;
}

std::shared_ptr<const audio::SoundBuffer> CSoundManager::LoadDecodedSound(std::string& fileName,
                                                                          uint32_t channels) {
  // The file is looked up first as every play does (a ".mss" name may stand for its ".wav"): it keeps its
  // place in the file cache, and its actual name is the key.
  std::shared_ptr<const std::vector<uint8_t>> data = LoadSoundBuffer(fileName);
  if (!data) return nullptr;
  // One file can be stored twice, as mono for positioned voices and as stereo for the others, so
  // the channel count is part of the key.
  const std::string key = NormalizePackPathCopy(fileName.c_str()) + (channels == 1 ? "#1" : "#2");
  auto hit = m_decoded.find(key);
  if (hit == m_decoded.end()) {
    audio::Decoder decoder;
    ++m_decodeCount;
    std::shared_ptr<audio::SoundBuffer> buffer;
    // No longer than a share of the store, so that it can be kept beside the others.
    if (decoder.InitMemory(data->data(), data->size(), channels, m_decodedStoreBytes / kDecodedShares)) {
      buffer = std::make_shared<audio::SoundBuffer>();
      if (!buffer->Init(m_engine, decoder)) buffer.reset();
    }
    // Measured before the buffer is moved into its entry. A failed decode counts as 0 bytes but
    // still takes up one entry.
    const uint64_t bytes = buffer ? buffer->GetBytes() : 0;
    // The same eviction as in the file cache. A voice that is playing a dropped buffer shares
    // ownership of it and plays on.
    while (!m_decoded.empty() &&
           (m_decoded.size() >= kMaxDecodedSounds || m_decodedBytes + bytes > m_decodedStoreBytes)) {
      auto oldest = std::min_element(m_decoded.begin(), m_decoded.end(), [](const auto& a, const auto& b) {
        return a.second.lastUse < b.second.lastUse;
      });
      if (oldest->second.buffer) m_decodedBytes -= oldest->second.buffer->GetBytes();
      m_decoded.erase(oldest);
    }
    // A file that cannot be decoded is remembered too, so it is not decoded again on every play.
    hit = m_decoded.emplace(key, SDecodedEntry{std::move(buffer), 0}).first;
    m_decodedBytes += bytes;
  }
  // Set for new entries as well, which were inserted with 0 and would otherwise be the first to
  // go.
  hit->second.lastUse = ++m_lastUse;
  if (!hit->second.buffer)
    SysErrFormat("CSoundManager::InitializeVoice - decoder failed: %s", fileName.c_str());
  return hit->second.buffer;
}

void CSoundManager::ComputeRelativePosition(SSoundVoice& voice, float out[3]) const {
  const float d[3] = {voice.x - m_listenerX, voice.y - m_listenerY, voice.z - m_listenerZ};
  // A scale below 1 counts as 1, which also rules out a division by zero.
  const float s = std::max(voice.distanceScale, 1.0f);
  out[0] = Dot(d, m_right) / s;
  out[1] = Dot(d, m_up) / s;
  // The sign is turned because the engine's listener looks down -z: a sound 300 units straight
  // ahead with a scale of 100 ends up at (0, 0, -3).
  out[2] = -Dot(d, m_forward) / s;
}

// The common path of all sound plays. Returns a handle, or -1 when nothing was started; each
// failure after a voice was chosen releases it again.
int32_t CSoundManager::StartVoice(bool positioned, float x, float y, float z, const char* file, int32_t playCount,
                                  float distanceScale, bool nearUnspatialized) {
  // At zero volume a sound is not started at all, so turning the volume up later does not bring it
  // in midway.
  if (!m_engineReady || m_soundVolume <= 0.0f || !file || !*file) return -1;
  // A sound stands within the world; one at a place that is no number is heard nowhere.
  if (positioned && (std::isnan(x) || std::isnan(y) || std::isnan(z))) return -1;
  x = HoldWorldCoordinate(x), y = HoldWorldCoordinate(y), z = HoldWorldCoordinate(z);
  const uint32_t first = positioned ? kUnpositionedVoices : 0;
  const uint32_t count = positioned ? kPositionedVoices : kUnpositionedVoices;
  uint32_t index = first;
  while (index < first + count && m_voices[index].playing) ++index;
  // When every voice of the group is busy the new sound is dropped; none of those playing is cut
  // off.
  if (index == first + count) return -1;
  SSoundVoice& voice = m_voices[index];
  // The voice is already free, but releasing it clears leftovers and gives it a fresh generation
  // for the handle below.
  ReleaseVoice(voice);

  std::string fileName = file;
  std::shared_ptr<const audio::SoundBuffer> buffer = LoadDecodedSound(fileName, positioned ? 1 : 2);
  if (!buffer) {
    ReleaseVoice(voice);
    return -1;
  }
  if (!voice.sound.Init(m_engine, std::move(buffer))) {
    SysErrFormat("CSoundManager::InitializeVoice - sound failed: %s", fileName.c_str());
    ReleaseVoice(voice);
    return -1;
  }
  voice.soundInitialized = 1;
  voice.positioned = positioned ? 1 : 0;
  voice.fileName = fileName;
  voice.sound.SetSpatialization(positioned);
  if (positioned) {
    // The position is already given from the listener's point of view, so the engine must not
    // apply a listener of its own.
    voice.sound.SetPositioningRelative();
    voice.sound.SetAttenuationLinear();
    voice.sound.SetMinDistance(kMinDistance);
    voice.sound.SetMaxDistance(kMaxDistance);
    voice.x = x;
    voice.y = y;
    voice.z = z;
    voice.distanceScale = distanceScale;
    float relative[3];
    ComputeRelativePosition(voice, relative);
    voice.sound.SetPosition(relative[0], relative[1], relative[2]);
    if (nearUnspatialized) {
      const float dx = x - m_listenerX, dy = y - m_listenerY, dz = z - m_listenerZ;
      // Within 500 world units (250000 is 500 squared, without the scale) the sound plays without
      // direction or distance. This is decided once at the start; later position updates do not
      // change it.
      voice.sound.SetSpatialization(dx * dx + dy * dy + dz * dz > 250000.0f);
    }
  }
  voice.sound.SetVolume(m_soundVolume);
  voice.sound.Stop();
  voice.sound.SeekToFirstFrame();
  // A count below 1 means endless looping and is stored as 0. Larger counts are worked off by
  // Update each time the sound ends.
  voice.playCount = playCount < 1 ? 0 : static_cast<uint32_t>(playCount);
  voice.sound.SetLooping(playCount < 1);
  if (!voice.sound.Start()) {
    ReleaseVoice(voice);
    return -1;
  }
  // Marked only after a successful start, since this flag decides whether the voice is free and
  // whether its handle is valid.
  voice.playing = 1;
  // The counterpart of ValidVoice: generation 3, positioned, index 5 gives 768 + 128 + 5 = 901.
  const uint32_t handle = (voice.generation << 8) | (positioned ? 0x80u : 0u) | (index - first);
  return static_cast<int32_t>(handle);
}

int32_t CSoundManager::PlaySound2D(const char* file) { return StartVoice(false, 0, 0, 0, file, 1, 1.0f, false); }

void CSoundManager::PlaySound3D(float x, float y, float z, const char* file, int32_t playCount) {
  // The handle is dropped, so the caller cannot stop this sound on its own; StopAllSound still
  // reaches it.
  StartVoice(true, x, y, z, file, playCount, m_soundScale, true);
}

int32_t CSoundManager::PlayAmbienceSound3D(float x, float y, float z, const char* file, int32_t playCount) {
  // Unlike PlaySound3D this uses the ambience scale, keeps the direction even close by, and
  // returns the handle.
  return StartVoice(true, x, y, z, file, playCount, m_ambienceScale, false);
}

void CSoundManager::PlayThrottledSound3D(float x, float y, float z, const char* file, bool throttle) {
  if (!m_engineReady || m_soundVolume <= 0.0f || !file) return;
  if (throttle) {
    const float dx = x - m_listenerX, dy = y - m_listenerY;
    // Only the horizontal distance counts; 25,000,000 is 5000 units squared.
    if (dx * dx + dy * dy > 25000000.0f) return;
    const float now = Now();
    auto it = m_recentlyPlayed.find(file);
    // The same file is held back for 0.3 seconds, wherever it would play. A refused play does not
    // renew the time.
    if (it != m_recentlyPlayed.end() && now - it->second < 0.3f) return;
    // Keeps the table at 256 names at most. Forgetting them all costs no more than a few repeats
    // that come early.
    if (m_recentlyPlayed.size() > 255) m_recentlyPlayed.clear();
    m_recentlyPlayed[file] = now;
  }
  PlaySound3D(x, y, z, file, 1);
}

void CSoundManager::PlayFrameSounds(float x, float y, float z, int32_t frame,
                                    const std::vector<SSoundInstance>* instances, bool throttle) {
  if (!instances) return;
  // Compares for equality and goes through the whole list: several sounds may share a frame, and a
  // frame the caller skips is not made up for.
  for (const SSoundInstance& instance : *instances)
    if (instance.frame == frame) PlayThrottledSound3D(x, y, z, instance.fileName.c_str(), throttle);
}

void CSoundManager::SetSoundInstanceVolume(int32_t handle, float volume) {
  // Replaces the general sound volume for this voice until the next change of that volume
  // overwrites it.
  if (SSoundVoice* voice = ValidVoice(handle, true)) voice->sound.SetVolume(Clamp01(volume));
}

void CSoundManager::StopSoundInstance(int32_t handle) {
  if (SSoundVoice* voice = ValidVoice(handle, true)) ReleaseVoice(*voice);
}

void CSoundManager::StopSound(int32_t handle) {
  if (SSoundVoice* voice = ValidVoice(handle, false)) ReleaseVoice(*voice);
}

void CSoundManager::StopAllSound() {
  // Covers the positioned range only, so interface sounds and music play on.
  for (uint32_t i = kUnpositionedVoices; i < kUnpositionedVoices + kPositionedVoices; ++i)
    if (m_voices[i].playing) ReleaseVoice(m_voices[i]);
  // With the throttle's memory gone, the same files may play again at once.
  m_recentlyPlayed.clear();
}

// Voice and slot record are cleared together, so that a free slot has no voice playing.
void CSoundManager::StopMusicSlot(uint32_t slot) {
  ReleaseVoice(MusicVoice(slot));
  m_music[slot] = SMusicSlot{};
}

int32_t CSoundManager::FindMusicSlot(const char* file) const {
  if (!file) return -1;
  const uint32_t key = MusicKey(file);
  for (uint32_t i = 0; i < kMusicSlots; ++i)
    if (m_music[i].state != MUSIC_FREE && m_music[i].nameKey == key) return static_cast<int32_t>(i);
  return -1;
}

// Starts a looping track in the given slot. On failure the slot is left free, which SwitchMusic
// relies on to tell whether the track started.
void CSoundManager::PlayMusic(uint32_t slot, const char* file, float volume, float fadeStep) {
  if (slot >= kMusicSlots || !file || !m_engineReady) return;
  StopMusicSlot(slot);
  std::string path;
  CopyNormalizedPath(file, path);
  std::error_code error;
  // Music has to be a real file on disk; the packs are not searched.
  if (!std::filesystem::is_regular_file(path, error)) {
    SysErrFormat("CSoundManager::InitializeMusicVoice - physical BGM not found: %s", path.c_str());
    return;
  }
  SSoundVoice& voice = MusicVoice(slot);
  if (!voice.decoder.InitFile(path.c_str(), 2)) {
    SysErrFormat("CSoundManager::InitializeMusicVoice - decoder failed: %s", path.c_str());
    ReleaseVoice(voice);
    return;
  }
  voice.decoderInitialized = 1;
  if (!voice.sound.Init(m_engine, voice.decoder)) {
    SysErrFormat("CSoundManager::InitializeMusicVoice - sound failed: %s", path.c_str());
    ReleaseVoice(voice);
    return;
  }
  voice.soundInitialized = 1;
  // The decoder is closed as soon as the sound is set up. Clearing the flag keeps ReleaseVoice
  // from closing it again.
  voice.decoder.Uninit();
  voice.decoderInitialized = 0;
  voice.fileName = path;
  voice.sound.SetSpatialization(false);
  voice.sound.SetVolume(Clamp01(volume));
  voice.sound.SetLooping(true);
  if (!voice.sound.Start()) {
    ReleaseVoice(voice);
    return;
  }
  voice.playing = 1;
  SMusicSlot& record = m_music[slot];
  record.volume = Clamp01(volume);
  record.limitVolume = 0.0f;
  record.fadeStep = std::max(fadeStep, 0.0f);
  // This holds even without a fade: started at full music volume, the slot passes the test in the
  // next Update and becomes MUSIC_PLAYING.
  record.state = MUSIC_FADE_IN;
  record.nameKey = MusicKey(file);
}

// Uses slot 0 and replaces what plays there; tracks in other slots are left alone.
void CSoundManager::PlayMusic(const char* file) { PlayMusic(0, file, m_musicVolume, 0.0f); }

void CSoundManager::FadeInMusic(const char* file, float step) {
  if (!file) return;
  const int32_t found = FindMusicSlot(file);
  if (found >= 0) {
    // The track is already in a slot, perhaps fading out, so it turns round from its present
    // volume instead of starting again.
    m_music[found].state = MUSIC_FADE_IN;
    m_music[found].fadeStep = std::max(step, 0.0f);
    return;
  }
  for (SMusicSlot& slot : m_music)
    if (slot.state != MUSIC_FREE) {
      slot.state = MUSIC_FADE_OUT;
      // From full volume this takes about 100 updates.
      slot.fadeStep = 0.01f;
    }
  // Slots that are still fading out are not free. If all are taken, the new track is not started.
  for (uint32_t i = 0; i < kMusicSlots; ++i)
    if (m_music[i].state == MUSIC_FREE) {
      PlayMusic(i, file, 0.0f, std::max(step, 0.0f));
      return;
    }
}

void CSoundManager::FadeOutMusic(const char* file, float step) {
  // A null name or a track that is not playing gives -1 and changes nothing.
  const int32_t found = FindMusicSlot(file);
  if (found < 0) return;
  m_music[found].state = MUSIC_FADE_OUT;
  m_music[found].fadeStep = std::max(step, 0.0f);
}

void CSoundManager::FadeOutAllMusic() {
  for (SMusicSlot& slot : m_music)
    if (slot.state != MUSIC_FREE) {
      slot.state = MUSIC_FADE_OUT;
      slot.fadeStep = 0.01f;
    }
}

void CSoundManager::FadeLimitOutMusic(const char* file, float limit, float step) {
  const int32_t found = FindMusicSlot(file);
  // A limit that is no number names no volume to fade to: the track goes on as it was.
  if (found < 0 || std::isnan(limit)) return;
  m_music[found].state = MUSIC_FADE_LIMIT;
  m_music[found].fadeStep = std::max(step, 0.0f);
  // A limit above the track's present volume is reached in the next Update, which sets the volume
  // to the limit.
  m_music[found].limitVolume = VolumeCurve(limit);
}

void CSoundManager::SwitchMusic(const char* file, float step) {
  uint32_t slot = 0;
  while (slot < kMusicSlots && m_music[slot].state != MUSIC_FREE) ++slot;
  // With no slot free, slot 0 is given up for the new track.
  if (slot == kMusicSlots) {
    slot = 0;
    StopMusicSlot(0);
  }
  step = std::min(step, 1.0f);
  // Written as a negated comparison so that NaN also ends up at 0.001. A step of zero would leave
  // the new track silent for good.
  if (!(step > 0.001f)) step = 0.001f;
  PlayMusic(slot, file, 0.0f, step);
  // The old tracks stop at once, but only if the new one started.
  if (m_music[slot].state != MUSIC_FREE)
    for (uint32_t i = 0; i < kMusicSlots; ++i)
      if (i != slot) StopMusicSlot(i);
}

void CSoundManager::SetMusicVolume(float volume) {
  volume = Clamp01(volume);
  // While muted the value is only remembered, and Unmute applies it.
  if (m_muted) {
    m_savedMusicVolume = volume;
    return;
  }
  m_musicVolume = volume;
  m_savedMusicVolume = volume;
  for (uint32_t i = 0; i < kMusicSlots; ++i) {
    SMusicSlot& slot = m_music[i];
    // A track that is fading out keeps its own volume, as it would otherwise jump back up.
    if (slot.state == MUSIC_FREE || slot.state == MUSIC_FADE_OUT) continue;
    slot.volume = volume;
    if (MusicVoice(i).playing) MusicVoice(i).sound.SetVolume(volume);
  }
}

void CSoundManager::ApplySoundVolume(float volume) {
  volume = Clamp01(volume);
  if (m_muted) {
    m_savedSoundVolume = volume;
    return;
  }
  m_soundVolume = volume;
  m_savedSoundVolume = volume;
  // The range stops before the music voices, which follow SetMusicVolume.
  for (uint32_t i = 0; i < kUnpositionedVoices + kPositionedVoices; ++i)
    if (m_voices[i].playing) m_voices[i].sound.SetVolume(volume);
}

void CSoundManager::SetSoundVolume(float volume) { ApplySoundVolume(VolumeCurve(volume)); }

// Step 5 is full volume; step 3 gives 0.6 and, through the curve, about 0.4.
void CSoundManager::SetSoundVolume(int32_t step) { ApplySoundVolume(VolumeCurve(static_cast<float>(step) / 5.0f)); }

void CSoundManager::SetSoundScale(float scale) { m_soundScale = std::isfinite(scale) ? std::max(scale, 1.0f) : 1.0f; }

void CSoundManager::SetAmbienceSoundScale(float scale) {
  m_ambienceScale = std::isfinite(scale) ? std::max(scale, 1.0f) : 1.0f;
}

void CSoundManager::SetListenerPosition(float x, float y, float z) {
  // Voices take up the new place in the next UpdateSoundPositions.
  m_listenerX = x;
  m_listenerY = y;
  m_listenerZ = z;
}

// Builds three perpendicular unit axes from the view direction and a rough up vector. The members
// are written only at the end, so unusable input leaves the previous orientation whole.
void CSoundManager::SetListenerOrientation(const float forward[3], const float up[3]) {
  std::array<float, 3> f{forward[0], forward[1], forward[2]};
  const float fl = Length(f);
  // The negated comparison also turns away NaN.
  if (!(fl > 1e-4f)) return;
  for (float& c : f) c /= fl;
  std::array<float, 3> r = Cross(f, {up[0], up[1], up[2]});
  const float rl = Length(r);
  // The cross product vanishes when up and forward are parallel, and then there is no right-hand
  // direction to take.
  if (!(rl > 1e-4f)) return;
  for (float& c : r) c /= rl;
  m_right = r;
  // Computed anew because the given up need not be perpendicular: forward (0, 0, -1) with up (0,
  // 1, 0) gives right (1, 0, 0) and this up (0, 1, 0).
  m_up = Cross(r, f);
  m_forward = f;
}

// Sounds keep the place where they started; what changes here is the listener's view of them.
void CSoundManager::UpdateSoundPositions() {
  if (!m_engineReady) return;
  m_engine.SetListener(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f);
  for (uint32_t i = kUnpositionedVoices; i < kUnpositionedVoices + kPositionedVoices; ++i) {
    SSoundVoice& voice = m_voices[i];
    if (!voice.playing || !voice.positioned) continue;
    float relative[3];
    ComputeRelativePosition(voice, relative);
    voice.sound.SetPosition(relative[0], relative[1], relative[2]);
  }
}

void CSoundManager::Update() {
  UpdateSoundPositions();
  for (uint32_t i = 0; i < kVoiceCount; ++i) {
    SSoundVoice& voice = m_voices[i];
    if (!voice.playing || !voice.soundInitialized || !voice.sound.AtEnd()) continue;
    // A count of 3 goes to 2 and then 1 with a restart each time, and the third ending releases
    // the voice: three plays in all.
    if (voice.playCount < 2) {
      ReleaseVoice(voice);
    } else {
      --voice.playCount;
      voice.sound.SeekToFirstFrame();
      voice.sound.Start();
    }
  }
  for (uint32_t i = 0; i < kMusicSlots; ++i) {
    SMusicSlot& slot = m_music[i];
    SSoundVoice& voice = MusicVoice(i);
    if (slot.state == MUSIC_FREE || !voice.playing) continue;
    // The step applies per call, not per second, so the length of a fade depends on how often
    // Update runs.
    const float step = std::max(slot.fadeStep, 0.0f);
    switch (slot.state) {
      case MUSIC_FADE_IN:
        slot.volume += step;
        // The target is the current music volume, so a change during the fade is respected.
        if (slot.volume >= m_musicVolume) {
          slot.volume = m_musicVolume;
          slot.fadeStep = 0.0f;
          slot.state = MUSIC_PLAYING;
        }
        break;
      case MUSIC_FADE_OUT:
        slot.volume -= step;
        if (slot.volume <= 0.0f) {
          StopMusicSlot(i);
          // The slot and its voice are already released, so the volume call after the switch must
          // be skipped.
          continue;
        }
        break;
      case MUSIC_FADE_LIMIT:
        slot.volume -= step;
        if (slot.volume <= slot.limitVolume) {
          slot.volume = slot.limitVolume;
          slot.fadeStep = 0.0f;
          slot.state = MUSIC_PLAYING;
        }
        break;
      default:
        break;
    }
    voice.sound.SetVolume(slot.volume);
  }
}

void CSoundManager::Mute() {
  // A second Mute would otherwise save the muted zero as the volume to return to.
  if (m_muted) return;
  const float music = m_musicVolume;
  const float sound = m_soundVolume;
  SetMusicVolume(0.0f);
  ApplySoundVolume(0.0f);
  // The two setters above have just overwritten the saved values with 0, so the real ones are put
  // back. The flag comes last because setters called while muted change nothing audible.
  m_savedMusicVolume = music;
  m_savedSoundVolume = sound;
  m_muted = 1;
}

void CSoundManager::Unmute() {
  // Cleared first so that the setters take effect again. Volumes chosen while muted were saved and
  // are applied now.
  m_muted = 0;
  SetMusicVolume(m_savedMusicVolume);
  ApplySoundVolume(m_savedSoundVolume);
}

uint32_t CSoundManager::CountPlaying(bool positioned) const {
  const uint32_t first = positioned ? kUnpositionedVoices : 0;
  const uint32_t count = positioned ? kPositionedVoices : kUnpositionedVoices;
  uint32_t playing = 0;
  // The playing flag is 0 or 1, so the sum is the count.
  for (uint32_t i = first; i < first + count; ++i) playing += m_voices[i].playing;
  return playing;
}

bool CSoundManager::IsMusicVoicePlaying(uint32_t slot) const {
  // Music voices follow the two sound ranges in the array; a slot out of range is simply not
  // playing.
  return slot < kMusicSlots && m_voices[kUnpositionedVoices + kPositionedVoices + slot].playing;
}

bool CSoundManager::GetRelativePosition(int32_t handle, float out[3]) const {
  // The cast is needed because ValidVoice is not const, though it only looks the voice up. With a
  // stale handle out is left untouched.
  SSoundVoice* voice = const_cast<CSoundManager*>(this)->ValidVoice(handle, true);
  if (!voice) return false;
  ComputeRelativePosition(*voice, out);
  return true;
}
