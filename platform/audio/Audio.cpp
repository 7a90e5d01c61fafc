/*
 * Plays sounds through OpenAL and decodes sound files with libsndfile. A Decoder turns a file into
 * 16-bit samples, SoundBuffer::Init uploads them, and a Sound attaches a source to a buffer of its
 * own or a shared one. Engine::Init makes its context current, and the buffer and source calls act
 * on the current context, so it must succeed first and the engine should outlive the sounds and
 * buffers. The Sound setters skip AL when there is no source. AL keeps an error until it is read,
 * so alGetError is called once to clear it before the calls whose result is checked.
 */
#include "platform/audio/Audio.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace audio {
namespace {

ALCdevice* Device(void* p) { return static_cast<ALCdevice*>(p); }
ALCcontext* Context(void* p) { return static_cast<ALCcontext*>(p); }

// libsndfile reading from a caller's buffer.
struct MemoryReader {
  const uint8_t* data;
  sf_count_t size;
  sf_count_t position;
};

sf_count_t MemLength(void* user) { return static_cast<MemoryReader*>(user)->size; }
// Positions from 0 up to and including the size are accepted. With 100 bytes, SEEK_END and -10
// give 90, while SEEK_END and +1 return -1 and leave the position where it was.
sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
  auto* r = static_cast<MemoryReader*>(user);
  sf_count_t base = whence == SEEK_CUR ? r->position : whence == SEEK_END ? r->size : 0;
  const sf_count_t target = base + offset;
  if (target < 0 || target > r->size) return -1;
  r->position = target;
  return r->position;
}
sf_count_t MemRead(void* out, sf_count_t count, void* user) {
  auto* r = static_cast<MemoryReader*>(user);
  // A read near the end is cut short: 10 bytes asked at position 95 of 100 give 5, and the next
  // read gives 0, which tells libsndfile the data has ended.
  const sf_count_t n = std::max<sf_count_t>(0, std::min(count, r->size - r->position));
  if (n > 0) std::memcpy(out, r->data + r->position, static_cast<size_t>(n));
  r->position += n;
  return n;
}
sf_count_t MemWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t MemTell(void* user) { return static_cast<MemoryReader*>(user)->position; }

// Scaling by 32767 keeps both ends in range: 1.0 gives 32767 and -1.0 gives -32767. Without the
// clamp, louder input would not fit the 16-bit cast.
int16_t ToPcm16(float v) {
  v = std::clamp(v, -1.0f, 1.0f);
  return static_cast<int16_t>(std::lrintf(v * 32767.0f));
}

}  // namespace

int Engine::Init(const EngineConfig& config) {
  // A second call on a running engine succeeds without looking at the new config; call Uninit
  // first to change it.
  if (IsReady()) return 0;
  const ALCchar* name = config.deviceName.empty() ? nullptr : config.deviceName.c_str();
  std::vector<ALCint> attributes;
  if (config.loopback) {
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    if (!openLoopback || !alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return -3;
    m_device = openLoopback(name);
    if (!m_device) return -1;
    m_sampleRate = config.loopbackSampleRate;
    attributes = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                  ALC_FREQUENCY, static_cast<ALCint>(m_sampleRate)};
  } else {
    m_device = alcOpenDevice(name);
    if (!m_device) return -1;
  }
  // Plain stereo panning: head-related filtering would colour the interface sounds.
  if (alcIsExtensionPresent(Device(m_device), "ALC_SOFT_HRTF")) {
    attributes.push_back(ALC_HRTF_SOFT);
    attributes.push_back(ALC_FALSE);
  }
  attributes.push_back(0);
  m_context = alcCreateContext(Device(m_device), attributes.data());
  if (!m_context || !alcMakeContextCurrent(Context(m_context))) {
    // The context goes before its device, and both pointers are cleared so that IsReady stays
    // false and a later Init can start over.
    if (m_context) alcDestroyContext(Context(m_context));
    m_context = nullptr;
    alcCloseDevice(Device(m_device));
    m_device = nullptr;
    return -2;
  }
  m_loopback = config.loopback;
  if (!m_loopback) {
    ALCint rate = 0;
    alcGetIntegerv(Device(m_device), ALC_FREQUENCY, 1, &rate);
    m_sampleRate = static_cast<uint32_t>(std::max(rate, 0));
  }
  // This is state of the current context, so it must follow alcMakeContextCurrent.
  // Sound::SetAttenuationLinear relies on it and does nothing itself.
  alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
  return 0;
}

void Engine::Uninit() {
  if (m_context) {
    if (alcGetCurrentContext() == Context(m_context)) alcMakeContextCurrent(nullptr);
    alcDestroyContext(Context(m_context));
    m_context = nullptr;
  }
  if (m_device) {
    alcCloseDevice(Device(m_device));
    m_device = nullptr;
  }
  m_loopback = false;
  m_sampleRate = 0;
}

void Engine::SetListener(float x, float y, float z, float dirX, float dirY, float dirZ, float upX, float upY,
                         float upZ) {
  if (!IsReady()) return;
  alListener3f(AL_POSITION, x, y, z);
  const ALfloat orientation[6] = {dirX, dirY, dirZ, upX, upY, upZ};
  alListenerfv(AL_ORIENTATION, orientation);
}

