// Names, their colours and titles, the text tail above a character, and the pairs of characters and of
// guilds that are at PVP, at war or in a duel.
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "character/CharacterServices.h"
#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "core/ErrorLog.h"
#include "core/ListBound.h"

namespace {

// Answers colour lookups whose index is out of range, and is the colour a text tail carries from
// its registration until RefreshTextTail sets the real one.
constexpr Vector4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr float kTextTailHeight = 10.0f;
constexpr Vector4 kLevelColor{152.0f / 255.0f, 255.0f / 255.0f, 51.0f / 255.0f, 1.0f};
// The grade of alignments 0 to 999; RefreshTextTail detaches the title for it instead of looking
// one up.
constexpr uint32_t kNeutralGrade = 4;
constexpr uint32_t kEmpireCount = 3;

Vector4 g_nameColors[CInstanceBase::kNameColorCount];
Vector4 g_titleColors[CInstanceBase::kTitleGradeCount];
std::map<uint32_t, std::string> g_titleNames;
bool g_empireNameMode = false;

// Pairs are kept whole, lower id first, so two pairs are never taken for one another.
std::set<uint64_t> g_pvpPairs;
std::set<uint64_t> g_guildWarPairs;
std::set<uint64_t> g_duelPairs;
CListBound g_pvpBound{"PVP pairs", CInstanceBase::kMaxPairs};
CListBound g_guildWarBound{"Guild war pairs", CInstanceBase::kMaxPairs};
CListBound g_duelBound{"Duel pairs", CInstanceBase::kMaxPairs};

// A pair already in the set is left alone without asking the bound, so a repeat is not counted
// against a full set. A pair the bound refuses is dropped, and the caller is not told.
void InsertPair(std::set<uint64_t>& pairs, CListBound& bound, uint64_t key) {
  if (pairs.count(key) == 0 && bound.Admits(pairs.size())) pairs.insert(key);
}

// Maps 0..255 onto 0..1, so 51 becomes 0.2; alpha is fixed at 1.
Vector4 ColorFromBytes(uint8_t r, uint8_t g, uint8_t b) {
  return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, 1.0f};
}

// Null both before the manager exists and while no main character is set, so callers have to test
// it.
CInstanceBase* MainInstance() {
  CPythonCharacterManager* manager = CPythonCharacterManager::InstancePtr();
  return manager ? manager->GetMainInstancePtr() : nullptr;
}

}  // namespace

// ---- Colour and title tables ----

Vector4 CInstanceBase::GetIndexedNameColor(uint32_t index) {
  return index < kNameColorCount ? g_nameColors[index] : kWhite;
}

bool CInstanceBase::RegisterNameColor(uint32_t index, uint8_t r, uint8_t g, uint8_t b) {
  if (index >= kNameColorCount) return false;
  g_nameColors[index] = ColorFromBytes(r, g, b);
  return true;
}

bool CInstanceBase::RegisterTitleColor(uint32_t grade, uint8_t r, uint8_t g, uint8_t b) {
  if (grade >= kTitleGradeCount) return false;
  g_titleColors[grade] = ColorFromBytes(r, g, b);
  return true;
}

// The first title registered for a grade stays: emplace ignores a later one until ClearNameTables
// has emptied the map.
void CInstanceBase::RegisterTitleName(uint32_t grade, const std::string& title) {
  g_titleNames.emplace(grade, title);
}

// GetNameColorIndex hands out the NORMAL slots, and this fills them by copying from the registered
// colours. A source colour registered afterwards does not reach its NORMAL slot until this runs
// again.
void CInstanceBase::SetEmpireNameMode(bool on) {
  g_empireNameMode = on;
  if (on) {
    g_nameColors[NAMECOLOR_NORMAL_MOB] = g_nameColors[NAMECOLOR_EMPIRE_MOB];
    g_nameColors[NAMECOLOR_NORMAL_NPC] = g_nameColors[NAMECOLOR_EMPIRE_NPC];
    g_nameColors[NAMECOLOR_NORMAL_PC] = g_nameColors[NAMECOLOR_PC];
    // Starts at 1 because slot 0, the character of no empire, has just received the plain PC
    // colour.
    for (uint32_t empire = 1; empire <= kEmpireCount; ++empire)
      g_nameColors[NAMECOLOR_NORMAL_PC + empire] = g_nameColors[NAMECOLOR_EMPIRE_PC + empire];
    return;
  }
  g_nameColors[NAMECOLOR_NORMAL_MOB] = g_nameColors[NAMECOLOR_MOB];
  g_nameColors[NAMECOLOR_NORMAL_NPC] = g_nameColors[NAMECOLOR_NPC];
  // With the mode off, slot 0 and the three empire slots all get the same PC colour, so empires
  // can't be told apart by it.
  for (uint32_t empire = 0; empire <= kEmpireCount; ++empire)
    g_nameColors[NAMECOLOR_NORMAL_PC + empire] = g_nameColors[NAMECOLOR_PC];
}

