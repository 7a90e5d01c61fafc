#pragma once
// The game as its executable builds it, for the tests and fuzz targets that play a lying server: the
// application object (every manager the game connection acts through: the game layer over the player,
// the characters, items, effects, ground items and the background), its window and renderer, its game
// connection holding one end of a socket pair whose other end is the server, and the program clock driven
// by the caller. Every frame updates and draws the world, the names and chat lines over its characters
// with it, as the start scripts have the frame loop do it, and the characters' effects (damage numbers, hits, special effects, level-up glows, ...) and the
// projectiles are registered as the start scripts register them.
//
// What the installation and the display would give is stood in for by the character tests' race, a map of
// the map writer, a small particle effect in every effect file the registration names and a straight
// flight in every projectile file: their files are served as the packs would serve them, and the
// application's own race, resource and map managers read them. The window is an offscreen one and the
// renderer the recording back end (its frames are dropped as the next frame starts).
//
// The interpreter must be running before the world is made.
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "character/tests/CharacterTestSupport.h"

class CPythonApplication;
struct _object;
typedef _object PyObject;
class CPythonNetworkStream;
class CResource;

namespace fake_peer {

class CGameApplicationWorld {
 public:
  // The map every session plays on: a flat field of 2 x 2 cells (51200 units a side) at the atlas's
  // origin, its ground at height 400.
  static constexpr int32_t kFieldSize = 51200;
  static constexpr int32_t kFieldCentre = kFieldSize / 2;
  // The race numbers characters can be dressed as: the fixture's player and monster races.
  static constexpr uint32_t kRaces[] = {character_test::CCharacterFixture::kPlayerRace,
                                        character_test::CCharacterFixture::kMonsterRace};

  // The served files by path, as `Damage` finds them.
  using ServedFiles = std::map<std::string, std::string>;
  using Damage = std::function<void(ServedFiles&)>;

  // `races` is made before the world and outlives it. The world runs in a temporary folder of its own
  // (the game writes beside itself), which goes with it; the program clock starts at `startMs`. The atlas
  // holds the field and then `moreAtlas` (lines of the atlas file, for maps the test serves or leaves out).
  // `damage`, when given, changes the installation's files (the field's and the races' among them) before
  // the game starts and reads them; the world is then ready even when the damage leaves the field no way in.
  explicit CGameApplicationWorld(character_test::CCharacterFixture& races, int64_t startMs = 1000000,
                                 const std::string& moreAtlas = "", const Damage& damage = {});
  ~CGameApplicationWorld();
  CGameApplicationWorld(const CGameApplicationWorld&) = delete;
  CGameApplicationWorld& operator=(const CGameApplicationWorld&) = delete;

  CPythonApplication& Application() { return *m_application; }
  CPythonNetworkStream& Stream();
  // False when the races could not be read into the application.
  bool IsReady() const { return m_ready; }
  const std::string& Folder() const { return m_folder; }

  // What a session leaves behind goes, as between two logins of a player who never quits, and a little
  // more: the connection and its phase, the characters, effects and items on the ground, the player's
  // state, the server's time, and what the packets put into the guild, friends, quests, dialogues, trade,
  // shops, storages, chat and minimap.
  void NewSession();
  // A fresh socket pair for the game connection, online; false when none can be made.
  bool Connect();
  // Writes the server's bytes to the connection; false when the socket takes fewer.
  bool Deliver(const uint8_t* bytes, size_t size);
  bool Deliver(const std::vector<uint8_t>& bytes) { return Deliver(bytes.data(), bytes.size()); }
  // The packets written one after another, as one delivery.
  bool DeliverAll(const std::vector<std::vector<uint8_t>>& packets);
  // The game stream's buffers made large enough for the longest packets a test sends, and `window` the game
  // phase's window (the scripts' game window, which hears the stream's callbacks).
  void OpenGameWindow(PyObject* window);
  // What the client has written to the server since the last call.
  std::vector<uint8_t> TakeSent();
  // The program clock moves by `ms`, then one pass of the frame loop runs: its update step (the connections
  // serviced, the game's packets read, the world updated: characters, effects, ground items, the player)
  // when one is due, which it is after 17 ms, and its render step (the world drawn, effects aged).
  void Frame(uint32_t ms);
  // Frames until the game connection has read all it can (all it has, or all but the start of a packet)
  // or `maxFrames` have run; the frames run.
  int FramesUntilRead(uint32_t ms, int maxFrames);
  int64_t NowMs() const;
  // The program clock moves by `ms`, nothing else happens (what a wait of the frame loop lets pass).
  void AdvanceClock(uint32_t ms);

 private:
  std::string m_folder, m_previousFolder;
  character_test::CCharacterFixture* m_races = nullptr;
  std::unique_ptr<CPythonApplication> m_application;
  // The start scripts' handler of the frame loop's steps.
  PyObject* m_handler = nullptr;
  // The races' model and motion files, loaded while the world lives.
  std::vector<CResource*> m_held;
  int m_peer = -1;
  bool m_ready = false;
  // The handlers a test or a fuzzer had before the application installed its crash handler.
  struct sigaction m_savedSignals[5];
};

}  // namespace fake_peer
