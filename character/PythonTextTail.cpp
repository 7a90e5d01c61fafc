/*
 * Keeps the labels drawn over characters, items and speakers: it builds them, projects them to the
 * screen, moves overlapping item names apart and draws them. Three maps hold the tails by id,
 * while two lists of borrowed pointers name the character and item tails now shown; chat tails
 * have no list and stay until their time is over. A frame runs UpdateAllTextTail for distances,
 * the Show calls, UpdateShowingTextTail for projection, ArrangeTextTail for placing the lines,
 * then Render. Lines and tails are recycled, so a tail must leave its list and its map whenever it
 * is deleted.
 */
#include "character/PythonTextTail.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "character/PythonCharacterManager.h"
#include "core/ErrorLog.h"
#include "core/GuildNameLookup.h"
#include "core/Timer.h"

namespace {

constexpr Vector4 kTailWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Vector4 kInfoColor{1.0f, 0.785f, 0.785f, 1.0f};
constexpr Vector4 kGuildNameColor{239.0f / 255.0f, 211.0f / 255.0f, 1.0f, 1.0f};
constexpr Vector4 kOwnerColor{1.0f, 1.0f, 0.0f, 1.0f};
constexpr Vector4 kSelectedItemColor{0.1f, 0.9f, 0.1f, 1.0f};
// The kind is stored in bIsChat. Only this one makes the speaker's name appear and lifts it above
// the spoken text; kInfoKind leaves the name alone.
constexpr uint32_t kChatKind = 1;
constexpr uint32_t kInfoKind = 0;
constexpr float kItemTailHeight = -10.0f;
constexpr float kChatTailHeight = 10.0f;
constexpr float kMarkWidth = 16.0f;

// The second test is written as a negation so that NaN gives 0 too and never reaches the cast.
// Rounds to nearest: 0.785 becomes 200.175 + 0.5, cut to 200.
uint32_t Channel(float value) {
  if (value >= 1.0f) return 255;
  if (!(value > 0.0f)) return 0;
  return uint32_t(value * 255.0f + 0.5f);
}

// Alpha goes in the top byte, then x, y and z as red, green and blue: kInfoColor packs to
// 0xFFFFC8C8.
uint32_t Pack(const Vector4& color) {
  return Channel(color.w) << 24 | Channel(color.x) << 16 | Channel(color.y) << 8 | Channel(color.z);
}

Vector4 Opaque(const Vector4& color) { return {color.x, color.y, color.z, 1.0f}; }

// A null line has width 0, so ArrangeTextTail can place the country flag whether or not a level
// line exists.
int32_t Width(const ITextTailLine* line) {
  int32_t w = 0, h = 0;
  if (line) line->GetTextSize(&w, &h);
  return w;
}

// The casts through uint32_t keep a negative column from spreading its sign bits over the row
// half: column -1, row 2 gives 0x00000002FFFFFFFF.
uint64_t CellKey(int32_t column, int32_t row) { return uint64_t(uint32_t(row)) << 32 | uint32_t(column); }

// A point projected from behind the viewer can land anywhere, infinity included: cells stay in range.
int32_t CellOf(float value) {
  // The cell is a power of two, so the product is the exact quotient.
  const float scaled = value * (1.0f / float(CPythonTextTail::kGridCell));
  // NaN fails this comparison as well and ends in the lowest cell. Both limits fit an int32_t,
  // which keeps the cast below defined.
  if (!(scaled > -1.0e9f)) return -1000000000;
  if (!(scaled < 1.0e9f)) return 1000000000;
  // Rounded down: truncation, one less below zero when there was a fraction.
  const int32_t cell = int32_t(scaled);
  // For example -2.25 is cut to -2, which is greater than -2.25, so the cell is -3.
  return float(cell) > scaled ? cell - 1 : cell;
}

}  // namespace

CPythonTextTail::CPythonTextTail(ITextTailServices& services) : m_services(services) {
  DeleteAllTextTail();
  ICharacterTextTail::Set(this);
}

// Unregisters only while this object is still the registered one, so a successor that has already
// called Set stays in place.
CPythonTextTail::~CPythonTextTail() {
  if (ICharacterTextTail::Get() == this) ICharacterTextTail::Set(nullptr);
  Destroy();
}

void CPythonTextTail::Initialize() {
  // A missing font is only logged; the object carries on.
  if (!m_services.TakeDefaultFont()) SysErrFormat("CPythonTextTail::Initialize - CANNOT_FIND_DEFAULT_FONT");
}

// ---- Lines ----

ITextTailLine* CPythonTextTail::TakeLine() {
  // m_lines owns each line ever made, and m_freeLines only borrows those not in use. A returned
  // line is handed out again before a new one is created.
  ITextTailLine* line = nullptr;
  if (!m_freeLines.empty()) {
    line = m_freeLines.back();
    m_freeLines.pop_back();
  } else {
    m_lines.push_back(m_services.CreateLine());
    line = m_lines.back().get();
  }
  // Set at each handout, so a recycled line starts with the same font as a new one.
  line->SetDefaultFont();
  return line;
}

// Takes the pointer by reference and nulls it. A second call on the same field does nothing, so
// that line cannot enter the free list twice and end up shared by two tails.
void CPythonTextTail::ReturnLine(ITextTailLine*& line) {
  if (!line) return;
  line->Clear();
  m_freeLines.push_back(line);
  line = nullptr;
}

// The rectangle is relative to the tail's screen point, with a margin of 2 at the sides and on
// top. A text 51 wide and 12 high gives x from -27 to 27 and y from -2 to 12.
void CPythonTextTail::SetRectFromLine(STextTail* tail) {
  int32_t w = 0, h = 0;
  tail->pTextInstance->GetTextSize(&w, &h);
  const int32_t half = w / 2;
  tail->xStart = float(-half - 2);
  tail->yStart = -2.0f;
  tail->xEnd = float(half + 2);
  tail->yEnd = float(h);
}

// ---- Registration ----