void CInstanceBase::ClearNameTables() {
  for (Vector4& color : g_nameColors) color = {};
  for (Vector4& color : g_titleColors) color = {};
  g_titleNames.clear();
  g_empireNameMode = false;
}

// ---- Alignment ----

uint32_t CInstanceBase::GetAlignmentGrade(int16_t alignment) {
  // The tests run from the top down, so the first that holds decides. Positive limits belong to
  // the better grade and negative ones to the worse: 4000 gives grade 2, 3999 gives 3, -3999 gives
  // 5 and -4000 already gives 6.
  if (alignment >= 12000) return 0;
  if (alignment >= 8000) return 1;
  if (alignment >= 4000) return 2;
  if (alignment >= 1000) return 3;
  if (alignment >= 0) return 4;
  if (alignment > -4000) return 5;
  if (alignment > -8000) return 6;
  if (alignment > -12000) return 7;
  return 8;
}

Vector4 CInstanceBase::GetTitleColor() const {
  const uint32_t grade = GetAlignmentGrade();
  return grade < kTitleGradeCount ? g_titleColors[grade] : kWhite;
}

// The grade, and with it the title, follows from the alignment, so the tail is refreshed at once.
void CInstanceBase::SetAlignment(int16_t alignment) {
  m_sAlignment = alignment;
  RefreshTextTail();
}

// ---- Name colour ----

int32_t CInstanceBase::GetNameColorIndex() {
  if (!IsPC()) {
    if (IsNPC()) return NAMECOLOR_NORMAL_NPC;
    if (IsEnemy() || IsPoly()) return NAMECOLOR_NORMAL_MOB;
    // No colour slot fits; GetNameColor turns the -1 into white before it could be cast to a huge
    // index.
    return -1;
  }
  // Comes before the duel, PVP and party tests, so none of them can hide this colour.
  if (IsPKFlag()) return NAMECOLOR_PK;

  // Empires 1 to 3 have colours of their own; an id the client does not know is shown as no empire,
  // never as the colour of whatever index it would reach.
  const uint32_t empire = m_dwEmpireID <= kEmpireCount ? m_dwEmpireID : 0;
  const int32_t empireColor = int32_t(NAMECOLOR_NORMAL_PC + empire);
  CInstanceBase* main = MainInstance();
  // The colour expresses how this character stands to the main one, so the main character itself
  // skips these tests.
  if (main && main != this) {
    // The mode read is the main character's, not this one's. Modes 1 and 2 return from inside the
    // switch, so neither empire, guild war nor party affects the colour then; mode 2 marks just
    // the characters paired with the main one in g_duelPairs.
    switch (main->GetDuelMode()) {
      case 1:
        return empireColor;
      case 2:
        return FindDuelKey(main->GetVirtualID(), GetVirtualID()) ? int32_t(NAMECOLOR_PVP) : empireColor;
      default:
        // Any one of the three is enough. As this returns before the party test below, a party
        // member who is also in a PVP pair is shown in the PVP colour.
        if (!main->IsSameEmpire(*this) || FindPVPKey(main->GetVirtualID(), GetVirtualID()) ||
            FindGuildWarKey(main->GetGuildID(), GetGuildID()))
          return NAMECOLOR_PVP;
        break;
    }
  }
  IAbstractPlayer* player = IAbstractPlayer::Get();
  if (player && player->IsPartyMemberVID(GetVirtualID())) return NAMECOLOR_PARTY;
  return empireColor;
}

Vector4 CInstanceBase::GetNameColor() {
  const int32_t index = GetNameColorIndex();
  return index < 0 ? kWhite : GetIndexedNameColor(uint32_t(index));
}

// ---- Text tail ----

void CInstanceBase::AttachTextTail() {
  if (m_isTextTail) {
    SysErrFormat("CInstanceBase::AttachTextTail - VID [%u] ALREADY EXIST", m_dwVirtualID);
    return;
  }
  // Set even if there is no text tail service, so a second call still counts as a duplicate.
  m_isTextTail = true;
  if (ICharacterTextTail* tails = ICharacterTextTail::Get())
    tails->RegisterCharacterTextTail(m_dwGuildID, m_dwVirtualID, kWhite, kTextTailHeight);
  // Level 0 stands for no level to show; RefreshMobLevel stores it when levels are switched off.
  if (m_dwLevel != 0) UpdateTextTailLevel(m_dwLevel);
}

void CInstanceBase::DetachTextTail() {
  if (!m_isTextTail) return;
  m_isTextTail = false;
  if (ICharacterTextTail* tails = ICharacterTextTail::Get()) tails->DeleteCharacterTextTail(m_dwVirtualID);
}

void CInstanceBase::__DeleteAllTextTails() {
  DetachTextTail();
  // A chat line over a character without a name tail, or a name a script registered, would otherwise
  // outlive the actor it hangs over.
  if (ICharacterTextTail* tails = ICharacterTextTail::Get())
    tails->DeleteTextTailsOf(m_dwVirtualID, &m_GraphicThingInstance);
}

