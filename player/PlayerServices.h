#pragma once
// What the player reaches above and beside itself: the game server's packet senders, the game window the
// interface scripts registered, the minimap's guild areas, the guild's wars, the application (locale and
// centre position), the effect manager and the clocks. Each is a small interface the application
// installs. Until it does, nothing is sent, the minimap knows no guild area, the guild has no war, the
// locale is the default one with no skill power, effects go to the effect manager when one exists, and
// the clocks are the program's own.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/MathHelpers.h"
#include "player/PlayerInventory.h"

// ---- Packet senders ----

// One element of the position-sync packet: a character the main character's hit pushed away, at its new
// position in the client's pixel coordinates.
struct SSyncPositionElement {
  uint32_t vid = 0;
  int32_t x = 0;
  int32_t y = 0;
};

// The game server's packets the player sends. Like the game phase's senders, each returns false only when
// the send buffer has no room (nothing of the packet is queued then) and true when it sent or declined.
class IPlayerPacketSender {
 public:
  virtual ~IPlayerPacketSender() = default;
  virtual bool SendCharacterStatePacket(float x, float y, float rotation, uint8_t function,
                                        uint8_t argument) = 0;
  virtual bool SendBattleAttackPacket(uint8_t type, uint32_t vid) = 0;
  virtual bool SendTargetPacket(uint32_t vid) = 0;
  virtual bool SendFlyTargetingPacket(uint32_t vid, float x, float y) = 0;
  virtual bool SendShootPacket(uint8_t skill) = 0;
  virtual bool SendChatPacket(const std::string& line, uint8_t type) = 0;
  virtual bool SendItemUsePacket(const SItemSlotPos& position) = 0;
  virtual bool SendQuickSlotAssignPacket(uint8_t globalIndex, uint8_t type, uint16_t position) = 0;
  virtual bool SendQuickSlotClearPacket(uint8_t globalIndex) = 0;
  virtual bool SendQuickSlotSwapPacket(uint8_t globalIndex, uint8_t otherIndex) = 0;
  // The client-position packet (header, total size, one element each), converted to server
  // coordinates and queued in one piece: the server sees all of it or none of it.
  virtual bool SendSyncPositionPacket(const std::vector<SSyncPositionElement>& elements) = 0;
  virtual bool SendUseSkillPacket(uint32_t skill, uint32_t targetVid) = 0;
  virtual bool SendGuildUseSkillPacket(uint32_t skill, uint32_t targetVid) = 0;
  // A further target of a skill: a character (its VID) or, with VID 0, a point in the client's pixels.
  virtual bool SendFlyTargetAddPacket(uint32_t vid, float x, float y) = 0;
  virtual bool SendItemPickUpPacket(uint32_t vid) = 0;
  virtual bool SendItemPickUpMultiplePacket(const std::vector<uint32_t>& vids) = 0;
  virtual bool SendOnClickPacket(uint32_t vid) = 0;
  virtual bool SendFishingActionPacket(float direction) = 0;
  // Item and commerce requests of the interface scripts.
  virtual bool SendChangeGlobalChatStatusPacket() = 0;
  virtual bool SendLootFilterSettingsPacket(const std::array<uint8_t, 36>& settings) = 0;
  virtual bool SendLootFilterSettingsRequestPacket() = 0;
  virtual bool SendDragonSoulRefinePacket(uint8_t subHeader,
                                          const std::array<SItemSlotPos, 15>& positions) = 0;
};

// The sender installed, null while there is none (nothing is sent then). The caller keeps it alive while
// installed.
IPlayerPacketSender* GetPlayerPacketSender();
void SetPlayerPacketSender(IPlayerPacketSender* sender);

// ---- The game window ----

// An integer, a narrow text in the locale's code page, or a float (the cool time of a used skill).
using PlayerCallbackArg = std::variant<int32_t, std::string, float>;