CPythonTextTail::STextTail* CPythonTextTail::RegisterTextTail(uint32_t id, const char* text,
                                                              CGraphicObjectInstance* owner,
                                                              CActorInstance* actor, float height,
                                                              const Vector4& color) {
  // The tail comes from a pool and may have served another owner, hence the long list of fields
  // set by hand. A new per-owner field needs its reset here too.
  STextTail* tail = m_TextTailPool.Acquire();
  tail->dwVirtualID = id;
  tail->pOwner = owner;
  tail->pActor = actor;
  tail->fHeight = height;
  tail->pTextInstance = TakeLine();
  tail->pTextInstance->SetHorizontalAlign(ITextTailLine::ALIGN_CENTER);
  tail->pTextInstance->SetText(text ? text : "");
  // The line is drawn opaque, while tail->Color below keeps the alpha that was passed in.
  tail->pTextInstance->SetColor(Pack(Opaque(color)));
  tail->pTextInstance->Update();
  SetRectFromLine(tail);
  tail->z = 0.0f;
  // Until UpdateAllTextTail measures it, a new tail counts as standing at the player, so it passes
  // the distance test and gets the flat depth.
  tail->fDistanceFromPlayer = 0.0f;
  tail->Color = color;
  // A spot beyond the screen corner, held until UpdateTextTail projects the owner for the first
  // time.
  tail->x = tail->y = -100.0f;
  tail->pOwnerTextInstance = nullptr;
  tail->pGuildNameTextInstance = nullptr;
  tail->pTitleTextInstance = nullptr;
  tail->pLevelTextInstance = nullptr;
  tail->pMarkInstance.reset();
  tail->pCountryFlag.reset();
  tail->pGuildRankIcon.reset();
  tail->bIsChat = 0;
  tail->LivingTime = 0;
  tail->bShown = false;
  return tail;
}

// Gives back the lines and images and releases the tail to the pool. Clearing bShown does not take
// the tail out of a shown list: the caller must call Unshow or HideAllTextTail first, and must
// drop the map entry itself.
void CPythonTextTail::DeleteTextTail(STextTail* tail) {
  ReturnLine(tail->pTextInstance);
  ReturnLine(tail->pOwnerTextInstance);
  ReturnLine(tail->pGuildNameTextInstance);
  ReturnLine(tail->pTitleTextInstance);
  ReturnLine(tail->pLevelTextInstance);
  tail->pMarkInstance.reset();
  tail->pCountryFlag.reset();
  tail->pGuildRankIcon.reset();
  tail->pOwner = nullptr;
  tail->pActor = nullptr;
  tail->bShown = false;
  m_TextTailPool.Release(tail);
}

// Builds the image path only from a code made of letters and digits, so no dot or slash can get
// into the file name: "de" gives icon/country/de.png, "../a" gives nothing.
std::optional<std::string> CPythonTextTail::CountryFlagPath(const char* code) {
  if (!code) return std::nullopt;
  // The code arrives from the server: at most four bytes, whether or not a terminator follows.
  const size_t length = strnlen(code, 4);
  if (length == 0) return std::nullopt;
  for (size_t i = 0; i < length; ++i) {
    // The cast matters: isalnum is undefined for a negative char, and bytes above 127 are negative
    // where char is signed.
    if (!std::isalnum(static_cast<unsigned char>(code[i]))) return std::nullopt;
  }
  return "icon/country/" + std::string(code, length) + ".png";
}

// The character must already be known to the manager, since name, heights, guild icon and country
// are read from its instance. Without an instance no tail is made.
void CPythonTextTail::RegisterCharacterTextTailImpl(uint32_t guildId, uint32_t vid, const Vector4& color,
                                                    float height) {
  CPythonCharacterManager* manager = CPythonCharacterManager::InstancePtr();
  CInstanceBase* instance = manager ? manager->GetInstancePtr(vid) : nullptr;
  if (!instance) return;
  if (m_CharacterTextTailMap.count(vid)) return;  // the tail already there stays

  CActorInstance& actor = instance->GetActorInstance();
  // The tail hangs above the head: race height, plus the mount's height, plus the extra the caller
  // asks for.
  const float tailHeight = actor.GetRaceHeight() + instance->GetMountHeight() + height;
  STextTail* tail =
      RegisterTextTail(vid, instance->GetNameString().c_str(), &actor, &actor, tailHeight, color);
  tail->pTextInstance->SetOutline(true);
  tail->pTextInstance->SetVerticalAlign(ITextTailLine::ALIGN_BOTTOM);
  // Updated a second time because outline and alignment were set after the update inside
  // RegisterTextTail.
  tail->pTextInstance->Update();

  if (guildId != 0) {
    tail->pMarkInstance = m_services.LoadGuildMark(guildId);
    std::string guildName;
    // A failed lookup still gives the tail a guild line. ForEachHeadLine and Render use that line
    // only together with a mark.
    if (!LookupGuildName(guildId, guildName)) guildName = "Noname";
    ITextTailLine* line = TakeLine();
    line->SetText(guildName);
    line->SetColor(Pack(kGuildNameColor));
    line->SetOutline(true);
    line->SetHorizontalAlign(ITextTailLine::ALIGN_CENTER);
    line->SetVerticalAlign(ITextTailLine::ALIGN_BOTTOM);
    line->Update();
    tail->pGuildNameTextInstance = line;
    if (instance->IsPC()) {
      // Kind 0 gets the crowns, kind 1 the sword, and other kinds no icon.
      const uint32_t kind = instance->GetGuildIconKind();
      if (kind == 0)
        tail->pGuildRankIcon = m_services.LoadImage("icon/guild/crowns.png");
      else if (kind == 1)
        tail->pGuildRankIcon = m_services.LoadImage("icon/guild/sword.png");
    }
  }

  if (instance->IsPC()) {
    if (const std::optional<std::string> path = CountryFlagPath(instance->GetCountryCode()))
      tail->pCountryFlag = m_services.LoadImage(*path);
  }

  m_CharacterTextTailMap.Insert(vid, tail);
}

