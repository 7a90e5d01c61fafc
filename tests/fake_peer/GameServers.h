#pragma once
// Loopback servers that speak the pre-game protocols: an authentication server, a game server that
// takes a client from the handshake up to the game phase, and a mark server for guild marks and
// symbols. They serve any number of clients, never block, and keep everything in memory. A test steps
// them from its own loop (Step) beside the client; the sample server program runs the same objects in
// a loop of its own.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UserInterface/network/PythonNetworkStream.h"
#include "tests/fake_peer/FakePeer.h"

namespace fake_peer {

struct SClientPacket;

// One accepted connection. Received bytes are deciphered lazily, one 8-byte block at a time as the
// parser asks for them, so a key change between two packets of one read takes effect at the right byte.
class CServerLink {
 public:
  explicit CServerLink(int socket);
  ~CServerLink();
  CServerLink(const CServerLink&) = delete;
  CServerLink& operator=(const CServerLink&) = delete;

  // Reads what arrived and writes what is queued; false once the client has gone.
  bool Pump();
  void Close();
  bool IsClosed() const { return m_socket < 0; }

  void SetKeys(const uint8_t sendKey[16], const uint8_t recvKey[16]);
  void SetKey(const uint8_t key[16]) { SetKeys(key, key); }
  // Queues one flush: enciphered and padded to whole blocks when a key is set.
  void Queue(const Bytes& plain);
  void Queue(const PacketWriter& packet) { Queue(packet.Get()); }
  void QueueRaw(const Bytes& raw);

  // Makes at least n plain bytes available when they have arrived; false otherwise.
  bool Has(size_t n);
  const uint8_t* Data() const { return m_plain.data(); }
  // Deciphers every whole block that arrived and returns the plain bytes held.
  size_t Available();
  void Take(size_t n);
  // Drops zero filler from the front.
  void SkipFiller();

 private:
  int m_socket = -1;
  bool m_security = false;
  uint8_t m_sendKey[16] = {};
  uint8_t m_recvKey[16] = {};
  Bytes m_raw;
  Bytes m_plain;
  Bytes m_out;
};

class CListener {
 public:
  ~CListener();
  // 127.0.0.1 and the port (0: an ephemeral one); false when it cannot listen.
  bool Listen(uint16_t port = 0, const char* host = "127.0.0.1");
  uint16_t GetPort() const { return m_port; }
  // A newly accepted non-blocking socket, or -1.
  int AcceptOne();

 private:
  int m_socket = -1;
  uint16_t m_port = 0;
};

// The accounts, the login keys given out by the authentication server and the guild marks, shared by
// the servers of one process.
struct SSampleAccount {
  std::string id;
  std::string password;
  uint8_t empire = 0;
  int slotCount = 5;  // 3: the older character list
  SSimplePlayer players[5];
  uint32_t guildIDs[5] = {};
  std::string guildNames[5];
};

struct SServerWorld {
  std::map<std::string, SSampleAccount> accounts;
  // login key -> (account id, client key made by the authentication login)
  struct SKey {
    std::string account;
    uint8_t clientKey[16];
  };
  std::map<uint32_t, SKey> loginKeys;
  uint32_t nextLoginKey = 0x1001;
  uint32_t markLoginValue1 = 11, markLoginValue2 = 22;

  // Guild marks held by the mark server: guild id -> mark id, and the five pictures (blue, green, red,
  // alpha, top row first).
  std::map<uint32_t, uint32_t> guildMarks;
  std::vector<uint8_t> markImages[5];
  std::map<uint32_t, Bytes> symbols;

  // A sample account "sample" / "sample" with three characters on the given game server.
  static SServerWorld MakeSample(uint16_t gamePort);
  void AddMark(uint32_t guildID, uint32_t markID, const uint8_t* bgra16x12);
};

// Sets up what both sides need to agree on: the locale login key and the client key's cipher.
void UseTestKeys();

class CAuthServer {
 public:
  // What the server answers to a login packet.
  enum class EAnswer { Accept, Refuse, FailText, MatrixCard, Silent };

  explicit CAuthServer(SServerWorld& world) : m_world(world) {}
  bool Listen(uint16_t port = 0) { return m_listener.Listen(port); }
  uint16_t GetPort() const { return m_listener.GetPort(); }
  void Step();

  void SetAnswer(EAnswer answer, const std::string& failText = "") {
    m_answer = answer;
    m_failText = failText;
  }
  // Sends raw bytes to every client (hostile tests).
  void SendToAll(const Bytes& plain);
  void CloseAll();
  size_t GetClientCount() const { return m_clients.size(); }
  // The last matrix answer received (header 108, 201 or 202 and its text).
  const std::string& GetLastAnswer() const { return m_lastAnswer; }

