#pragma once
// What characters ask of the layers above and beside them: the map (heights, attributes, shadow colours),
// the game background's collision check, the application (render hold, frame step, options), the player,
// the monster table and the clocks. Each is a small interface installed by its owner; until one is
// installed a character gets the neutral answer (height 0, nothing blocked, no options, no player).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "actor/ActorServices.h"
#include "core/MathHelpers.h"

class CInstanceBase;
class CActorInstance;

// The current map as characters see it. Points are map coordinates (y grows southwards).
class ICharacterMap {
 public:
  virtual ~ICharacterMap() = default;
  // Height of the terrain and of placed objects at the point.
  virtual float GetHeight(float x, float y) = 0;
  // Height of the terrain alone.
  virtual float GetTerrainHeight(float x, float y) = 0;
  // A number, never 0, that changes whenever GetTerrainHeight may answer otherwise for some point; 0 where
  // no such number is kept, and every answer must be asked for again.
  virtual uint64_t GetTerrainGeneration() { return 0; }
  // Whether any of the attribute bits is set at the point.
  virtual bool IsAttrOn(float x, float y, uint8_t bits) = 0;
  // The shadow map's colour at the point, all bits set where there is none.
  virtual uint32_t GetShadowMapColor(float x, float y) = 0;
  // Whether the current map is a dungeon (no terrain to cast shadows on).
  virtual bool IsDungeonMap() = 0;
  // The height of the water surface at the point; false where there is no water.
  virtual bool GetWaterHeight(float, float, float*) { return false; }

  // The installed map, or one that answers height 0, nothing set, no shadow.
  static ICharacterMap& Get();
  static void Set(ICharacterMap* map);
};

// The game background's check of a character against the placed objects of the map.
class ICharacterBackground {
 public:
  virtual ~ICharacterBackground() = default;
  virtual bool CheckInstanceCollision(CInstanceBase& instance) = 0;
  // Turns a map point into world coordinates; a background without a map leaves it as it is.
  virtual void LocalToGlobalPosition(int32_t*, int32_t*) {}

  // Null until the game background installs itself.
  static ICharacterBackground* Get();
  static void Set(ICharacterBackground* background);
};

// The player layer as characters call it.
class IAbstractPlayer {
 public:
  virtual ~IAbstractPlayer() = default;
  // The instance leaves the world (it fades out or is dropped).
  virtual void OnInstanceDeleted(CInstanceBase& instance) = 0;
  // The character of the id died or left: the player forgets it as its target.
  virtual void OnCharacterDead(uint32_t vid) = 0;
  // A paired emotion of the main character is being set up, and when it plays.
  virtual void BeginEmotion() = 0;
  virtual void FinishEmotion() = 0;
  // What the attack rules and click ranges ask of the player; a player layer that does not answer has
  // no observer mode, no party, no status points and ignores the PK mode.
  virtual bool IsObserverMode() { return false; }
  virtual bool IsPartyMemberVID(uint32_t) { return false; }
  virtual int32_t GetStatus(uint32_t) { return 0; }
  virtual void SignalPKModeChange() {}

  // Null until the player layer installs itself.
  static IAbstractPlayer* Get();
  static void Set(IAbstractPlayer* player);
};

// What the application offers characters.
class ICharacterApplication {
 public:
  virtual ~ICharacterApplication() = default;
  // Holds the render-load budget for the given milliseconds (a new character is being dressed).
  virtual void SkipRenderBuffering(uint32_t milliseconds) = 0;
  // Seconds of the current frame.
  virtual float GetGlobalElapsedTime() = 0;
  // The options characters read.
  virtual bool IsShowMobLevel() = 0;
  virtual bool IsShowMobAIFlag() = 0;
  virtual bool IsArmorSpecularEnabled() = 0;
  virtual bool IsHairColorEnabled() = 0;
  // Distance beyond which no character shadow is drawn.
  virtual float GetShadowDistance() = 0;
  // The guild symbol file of the guild when it exists on disk, else empty.
  virtual std::string GetGuildSymbolFileName(uint32_t guildId) = 0;
  // Whether damage numbers are shown; an application that does not say shows none.
  virtual bool IsShowDamage() { return false; }

  // The installed application, or one that holds nothing, steps 0 s and has every option off.
  static ICharacterApplication& Get();
  static void Set(ICharacterApplication* application);
};