// An item has no actor, so null is passed and OwnerPosition falls back on the graphic object. The
// negative height puts the label below the object's own position.
void CPythonTextTail::RegisterItemTextTail(uint32_t itemId, const char* name, CGraphicObjectInstance* owner) {
  if (m_ItemTextTailMap.count(itemId)) return;  // the tail already there stays
  STextTail* tail = RegisterTextTail(itemId, name, owner, nullptr, kItemTailHeight, kTailWhite);
  m_ItemTextTailMap.emplace(itemId, tail);
}

// A character has at most one such tail. A new message replaces the text, colour and kind of the
// old one and restarts its time, whether the old one was chat or info.
void CPythonTextTail::RegisterChatOrInfo(uint32_t vid, const char* text, uint32_t kind,
                                         const Vector4& color) {
  IAbstractCharacterManager* characters = IAbstractCharacterManager::InstancePtr();
  CInstanceBase* instance = characters ? characters->GetInstancePtr(vid) : nullptr;
  if (!instance) return;
  STextTail* tail = nullptr;
  // The rectangle is not remade for the new text: backdrop and picking use it for item tails only.
  if (auto it = m_ChatTailMap.find(vid); it != m_ChatTailMap.end()) {
    tail = it->second;
    tail->pTextInstance->SetText(text ? text : "");
    tail->pTextInstance->Update();
    tail->Color = color;
    tail->pTextInstance->SetColor(Pack(color));
  } else {
    CActorInstance& actor = instance->GetActorInstance();
    const float height = actor.GetRaceHeight() + instance->GetMountHeight() + kChatTailHeight;
    tail = RegisterTextTail(vid, text, &actor, &actor, height, color);
    tail->pTextInstance->SetOutline(true);
    tail->pTextInstance->SetVerticalAlign(ITextTailLine::ALIGN_BOTTOM);
    tail->pTextInstance->Update();
    m_ChatTailMap.emplace(vid, tail);
  }
  tail->bIsChat = kind;
  // LivingTime holds the moment the tail ends, not a duration; ArrangeTextTail and
  // GetHeadTextRects compare it with the clock.
  tail->LivingTime = MSecAfter(m_services.GetNowMSec(), ms_livingTime);
}

void CPythonTextTail::RegisterChatTail(uint32_t vid, const char* text) {
  RegisterChatOrInfo(vid, text, kChatKind, kTailWhite);
}

void CPythonTextTail::RegisterInfoTail(uint32_t vid, const char* text) {
  RegisterChatOrInfo(vid, text, kInfoKind, kInfoColor);
}

// A null or empty owner name removes the owner line and shrinks the backdrop back to the item
// name.
void CPythonTextTail::SetItemTextTailOwner(uint32_t itemId, const char* ownerName) {
  auto it = m_ItemTextTailMap.find(itemId);
  if (it == m_ItemTextTailMap.end()) return;
  STextTail* tail = it->second;
  if (ownerName && *ownerName) {
    if (!tail->pOwnerTextInstance) {
      tail->pOwnerTextInstance = TakeLine();
      tail->pOwnerTextInstance->SetHorizontalAlign(ITextTailLine::ALIGN_CENTER);
      tail->pOwnerTextInstance->SetColor(Pack(kOwnerColor));
    }
    std::string suffix = m_services.GetOwnerSuffix();
    // Used when the services supply no suffix: the owner "Anna" then reads "Anna's".
    if (suffix.empty()) suffix = "'s";
    tail->pOwnerTextInstance->SetText(std::string(ownerName) + suffix);
    tail->pOwnerTextInstance->Update();
    int32_t ow = 0, oh = 0;
    tail->pOwnerTextInstance->GetTextSize(&ow, &oh);
    // Made from the name line each time, so that ownership told again does not grow the backdrop.
    SetRectFromLine(tail);
    tail->yEnd += float(oh + 4);
    tail->xStart = std::min(tail->xStart, float(-ow / 2 - 1));
    tail->xEnd = std::max(tail->xEnd, float(ow / 2 + 1));
  } else {
    ReturnLine(tail->pOwnerTextInstance);
    SetRectFromLine(tail);
  }
}

// ---- Removal ----

void CPythonTextTail::DeleteCharacterTextTail(uint32_t vid) {
  // A missing name tail is logged, but the chat tail below is still looked for and removed.
  if (auto it = m_CharacterTextTailMap.find(vid); it == m_CharacterTextTailMap.end()) {
    LogFormat("CPythonTextTail::DeleteCharacterTextTail - Find VID[%d] Error", int32_t(vid));
  } else {
    // Must come before DeleteTextTail: the list would otherwise keep a pointer to a tail the pool
    // may hand to another owner.
    Unshow(m_CharacterTextTailList, it->second);
    DeleteTextTail(it->second);
    m_CharacterTextTailMap.erase(it);
  }
  if (auto chat = m_ChatTailMap.find(vid); chat != m_ChatTailMap.end()) {
    DeleteTextTail(chat->second);
    m_ChatTailMap.erase(chat);
  }
}

// The actor pointer is only compared, never followed. Unlike DeleteCharacterTextTail, a miss is
// silent.
void CPythonTextTail::DeleteTextTailsOf(uint32_t vid, const CActorInstance* actor) {
  // Only tails over that actor: a character fading out may share its VID with one that came after it.
  if (auto it = m_CharacterTextTailMap.find(vid);
      it != m_CharacterTextTailMap.end() && it->second->pActor == actor) {
    Unshow(m_CharacterTextTailList, it->second);
    DeleteTextTail(it->second);
    m_CharacterTextTailMap.erase(it);
  }
  if (auto chat = m_ChatTailMap.find(vid); chat != m_ChatTailMap.end() && chat->second->pActor == actor) {
    DeleteTextTail(chat->second);
    m_ChatTailMap.erase(chat);
  }
}

void CPythonTextTail::DeleteItemTextTail(uint32_t itemId) {
  auto it = m_ItemTextTailMap.find(itemId);
  if (it == m_ItemTextTailMap.end()) {
    LogFormat(" CPythonTextTail::DeleteItemTextTail - None Item Text Tail\n");
    return;
  }
  Unshow(m_ItemTextTailList, it->second);
  DeleteTextTail(it->second);
  m_ItemTextTailMap.erase(it);
}