 private:
  struct SClient {
    std::unique_ptr<CServerLink> link;
    int state = 0;  // 0 handshake echo awaited, 1 login awaited, 2 done
    uint32_t handshakeId = 0;
  };
  void Serve(SClient& client);

  SServerWorld& m_world;
  CListener m_listener;
  std::vector<SClient> m_clients;
  EAnswer m_answer = EAnswer::Accept;
  std::string m_failText;
  std::string m_lastAnswer;
};

class CGameServer {
 public:
  enum class EMainCharacter { Plain = 15, WithEmpire = 113, WithMusic = 137, WithVolume = 138 };

  explicit CGameServer(SServerWorld& world) : m_world(world) {}
  bool Listen(uint16_t port = 0) { return m_listener.Listen(port); }
  uint16_t GetPort() const { return m_listener.GetPort(); }
  void Step();

  void SetMainCharacterKind(EMainCharacter kind) { m_mainKind = kind; }
  // A login failure text in place of the character list; empty: the list.
  void SetLoginFailure(const std::string& text) { m_loginFailure = text; }
  // Prompts sent after the login packet, before the answer (116, 201, 202, 203).
  void SetLoginPrompts(const std::vector<uint8_t>& headers) { m_prompts = headers; }
  // Packets queued to every client in its current key (ping, phase 0, hostile bytes).
  void SendToAll(const Bytes& plain);
  void CloseAll();
  size_t GetClientCount() const { return m_clients.size(); }
  // The phase each client was last moved to (0 handshake ... 5 game), and its account.
  int GetPhase(size_t client) const { return m_clients.at(client).phase; }
  // Headers received from the clients, in order.
  const std::vector<uint8_t>& GetReceivedHeaders() const { return m_received; }
  bool IsLastHandshakeSynced() const { return m_handshakeSynced; }
  // Game phase: one line per packet received, by name with its fields ("CHAT type=0 text='hi'"), and
  // the lines of what the server did; each also goes to the sink when one is set.
  const std::vector<std::string>& GetGameLog() const { return m_gameLog; }
  void SetLogSink(std::function<void(const std::string&)> sink) { m_logSink = std::move(sink); }
  // Where the sample map puts the main character, in server coordinates: a global position inside the
  // sample map's entry of the atlas, at the south-east edge of its forest looking over the plain.
  static constexpr int32_t kSampleMapX = 30600, kSampleMapY = 32600;
  // The other member of the guild a character of the sample account belongs to.
  static constexpr uint32_t kSampleGuildMemberPID = 9001;
  // The sample guard: the character that whispers a greeting as the player enters and opens a dialogue
  // when it is clicked.
  static constexpr uint32_t kSampleGuardVID = 0x7001;
  static constexpr const char* kSampleGuardName = "Guard";
  // The sample monster: a wolf of the sample monster table a step from where the player enters, within
  // reach of the main character's attack when it faces up the screen under the sample's camera (42
  // degrees; the sample's headless run attacks that way). It takes kSampleHit of its kSampleMonsterHP per
  // attack, hits back for kSampleMonsterHit and dies.
  static constexpr int32_t kSampleMonsterDX = 90, kSampleMonsterDY = -10;
  static constexpr uint32_t kSampleMonsterVID = 0x7101;
  static constexpr uint32_t kSampleMonsterRace = 20101;
  static constexpr int32_t kSampleMonsterHP = 100, kSampleHit = 25, kSampleMonsterHit = 7;
  // A dead wolf lies this long, then it is gone and a new one stands in its place (milliseconds).
  static constexpr int64_t kSampleMonsterReturnMSec = 6000;
  // The main character's hit points, spell points, stamina (each full) and money as it enters, and the
  // skill it has learnt.
  static constexpr int32_t kSampleMainHP = 300, kSampleMainSP = 120, kSampleMainStamina = 800,
                           kSampleMoney = 800;
  static constexpr uint8_t kSampleSkill = 1, kSampleSkillLevel = 5;
  // The guard's player id in the party the main character forms with it.
  static constexpr uint32_t kSampleGuardPID = 9002;
  // How long after the entry into the game the wolf, the points, the skill and the party are sent.
  static constexpr int64_t kCombatSampleDelayMSec = 2000;
  // The character that walks a loop beside the guard, every leg taking this long (milliseconds).
  static constexpr uint32_t kSampleWandererVID = 0x7002;
  static constexpr const char* kSampleWandererName = "Wanderer";
  static constexpr uint32_t kSampleWalkLegMSec = 2000;
  // The projectile the guard sends after the wanderer: the sample start script registers its bolt under
  // this fly index.
  static constexpr uint8_t kSampleBoltFlyIndex = 1;
  // The race the guard and the wanderer are of, and the potion lying on the ground near the player.
  static constexpr uint32_t kSampleGuardRace = 20100;
  static constexpr uint32_t kSampleGroundItemVID = 0x9001;
  static constexpr int32_t kSampleGroundItemDX = -123, kSampleGroundItemDY = 57;
  static constexpr uint32_t kSamplePotion = 27001, kSampleSword = 10;
  // What the guard sells besides potions: a better sword, a bow, leather armour and arrows, each worn in
  // its cell of the equipment (the armour on the body, the swords and the bow in the hand, the arrows in
  // the arrows' cell). The bow is an assassin's: the other classes have no way to shoot it.
  static constexpr uint32_t kSampleSwordPlus = 11, kSampleBow = 2000, kSampleArmour = 11200,
                            kSampleArrows = 8000;
  static constexpr uint16_t kSampleBodyCell = 900, kSampleWeaponCell = 904, kSampleArrowCell = 909;
  static constexpr uint8_t kAssassinClass = 1;
  // The game phase pings every client this often (milliseconds).
  static constexpr int64_t kPingIntervalMSec = 5000;
  // The guard's shop: what each of its first slots sells, and the price. A bought item goes into the
  // player's first empty inventory cell with room for it (a sword or a bow stands on two cells, one under
  // the other, the armour on three); the potions picked up from the ground join the player's first stack
  // of potions. A potion used heals kSamplePotionHeal hit points.
  struct SShopItem {
    uint32_t vnum;
    int64_t price;
    uint8_t count;
  };
  static constexpr SShopItem kSampleShop[] = {{kSampleSwordPlus, 200, 1},
                                              {kSampleBow, 500, 1},
                                              {kSampleArmour, 200, 1},
                                              {kSamplePotion, 50, 5},
                                              {kSampleArrows, 40, 50}};
  static constexpr uint8_t kSampleCarriedPotions = 5, kSampleGroundPotions = 3;
  static constexpr int32_t kSamplePotionHeal = 50;
  // The cells of the inventory the sample fills (its first page).
  static constexpr uint16_t kSampleInventoryCells = 45;
  // Soak traffic: on top of the sample world, the guard says a line every kSoakChatMSec and a wolf of its
  // own appears every kSoakFightMSec, is attacked by the wanderer, takes damage, dies and is removed.
  void SetSoak(bool soak) { m_soak = soak; }
  // Every client in the game is pinged at the next step, whenever it was pinged last.
  void PingNow() { m_pingNow = true; }
  // Whether a fallen wolf comes back only when asked to (ReturnWolfNow), not kSampleMonsterReturnMSec after
  // it fell: a watcher that runs the client at its own pace sees the whole fall first.
  void SetWolfReturnsOnRequest(bool onRequest) { m_wolfReturnsOnRequest = onRequest; }
  // A fallen wolf comes back at the next step.
  void ReturnWolfNow() { m_returnWolfNow = true; }
  static constexpr int64_t kSoakChatMSec = 3000, kSoakFightMSec = 4000;
  static constexpr uint32_t kSoakWolfFirstVID = 0x7200, kSoakWolfCount = 16;