void Engine::SetVolume(float volume) {
  if (IsReady()) alListenerf(AL_GAIN, std::max(volume, 0.0f));
}

bool Engine::RenderLoopback(float* out, uint32_t frames) {
  if (!IsReady() || !m_loopback || !out) return false;
  // Looked up once, on the first call that gets past the checks above, and kept for later ones.
  // The output needs room for 2 × frames floats, since the device was opened as stereo float.
  static auto render =
      reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  if (!render) return false;
  render(Device(m_device), out, static_cast<ALCsizei>(frames));
  return true;
}

uint64_t Decoder::MaxFramesFor(uint64_t storedBytes) {
  // Comparing with room first keeps the product from overflowing. Here room is (86,400,000 -
  // 262,144) / 64 = 1,345,904 bytes; from there on the cap applies, while 1,000 bytes allow
  // 262,144 + 64,000 = 326,144 frames.
  const uint64_t room = (kMaxFrames - kFreeFrames) / kFramesPerStoredByte;
  return storedBytes >= room ? kMaxFrames : kFreeFrames + storedBytes * kFramesPerStoredByte;
}

uint64_t Decoder::MaxSoundFrames(uint32_t channels, uint64_t maxBytes) {
  // InitMemory calls this before Decode has checked the channel count, so 0 is raised to 1 to
  // avoid dividing by zero. With 16,777,216 bytes, mono may have 8,388,608 frames and stereo
  // 4,194,304.
  return maxBytes / (sizeof(int16_t) * std::max<uint32_t>(channels, 1));
}

bool Decoder::InitMemory(const void* data, size_t size, uint32_t channels, uint64_t maxBytes) {
  Uninit();
  if (!data || size == 0) return false;
  // libsndfile keeps using the reader through its callbacks, so it has to outlive the file handle,
  // which is closed before this returns.
  MemoryReader reader{static_cast<const uint8_t*>(data), static_cast<sf_count_t>(size), 0};
  SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &reader);
  if (!file) return false;
  const bool ok = Decode(file, channels, size, MaxSoundFrames(channels, maxBytes));
  sf_close(file);
  return ok;
}

bool Decoder::InitFile(const char* path, uint32_t channels) {
  Uninit();
  if (!path) return false;
  std::error_code error;
  const uintmax_t stored = std::filesystem::file_size(path, error);
  if (error) return false;
  SF_INFO info{};
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  if (!file) return false;
  const bool ok = Decode(file, channels, stored, kMaxFrames);
  sf_close(file);
  return ok;
}

// Results go into the members only after the whole file has decoded. Both callers run Uninit
// first, so a refusal at any point leaves the decoder empty rather than half filled.
bool Decoder::Decode(void* handle, uint32_t channels, uint64_t storedBytes, uint64_t limit) {
  auto* file = static_cast<SNDFILE*>(handle);
  SF_INFO info{};
  sf_command(file, SFC_GET_CURRENT_SF_INFO, &info, sizeof(info));
  if ((channels != 1 && channels != 2) || info.channels < 1 || info.channels > 64 || info.samplerate < 1 ||
      info.samplerate > 384000)
    return false;
  // A length the file claims up front is checked before anything is decoded; one it does not know (or
  // misstates) is checked as the frames come.
  const uint64_t maxFrames = std::min(MaxFramesFor(storedBytes), limit);
  if (info.frames > 0 && info.frames != SF_COUNT_MAX && static_cast<uint64_t>(info.frames) > maxFrames)
    return false;
  const auto inChannels = static_cast<uint32_t>(info.channels);
  constexpr sf_count_t kChunkFrames = 4096;
  std::vector<float> chunk(static_cast<size_t>(kChunkFrames) * inChannels);
  std::vector<int16_t> samples;
  uint64_t frames = 0;
  for (;;) {
    const sf_count_t got = sf_readf_float(file, chunk.data(), kChunkFrames);
    if (got <= 0) break;
    frames += static_cast<uint64_t>(got);
    if (frames > maxFrames) return false;
    for (sf_count_t f = 0; f < got; ++f) {
      const float* in = chunk.data() + f * inChannels;
      // Mono is the average of the input channels, so mixing cannot make it louder than the
      // loudest of them: 0.5 and 0.1 give 0.3. Stereo takes the first two channels and drops any
      // others, or doubles a single one.
      if (channels == 1) {
        float sum = 0.0f;
        for (uint32_t c = 0; c < inChannels; ++c) sum += in[c];
        samples.push_back(ToPcm16(sum / static_cast<float>(inChannels)));
      } else {
        samples.push_back(ToPcm16(in[0]));
        samples.push_back(ToPcm16(inChannels > 1 ? in[1] : in[0]));
      }
    }
  }
  if (frames == 0) return false;
  m_samples = std::move(samples);
  m_channels = channels;
  m_sampleRate = static_cast<uint32_t>(info.samplerate);
  return true;
}

void Decoder::Uninit() {
  m_samples.clear();
  m_samples.shrink_to_fit();
  m_channels = 0;
  m_sampleRate = 0;
}