// The lists are emptied first in one go, which spares a search through them for each tail. Lines
// go back to m_freeLines and can be used again, so the tails must be deleted one by one before the
// pool is destroyed.
void CPythonTextTail::DeleteAllTextTail() {
  HideAllTextTail();
  for (auto& [vid, tail] : m_CharacterTextTailMap) DeleteTextTail(tail);
  m_CharacterTextTailMap.clear();
  for (auto* map : {&m_ItemTextTailMap, &m_ChatTailMap}) {
    for (auto& [id, tail] : *map) DeleteTextTail(tail);
    map->clear();
  }
  m_TextTailPool.DestroyAll();
}

// ---- Character lines ----

void CPythonTextTail::SetCharacterTextTailColor(uint32_t vid, const Vector4& color) {
  auto it = m_CharacterTextTailMap.find(vid);
  if (it == m_CharacterTextTailMap.end()) return;
  it->second->pTextInstance->SetColor(Pack(color));
  // ArrangeTextTail colours the line from this field each time; without the store the new colour
  // would be lost at the next arrangement.
  it->second->Color = color;
}

// Calling it again only changes text and colour. The line is aligned left because it starts at the
// right edge of the name.
void CPythonTextTail::AttachTitle(uint32_t vid, const char* title, const Vector4& color) {
  if (!ms_isPKTitle) return;
  auto it = m_CharacterTextTailMap.find(vid);
  if (it == m_CharacterTextTailMap.end()) return;
  // A reference to the tail's own field, so the line taken below is stored in the tail directly.
  ITextTailLine*& line = it->second->pTitleTextInstance;
  if (!line) {
    line = TakeLine();
    line->SetOutline(true);
    line->SetHorizontalAlign(ITextTailLine::ALIGN_LEFT);
    line->SetVerticalAlign(ITextTailLine::ALIGN_BOTTOM);
  }
  line->SetText(title ? title : "");
  line->SetColor(Pack(Opaque(color)));
  line->Update();
}

// The counterpart of AttachTitle: aligned right, since the level ends at the left edge of the
// name.
void CPythonTextTail::AttachLevel(uint32_t vid, const char* level, const Vector4& color) {
  if (!ms_isPKTitle) return;
  auto it = m_CharacterTextTailMap.find(vid);
  if (it == m_CharacterTextTailMap.end()) return;
  ITextTailLine*& line = it->second->pLevelTextInstance;
  if (!line) {
    line = TakeLine();
    line->SetOutline(true);
    line->SetHorizontalAlign(ITextTailLine::ALIGN_RIGHT);
    line->SetVerticalAlign(ITextTailLine::ALIGN_BOTTOM);
  }
  line->SetText(level ? level : "");
  line->SetColor(Pack(Opaque(color)));
  line->Update();
}

// ReturnLine nulls the field that ForEachHeadLine and Render test, so the title is no longer
// placed or drawn. The tail stays, and a later AttachTitle sets up a line anew.
void CPythonTextTail::DetachTitle(uint32_t vid) {
  if (!ms_isPKTitle) return;
  if (auto it = m_CharacterTextTailMap.find(vid); it != m_CharacterTextTailMap.end())
    ReturnLine(it->second->pTitleTextInstance);
}

void CPythonTextTail::DetachLevel(uint32_t vid) {
  if (!ms_isPKTitle) return;
  if (auto it = m_CharacterTextTailMap.find(vid); it != m_CharacterTextTailMap.end())
    ReturnLine(it->second->pLevelTextInstance);
}

// ---- Showing ----

void CPythonTextTail::ShowTail(std::vector<STextTail*>& shown, STextTail* tail) {
  // bShown mirrors membership in the list, so a tail shown again is not entered twice and no
  // search is needed.
  if (tail->bShown) return;
  tail->bShown = true;
  shown.push_back(tail);
}

// Erasing keeps the order of the rest. For items that order decides which names hold their place
// and which are pushed down.
void CPythonTextTail::Unshow(std::vector<STextTail*>& shown, STextTail* tail) {
  if (!tail->bShown) return;
  if (auto at = std::find(shown.begin(), shown.end(), tail); at != shown.end()) shown.erase(at);
  tail->bShown = false;
}

void CPythonTextTail::ShowCharacterTextTail(uint32_t vid) {
  if (STextTail* tail = m_CharacterTextTailMap.Get(vid, nullptr)) ShowCharacterTail(vid, tail);
}

// Shows the name only if the owner is being shown and the instance can be picked and is not of a
// fixed-height race. A refused tail stays unlisted and is tested again at the next call.
void CPythonTextTail::ShowCharacterTail(uint32_t vid, STextTail* tail) {
  if (tail->bShown) return;
  if (!tail->pOwner || !tail->pOwner->IsShowing()) return;
  CPythonCharacterManager* manager = CPythonCharacterManager::InstancePtr();
  CInstanceBase* instance =
      manager ? manager->GetLiveInstances().GetNear(vid, tail->instanceHint, nullptr) : nullptr;
  if (!instance || instance->IsFixedHeightRace() || !instance->CanPick()) return;
  ShowTail(m_CharacterTextTailList, tail);
}

void CPythonTextTail::ShowItemTextTail(uint32_t itemId) {
  auto it = m_ItemTextTailMap.find(itemId);
  if (it == m_ItemTextTailMap.end()) return;
  ShowTail(m_ItemTextTailList, it->second);
}

// Relies on the distances of the last UpdateAllTextTail. The maps are not changed inside these
// loops, only the shown lists and flags.
void CPythonTextTail::ShowAllTextTail() {
  for (auto& [vid, tail] : m_CharacterTextTailMap) {
    if (tail->fDistanceFromPlayer < kShowDistance) ShowCharacterTail(vid, tail);
  }
  for (auto& [id, tail] : m_ItemTextTailMap) {
    if (tail->fDistanceFromPlayer < kShowDistance) ShowItemTextTail(id);
  }
}

