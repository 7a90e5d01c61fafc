#pragma once
// The short screen texts that hang over things in the world: the name tail of every character (name,
// guild mark and guild name, alignment title, level, country flag and guild-rank icon), the name tail of
// every ground item (its name and, when it has one, its owner's, on a dark backdrop), and the chat and
// info lines that hang over a character for a while. The scripts run the frame cycle: distances, the
// shown sets, projection to the screen, arrangement (item names pushed apart so that none overlaps
// another) and drawing.
//
// The texts, pictures, projection and 2D primitives are reached through a small set of services, so that
// the arrangement runs the same over the interface toolkit and over texts of fixed metrics.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "character/CharacterServices.h"
#include "core/FlatIdMap.h"
#include "core/MathHelpers.h"
#include "core/Pool.h"
#include "core/Singleton.h"

class CActorInstance;
class CGraphicObjectInstance;
class CGraphicText;

// One line of a tail.
class ITextTailLine {
 public:
  enum : uint8_t { ALIGN_LEFT = 1, ALIGN_CENTER = 2, ALIGN_RIGHT = 3, ALIGN_BOTTOM = 48 };
  virtual ~ITextTailLine() = default;
  virtual void SetText(const std::string& text) = 0;
  virtual const std::string& GetText() const = 0;
  // Alpha in bits 24-31, red 16-23, green 8-15, blue 0-7.
  virtual void SetColor(uint32_t argb) = 0;
  virtual void SetOutline(bool on) = 0;
  virtual void SetHorizontalAlign(uint8_t align) = 0;
  virtual void SetVerticalAlign(uint8_t align) = 0;
  virtual void SetPosition(float x, float y, float z) = 0;
  // Lays the text out after a change.
  virtual void Update() = 0;
  virtual void GetTextSize(int32_t* width, int32_t* height) const = 0;
  virtual void Render() = 0;
  // Takes the default font as it is now (called whenever the line is handed out).
  virtual void SetDefaultFont() = 0;
  // Back to an empty line without a font, ready for reuse.
  virtual void Clear() = 0;
};

// One picture of a tail: the guild mark, the country flag or the guild-rank icon.
class ITextTailImage {
 public:
  virtual ~ITextTailImage() = default;
  // Whether there is a picture to draw (a guild mark whose image is not known yet has none).
  virtual bool IsEmpty() const = 0;
  virtual int32_t GetWidth() const = 0;
  virtual void SetPosition(float x, float y) = 0;
  virtual void Render() = 0;
};

// What the tails need of the layers around them.
class ITextTailServices {
 public:
  virtual ~ITextTailServices() = default;
  // Whether the default font can be had; lines take it whenever they are handed out.
  virtual bool TakeDefaultFont() = 0;
  // A new line in the default font.
  virtual std::unique_ptr<ITextTailLine> CreateLine() = 0;
  // The picture of the file, or null when the file does not exist.
  virtual std::unique_ptr<ITextTailImage> LoadImage(const std::string& path) = 0;
  // The guild's mark; without a known mark it is there but empty.
  virtual std::unique_ptr<ITextTailImage> LoadGuildMark(uint32_t guildId) = 0;
  // What follows an owner's name on a ground item ("'s" when the locale gives nothing).
  virtual std::string GetOwnerSuffix() = 0;
  virtual float GetInterfaceDepth() = 0;
  // A world point to the screen: pixels and depth.
  virtual void ProjectPosition(const Vector3& world, float* x, float* y, float* z) = 0;
  // The same as one matrix: a world point (x, y, z, 1) times it is (X, Y, Z, W), with the pixel at
  // (X / W, Y / W) and the depth Z / W. False where there is none.
  virtual bool GetScreenTransform(Matrix4* transform) {
    (void)transform;
    return false;
  }
  // Called before a round of projections: a number, never 0, that changes whenever a point may project
  // elsewhere than it did (the camera, the projection or the viewport changed).
  virtual uint64_t BeginProjections() = 0;
  virtual void ProjectPositionXY(const Vector3& world, float* x, float* y) = 0;
  // The outline and the filled rectangle, at depth z, in the colour.
  virtual void RenderBox(float x1, float y1, float x2, float y2, float z, const Vector4& color) = 0;
  virtual void RenderBar(float x1, float y1, float x2, float y2, float z, const Vector4& color) = 0;
  // The program clock in milliseconds.
  virtual uint32_t GetNowMSec() = 0;
};

// The services over the interface toolkit's text and image instances and the renderer. The guild marks,
// the default font, the owner suffix and the file check come from the application.
struct STextTailToolkitHooks {
  std::function<CGraphicText*()> defaultFont;
  // The mark image file and the cell of the guild's mark, if the guild has one.
  std::function<std::optional<std::pair<std::string, uint32_t>>(uint32_t guildId)> guildMark;
  std::function<std::string()> ownerSuffix;
  std::function<bool(const std::string& path)> fileExists;
};
std::unique_ptr<ITextTailServices> CreateToolkitTextTailServices(STextTailToolkitHooks hooks);

