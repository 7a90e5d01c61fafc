/*
 * Drives the sound manager through the fixtures, which supply sound files by name, a settable
 * clock and a way to let audio time pass. The tests cover voice handles, the two stores for file
 * bytes and decoded samples, throttling, listener-relative positions, volumes and music fades.
 * Audio time and bookkeeping advance separately: Play lets voices run, and Update then frees or
 * repeats the ended ones and moves the fades by one step. Tests therefore call the two in that
 * order.
 */
#include "UserInterface/sound/tests/SoundTestSupport.h"

namespace {

using Manager = CSoundManager;

// The checks rely on the handle's layout: the low seven bits are the voice's index in its group,
// 0x80 marks the positioned group, and the generation starts at bit 8. Generations begin at 1, so
// a valid handle is at least 256.
TEST_F(SoundManagerFixture, VoicesRunOutAndStaleHandlesAreRefused) {
  AddWav("ui/click.wav", 2);
  AddWav("fx/hit.wav");
  std::vector<int32_t> handles;
  for (uint32_t i = 0; i < Manager::kUnpositionedVoices; ++i) {
    handles.push_back(sound.PlaySound2D("ui/click.wav"));
    ASSERT_GE(handles.back(), 256) << i;
    EXPECT_EQ(handles.back() & 0x80, 0);
  }
  EXPECT_EQ(sound.PlaySound2D("ui/click.wav"), -1);

  sound.StopSound(handles[3]);
  const int32_t reused = sound.PlaySound2D("ui/click.wav");
  ASSERT_GE(reused, 256);
  EXPECT_EQ(reused & 0x7F, 3);
  EXPECT_NE(reused, handles[3]);
  sound.StopSound(handles[3]);  // stale: the newer sound on voice 3 goes on
  EXPECT_EQ(sound.CountPlaying(false), Manager::kUnpositionedVoices);
  sound.StopSoundInstance(reused);  // wrong group
  EXPECT_EQ(sound.CountPlaying(false), Manager::kUnpositionedVoices);
  // Each value breaks one rule: -1 is the failure result, 0 and 255 have generation 0, reused |
  // 0x60 names voice 99 of a group of 32, and reused ^ 0x100 has the right voice but another
  // generation.
  for (int32_t bad : {-1, 0, 255, reused | 0x60, reused ^ 0x100}) sound.StopSound(bad);
  EXPECT_EQ(sound.CountPlaying(false), Manager::kUnpositionedVoices);
  sound.StopSound(reused);
  EXPECT_EQ(sound.CountPlaying(false), Manager::kUnpositionedVoices - 1);

  // The loop runs 129 times for 128 voices; the last request finds none free and is dropped
  // without disturbing the others.
  for (uint32_t i = 0; i <= Manager::kPositionedVoices; ++i) sound.PlaySound3D(10.0f, 0, 0, "fx/hit.wav", 1);
  EXPECT_EQ(sound.CountPlaying(true), Manager::kPositionedVoices);
  EXPECT_EQ(sound.PlayAmbienceSound3D(0, 0, 0, "fx/hit.wav", 0), -1);
  sound.StopAllSound();
  EXPECT_EQ(sound.CountPlaying(true), 0u);
  EXPECT_EQ(sound.CountPlaying(false), Manager::kUnpositionedVoices - 1);  // interface sounds go on

  const int32_t ambience = sound.PlayAmbienceSound3D(0, 0, 0, "fx/hit.wav", 0);
  ASSERT_GE(ambience, 256);
  EXPECT_EQ(ambience & 0x80, 0x80);
  sound.StopSound(ambience);  // an unpositioned stop leaves a positioned sound alone
  EXPECT_EQ(sound.CountPlaying(true), 1u);
  sound.StopSoundInstance(ambience);
  EXPECT_EQ(sound.CountPlaying(true), 0u);
}

// A footstep heard from a crowd is one decoded sound in the mixer, not one per voice; a file that will not
// decode is not tried again on every play either.
TEST_F(SoundManagerFixture, EachFileIsDecodedOnceForAllItsVoices) {
  AddWav("fx/step.wav", 2, 48000);
  files["fx/broken.wav"] = "RIFF this is no sound";
  for (int i = 0; i < 20; ++i) sound.PlaySound3D(float(i), 0, 0, "fx/step.wav", 1);
  for (int i = 0; i < 5; ++i) ASSERT_GE(sound.PlaySound2D("fx/step.wav"), 256);
  EXPECT_EQ(sound.CountPlaying(true), 20u);
  EXPECT_EQ(sound.CountPlaying(false), 5u);
  // Mono for the placed voices, stereo for the others.
  EXPECT_EQ(sound.GetDecodeCount(), 2u);
  EXPECT_EQ(sound.GetDecodedSoundCount(), 2u);
  // Two bytes a sample: 96000 for the mono copy and 192000 for the stereo one, however many voices
  // share them.
  EXPECT_EQ(sound.GetDecodedBytes(), 48000u * 2 + 48000u * 4);
  // The failure is stored as an entry without a buffer, so three plays add a single decode, from 2
  // to 3.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sound.PlaySound2D("fx/broken.wav"), -1);
  EXPECT_EQ(sound.GetDecodeCount(), 3u);
  // Every voice plays the shared samples to the end.
  Play(1.1f);
  sound.Update();
  EXPECT_EQ(sound.CountPlaying(true), 0u);
  EXPECT_EQ(sound.CountPlaying(false), 0u);
  sound.Destroy();
  EXPECT_EQ(sound.GetDecodedSoundCount(), 0u);
}

// A sound longer than its share of the store of decoded sounds is refused when it is first decoded, and
// that refusal is kept: it is not decoded again on every play, on the thread that plays it.
TEST_F(SoundManagerFixture, ASoundTooLongToKeepIsRefusedOnce) {
  // The share is 0x4000000 / 4 = 16777216 bytes. With one frame more than that, the sound is too
  // long even at a single byte a frame.
  const std::vector<uint8_t> longest = audio_test::MakeSoundFile(
      SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, uint32_t(Manager::kMaxDecodedBytes / 4) + 1, 0.0f);
  ASSERT_FALSE(longest.empty());
  files["ui/longest.wav"].assign(longest.begin(), longest.end());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sound.PlaySound2D("ui/longest.wav"), -1);
  EXPECT_EQ(sound.GetDecodeCount(), 1u);
  // The remembered refusal takes up none of the store's bytes.
  EXPECT_EQ(sound.GetDecodedBytes(), 0u);
}