// Flags and lists must be cleared together: a tail left with bShown set but not listed would be
// turned away by ShowTail from then on.
void CPythonTextTail::HideAllTextTail() {
  for (auto* shown : {&m_CharacterTextTailList, &m_ItemTextTailList}) {
    for (STextTail* tail : *shown) tail->bShown = false;
    shown->clear();
  }
}

// ---- Distances and projection ----

Vector3 CPythonTextTail::OwnerPosition(const STextTail& tail) {
  if (tail.pActor) return tail.pActor->GetPosition();
  return tail.pOwner ? tail.pOwner->GetPosition() : Vector3{};
}

// With no main character there is nothing to measure from, and the old distances stay.
void CPythonTextTail::UpdateAllTextTail() {
  CPythonCharacterManager* manager = CPythonCharacterManager::InstancePtr();
  CInstanceBase* main = manager ? manager->GetMainInstancePtr() : nullptr;
  if (!main) return;
  const Vector3 p = main->GetPixelPosition();
  auto distance = [&p](const STextTail& tail) {
    if (!tail.pOwner) return tail.fDistanceFromPlayer;
    const Vector3 o = OwnerPosition(tail);
    const float dx = o.x - p.x;
    // Object positions have their y axis reversed against pixel positions: an owner at y -500 and
    // a player at pixel y 480 are 20 apart.
    const float dy = -o.y - p.y;
    return std::sqrt(dx * dx + dy * dy);
  };
  for (auto& [vid, tail] : m_CharacterTextTailMap) tail->fDistanceFromPlayer = distance(*tail);
  for (auto& [id, tail] : m_ItemTextTailMap) tail->fDistanceFromPlayer = distance(*tail);
  for (auto& [vid, tail] : m_ChatTailMap) {
    tail->fDistanceFromPlayer = distance(*tail);
    // Someone who speaks gets the name shown whatever the distance, still subject to the tests in
    // ShowCharacterTail.
    if (tail->bIsChat == kChatKind) ShowCharacterTextTail(vid);
  }
}

// Sets the tail's screen point and depth. The projection is cached, but the depth is worked out
// each time, because the distance to the player can change while the projected point does not.
void CPythonTextTail::UpdateTextTail(STextTail* tail) {
  if (!tail->pOwner) return;
  Vector3 position = OwnerPosition(*tail);
  position.z += tail->fHeight;
  // Most of a crowd stands still under a still camera: its names land where they did the frame before.
  if (tail->projectionStamp != m_projectionStamp ||
      std::memcmp(&position, &tail->projectedPoint, sizeof(Vector3)) != 0) {
    // The comparison is by bits: a NaN coordinate can still match the cached point, and 0 against
    // -0 merely costs one more projection.
    m_services.ProjectPosition(position, &tail->projectedX, &tail->projectedY, &tail->projectedDepth);
    tail->projectedPoint = position;
    tail->projectionStamp = m_projectionStamp;
  }
  // Rounded down to whole pixels, also below zero: 100.7 gives 100 and -0.5 gives -1. The cached
  // values stay unrounded.
  tail->x = std::floor(tail->projectedX);
  tail->y = std::floor(tail->projectedY);
  if (tail->fDistanceFromPlayer < kFlatDepthDistance)
    tail->z = 0.0f;
  else
    tail->z = 10.0f - m_services.GetInterfaceDepth() * tail->projectedDepth;
}

// Run this before ArrangeTextTail. It sets item names back to their projected points, which drops
// the pushes of the last arrangement; without it they would be arranged from places already moved.
void CPythonTextTail::UpdateShowingTextTail() {
  if (m_ItemTextTailList.empty() && m_ChatTailMap.empty() && m_CharacterTextTailList.empty()) return;
  // The stamp has to be fetched before any tail is updated, as it tells UpdateTextTail whether a
  // cached projection still holds.
  m_projectionStamp = m_services.BeginProjections();
  for (STextTail* tail : m_ItemTextTailList) UpdateTextTail(tail);
  UpdateHeadTails();
}

void CPythonTextTail::UpdateHeadTails() {
  // Chat tails go first, because the names below read the chat's new y.
  for (auto& [vid, tail] : m_ChatTailMap) UpdateTextTail(tail);
  for (STextTail* tail : m_CharacterTextTailList) {
    UpdateTextTail(tail);
    auto chat = m_ChatTailMap.find(tail->dwVirtualID);
    // With the chat at y 300 the name goes to 283, and a guild name then to 268.
    if (chat != m_ChatTailMap.end() && chat->second->bIsChat == kChatKind) tail->y = chat->second->y - 17.0f;
  }
}

// The one layout of the lines over a head, shared by ArrangeTextTail and GetHeadTextRects so that
// the reported rectangles match what is drawn. For a name 61 wide at x 200 the title starts at 234
// and the level ends at 166.
template <typename Place>
void CPythonTextTail::ForEachHeadLine(const STextTail& tail, Place place) {
  const int32_t w = Width(tail.pTextInstance);
  place(*tail.pTextInstance, tail.x, tail.y, ITextTailLine::ALIGN_CENTER);
  if (tail.pMarkInstance && tail.pGuildNameTextInstance)
    place(*tail.pGuildNameTextInstance, tail.x, tail.y - 15.0f, ITextTailLine::ALIGN_CENTER);
  if (tail.pTitleTextInstance)
    place(*tail.pTitleTextInstance, tail.x + float(w / 2) + 4.0f, tail.y, ITextTailLine::ALIGN_LEFT);
  if (tail.pLevelTextInstance)
    place(*tail.pLevelTextInstance, tail.x - float(w / 2) - 4.0f, tail.y, ITextTailLine::ALIGN_RIGHT);
}

// False for a point that is not finite or lies outside the depth range 0 to 1; a NaN depth fails
// too. x and y are handed to the projection either way, so use them only on true.
bool CPythonTextTail::ProjectToScreen(const Vector3& world, float* x, float* y) {
  float depth = 0.0f;
  m_services.ProjectPosition(world, x, y, &depth);
  return std::isfinite(*x) && std::isfinite(*y) && depth >= 0.0f && depth <= 1.0f;
}