// How the record of callbacks no script answers names the player's game window.
inline constexpr const char* kGameWindowHolder = "the player's game window";

// The script object the interface registered as the game window; the player calls its methods by name.
class IPlayerGameWindow {
 public:
  virtual ~IPlayerGameWindow() = default;
  // A method the object lacks is noted unanswered (NoteUnansweredCallback); a method that raises has its
  // error printed, never propagated.
  virtual void Call(const char* method, const std::vector<PlayerCallbackArg>& args) = 0;
};

using PlayerGameWindowPtr = std::shared_ptr<IPlayerGameWindow>;

// ---- Features ----

class IPlayerMiniMap {
 public:
  virtual ~IPlayerMiniMap() = default;
  // The guild area holding the map point, −1 outside every area.
  virtual int32_t GetGuildAreaID(uint32_t x, uint32_t y) = 0;
};

// The minimap installed, null while there is none (no guild area then).
IPlayerMiniMap* GetPlayerMiniMap();
void SetPlayerMiniMap(IPlayerMiniMap* miniMap);

class IPlayerGuild {
 public:
  virtual ~IPlayerGuild() = default;
  // Whether the player's guild is at war with another.
  virtual bool HasWarOpponent() const = 0;
};

// The guild installed, null while there is none (at war with nobody then).
IPlayerGuild* GetPlayerGuild();
void SetPlayerGuild(IPlayerGuild* guild);

// ---- The application ----

class IPlayerApplication {
 public:
  virtual ~IPlayerApplication() = default;
  // Whether the locale is the default one (the battle values use its simpler rule).
  virtual bool IsDefaultLocale() = 0;
  // The locale's skill power of a skill level, in percent.
  virtual uint32_t GetSkillPower(uint32_t level) = 0;
  // Where the camera looks when there is no main character.
  virtual Vector3 GetCenterPosition() = 0;
};

// The application installed, null while there is none (the default locale, skill power 0 and the centre
// at the origin then).
IPlayerApplication* GetPlayerApplication();
void SetPlayerApplication(IPlayerApplication* application);

// ---- Effects ----

class IPlayerEffects {
 public:
  virtual ~IPlayerEffects() = default;
  virtual bool RegisterEffect(const char* fileName, bool cache) = 0;
  virtual bool RegisterEffectWithCRC(const char* fileName, uint32_t* crc, bool cache) = 0;
  virtual uint32_t CreateEffect(uint32_t crc, const Vector3& position, const Vector3& rotation) = 0;
  virtual uint32_t CreateEffectByName(const char* fileName, const Vector3& position,
                                      const Vector3& rotation) = 0;
};

// The effects in use: the installed ones, else the effect manager (nothing while none exists).
IPlayerEffects& GetPlayerEffects();
void SetPlayerEffects(IPlayerEffects* effects);

// ---- Clocks ----

class IPlayerClock {
 public:
  virtual ~IPlayerClock() = default;
  // The program clock in milliseconds (the throttles of the movement reports).
  virtual uint32_t GetMSec() = 0;
  // The frame timer: now in milliseconds and seconds, and the last step clamped to 0-0.25 s.
  virtual uint32_t GetNowMSec() = 0;
  virtual float GetNowSec() = 0;
  virtual float GetClampedDeltaSec() = 0;
};

// The clock in use: the installed one, else the program clock and the application's frame timer (0
// while there is none).
IPlayerClock& GetPlayerClock();
void SetPlayerClock(IPlayerClock* clock);

// Whether a hold-off that opens again at `next` (milliseconds of the 32-bit clock) still holds at `now`,
// `gap` being the longest it is ever set for: the wait left, taken modulo 2^32, must lie within the gap.
// So the clock's wrap after 49.7 days neither opens it early for good nor shuts it for good, and a time
// set long ago never keeps it shut.
inline bool IsHeldOff(uint32_t now, uint32_t next, uint32_t gap) {
  const uint32_t left = next - now;
  return left != 0 && left <= gap;
}