bool SoundBuffer::Init(Engine& engine, const Decoder& decoder) {
  Uninit();
  if (!engine.IsReady() || !decoder.IsInitialized()) return false;
  alGetError();
  alGenBuffers(1, &m_buffer);
  if (alGetError() != AL_NO_ERROR) {
    m_buffer = 0;
    return false;
  }
  const std::vector<int16_t>& samples = decoder.GetSamples();
  const ALenum format = decoder.GetChannels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
  m_bytes = samples.size() * sizeof(int16_t);
  alBufferData(m_buffer, format, samples.data(), static_cast<ALsizei>(m_bytes),
               static_cast<ALsizei>(decoder.GetSampleRate()));
  if (alGetError() != AL_NO_ERROR) {
    Uninit();
    return false;
  }
  return true;
}

void SoundBuffer::Uninit() {
  if (m_buffer) alDeleteBuffers(1, &m_buffer);
  m_buffer = 0;
  m_bytes = 0;
}

bool Sound::Init(Engine& engine, const Decoder& decoder) {
  Uninit();
  if (!m_own.Init(engine, decoder)) return false;
  return AttachSource(engine, m_own.m_buffer);
}

// The pointer is taken by value, so Uninit can drop m_shared without freeing the buffer even when
// the caller passes the one already in use.
bool Sound::Init(Engine& engine, std::shared_ptr<const SoundBuffer> buffer) {
  Uninit();
  if (!buffer || !buffer->IsInitialized()) return false;
  m_shared = std::move(buffer);
  return AttachSource(engine, m_shared->m_buffer);
}

bool Sound::AttachSource(Engine& engine, uint32_t buffer) {
  alGetError();
  if (engine.IsReady()) alGenSources(1, &m_source);
  if (!engine.IsReady() || alGetError() != AL_NO_ERROR || m_source == 0) {
    // Cleared so that Uninit has no source to delete and only releases the buffer that Init has
    // just set.
    m_source = 0;
    Uninit();
    return false;
  }
  alSourcei(m_source, AL_BUFFER, static_cast<ALint>(buffer));
  // A new source already has position 0 and rolloff 1, which matches these values, so
  // ApplyPosition need not run here.
  m_spatialized = true;
  m_x = m_y = m_z = 0.0f;
  SetPositioningRelative();
  return true;
}

void Sound::Uninit() {
  // The source lets go of its buffer before the buffer may go.
  if (m_source) {
    alSourceStop(m_source);
    alDeleteSources(1, &m_source);
    m_source = 0;
  }
  m_own.Uninit();
  m_shared.reset();
  m_started = false;
}

// m_x, m_y and m_z keep the requested place even while spatialisation is off, so switching it on
// again restores it. Off means a position at the listener with rolloff 0, which takes the distance
// out of the gain.
void Sound::ApplyPosition() {
  if (!m_source) return;
  if (m_spatialized) {
    alSource3f(m_source, AL_POSITION, m_x, m_y, m_z);
    alSourcef(m_source, AL_ROLLOFF_FACTOR, 1.0f);
  } else {
    alSource3f(m_source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(m_source, AL_ROLLOFF_FACTOR, 0.0f);
  }
}

void Sound::SetSpatialization(bool enabled) {
  m_spatialized = enabled;
  ApplyPosition();
}

void Sound::SetPositioningRelative() {
  if (m_source) alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
}

// The context's distance model is linear and clamped for every source.
void Sound::SetAttenuationLinear() {}

void Sound::SetMinDistance(float distance) {
  if (m_source) alSourcef(m_source, AL_REFERENCE_DISTANCE, std::max(distance, 0.0f));
}

void Sound::SetMaxDistance(float distance) {
  if (m_source) alSourcef(m_source, AL_MAX_DISTANCE, std::max(distance, 0.0f));
}

void Sound::SetPosition(float x, float y, float z) {
  // One bad coordinate drops the whole update, so the sound stays at its last place.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
  m_x = x;
  m_y = y;
  m_z = z;
  ApplyPosition();
}

void Sound::SetVolume(float volume) {
  if (m_source && std::isfinite(volume)) alSourcef(m_source, AL_GAIN, std::max(volume, 0.0f));
}

void Sound::SetLooping(bool looping) {
  if (m_source) alSourcei(m_source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
}

// Clearing m_started makes AtEnd false after a deliberate stop; a sound has to run out by itself
// to count as ended.
void Sound::Stop() {
  if (m_source) alSourceStop(m_source);
  m_started = false;
}

void Sound::SeekToFirstFrame() {
  if (m_source) alSourceRewind(m_source);
  m_started = false;
}

bool Sound::Start() {
  if (!m_source) return false;
  alGetError();
  alSourcePlay(m_source);
  m_started = alGetError() == AL_NO_ERROR;
  return m_started;
}

bool Sound::AtEnd() const {
  if (!m_source || !m_started) return false;
  ALint state = AL_INITIAL;
  alGetSourcei(m_source, AL_SOURCE_STATE, &state);
  return state == AL_STOPPED;
}

}  // namespace audio