// Fills the rectangles of the shown names and living chat lines. It projects by itself and so does
// not depend on ArrangeTextTail having run.
void CPythonTextTail::GetHeadTextRects(std::vector<SScreenRect>& rects) {
  rects.clear();
  if (m_ChatTailMap.empty() && m_CharacterTextTailList.empty()) return;
  // Where the lines will be drawn: the owners as they stand now, through the projection of this frame.
  m_projectionStamp = m_services.BeginProjections();
  UpdateHeadTails();
  // A line is drawn from a pixel below its point upwards, outlined a pixel all round.
  const auto add = [&rects](const ITextTailLine& line, float x, float y, uint8_t align) {
    int32_t w = 0, h = 0;
    line.GetTextSize(&w, &h);
    if (w <= 0 || h <= 0) return;
    const float left = align == ITextTailLine::ALIGN_CENTER  ? x - float(w / 2)
                       : align == ITextTailLine::ALIGN_RIGHT ? x - float(w)
                                                              : x;
    SScreenRect rect;
    rect.Add(left - 1.0f, y - float(h));
    rect.Add(left + float(w) + 1.0f, y + 2.0f);
    rects.push_back(rect);
  };
  for (const STextTail* tail : m_CharacterTextTailList) ForEachHeadLine(*tail, add);
  const uint32_t now = m_services.GetNowMSec();
  for (const auto& [vid, tail] : m_ChatTailMap) {
    // Expired chat stays in the map until ArrangeTextTail removes it, so it has to be skipped
    // here.
    if (MSecPassed(now, tail->LivingTime) || !tail->pOwner || !tail->pOwner->IsShowing()) continue;
    add(*tail->pTextInstance, tail->x, tail->y, ITextTailLine::ALIGN_CENTER);
  }
}

// ---- Arrangement ----

namespace {

constexpr uint32_t kNoLink = UINT32_MAX;
// Must be a power of two: slots are found with size - 1 as a mask, and doubling keeps that true.
constexpr size_t kArrangeCellsAtStart = 1024;

// The low 32 bits of the product depend on the column alone; shifting them away lets the row take
// part in choosing the slot.
size_t CellSlot(uint64_t key, size_t mask) { return size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask; }

}  // namespace

// Empties the grid without touching the table: raising the stamp makes each cell of the last
// arrangement count as free.
void CPythonTextTail::BeginArrangeGrid() {
  // A table grown by a crowd of names long gone is made small again.
  if (m_arrangeCells.empty() ||
      (m_arrangeCells.size() > 4 * kArrangeCellsAtStart && m_arrangeCellCount * 8 < m_arrangeCells.size())) {
    // For example 8192 slots of which the last arrangement used 1000 go back to 1024, while 1024
    // used slots would keep the table.
    m_arrangeCells.assign(kArrangeCellsAtStart, SArrangeCell{});
    m_arrangeStamp = 0;
  }
  // When the counter wraps to 0, old stamps could match again, so they are wiped and counting
  // restarts at 1. A live stamp is never 0.
  if (++m_arrangeStamp == 0) {
    for (SArrangeCell& cell : m_arrangeCells) cell.stamp = 0;
    m_arrangeStamp = 1;
  }
  m_arrangeCellCount = 0;
  m_arrangeLinks.clear();
}

// Walks on from the key's slot until it meets the key or a cell with an old stamp. The walk ends
// because AddToArrangeCell leaves at least half the table free.
const CPythonTextTail::SArrangeCell* CPythonTextTail::FindArrangeCell(uint64_t key) const {
  const size_t mask = m_arrangeCells.size() - 1;
  for (size_t slot = CellSlot(key, mask);; slot = (slot + 1) & mask) {
    const SArrangeCell& cell = m_arrangeCells[slot];
    if (cell.stamp != m_arrangeStamp) return nullptr;
    if (cell.key == key) return &cell;
  }
}

// Appends a link to the chain of the cell, creating the cell if needed. Links refer to each other
// by index, not pointer, because m_arrangeLinks may move as it grows.
void CPythonTextTail::AddToArrangeCell(uint64_t key, uint32_t index, const SArrangeRect& rect) {
  const uint32_t link = uint32_t(m_arrangeLinks.size());
  m_arrangeLinks.push_back({rect, index, kNoLink});
  size_t mask = m_arrangeCells.size() - 1;
  size_t slot = CellSlot(key, mask);
  for (;; slot = (slot + 1) & mask) {
    SArrangeCell& cell = m_arrangeCells[slot];
    if (cell.stamp != m_arrangeStamp) break;
    if (cell.key == key) {
      // Names are placed in index order, so appending keeps the chain ascending.
      m_arrangeLinks[cell.tail].next = link;
      cell.tail = link;
      return;
    }
  }
  m_arrangeCells[slot] = {key, m_arrangeStamp, link, link};
  // With 1024 slots the 512th cell still fits; the 513th makes the table double to 2048.
  if (++m_arrangeCellCount * 2 <= m_arrangeCells.size()) return;

  // Half full: twice the slots, the cells of this arrangement carried over.
  std::vector<SArrangeCell> old(m_arrangeCells.size() * 2);
  // After the swap old holds the full table and the member the empty one. Cell pointers from
  // FindArrangeCell are void from here; the chain links are untouched.
  old.swap(m_arrangeCells);
  mask = m_arrangeCells.size() - 1;
  for (const SArrangeCell& cell : old) {
    if (cell.stamp != m_arrangeStamp) continue;
    size_t to = CellSlot(cell.key, mask);
    while (m_arrangeCells[to].stamp == m_arrangeStamp) to = (to + 1) & mask;
    m_arrangeCells[to] = cell;
  }
}