class CPythonTextTail : public CSingleton<CPythonTextTail>, public ICharacterTextTail {
 public:
  struct STextTail {
    virtual ~STextTail() = default;
    ITextTailLine* pTextInstance = nullptr;
    ITextTailLine* pOwnerTextInstance = nullptr;
    std::unique_ptr<ITextTailImage> pMarkInstance;
    ITextTailLine* pGuildNameTextInstance = nullptr;
    ITextTailLine* pTitleTextInstance = nullptr;
    ITextTailLine* pLevelTextInstance = nullptr;
    CGraphicObjectInstance* pOwner = nullptr;
    // The owner when it is a character's actor, whose own position is the one that moves.
    CActorInstance* pActor = nullptr;
    std::unique_ptr<ITextTailImage> pCountryFlag;
    std::unique_ptr<ITextTailImage> pGuildRankIcon;
    uint32_t dwVirtualID = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float fDistanceFromPlayer = 0.0f;
    Vector4 Color;
    uint32_t bIsChat = 0;
    float xStart = 0.0f, yStart = 0.0f, xEnd = 0.0f, yEnd = 0.0f;
    uint32_t LivingTime = 0;
    float fHeight = 0.0f;
    // Whether it is in its shown list, so that showing it again costs no search of the list.
    bool bShown = false;
    // Where the character manager's table last held the owner: every frame asks it for the owner again.
    size_t instanceHint = 0;
    // The owner's point as last projected, and where it went: kept while neither it nor the camera moves.
    Vector3 projectedPoint;
    float projectedX = 0.0f, projectedY = 0.0f, projectedDepth = 0.0f;
    uint64_t projectionStamp = 0;  // what BeginProjections answered then; 0 for never
  };

  static constexpr float kShowDistance = 3500.0f;
  static constexpr float kFlatDepthDistance = 1300.0f;
  static constexpr int32_t kGridCell = 64;
  static constexpr int32_t kMaxArrangeMoves = 20;

  explicit CPythonTextTail(ITextTailServices& services);
  ~CPythonTextTail() override;

  void Initialize();
  void Destroy() { DeleteAllTextTail(); }

  // ---- Registration ----
  void RegisterCharacterTextTailImpl(uint32_t guildId, uint32_t vid, const Vector4& color, float height);
  void RegisterItemTextTail(uint32_t itemId, const char* name, CGraphicObjectInstance* owner);
  void RegisterChatTail(uint32_t vid, const char* text);
  void RegisterInfoTail(uint32_t vid, const char* text);
  void SetItemTextTailOwner(uint32_t itemId, const char* ownerName);
  void DeleteItemTextTail(uint32_t itemId);
  void DeleteAllTextTail();

  // ---- What characters drive ----
  void RegisterCharacterTextTail(uint32_t guildId, uint32_t vid, const Vector4& color,
                                 float height) override {
    RegisterCharacterTextTailImpl(guildId, vid, color, height);
  }
  void DeleteCharacterTextTail(uint32_t vid) override;
  void SetCharacterTextTailColor(uint32_t vid, const Vector4& color) override;
  void AttachTitle(uint32_t vid, const char* title, const Vector4& color) override;
  void DetachTitle(uint32_t vid) override;
  void AttachLevel(uint32_t vid, const char* level, const Vector4& color) override;
  void DetachLevel(uint32_t vid) override;
  void DeleteTextTailsOf(uint32_t vid, const CActorInstance* actor) override;
  bool ProjectsToScreen() const override { return true; }
  bool ProjectToScreen(const Vector3& world, float* x, float* y) override;
  bool GetScreenTransform(Matrix4* transform) override { return m_services.GetScreenTransform(transform); }
  void GetHeadTextRects(std::vector<SScreenRect>& rects) override;

  // ---- The frame ----
  void UpdateAllTextTail();
  void UpdateShowingTextTail();
  void ArrangeTextTail();
  void Render();
  void ShowCharacterTextTail(uint32_t vid);
  void ShowItemTextTail(uint32_t itemId);
  void ShowAllTextTail();
  void HideAllTextTail();

  // ---- Queries and picking ----
  int32_t Pick(int32_t x, int32_t y);
  void SelectItemName(uint32_t itemId);
  bool GetPosition(uint32_t vid, float* x, float* y, float* z);
  bool IsChat(uint32_t vid) const { return m_ChatTailMap.count(vid) != 0; }
  void GetMainInstanceScreenPosition(float* x, float* y);

