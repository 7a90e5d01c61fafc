#pragma once
// Sound files made by code for the audio tests: a sine tone as a 16-bit PCM WAV in memory, and any
// format libsndfile writes (MP3 included) on disk. Tests never use a real output device.
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace audio_test {

// Before the library's first call: OpenAL Soft's silent device that needs no sound card.
inline const bool kNullDriver = [] {
  setenv("ALSOFT_DRIVERS", "null", 0);
  setenv("ALSOFT_LOGLEVEL", "0", 0);
  return true;
}();

inline std::vector<float> Sine(uint32_t channels, uint32_t rate, uint32_t frames, float hz, float level) {
  std::vector<float> samples(size_t(frames) * channels);
  for (uint32_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < channels; ++c)
      samples[size_t(f) * channels + c] = level * std::sin(2.0f * 3.14159265f * hz * float(f) / float(rate));
  return samples;
}

inline std::vector<uint8_t> MakeWav(uint32_t channels, uint32_t rate, uint32_t frames, float hz = 440.0f,
                                    float level = 0.5f) {
  const std::vector<float> samples = Sine(channels, rate, frames, hz, level);
  const uint32_t dataBytes = uint32_t(samples.size() * 2);
  std::vector<uint8_t> out;
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
  auto put16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
  auto tag = [&](const char* t) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(t[i])); };
  tag("RIFF"); put32(36 + dataBytes); tag("WAVE");
  tag("fmt "); put32(16); put16(1); put16(uint16_t(channels)); put32(rate);
  put32(rate * channels * 2); put16(uint16_t(channels * 2)); put16(16);
  tag("data"); put32(dataBytes);
  for (float s : samples) put16(uint16_t(int16_t(std::lrintf(s * 32767.0f))));
  return out;
}

// Writes a tone in the given libsndfile format; false when the library cannot write it.
inline bool WriteToneFile(const std::string& path, int format, uint32_t channels, uint32_t rate,
                          uint32_t frames, float hz = 440.0f) {
  SF_INFO info{};
  info.channels = int(channels);
  info.samplerate = int(rate);
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  const std::vector<float> samples = Sine(channels, rate, frames, hz, 0.5f);
  const bool ok = sf_writef_float(file, samples.data(), frames) == sf_count_t(frames);
  sf_close(file);
  return ok;
}

// A file in any format libsndfile writes, as bytes: a tone at the given level (0: silence).
inline std::vector<uint8_t> MakeSoundFile(int format, uint32_t channels, uint32_t rate, uint32_t frames,
                                          float level) {
  char path[] = "/tmp/qv_audio_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  SF_INFO info{};
  info.channels = int(channels);
  info.samplerate = int(rate);
  info.format = format;
  std::vector<uint8_t> bytes;
  if (SNDFILE* file = sf_open(path, SFM_WRITE, &info)) {
    std::vector<float> samples = Sine(channels, rate, 4096, 440.0f, level);
    for (uint32_t done = 0; done < frames;) {
      const uint32_t n = std::min<uint32_t>(4096, frames - done);
      sf_writef_float(file, samples.data(), n);
      done += n;
    }
    sf_close(file);
    if (FILE* in = fopen(path, "rb")) {
      uint8_t chunk[65536];
      for (size_t got; (got = fread(chunk, 1, sizeof(chunk), in)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
      fclose(in);
    }
  }
  unlink(path);
  return bytes;
}

// Mean square of one channel (0 left, 1 right) of interleaved stereo floats.
inline double ChannelPower(const std::vector<float>& stereo, int channel, size_t firstFrame = 0) {
  double sum = 0.0;
  size_t n = 0;
  for (size_t f = firstFrame; f * 2 + 1 < stereo.size(); ++f, ++n) sum += double(stereo[f * 2 + channel]) * stereo[f * 2 + channel];
  return n ? sum / double(n) : 0.0;
}

}  // namespace audio_test