// Each name in the shown list is pushed below the first name before it that it overlaps (touching borders
// count), at most 20 times; the earlier names keep their places. Two rectangles that overlap always share a
// cell, so only the names placed over the cells under this one are compared, and a name enters the grid
// once it has found its place.
void CPythonTextTail::ArrangeItemTails() {
  const uint32_t count = uint32_t(m_ItemTextTailList.size());
  // Holds the final rectangle of each name by its list index, read when a later name has to go
  // below it.
  m_arrangeRects.resize(count);
  BeginArrangeGrid();

  for (uint32_t i = 0; i < count; ++i) {
    STextTail& t = *m_ItemTextTailList[i];
    SArrangeRect rect{t.x + t.xStart, t.y + t.yStart, t.x + t.xEnd, t.y + t.yEnd};
    // A name only moves down: its columns stay, the chains of the rows it leaves are dropped and those of
    // the rows it reaches looked up, and a placed name beside it or above its top is passed for good.
    const int32_t c0 = CellOf(rect.x0), c1 = CellOf(rect.x1);
    const size_t columns = size_t(c1 - c0) + 1;
    int32_t r0 = CellOf(rect.y0), r1 = CellOf(rect.y1);
    m_arrangeChains.clear();
    // Chains are stored row by row, one entry per column, with kNoLink for an empty cell. The
    // erase further down counts on that fixed layout.
    auto lookUpRows = [&](int32_t from, int32_t to) {
      for (int32_t row = from; row <= to; ++row)
        for (int32_t column = c0; column <= c1; ++column) {
          const SArrangeCell* cell = FindArrangeCell(CellKey(column, row));
          m_arrangeChains.push_back(cell ? cell->head : kNoLink);
        }
    };
    lookUpRows(r0, r1);
    for (int32_t move = 0; move < kMaxArrangeMoves; ++move) {
      // The name's own index stands for "no overlap"; whatever is found is lower, and the lowest
      // across the chains wins.
      uint32_t first = i;
      for (uint32_t& start : m_arrangeChains) {
        // The chain's start may advance only over an unbroken run of names already passed. A name
        // still below this one can be hit after a move, so the start must not skip it.
        bool leading = true;
        for (uint32_t at = start; at != kNoLink; at = m_arrangeLinks[at].next) {
          const SArrangeLink& placed = m_arrangeLinks[at];
          // Chains ascend by index, so nothing further along can beat the one already found.
          if (placed.index >= first) break;
          const SArrangeRect& u = placed.rect;
          const bool beside = !(u.x1 >= rect.x0 && rect.x1 >= u.x0);
          if (!beside && u.y1 >= rect.y0 && rect.y1 >= u.y0) {
            first = placed.index;
            break;
          }
          if (leading && (beside || u.y1 < rect.y0))
            start = placed.next;
          else
            leading = false;
        }
      }
      if (first == i) break;
      // With the blocker's bottom at 112, y becomes 117 and the top 115, as yStart is -2. The gap
      // of 3 keeps the two from touching, which would count as overlap.
      const float y = m_arrangeRects[first].y1 + 5.0f;
      const float top = rect.y0;
      t.y = y;
      rect.y0 = y + t.yStart;
      rect.y1 = y + t.yEnd;
      const int32_t n0 = CellOf(rect.y0), n1 = CellOf(rect.y1);
      // Still in the same rows and not higher than before, so the chains at hand remain right.
      if (n0 == r0 && n1 == r1 && rect.y0 >= top) continue;
      if (rect.y0 >= top && n0 >= r0 && n0 <= r1 && n1 >= r1) {
        // Moved down into the rows below: what was passed above stays passed.
        m_arrangeChains.erase(m_arrangeChains.begin(),
                              m_arrangeChains.begin() + ptrdiff_t(size_t(n0 - r0) * columns));
        // Moving from rows 3-4 to 4-5 over three columns drops the first three chains and looks up
        // row 5 only.
        lookUpRows(r1 + 1, n1);
      } else {
        // No row in common that could be kept, or a move not downwards: the chains are read again
        // from their heads.
        m_arrangeChains.clear();
        lookUpRows(n0, n1);
      }
      r0 = n0;
      r1 = n1;
    }
    // Stored even when the moves ran out and the name still overlaps another; later names are
    // compared with where it really stands.
    m_arrangeRects[i] = rect;
    for (int32_t row = r0; row <= r1; ++row)
      for (int32_t column = c0; column <= c1; ++column) AddToArrangeCell(CellKey(column, row), i, rect);

    if (t.pOwnerTextInstance) {
      // The owner line takes the upper place and the item name goes 15 lower, into the room
      // SetItemTextTailOwner added.
      t.pOwnerTextInstance->SetPosition(t.x, t.y, t.z);
      t.pTextInstance->SetPosition(t.x, t.y + 15.0f, t.z);
    } else {
      t.pTextInstance->SetPosition(t.x, t.y, t.z);
    }
    // Resets the colour at each arrangement, so the highlight of SelectItemName lasts only until
    // then.
    t.pTextInstance->SetColor(Pack(Opaque(t.Color)));
    t.pTextInstance->Update();
    if (t.pOwnerTextInstance) t.pOwnerTextInstance->Update();
  }
}

// Hands the computed places to the lines and images, which Render then draws as they stand. It
// also removes chat whose time is over.
void CPythonTextTail::ArrangeTextTail() {
  const uint32_t now = m_services.GetNowMSec();
  ArrangeItemTails();

  for (STextTail* tail : m_CharacterTextTailList) {
    const int32_t w = Width(tail->pTextInstance);
    const float x = tail->x, y = tail->y, z = tail->z;
    tail->pTextInstance->SetColor(Pack(Opaque(tail->Color)));
    // The alignment argument is ignored because each line was given its own when it was set up.
    ForEachHeadLine(*tail, [z](ITextTailLine& line, float lineX, float lineY, uint8_t) {
      line.SetPosition(lineX, lineY, z);
      line.Update();
    });
    if (tail->pMarkInstance && tail->pGuildNameTextInstance) {
      const int32_t g = Width(tail->pGuildNameTextInstance);
      // An empty mark takes up no width. With one, a guild name 60 wide at x 200 puts the mark at
      // 150 and the rank icon at 234.
      const float markWidth = tail->pMarkInstance->IsEmpty() ? 0.0f : kMarkWidth;
      tail->pMarkInstance->SetPosition(x - float(g / 2) - markWidth - 4.0f, y - 26.0f);
      if (tail->pGuildRankIcon) tail->pGuildRankIcon->SetPosition(x + float(g / 2) + 4.0f, y - 25.0f);
    }
    if (tail->pCountryFlag) {
      // The flag stands left of the level: name 60, level 30 and flag 20 wide at x 200 put it at
      // 112.
      const int32_t levelWidth = Width(tail->pLevelTextInstance);
      tail->pCountryFlag->SetPosition(
          x - float(w / 2) - float(levelWidth) - float(tail->pCountryFlag->GetWidth()) - 8.0f, y - 12.0f);
    }
  }

  for (auto it = m_ChatTailMap.begin(); it != m_ChatTailMap.end();) {
    STextTail* tail = it->second;
    if (MSecPassed(now, tail->LivingTime)) {
      // No Unshow needed, as chat tails are never in a shown list. Erase returns the next entry,
      // so the loop must not advance again.
      DeleteTextTail(tail);
      it = m_ChatTailMap.erase(it);
      continue;
    }
    // Chat keeps the alpha of its colour, unlike names and items, which are forced opaque.
    tail->pTextInstance->SetColor(Pack(tail->Color));
    tail->pTextInstance->SetPosition(tail->x, tail->y, tail->z);
    tail->pTextInstance->Update();
    ++it;
  }
}