// A manager whose store of decoded sounds is small enough for sounds that fill it to be made and
// decoded at once.
class SmallSoundStore : public SoundFilesFixture {
 protected:
  // A quarter of this, 65536 bytes, is the longest sound the store accepts.
  static constexpr uint64_t kStore = 256 * 1024;
  void SetUp() override {
    audio::EngineConfig config;
    config.loopback = true;
    ASSERT_TRUE(sound.Create(config));
  }
  CSoundManager sound{kStore};
};

// Long sounds played in turn (two ambiences, interface sounds taking turns) are each decoded once: a
// sound may take a share of the store at most, so the store keeps several of the longest, and none is
// dropped for another and decoded again on the next play. A sound longer than its share is refused,
// once.
TEST_F(SmallSoundStore, SoundsPlayedInTurnAreDecodedOnce) {
  constexpr uint64_t kShare = kStore / Manager::kDecodedShares;
  struct Case {
    const char* name;
    bool positioned;
    uint32_t sounds;
    uint32_t frames;
    bool plays;
  } cases[] = {
      {"interface sounds of a whole share each", false, 4, uint32_t(kShare / 4), true},
      {"placed sounds of a whole share each", true, 4, uint32_t(kShare / 2), true},
      {"interface sounds of more than half the store", false, 2, uint32_t(kStore * 6 / 10 / 4), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse the names fx/0.wav and so on with other lengths, so what was decoded for the
    // previous case has to go first.
    sound.Destroy();
    audio::EngineConfig config;
    config.loopback = true;
    ASSERT_TRUE(sound.Create(config));
    // Only the difference is compared, so the check does not depend on whether Destroy resets the
    // counter.
    const uint64_t decodesBefore = sound.GetDecodeCount();
    for (uint32_t i = 0; i < c.sounds; ++i) AddWav("fx/" + std::to_string(i) + ".wav", 2, c.frames);
    // Playing in a fixed cycle is the hardest order for a store by least recent use: were it one
    // sound too small, each sound would be dropped just before its next turn.
    for (int round = 0; round < 3; ++round)
      for (uint32_t i = 0; i < c.sounds; ++i) {
        const std::string name = "fx/" + std::to_string(i) + ".wav";
        if (c.positioned) {
          const int32_t handle = sound.PlayAmbienceSound3D(0, 0, 0, name.c_str(), 1);
          EXPECT_EQ(handle >= 256, c.plays) << name;
          sound.StopSoundInstance(handle);
        } else {
          const int32_t handle = sound.PlaySound2D(name.c_str());
          EXPECT_EQ(handle >= 256, c.plays) << name;
          sound.StopSound(handle);
        }
      }
    EXPECT_EQ(sound.GetDecodeCount() - decodesBefore, c.sounds) << "one decode a sound";
    // Four sounds of 65536 bytes fill the store of 262144 exactly, so this also checks that
    // reaching the limit drops nothing.
    EXPECT_EQ(sound.GetDecodedBytes(), c.plays ? uint64_t(c.sounds) * kShare : 0u);
  }
}

TEST_F(SoundManagerFixture, NothingPlaysWithoutVolumeFileOrDevice) {
  AddWav("ui/click.wav");
  files["ui/broken.wav"] = "RIFF this is no sound";
  EXPECT_EQ(sound.PlaySound2D("ui/missing.wav"), -1);
  EXPECT_EQ(sound.PlaySound2D("ui/broken.wav"), -1);
  EXPECT_EQ(sound.PlaySound2D(""), -1);
  EXPECT_EQ(sound.PlaySound2D(nullptr), -1);
  EXPECT_EQ(sound.CountPlaying(false), 0u);

  sound.ApplySoundVolume(0.0f);
  EXPECT_EQ(sound.PlaySound2D("ui/click.wav"), -1);
  sound.PlaySound3D(0, 0, 0, "ui/click.wav", 1);
  sound.PlayThrottledSound3D(0, 0, 0, "ui/click.wav", true);
  EXPECT_EQ(sound.CountPlaying(true), 0u);

  // Without a device nothing plays, and the game goes on silently.
  sound.Destroy();
  audio::EngineConfig missing;
  missing.deviceName = "no such output device";
  EXPECT_TRUE(sound.Create(missing));
  EXPECT_FALSE(sound.IsReady());
  // The volume was 0 from the check above; raising it leaves the absent device as the only reason
  // for the refusal.
  sound.ApplySoundVolume(1.0f);
  EXPECT_EQ(sound.PlaySound2D("ui/click.wav"), -1);
  sound.PlayMusic(WriteDiskWav("theme.wav").c_str());
  EXPECT_EQ(sound.GetMusicSlot(0).state, 0u);
}

TEST_F(SoundManagerFixture, PlayCountsRepeatAndEndedVoicesAreFreed) {
  AddWav("fx/step.wav", 1, 2400);  // 0.05 seconds
  sound.PlaySound3D(0, 0, 0, "fx/step.wav", 2);
  ASSERT_EQ(sound.CountPlaying(true), 1u);
  // Twice the sound's length, so the voice has ended by the time Update looks at it and starts the
  // second play.
  Play(0.1f);
  sound.Update();
  EXPECT_EQ(sound.CountPlaying(true), 1u);  // the second play started
  Play(0.1f);
  sound.Update();
  EXPECT_EQ(sound.CountPlaying(true), 0u);

  // A play count of 0 loops without end: the voice survives 0.4 seconds, eight times the length of
  // the file.
  const int32_t looping = sound.PlayAmbienceSound3D(0, 0, 0, "fx/step.wav", 0);
  for (int i = 0; i < 4; ++i) {
    Play(0.1f);
    sound.Update();
  }
  float relative[3];
  EXPECT_TRUE(sound.GetRelativePosition(looping, relative));
  const int32_t once = sound.PlaySound2D("fx/step.wav");
  Play(0.1f);
  sound.Update();
  // The voice was already freed by Update, so this handle is stale and the stop must leave the
  // looping sound alone.
  sound.StopSound(once);
  EXPECT_EQ(sound.CountPlaying(false), 0u);
  EXPECT_EQ(sound.CountPlaying(true), 1u);
}

TEST_F(SoundManagerFixture, ThrottleByNameTimeAndDistance) {
  AddWav("fx/step.wav");
  AddWav("fx/other.wav");
  sound.SetListenerPosition(1000, 1000, 0);
  sound.PlayThrottledSound3D(1000, 1000, 0, "fx/step.wav", true);
  sound.PlayThrottledSound3D(1000, 1000, 0, "fx/step.wav", true);
  EXPECT_EQ(sound.CountPlaying(true), 1u);
  sound.PlayThrottledSound3D(1000, 1000, 0, "fx/other.wav", true);
  EXPECT_EQ(sound.CountPlaying(true), 2u);
  now += 0.29f;
  sound.PlayThrottledSound3D(1000, 1000, 0, "fx/step.wav", true);
  EXPECT_EQ(sound.CountPlaying(true), 2u);
  now += 0.02f;
  // The last sound that played was 0.31 seconds ago, but the last request only 0.02. That this one
  // plays shows that a skipped request does not restart the waiting time.
  sound.PlayThrottledSound3D(1000, 1000, 0, "fx/step.wav", true);
  EXPECT_EQ(sound.CountPlaying(true), 3u);
  sound.PlayThrottledSound3D(1000, 1000, 0, "fx/step.wav", false);  // unthrottled always plays
  EXPECT_EQ(sound.CountPlaying(true), 4u);
  // 6000 units away in x at the listener's height: skipped; 4000 units away: played.
  sound.PlayThrottledSound3D(7000, 1000, 0, "fx/other.wav", true);
  EXPECT_EQ(sound.CountPlaying(true), 4u);
  // Moves well past the waiting time, so that distance alone decides the next call.
  now += 1.0f;
  sound.PlayThrottledSound3D(5000, 1000, 0, "fx/other.wav", true);
  EXPECT_EQ(sound.CountPlaying(true), 5u);

  // Frame 3 stands first and last, with another frame between: the list need not be sorted, and
  // all entries of the frame play.
  std::vector<SSoundInstance> frames{{3, "fx/step.wav"}, {4, "fx/other.wav"}, {3, "fx/other.wav"}};
  sound.StopAllSound();
  sound.PlayFrameSounds(1000, 1000, 0, 3, &frames, false);
  EXPECT_EQ(sound.CountPlaying(true), 2u);
  sound.PlayFrameSounds(1000, 1000, 0, 3, nullptr, false);
  EXPECT_EQ(sound.CountPlaying(true), 2u);
}

TEST_F(SoundManagerFixture, SoundSetNameFallsBackToWaveAndFilesAreCachedByLeastRecentUse) {
  AddWav("chr/warrior/attack.wav");
  // The name is normalized before the lookup: the drive goes, backslashes turn into slashes and
  // letters become small. As there is no .mss file, the .wav of the same name is played.
  EXPECT_GE(sound.PlaySound2D("D:\\Chr\\Warrior\\Attack.MSS"), 256);
  EXPECT_TRUE(sound.IsCached("chr/warrior/attack.wav"));

  for (uint32_t i = 0; i < Manager::kMaxCachedFiles; ++i) AddWav("fx/" + std::to_string(i) + ".wav", 1, 10);
  for (uint32_t i = 0; i < Manager::kMaxCachedFiles; ++i) {
    const std::string name = "fx/" + std::to_string(i) + ".wav";
    // Stopped at once, since 256 sounds left playing would run out of the 32 voices.
    sound.StopSound(sound.PlaySound2D(name.c_str()));
    if (i % 10 == 0) sound.StopSound(sound.PlaySound2D("chr/warrior/attack.wav"));  // kept in use
  }
  EXPECT_EQ(sound.GetCachedFileCount(), Manager::kMaxCachedFiles);
  EXPECT_TRUE(sound.IsCached("chr/warrior/attack.wav"));
  // With attack.wav there are 257 files for 256 places. That one is played again every tenth
  // round, which leaves fx/0.wav as the least recently used.
  EXPECT_FALSE(sound.IsCached("fx/0.wav"));
  EXPECT_TRUE(sound.IsCached("fx/255.wav"));
  uint64_t bytes = 0;
  for (auto& [name, data] : files)
    if (sound.IsCached(name)) bytes += data.size();
  EXPECT_EQ(sound.GetCachedBytes(), bytes);

  files.erase("fx/255.wav");  // a cached file plays without the packs
  EXPECT_GE(sound.PlaySound2D("fx/255.wav"), 256);
  sound.Destroy();
  EXPECT_EQ(sound.GetCachedFileCount(), 0u);
  EXPECT_EQ(sound.GetCachedBytes(), 0u);
}

TEST_F(SoundManagerFixture, PositionsAreRelativeToTheListenersBasis) {
  AddWav("fx/hit.wav");
  sound.SetListenerPosition(100, 100, 0);
  // The forward vector has length 2 on purpose: without normalizing, the distance ahead would come
  // out as 6 instead of 3.
  const float forward[3] = {0, 2, 0}, up[3] = {0, 0, 1};
  sound.SetListenerOrientation(forward, up);
  // The offset from the listener is (1000, 3000, 2000). Divided by the ambience scale of 1000 it
  // gives 1 to the right, 2 up and 3 ahead, and ahead is negative z.
  const int32_t handle = sound.PlayAmbienceSound3D(100 + 1000, 100 + 3000, 2000, "fx/hit.wav", 0);
  float relative[3];
  ASSERT_TRUE(sound.GetRelativePosition(handle, relative));
  EXPECT_FLOAT_EQ(relative[0], 1.0f);   // right
  EXPECT_FLOAT_EQ(relative[1], 2.0f);   // up
  EXPECT_FLOAT_EQ(relative[2], -3.0f);  // ahead
  // Neither vector yields a basis: the first has almost no length, and the second is parallel to
  // up, so their cross product is zero. Both calls must leave the old orientation in force.
  const float degenerate[3] = {0, 0, 1e-6f}, parallel[3] = {0, 0, 5};
  sound.SetListenerOrientation(degenerate, up);
  sound.SetListenerOrientation(parallel, up);
  ASSERT_TRUE(sound.GetRelativePosition(handle, relative));
  EXPECT_FLOAT_EQ(relative[0], 1.0f);

  // Scales below 1 are raised to 1; positions are divided by the scale, so a tiny one would push
  // sounds far away.
  sound.SetSoundScale(0.25f);
  EXPECT_EQ(sound.GetSoundScale(), 1.0f);
  sound.SetAmbienceSoundScale(500.0f);
  EXPECT_EQ(sound.GetAmbienceSoundScale(), 500.0f);
}

TEST(SoundVolumeCurveTest, LinearBelowATenthThenExponential) {
  // From 0.1 on the curve is 10^(v - 1): 0.5 gives 10^-0.5 = 0.3162. It jumps at 0.1, from just
  // under 0.1 to 0.1259. Values outside 0 to 1 are clamped, and NaN counts as silence.
  const struct {
    float in, out;
  } cases[] = {{-1.0f, 0.0f}, {0.0f, 0.0f}, {0.05f, 0.05f}, {0.1f, 0.12589254f}, {0.5f, 0.31622777f},
               {1.0f, 1.0f},  {3.0f, 1.0f}, {NAN, 0.0f}};
  for (const auto& c : cases) EXPECT_NEAR(CSoundManager::VolumeCurve(c.in), c.out, 1e-6f) << c.in;
}

TEST_F(SoundManagerFixture, MuteKeepsVolumesChangedWhileInactive) {
  sound.SetMusicVolume(0.8f);
  // The cast selects the overload that takes a step, where 5 is full volume; the float overload
  // goes through the curve instead.
  sound.SetSoundVolume(int32_t(5));
  EXPECT_FLOAT_EQ(sound.GetSoundVolume(), 1.0f);
  sound.Mute();
  // A second Mute must not save the zeros set by the first, or the real volumes would be lost.
  sound.Mute();
  EXPECT_EQ(sound.GetMusicVolume(), 0.0f);
  EXPECT_EQ(sound.GetSoundVolume(), 0.0f);
  // While muted, new volumes go to the saved values: the audible ones stay 0 until Unmute brings
  // these back.
  sound.SetMusicVolume(0.3f);
  sound.SetSoundVolume(0.5f);
  EXPECT_EQ(sound.GetMusicVolume(), 0.0f);
  sound.Unmute();
  EXPECT_FLOAT_EQ(sound.GetMusicVolume(), 0.3f);
  EXPECT_FLOAT_EQ(sound.GetSoundVolume(), CSoundManager::VolumeCurve(0.5f));
}

class MusicTest : public SoundManagerFixture {
 protected:
  // Fades move by one step with each Update, not with the clock, so a fade's length is counted in
  // calls.
  void UpdateTimes(int count) {
    for (int i = 0; i < count; ++i) sound.Update();
  }
  // The numbers compared below follow EMusicState: 0 free, 1 playing, 2 fading in, 3 fading out.
  uint32_t State(uint32_t slot) { return sound.GetMusicSlot(slot).state; }
};

TEST_F(MusicTest, FadeInReachesTheMusicVolumeAndFadeOutFreesTheSlot) {
  const std::string theme = WriteDiskWav("theme.wav");
  sound.FadeInMusic(theme.c_str(), 0.016f);
  ASSERT_EQ(State(0), 2u);
  EXPECT_TRUE(sound.IsMusicVoicePlaying(0));
  // 62 steps of 0.016 reach 0.992, still short of the music volume of 1; the 63rd passes it, so
  // the volume is clamped and the state becomes playing.
  UpdateTimes(62);
  EXPECT_EQ(State(0), 2u);
  UpdateTimes(1);
  EXPECT_EQ(State(0), 1u);
  EXPECT_FLOAT_EQ(sound.GetMusicSlot(0).volume, 1.0f);

  // Music loops: after several times its length it still plays.
  for (int i = 0; i < 5; ++i) {
    Play(0.1f);
    sound.Update();
  }
  EXPECT_TRUE(sound.IsMusicVoicePlaying(0));

  // The limit goes through the volume curve, so the fade ends at 0.3162 and not 0.5. Seven steps
  // of 0.1 get there from 1, and the remaining updates must not lower it further.
  sound.FadeLimitOutMusic(theme.c_str(), 0.5f, 0.1f);
  UpdateTimes(10);
  EXPECT_EQ(State(0), 1u);
  EXPECT_FLOAT_EQ(sound.GetMusicSlot(0).volume, CSoundManager::VolumeCurve(0.5f));

  sound.FadeOutMusic(theme.c_str(), 0.1f);
  UpdateTimes(1);
  sound.SetMusicVolume(0.9f);  // does not stop the fade out
  EXPECT_EQ(State(0), 3u);
  // The fade started at 0.3162, so these steps bring it to zero. Had the new volume of 0.9 been
  // put on the slot, four steps of 0.1 would not be enough.
  UpdateTimes(4);
  EXPECT_EQ(State(0), 0u);
  EXPECT_FALSE(sound.IsMusicVoicePlaying(0));
}

TEST_F(MusicTest, FadeInOfAPlayingTrackOnlyChangesItsFade) {
  const std::string a = WriteDiskWav("a.wav"), b = WriteDiskWav("b.wav"), c = WriteDiskWav("c.wav"),
                    d = WriteDiskWav("d.wav");
  sound.FadeInMusic(a.c_str(), 0.5f);
  sound.FadeInMusic(a.c_str(), 0.25f);  // same track, other spelling of the case would match too
  EXPECT_EQ(State(0), 2u);
  EXPECT_EQ(sound.GetMusicSlot(0).fadeStep, 0.25f);
  EXPECT_EQ(State(1), 0u);

  // A different track sends the playing ones into a fade out and starts in the next free slot, so
  // both are heard during the change.
  sound.FadeInMusic(b.c_str(), 0.1f);
  EXPECT_EQ(State(0), 3u);
  EXPECT_EQ(State(1), 2u);
  sound.FadeInMusic(c.c_str(), 0.1f);
  EXPECT_EQ(State(2), 2u);
  sound.FadeInMusic(d.c_str(), 0.1f);  // every slot busy: everything fades out, nothing new plays
  for (uint32_t slot = 0; slot < 3; ++slot) EXPECT_EQ(State(slot), 3u) << slot;
  sound.FadeOutAllMusic();
  UpdateTimes(200);
  for (uint32_t slot = 0; slot < 3; ++slot) EXPECT_EQ(State(slot), 0u) << slot;
}

TEST_F(MusicTest, SwitchMusicClampsItsStepAndStopsTheOthers) {
  const std::string a = WriteDiskWav("a.wav"), b = WriteDiskWav("b.wav");
  // Steps are kept between 0.001 and 1; a step of zero or less would never finish the fade.
  const struct {
    float step, used;
  } cases[] = {{5.0f, 1.0f}, {0.0f, 0.001f}, {-3.0f, 0.001f}, {0.2f, 0.2f}};
  for (const auto& c : cases) {
    sound.PlayMusic(a.c_str());
    // Unlike FadeInMusic, this stops the other track at once: slot 0 is free without a single
    // Update.
    sound.SwitchMusic(b.c_str(), c.step);
    EXPECT_EQ(State(1), 2u) << c.step;
    EXPECT_FLOAT_EQ(sound.GetMusicSlot(1).fadeStep, c.used) << c.step;
    EXPECT_EQ(State(0), 0u) << c.step;
    sound.SwitchMusic(b.c_str(), c.step);  // slot 0 is free again: the track moves there
    EXPECT_EQ(State(0), 2u);
    EXPECT_EQ(State(1), 0u);
    // Empties the slots, so that the next case finds its tracks in slots 0 and 1 again.
    sound.FadeOutAllMusic();
    UpdateTimes(200);
  }
}

TEST_F(MusicTest, MissingOrBrokenMusicLeavesTheSlotFree) {
  sound.PlayMusic((diskDir + "/missing.mp3").c_str());
  EXPECT_EQ(State(0), 0u);
  EXPECT_FALSE(sound.IsMusicVoicePlaying(0));
  const std::string broken = diskDir + "/broken.mp3";
  std::ofstream(broken) << "not music";
  sound.PlayMusic(broken.c_str());
  EXPECT_EQ(State(0), 0u);
  // The file is playable, so only the slot number, 5 where there are three, can be the reason
  // nothing starts.
  sound.PlayMusic(5, WriteDiskWav("a.wav").c_str(), 1.0f, 0.0f);
  sound.PlayMusic(0, nullptr, 1.0f, 0.0f);
  for (uint32_t slot = 0; slot < 3; ++slot) EXPECT_EQ(State(slot), 0u);
}

}  // namespace