// The monster table as characters read it.
class ICharacterMonsterTable {
 public:
  virtual ~ICharacterMonsterTable() = default;
  // False when the race is not in the table.
  virtual bool GetTableType(uint32_t race, uint8_t* type) = 0;
  virtual bool GetLevel(uint32_t race, uint32_t* level) = 0;
  virtual bool GetName(uint32_t race, std::string* name) = 0;
  virtual bool IsAggressive(uint32_t race) = 0;
  // The tint colour (alpha in bits 24-31, red 16-23, green 8-15, blue 0-7), 0 for none.
  virtual uint32_t GetTint(uint32_t race) = 0;

  // Null until the monster table installs itself.
  static ICharacterMonsterTable* Get();
  static void Set(ICharacterMonsterTable* table);
};

// A rectangle on the screen (x to the right, y downwards), empty until a point is added.
struct SScreenRect {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  bool empty = true;

  void Add(float x, float y) {
    if (empty) {
      left = right = x;
      top = bottom = y;
      empty = false;
      return;
    }
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  float Width() const { return right - left; }
  float Height() const { return bottom - top; }
  SScreenRect Moved(float dx, float dy) const {
    SScreenRect moved = *this;
    moved.left += dx;
    moved.right += dx;
    moved.top += dy;
    moved.bottom += dy;
    return moved;
  }
  // Whether the two come closer to each other than the gaps across and down (gaps of 0: whether they
  // cross).
  bool Near(const SScreenRect& other, float gapX, float gapY) const {
    return !empty && !other.empty && left < other.right + gapX && other.left < right + gapX &&
           top < other.bottom + gapY && other.top < bottom + gapY;
  }
};

// The text tails above characters, as characters drive them: one tail per VID with a name line, and a
// title and a level line beside it. Colours are red, green, blue and alpha in 0-1.
class ICharacterTextTail {
 public:
  virtual ~ICharacterTextTail() = default;
  virtual void RegisterCharacterTextTail(uint32_t guildId, uint32_t vid, const Vector4& color,
                                         float height) = 0;
  virtual void DeleteCharacterTextTail(uint32_t vid) = 0;
  virtual void SetCharacterTextTailColor(uint32_t vid, const Vector4& color) = 0;
  virtual void AttachTitle(uint32_t vid, const char* title, const Vector4& color) = 0;
  virtual void DetachTitle(uint32_t vid) = 0;
  virtual void AttachLevel(uint32_t vid, const char* level, const Vector4& color) = 0;
  virtual void DetachLevel(uint32_t vid) = 0;
  // A character goes: the name and chat tails of its VID that hang over its actor go with it, whether the
  // character attached them or a script registered them.
  virtual void DeleteTextTailsOf(uint32_t vid, const CActorInstance* actor) {
    (void)vid;
    (void)actor;
  }
  // Whether the tails place their texts on the screen through a projection of their own, which the
  // numbers that rise over characters are then placed through too.
  virtual bool ProjectsToScreen() const { return false; }
  // Where a world point is drawn on the screen, in the pixels the texts are placed in; false for a point
  // that is not in front of the viewer (or when the tails place nothing).
  virtual bool ProjectToScreen(const Vector3& world, float* x, float* y) {
    (void)world;
    (void)x;
    (void)y;
    return false;
  }
  // The same projection as one matrix, where the tails have one: a world point (x, y, z, 1) times it is
  // (X, Y, Z, W), drawn at pixel (X / W, Y / W) when Z / W lies within 0 to 1. False when they have none.
  virtual bool GetScreenTransform(Matrix4* transform) {
    (void)transform;
    return false;
  }
  // The rectangles the texts over the characters' heads cover as they are drawn this frame: every line of
  // a shown name tail (the name, the guild's name, the title and the level) and every chat line.
  virtual void GetHeadTextRects(std::vector<SScreenRect>& rects) { rects.clear(); }

  // Null until the text tails install themselves; characters then show no tail.
  static ICharacterTextTail* Get();
  static void Set(ICharacterTextTail* tails);
};

// The map's blocking answer for actors: blocked is attribute bit 1 at the point, asked of whatever map is
// installed as the characters' map. One static object installs itself as the actors' background.
class CActorInstanceBackground : public IBackground {
 public:
  CActorInstanceBackground();
  ~CActorInstanceBackground() override;
  bool IsBlockedAt(int32_t x, int32_t y) override;
};

// The clocks characters run on, in milliseconds: the program clock's frame mark and the server's.
class ICharacterClock {
 public:
  virtual ~ICharacterClock() = default;
  virtual uint32_t GetFrameMark() = 0;
  virtual uint32_t GetServerFrameMark() = 0;
  virtual uint32_t GetServerNow() = 0;
  virtual uint32_t GetMSec() = 0;

  // The installed clock, or the program's own timer.
  static ICharacterClock& Get();
  static void Set(ICharacterClock* clock);
};