  static void EnablePKTitle(bool on) { ms_isPKTitle = on; }
  static void SetTextTailLivingTime(uint32_t milliseconds) { ms_livingTime = milliseconds; }
  void AppendStatsText(std::string& text) const;

  // Read access for drawing code and tests.
  const STextTail* FindCharacterTail(uint32_t vid) const;
  const STextTail* FindItemTail(uint32_t itemId) const;
  const STextTail* FindChatTail(uint32_t vid) const;
  const std::vector<STextTail*>& GetShownCharacterTails() const { return m_CharacterTextTailList; }
  const std::vector<STextTail*>& GetShownItemTails() const { return m_ItemTextTailList; }
  uint32_t GetMadeTailCount() const { return m_TextTailPool.GetMadeCount(); }
  // Tails of characters, items and chat lines together, and those of them shown this frame.
  size_t GetTailCount() const {
    return m_CharacterTextTailMap.size() + m_ItemTextTailMap.size() + m_ChatTailMap.size();
  }
  size_t GetShownTailCount() const { return m_CharacterTextTailList.size() + m_ItemTextTailList.size(); }

  // The country code as a flag's file name part: 1 to 4 letters or digits, or nothing.
  static std::optional<std::string> CountryFlagPath(const char* code);

 private:
  STextTail* RegisterTextTail(uint32_t id, const char* text, CGraphicObjectInstance* owner,
                              CActorInstance* actor, float height, const Vector4& color);
  void DeleteTextTail(STextTail* tail);
  void RegisterChatOrInfo(uint32_t vid, const char* text, uint32_t kind, const Vector4& color);
  void UpdateTextTail(STextTail* tail);
  // Places the shown name tails and the chat lines over their owners as they stand now.
  void UpdateHeadTails();
  // Each line of a shown name tail with where it is drawn for the tail's place: (line, x, y, horizontal
  // alignment); every such line stands on its point's row (aligned at its bottom).
  template <typename Place>
  static void ForEachHeadLine(const STextTail& tail, Place place);
  void ShowTail(std::vector<STextTail*>& shown, STextTail* tail);
  void ShowCharacterTail(uint32_t vid, STextTail* tail);
  static void Unshow(std::vector<STextTail*>& shown, STextTail* tail);
  ITextTailLine* TakeLine();
  void ReturnLine(ITextTailLine*& line);
  void SetRectFromLine(STextTail* tail);
  static Vector3 OwnerPosition(const STextTail& tail);

  ITextTailServices& m_services;
  // What BeginProjections answered for this frame's round of projections.
  uint64_t m_projectionStamp = 0;
  // Walked every frame for the names to show, in ascending id.
  TFlatIdMap<STextTail*> m_CharacterTextTailMap;
  std::map<uint32_t, STextTail*> m_ItemTextTailMap;
  std::map<uint32_t, STextTail*> m_ChatTailMap;
  std::vector<STextTail*> m_CharacterTextTailList;
  std::vector<STextTail*> m_ItemTextTailList;
  CDynamicPool<STextTail> m_TextTailPool;
  std::vector<std::unique_ptr<ITextTailLine>> m_lines;  // every line ever made
  std::vector<ITextTailLine*> m_freeLines;

  // The arrangement's working sets, kept between frames so that they are not rebuilt from nothing.
  struct SArrangeRect {
    float x0, y0, x1, y1;
  };
  // A cell of the 64-pixel grid that item names are placed on: the chain of the names already placed over
  // it, in ascending index order. The cells sit in an open-addressed table; a slot counts only while it
  // carries the stamp of the current arrangement, so that nothing needs clearing between frames.
  struct SArrangeCell {
    uint64_t key = 0;
    uint32_t stamp = 0;
    uint32_t head = 0, tail = 0;
  };
  // A placed name in a cell's chain, with its rectangle at hand.
  struct SArrangeLink {
    SArrangeRect rect;
    uint32_t index, next;
  };
  void ArrangeItemTails();
  void BeginArrangeGrid();
  const SArrangeCell* FindArrangeCell(uint64_t key) const;
  void AddToArrangeCell(uint64_t key, uint32_t index, const SArrangeRect& rect);

  std::vector<SArrangeRect> m_arrangeRects;  // the placed names' rectangles, by index in the shown list
  std::vector<SArrangeCell> m_arrangeCells;
  std::vector<SArrangeLink> m_arrangeLinks;
  // Where the scan of each chain under the name being placed starts: past the names it has left behind.
  std::vector<uint32_t> m_arrangeChains;
  uint32_t m_arrangeCellCount = 0;
  uint32_t m_arrangeStamp = 0;

  static inline bool ms_isPKTitle = true;
  static inline uint32_t ms_livingTime = 5000;
};
