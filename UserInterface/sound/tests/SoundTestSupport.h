/*
 * Supplies two layered gtest fixtures. The lower one holds a map from file name to bytes that the
 * pack manager's lookup reads, and a temporary directory for files that must exist on disk. The
 * upper one creates the sound manager over it and gives it a clock that reads a plain member. Time
 * and playback are separate: changing the member moves the clock, while rendering moves the mixer.
 */
#pragma once
// A sound manager on a loopback device (playback advances only when the test renders) with its files
// served from memory through the pack manager, and a clock the test moves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "UserInterface/sound/SoundManager.h"
#include "core/GroupTextParser.h"
#include "platform/audio/tests/AudioTestSupport.h"
#include "resource/TivorPackManager.h"

class SoundFilesFixture : public ::testing::Test {
 protected:
  SoundFilesFixture()
      : packs([this](const std::string& path, CMappedFileBlock* block) {
          auto it = files.find(path);
          if (it == files.end()) return false;
          // A null block asks only whether the name exists, so the lookup still answers true.
          if (block) block->AttachMemory(static_cast<uint32_t>(it->second.size()), it->second.data());
          return true;
        }) {
    // The process id keeps test processes running at once out of each other's directory.
    std::string dir = (std::filesystem::temp_directory_path() / ("sound_test_" + std::to_string(getpid()))).string();
    for (char& c : dir) c = char(std::tolower(static_cast<unsigned char>(c)));
    diskDir = dir;
    std::filesystem::create_directories(diskDir);
  }
  ~SoundFilesFixture() override {
    CTextFileLoader::DestroyCache();
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(diskDir, ignored);
  }
  void AddWav(const std::string& name, uint32_t channels = 1, uint32_t frames = 4800) {
    const std::vector<uint8_t> wav = audio_test::MakeWav(channels, 48000, frames);
    files[name].assign(wav.begin(), wav.end());
  }
  std::string WriteDiskWav(const std::string& name, uint32_t frames = 4800) {
    const std::vector<uint8_t> wav = audio_test::MakeWav(2, 48000, frames);
    const std::string path = diskDir + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    return path;
  }

  std::map<std::string, std::string> files;
  CTivorPackManager packs;
  std::string diskDir;
};

class SoundManagerFixture : public SoundFilesFixture {
 protected:
  void SetUp() override {
    audio::EngineConfig config;
    config.loopback = true;
    ASSERT_TRUE(sound.Create(config));
    ASSERT_TRUE(sound.IsReady());
    sound.SetClock([this] { return now; });
  }
  // Lets the mixer play the given number of seconds.
  void Play(float seconds) {
    // Two floats per frame: 0.5 seconds gives 24000 frames in 48000 floats.
    std::vector<float> out(size_t(seconds * 48000.0f) * 2);
    sound.GetEngine().RenderLoopback(out.data(), uint32_t(out.size() / 2));
  }

  float now = 100.0f;
  // Declared last and so destroyed first, while the clock value, packs and files are still alive.
  CSoundManager sound;
};