void CInstanceBase::RefreshTextTail() {
  ICharacterTextTail* tails = ICharacterTextTail::Get();
  if (!tails) return;
  tails->SetCharacterTextTailColor(m_dwVirtualID, GetNameColor());
  const uint32_t grade = GetAlignmentGrade();
  if (grade == kNeutralGrade) {
    tails->DetachTitle(m_dwVirtualID);
    return;
  }
  auto title = g_titleNames.find(grade);
  if (title != g_titleNames.end()) tails->AttachTitle(m_dwVirtualID, title->second.c_str(), GetTitleColor());
}

void CInstanceBase::UpdateTextTailLevel(uint32_t level) {
  char text[32];
  std::snprintf(text, sizeof(text), "Lv %u", level);
  if (ICharacterTextTail* tails = ICharacterTextTail::Get())
    tails->AttachLevel(m_dwVirtualID, text, kLevelColor);
}

// Stores the name first, then rebuilds the tail. Registration starts the new tail in white without
// a title, so the closing RefreshTextTail is needed to bring both back.
void CInstanceBase::RefreshMobName() {
  std::string name;
  ICharacterMonsterTable* table = ICharacterMonsterTable::Get();
  if (table && !table->GetName(m_dwRace, &name)) name.clear();
  if (ICharacterApplication::Get().IsShowMobAIFlag() && table && table->IsAggressive(m_dwRace)) name += "*";
  m_stName = name;
  DetachTextTail();
  AttachTextTail();
  RefreshTextTail();
}

void CInstanceBase::RefreshMobLevel() {
  if (ICharacterApplication::Get().IsShowMobLevel()) {
    uint32_t level = 0;
    ICharacterMonsterTable* table = ICharacterMonsterTable::Get();
    if (!table || !table->GetLevel(m_dwRace, &level)) level = 0;
    m_dwLevel = level;
    if (level != 0) UpdateTextTailLevel(level);
    return;
  }
  // Zeroed as well as detached, or the next AttachTextTail would put the level back.
  m_dwLevel = 0;
  if (ICharacterTextTail* tails = ICharacterTextTail::Get()) tails->DetachLevel(m_dwVirtualID);
}

// ---- Pairs ----

uint64_t CInstanceBase::MakePairKey(uint32_t a, uint32_t b) {
  // Ordering the ids makes the key the same whichever side is named first: (7, 3) and (3, 7) both
  // give 3 in the upper half and 7 in the lower.
  const uint32_t lo = a < b ? a : b;
  const uint32_t hi = a < b ? b : a;
  // The cast comes before the shift because a 32-bit value can't be shifted by 32.
  return uint64_t(lo) << 32 | hi;
}

// Changes the set alone; the character manager's function of the same name also refreshes both
// text tails.
void CInstanceBase::InsertPVPKey(uint32_t vidA, uint32_t vidB) {
  InsertPair(g_pvpPairs, g_pvpBound, MakePairKey(vidA, vidB));
}

void CInstanceBase::RemovePVPKey(uint32_t vidA, uint32_t vidB) { g_pvpPairs.erase(MakePairKey(vidA, vidB)); }

bool CInstanceBase::FindPVPKey(uint32_t vidA, uint32_t vidB) {
  return g_pvpPairs.count(MakePairKey(vidA, vidB)) != 0;
}

void CInstanceBase::InsertGuildWarKey(uint32_t guildA, uint32_t guildB) {
  InsertPair(g_guildWarPairs, g_guildWarBound, MakePairKey(guildA, guildB));
}

void CInstanceBase::RemoveGuildWarKey(uint32_t guildA, uint32_t guildB) {
  g_guildWarPairs.erase(MakePairKey(guildA, guildB));
}

bool CInstanceBase::FindGuildWarKey(uint32_t guildA, uint32_t guildB) {
  return g_guildWarPairs.count(MakePairKey(guildA, guildB)) != 0;
}

void CInstanceBase::InsertDuelKey(uint32_t vidA, uint32_t vidB) {
  InsertPair(g_duelPairs, g_duelBound, MakePairKey(vidA, vidB));
}

bool CInstanceBase::FindDuelKey(uint32_t vidA, uint32_t vidB) {
  return g_duelPairs.count(MakePairKey(vidA, vidB)) != 0;
}

// The bounds are reset together with the sets they watch. Tails already coloured stay as they are
// until their next refresh.
void CInstanceBase::ClearPVPKeys() {
  g_pvpPairs.clear();
  g_guildWarPairs.clear();
  g_duelPairs.clear();
  g_pvpBound.Reset();
  g_guildWarBound.Reset();
  g_duelBound.Reset();
}

void CInstanceBase::SetDuelMode(uint32_t mode) { m_dwDuelMode = mode; }

// Any nonzero duel mode of this instance answers true without looking at the pairs; the other's
// mode is not asked.
bool CInstanceBase::IsPVPInstance(CInstanceBase& other) {
  return m_dwDuelMode != 0 || FindPVPKey(GetVirtualID(), other.GetVirtualID()) ||
         FindGuildWarKey(GetGuildID(), other.GetGuildID());
}