 private:
  struct SClient {
    std::unique_ptr<CServerLink> link;
    int phase = 1;
    bool echoed = false;
    bool loggedIn = false;
    bool sessionHandshake = false;
    uint8_t selectedSlot = 0;
    SSampleAccount* account = nullptr;
    uint8_t clientKey[16] = {};
    uint8_t sessionRecvKey[16] = {};
    uint32_t mainVID = 0;
    int64_t lastPing = 0;
    int32_t monsterHP = 0, mainHP = kSampleMainHP;
    int64_t combatSampleAt = 0;  // steady clock, milliseconds; 0 once sent
    int64_t monsterReturnAt = 0;  // steady clock, milliseconds; 0 while the wolf lives
    int64_t lastWalk = 0;
    int walkLeg = 0;
    // The steady clock, in milliseconds, at which the clock the last handshake gave the client read 0:
    // the times of the commands it is sent are on that clock.
    int64_t clockOrigin = 0;
    int64_t money = kSampleMoney;
    // The items of the inventory's first page, by cell.
    struct SCell {
      uint32_t vnum = 0;
      uint8_t count = 0;
    };
    SCell inventory[kSampleInventoryCells];
    // What the main character wears, by cell from 900 (the body 900, the weapon 904).
    SCell worn[12];
    // The quick slots as the client was told them, by the slot's number in the packets: the kind of
    // slot (1 an inventory cell) and the cell.
    struct SQuickSlot {
      uint8_t type = 0;
      uint16_t position = 0;
    };
    SQuickSlot quickSlots[256];
    bool groundItemTaken = false;
    // While the guard's shop is open what the main character wears stays as it is, as the client holds
    // it.
    bool shopOpen = false;
    int64_t soakChatAt = 0, soakFightAt = 0;
    int soakFightStep = 0;
    uint32_t soakLines = 0, soakWolves = 0;
  };
  void Serve(SClient& client);
  bool ServeHandshake(SClient& client);
  bool ServeLogin(SClient& client);
  bool ServeSelect(SClient& client);
  bool ServeLoading(SClient& client);
  void EnterGame(SClient& client);
  void EchoChat(SClient& client, const SClientPacket& packet);
  static bool IsChatCommand(const SClientPacket& packet, const char* command);
  void SendGuild(SClient& client);
  void SendGuardWhisper(SClient& client);
  void AnswerGuardClick(SClient& client, const SClientPacket& packet);
  void HearGuardAnswer(const SClientPacket& packet);
  void SendCombatSample(SClient& client);
  void SendSampleMonster(SClient& client);
  void AnswerAttack(SClient& client, const SClientPacket& packet);
  static Bytes AtlasMark(uint8_t kind, const std::string& name, int32_t x, int32_t y);
  void ServeGame(SClient& client);
  // The sample world around the player as it enters: its own character's details, items and quick slot,
  // the guard, the wanderer and an item on the ground; then the wanderer's next leg when it is due.
  void SendSampleWorld(SClient& client);
  void WalkSampleWanderer(SClient& client, int64_t now);
  // The guard's shop opens on a click on the guard; buying puts the item into the inventory and takes its
  // price; the item on the ground goes into the inventory when picked up.
  void OpenGuardShop(SClient& client, const SClientPacket& packet);
  void AnswerShop(SClient& client, const SClientPacket& packet);
  void AnswerPickUp(SClient& client, const SClientPacket& packet);
  // A potion used heals the main character and leaves one fewer; items move between cells where they have
  // room, stacks of one kind joining; an item put on a quick slot, or two quick slots swapped, are
  // confirmed. A quick slot follows its item when the item moves to another cell.
  void AnswerItemUse(SClient& client, const SClientPacket& packet);
  // An item used from the inventory that can be worn is put on, what was worn in its cell going back to
  // the inventory; a worn item used is taken off into the inventory. Each change tells the client the
  // cells and the main character's new look.
  void PutOn(SClient& client, uint16_t from, uint16_t wornCell);
  // Refuses a change of what is worn that the rules forbid (the shop open, a class that cannot use the
  // item), telling the player; true when refused.
  bool RefuseWearing(SClient& client, uint32_t vnum);
  void TakeOff(SClient& client, uint16_t wornCell);
  void SendWornCell(SClient& client, uint16_t wornCell);
  void SendMainCharacterLook(SClient& client);
  // An item use the server turns down: logged, and the player is told why in the chat.
  void RefuseItemUse(SClient& client, const std::string& logged, const std::string& told);
  void AnswerItemMove(SClient& client, const SClientPacket& packet);
  void AnswerQuickSlot(SClient& client, const SClientPacket& packet);
  // Puts an inventory cell's item as it now stands to the client.
  void SendCell(SClient& client, uint16_t cell);
  void SendSoakTraffic(SClient& client, int64_t now);
  void Log(const std::string& line);
  void SendCharacterList(SClient& client);
  void SendMainCharacter(SClient& client, uint8_t slot);