// ---- Drawing ----

void CPythonTextTail::Render() {
  for (STextTail* tail : m_CharacterTextTailList) {
    tail->pTextInstance->Render();
    // The same condition as in ForEachHeadLine, so a guild name is drawn only when it has been
    // given a place.
    if (tail->pMarkInstance && tail->pGuildNameTextInstance) {
      tail->pMarkInstance->Render();
      tail->pGuildNameTextInstance->Render();
    }
    if (tail->pTitleTextInstance) tail->pTitleTextInstance->Render();
    if (tail->pLevelTextInstance) tail->pLevelTextInstance->Render();
    if (tail->pCountryFlag) tail->pCountryFlag->Render();
    if (tail->pGuildRankIcon) tail->pGuildRankIcon->Render();
  }
  for (STextTail* tail : m_ItemTextTailList) {
    const float x1 = tail->x + tail->xStart, y1 = tail->y + tail->yStart;
    const float x2 = tail->x + tail->xEnd, y2 = tail->y + tail->yEnd;
    // Frame and translucent backdrop come before the text, which would otherwise be covered by
    // them.
    m_services.RenderBox(x1, y1, x2, y2, tail->z, {0.0f, 0.0f, 0.0f, 1.0f});
    m_services.RenderBar(x1, y1, x2, y2, tail->z, {0.0f, 0.0f, 0.0f, 0.3f});
    tail->pTextInstance->Render();
    if (tail->pOwnerTextInstance) tail->pOwnerTextInstance->Render();
  }
  for (auto& [vid, tail] : m_ChatTailMap) {
    // Chat has no shown list, so the owner's visibility is checked at drawing time.
    if (tail->pOwner && tail->pOwner->IsShowing()) tail->pTextInstance->Render();
  }
}

// ---- Queries ----

int32_t CPythonTextTail::Pick(int32_t x, int32_t y) {
  // Borders count as inside. Where rectangles overlap, the first in map order wins; -1 means no
  // item name is there.
  for (auto& [id, tail] : m_ItemTextTailMap) {
    const float px = float(x), py = float(y);
    if (px >= tail->x + tail->xStart && px <= tail->x + tail->xEnd && py >= tail->y + tail->yStart &&
        py <= tail->y + tail->yEnd) {
      SelectItemName(id);
      return int32_t(id);
    }
  }
  return -1;
}

void CPythonTextTail::SelectItemName(uint32_t itemId) {
  auto it = m_ItemTextTailMap.find(itemId);
  if (it == m_ItemTextTailMap.end()) return;
  it->second->pTextInstance->SetColor(Pack(kSelectedItemColor));
}

// Gives the point of the last projection, or -100 for x and y if there has been none. On false the
// outputs are left as they were.
bool CPythonTextTail::GetPosition(uint32_t vid, float* x, float* y, float* z) {
  auto it = m_CharacterTextTailMap.find(vid);
  if (it == m_CharacterTextTailMap.end()) return false;
  *x = it->second->x;
  *y = it->second->y;
  *z = it->second->z;
  return true;
}

void CPythonTextTail::GetMainInstanceScreenPosition(float* x, float* y) {
  *x = *y = 0.0f;
  CPythonCharacterManager* manager = CPythonCharacterManager::InstancePtr();
  CInstanceBase* main = manager ? manager->GetMainInstancePtr() : nullptr;
  if (!main) return;
  m_services.ProjectPositionXY(main->GetActorInstance().GetPosition(), x, y);
}

// The pointer is borrowed and good only until the tail is deleted, after which the pool may reuse
// it; the same goes for the two lookups below.
const CPythonTextTail::STextTail* CPythonTextTail::FindCharacterTail(uint32_t vid) const {
  auto it = m_CharacterTextTailMap.find(vid);
  return it == m_CharacterTextTailMap.end() ? nullptr : it->second;
}

const CPythonTextTail::STextTail* CPythonTextTail::FindItemTail(uint32_t itemId) const {
  auto it = m_ItemTextTailMap.find(itemId);
  return it == m_ItemTextTailMap.end() ? nullptr : it->second;
}

const CPythonTextTail::STextTail* CPythonTextTail::FindChatTail(uint32_t vid) const {
  auto it = m_ChatTailMap.find(vid);
  return it == m_ChatTailMap.end() ? nullptr : it->second;
}

// Appends to the text and does not replace it. snprintf cuts the line at 255 characters if it
// should ever grow longer.
void CPythonTextTail::AppendStatsText(std::string& text) const {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer,
                "TextTail: ChatTail %zu, ChrTail (Map %zu, List %zu), ItemTail (Map %zu, List %zu), Pool %lu",
                m_ChatTailMap.size(), m_CharacterTextTailMap.size(), m_CharacterTextTailList.size(),
                m_ItemTextTailMap.size(), m_ItemTextTailList.size(),
                (unsigned long)m_TextTailPool.GetMadeCount());
  text += buffer;
}
