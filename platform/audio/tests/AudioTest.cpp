/*
 * Runs the mixer into memory through a loopback engine and measures the power of each channel in
 * what was rendered. Time in those tests moves only when Render is called, so the number of frames
 * rendered before a check decides what has been played by then. The decoder tests need no engine;
 * they feed in generated files, some of them cut short or with altered header bytes, and check
 * channels, length and refusals. One test opens the default output device instead.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/audio/Audio.h"
#include "platform/audio/tests/AudioTestSupport.h"

namespace {

using audio_test::ChannelPower;
using audio_test::MakeWav;

// Gives each test a fresh 48 kHz engine, so 4800 rendered frames are 0.1 seconds of sound.
class LoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    audio::EngineConfig config;
    config.loopback = true;
    config.loopbackSampleRate = 48000;
    ASSERT_EQ(engine.Init(config), 0);
  }
  std::vector<float> Render(uint32_t frames) {
    std::vector<float> out(size_t(frames) * 2);
    EXPECT_TRUE(engine.RenderLoopback(out.data(), frames));
    return out;
  }
  // A mono tone placed like a positioned voice of the game.
  void StartPlaced(audio::Sound& sound, audio::Decoder& decoder, float x, float y, float z) {
    const std::vector<uint8_t> wav = MakeWav(1, 48000, 48000);
    ASSERT_TRUE(decoder.InitMemory(wav.data(), wav.size(), 1));
    ASSERT_TRUE(sound.Init(engine, decoder));
    sound.SetSpatialization(true);
    sound.SetPositioningRelative();
    sound.SetAttenuationLinear();
    sound.SetMinDistance(1.0f);
    sound.SetMaxDistance(50.0f);
    sound.SetPosition(x, y, z);
    ASSERT_TRUE(sound.Start());
  }
  // Sounds local to a test body are destroyed before the fixture, so their sources are deleted
  // while this engine's context still exists.
  audio::Engine engine;
};

TEST_F(LoopbackTest, PlacedSoundPansToItsSideAndFadesWithDistance) {
  audio::Decoder decoder;
  audio::Sound sound;
  // The tone lasts 48,000 frames and is not looped. The seven renders of this test use 7 × 4800 =
  // 33,600, so it is still sounding at the last check; added renders must fit in the rest.
  StartPlaced(sound, decoder, 5.0f, 0.0f, 0.0f);
  std::vector<float> right = Render(4800);
  EXPECT_GT(ChannelPower(right, 1, 1000), 4.0 * ChannelPower(right, 0, 1000));

  sound.SetPosition(-5.0f, 0.0f, 0.0f);
  Render(4800);  // let the mixer's gain ramps settle
  std::vector<float> left = Render(4800);
  EXPECT_GT(ChannelPower(left, 0, 1000), 4.0 * ChannelPower(left, 1, 1000));

  // Linear attenuation: 45 of 49 units between the minimum and maximum distance leave about 8 %.
  sound.SetPosition(0.0f, 0.0f, -46.0f);
  Render(4800);
  std::vector<float> far = Render(4800);
  // Power goes with the square of the gain. At 5 units the gain is 1 - 4/49, about 0.92, and at 46
  // units 1 - 45/49, about 0.08, so the power falls to roughly 0.8 % and the 5 % limit leaves
  // room.
  const double nearPower = ChannelPower(left, 0) + ChannelPower(left, 1);
  const double farPower = ChannelPower(far, 0) + ChannelPower(far, 1);
  EXPECT_LT(farPower, nearPower * 0.05);
  EXPECT_GT(farPower, 0.0);

  sound.SetSpatialization(false);  // centred and at full level wherever it was placed
  Render(4800);
  std::vector<float> centred = Render(4800);
  EXPECT_NEAR(ChannelPower(centred, 0), ChannelPower(centred, 1), ChannelPower(centred, 0) * 0.05);
}

TEST_F(LoopbackTest, LoweringTheVolumeLowersTheLevel) {
  const std::vector<uint8_t> wav = MakeWav(2, 48000, 48000);
  audio::Decoder decoder;
  ASSERT_TRUE(decoder.InitMemory(wav.data(), wav.size(), 2));
  audio::Sound sound;
  ASSERT_TRUE(sound.Init(engine, decoder));
  sound.SetSpatialization(false);
  ASSERT_TRUE(sound.Start());
  std::vector<float> loud = Render(4800);
  double previous = ChannelPower(loud, 0, 1000);
  ASSERT_GT(previous, 0.01);
  for (float volume : {0.5f, 0.25f, 0.0f}) {
    sound.SetVolume(volume);
    // This half of the step is thrown away, as the mixer may still be moving towards the new gain.
    Render(2400);
    std::vector<float> quieter = Render(2400);
    const double power = ChannelPower(quieter, 0);
    // Halving the volume quarters the power, so a limit of one half is met with a margin.
    EXPECT_LT(power, previous * 0.5) << volume;
    previous = power;
  }
  EXPECT_LT(previous, 1e-8);
}

TEST_F(LoopbackTest, LoopingSoundGoesOnAndAOneShotEnds) {
  // 0.05 seconds of tone, rendered for 0.3 seconds.
  const std::vector<uint8_t> wav = MakeWav(2, 48000, 2400);
  audio::Decoder decoder;
  ASSERT_TRUE(decoder.InitMemory(wav.data(), wav.size(), 2));
  audio::Sound looping, once;
  ASSERT_TRUE(looping.Init(engine, decoder));
  looping.SetSpatialization(false);
  looping.SetLooping(true);
  ASSERT_TRUE(looping.Start());
  std::vector<float> out = Render(14400);
  EXPECT_FALSE(looping.AtEnd());
  EXPECT_GT(ChannelPower(out, 0, 12000), 0.01);

  // Both sounds mix into the same output, so the looping one has to be silent before the
  // one-shot's ending can be measured.
  looping.Stop();
  ASSERT_TRUE(once.Init(engine, decoder));
  once.SetSpatialization(false);
  ASSERT_TRUE(once.Start());
  // Nothing has been rendered since Start, so the sound has not advanced.
  EXPECT_FALSE(once.AtEnd());
  out = Render(14400);
  EXPECT_TRUE(once.AtEnd());
  EXPECT_LT(ChannelPower(out, 0, 7200), 1e-8);

  once.SeekToFirstFrame();  // played again from its first frame
  // Rewinding clears the started flag, so the sound stops counting as ended even before it is
  // started again.
  EXPECT_FALSE(once.AtEnd());
  ASSERT_TRUE(once.Start());
  out = Render(1200);
  EXPECT_GT(ChannelPower(out, 0, 600), 0.01);
}

TEST(AudioEngineTest, NullDeviceOpensAndAMissingDeviceIsReported) {
  audio::Engine engine;
  ASSERT_EQ(engine.Init(), 0);
  EXPECT_TRUE(engine.IsReady());
  engine.SetListener(0, 0, 0, 0, 0, -1, 0, 1, 0);
  engine.SetVolume(1.0f);
  engine.Uninit();
  EXPECT_FALSE(engine.IsReady());

  audio::Engine missing;
  audio::EngineConfig config;
  config.deviceName = "no such output device";
  EXPECT_EQ(missing.Init(config), -1);
  EXPECT_FALSE(missing.IsReady());
  audio::Decoder decoder;
  const std::vector<uint8_t> wav = MakeWav(1, 22050, 100);
  ASSERT_TRUE(decoder.InitMemory(wav.data(), wav.size(), 1));
  audio::Sound sound;
  // Without a context no source is made, so Init fails and the later calls only return false. The
  // decoder above works all the same, as it does not use the engine.
  EXPECT_FALSE(sound.Init(missing, decoder));
  EXPECT_FALSE(sound.Start());
  EXPECT_FALSE(sound.AtEnd());
}

TEST(AudioDecoderTest, ChannelsAreMixedToWhatIsAsked) {
  const std::vector<uint8_t> stereo = MakeWav(2, 44100, 1000);
  audio::Decoder decoder;
  ASSERT_TRUE(decoder.InitMemory(stereo.data(), stereo.size(), 1));
  EXPECT_EQ(decoder.GetChannels(), 1u);
  EXPECT_EQ(decoder.GetSampleRate(), 44100u);
  EXPECT_EQ(decoder.GetFrameCount(), 1000u);
  const std::vector<uint8_t> mono = MakeWav(1, 8000, 300);
  ASSERT_TRUE(decoder.InitMemory(mono.data(), mono.size(), 2));
  ASSERT_EQ(decoder.GetFrameCount(), 300u);
  for (size_t f = 0; f < 300; ++f) EXPECT_EQ(decoder.GetSamples()[f * 2], decoder.GetSamples()[f * 2 + 1]);
}

TEST(AudioDecoderTest, DamagedOrEmptyDataIsRefused) {
  std::vector<uint8_t> wav = MakeWav(1, 22050, 100);
  // The cut at 44 bytes ends right after the WAV header, so there are no frames to decode. In the
  // last case the file itself is good and only the request for three channels is refused.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t channels;
  } cases[] = {
      {"nothing", {}, 1},
      {"not a sound", std::vector<uint8_t>(64, 'x'), 1},
      {"header only", std::vector<uint8_t>(wav.begin(), wav.begin() + 44), 1},
      {"cut in its header", std::vector<uint8_t>(wav.begin(), wav.begin() + 20), 1},
      {"three channels asked", wav, 3},
  };
  for (const Case& c : cases) {
    audio::Decoder decoder;
    EXPECT_FALSE(decoder.InitMemory(c.bytes.data(), c.bytes.size(), c.channels)) << c.what;
    EXPECT_FALSE(decoder.IsInitialized()) << c.what;
  }
  audio::Decoder decoder;
  EXPECT_FALSE(decoder.InitFile("/nonexistent/music.mp3", 2));
}

// A file may not claim or decode to more frames than its stored bytes can hold: long silence packs into
// almost nothing, and must not become minutes of samples on every play.
TEST(AudioDecoderTest, LengthIsBoundByWhatTheStoredBytesCanHold) {
  const int flac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  // 4,096,000 frames at 8000 Hz are 512 seconds. They are refused when fewer than 59,904 bytes are
  // stored, since 262,144 + 59,904 × 64 is exactly 4,096,000.
  std::vector<uint8_t> silence = audio_test::MakeSoundFile(flac, 1, 8000, 4096 * 1000, 0.0f);
  ASSERT_GT(silence.size(), 42u);
  ASSERT_LT(silence.size(), 64u * 1024);
  // The same silence with its length left unknown (0 in the stream header): found out while decoding.
  std::vector<uint8_t> unknownLength = silence;
  // In a FLAC stream the 36-bit frame count starts in the low half of byte 21 and runs through
  // byte 25. The high half of byte 21 belongs to the sample size and is put back afterwards.
  std::fill(unknownLength.begin() + 21, unknownLength.begin() + 26, 0);
  unknownLength[21] = silence[21] & 0xF0;
  // A few blocks of silence claiming 86 million frames.
  std::vector<uint8_t> claims = audio_test::MakeSoundFile(flac, 1, 8000, 4096 * 4, 0.0f);
  ASSERT_GT(claims.size(), 26u);
  // Just below kMaxFrames, which is 86,400,000, so that cap alone would let it pass and the
  // tighter limits have to catch it.
  const uint64_t claimed = 86399000;
  claims[21] = uint8_t((claims[21] & 0xF0) | ((claimed >> 32) & 0x0F));
  for (int i = 0; i < 4; ++i) claims[22 + i] = uint8_t(claimed >> (24 - 8 * i));
  // Two of the accepted files stay under the 262,144 free frames, 132,300 for the tone and 240,000
  // for the packed silence, so their stored size does not matter. The WAV has 480,000 frames but
  // stores at least 960,000 bytes, which allow far more.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t channels;
    bool decoded;
  } cases[] = {
      {"a tone", audio_test::MakeSoundFile(flac, 2, 44100, 44100 * 3, 0.5f), 2, true},
      {"ten seconds of stored silence",
       audio_test::MakeSoundFile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, 480000, 0.0f), 1, true},
      {"a few seconds of packed silence", audio_test::MakeSoundFile(flac, 2, 48000, 240000, 0.0f), 2, true},
      {"minutes of packed silence", silence, 2, false},
      {"minutes of packed silence of unknown length", unknownLength, 1, false},
      {"a claim far past its bytes", claims, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.bytes.empty());
    audio::Decoder decoder;
    EXPECT_EQ(decoder.InitMemory(c.bytes.data(), c.bytes.size(), c.channels), c.decoded);
    EXPECT_LE(decoder.GetFrameCount(), audio::Decoder::MaxFramesFor(c.bytes.size()));
  }
}

// A sound decoded from memory is kept whole by the sound manager for every later play: what it decodes
// to must fit the manager's store, in the channels it is played with, or it is refused before it is
// decoded (the file says how long it is).
TEST(AudioDecoderTest, ASoundFromMemoryFitsTheSoundStore) {
  const uint64_t stereoFrames = audio::Decoder::MaxSoundFrames(2);
  ASSERT_EQ(stereoFrames * 4, audio::Decoder::kMaxSoundBytes);
  // One byte a frame: as many bytes stored as the stereo store holds frames, and one more.
  const std::vector<uint8_t> longest =
      audio_test::MakeSoundFile(SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, uint32_t(stereoFrames) + 1, 0.0f);
  // With this many stored bytes the per-byte bound gives way to kMaxFrames, so the store's share
  // decides. 4,194,305 frames take 16,777,220 bytes in stereo, 4 too many, and 8,388,610 in mono.
  ASSERT_GT(longest.size(), stereoFrames);
  struct Case {
    const char* what;
    uint32_t channels;
    bool decoded;
  } cases[] = {
      {"in stereo, a frame longer than the store", 2, false},
      {"in mono, half the store", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    audio::Decoder decoder;
    EXPECT_EQ(decoder.InitMemory(longest.data(), longest.size(), c.channels), c.decoded);
    EXPECT_LE(decoder.GetSamples().size() * sizeof(int16_t), audio::Decoder::kMaxSoundBytes);
  }
}

TEST(AudioDecoderTest, MusicIsReadFromMp3OnDisk) {
  // The process id keeps test runs going on at the same time from sharing one file.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("audio_test_" + std::to_string(getpid()) + ".mp3")).string();
  ASSERT_TRUE(audio_test::WriteToneFile(path, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, 44100));
  audio::Decoder decoder;
  ASSERT_TRUE(decoder.InitFile(path.c_str(), 2));
  EXPECT_EQ(decoder.GetSampleRate(), 44100u);
  // MP3 stores whole blocks of samples and an encoder adds padding, so the length is only near the
  // 44,100 frames written.
  EXPECT_NEAR(double(decoder.GetFrameCount()), 44100.0, 3000.0);
  std::filesystem::remove(path);
}

}  // namespace