  SServerWorld& m_world;
  CListener m_listener;
  std::vector<SClient> m_clients;
  EMainCharacter m_mainKind = EMainCharacter::WithVolume;
  std::string m_loginFailure;
  std::vector<uint8_t> m_prompts;
  std::vector<uint8_t> m_received;
  bool m_handshakeSynced = false;
  std::vector<std::string> m_gameLog;
  std::function<void(const std::string&)> m_logSink;
  bool m_soak = false;
  bool m_pingNow = false;
  bool m_wolfReturnsOnRequest = false;
  bool m_returnWolfNow = false;
};

class CMarkServer {
 public:
  explicit CMarkServer(SServerWorld& world) : m_world(world) {}
  bool Listen(uint16_t port = 0) { return m_listener.Listen(port); }
  uint16_t GetPort() const { return m_listener.GetPort(); }
  void Step();

  // Requests served so far: "list", "blocks <image> <count sent>", "symbol <guild>", "upload mark <guild>",
  // "upload symbol <guild> <bytes>", "refused login".
  const std::vector<std::string>& GetLog() const { return m_log; }
  size_t GetConnectionCount() const { return m_connections; }

 private:
  struct SClient {
    std::unique_ptr<CServerLink> link;
    bool loggedIn = false;
  };
  bool Serve(SClient& client);

  SServerWorld& m_world;
  CListener m_listener;
  std::vector<SClient> m_clients;
  std::vector<std::string> m_log;
  size_t m_connections = 0;
};

}  // namespace fake_peer
