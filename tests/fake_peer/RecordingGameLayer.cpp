#include "tests/fake_peer/RecordingGameLayer.h"

#include <cstdio>

#include "resource/ResourceManager.h"

namespace {

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) text += ", ";
    text += parts[i];
  }
  return text;
}

std::string ArgText(const SenderArg& arg) {
  if (const auto* i = std::get_if<int64_t>(&arg)) return std::to_string(*i);
  if (const auto* u = std::get_if<uint64_t>(&arg)) return std::to_string(*u);
  return "'" + std::get<std::string>(arg) + "'";
}

}  // namespace

void CRecordingGameLayer::Record(std::string call) {
  if (m_calls.size() >= kMaxCalls) m_calls.pop_front();
  m_calls.push_back(std::move(call));
}

bool CRecordingGameLayer::CallSender(const char* name, const std::vector<SenderArg>& args) {
  std::vector<std::string> parts;
  for (const SenderArg& arg : args) parts.push_back(ArgText(arg));
  Record(std::string(name) + "(" + Joined(parts) + ")");
  return true;
}

void CRecordingGameLayer::SetServerTime(uint64_t serverTime) {
  Record("SetServerTime(" + std::to_string(serverTime) + ")");
}

EWarpResult CRecordingGameLayer::WarpBackground(int32_t x, int32_t y, std::string* mapName) {
  Record("WarpBackground(" + std::to_string(x) + ", " + std::to_string(y) + ")");
  const EWarpResult result = m_warpResultsLeft == 0 ? EWarpResult::Entered : m_warpResult;
  if (m_warpResultsLeft > 0) --m_warpResultsLeft;
  if (mapName) *mapName = result == EWarpResult::NoMapThere ? "" : m_warpMapName;
  return result;
}

void CRecordingGameLayer::UpdateBackground(float x, float y, float z) {
  Record("UpdateBackground(" + std::to_string(static_cast<int64_t>(x)) + ", " +
         std::to_string(static_cast<int64_t>(y)) + ", " + std::to_string(static_cast<int64_t>(z)) + ")");
}

void CRecordingGameLayer::ResetActors(uint32_t mainVID) {
  m_mainVID = mainVID;
  Record("ResetActors(" + std::to_string(mainVID) + ")");
}

void CRecordingGameLayer::SetLoadingMode(uint8_t mode) {
  Record("SetLoadingMode(" + std::to_string(mode) + ")");
  m_loadingMode = mode;
  if (CResourceManager* resources = CResourceManager::InstancePtr()) resources->SetLoadingMode(mode);
}

uint8_t CRecordingGameLayer::GetLoadingMode() {
  if (CResourceManager* resources = CResourceManager::InstancePtr()) return resources->GetLoadingMode();
  return m_loadingMode;
}

bool CRecordingGameLayer::HasPendingAtPriority(uint32_t priority) {
  CResourceManager* resources = CResourceManager::InstancePtr();
  return m_pendingLoads || (resources && resources->HasPendingAtPriority(priority));
}

void CRecordingGameLayer::ReloadImageResource(const std::string& path) {
  Record("ReloadImageResource('" + path + "')");
}

void CRecordingGameLayer::SetPlayerName(const std::string& name) {
  m_playerName = name;
  Record("SetPlayerName('" + name + "')");
}

void CRecordingGameLayer::SetMainCharacterIndex(uint32_t vid) {
  Record("SetMainCharacterIndex(" + std::to_string(vid) + ")");
}

void CRecordingGameLayer::SetObserverModeFlag(bool on) {
  Record(std::string("SetObserverModeFlag(") + (on ? "1" : "0") + ")");
}

void CRecordingGameLayer::StartStaminaConsume(int32_t consumePerSecond, int32_t current) {
  Record("StartStaminaConsume(" + std::to_string(consumePerSecond) + ", " + std::to_string(current) + ")");
}

void CRecordingGameLayer::StopStaminaConsume(int32_t current) {
  Record("StopStaminaConsume(" + std::to_string(current) + ")");
}

void CRecordingGameLayer::UpdateMobileFlag(int32_t flag) {
  Record("UpdateMobileFlag(" + std::to_string(flag) + ")");
}

void CRecordingGameLayer::SetComboSkillFlag(int32_t flag) {
  Record("SetComboSkillFlag(" + std::to_string(flag) + ")");
}

void CRecordingGameLayer::ActEmotion(uint32_t vid, uint32_t motion) {
  Record("ActEmotion(" + std::to_string(vid) + ", " + std::to_string(motion) + ")");
}

void CRecordingGameLayer::ActDualEmotion(uint32_t vid, uint32_t targetVID, uint32_t motion,
                                         uint32_t targetMotion) {
  Record("ActDualEmotion(" +
         Joined({std::to_string(vid), std::to_string(targetVID), std::to_string(motion),
                 std::to_string(targetMotion)}) +
         ")");
}

void CRecordingGameLayer::CreateEffect(const std::string& file, const float*, const float* rotation) {
  char angle[32];
  std::snprintf(angle, sizeof(angle), "%.1f", rotation[2]);
  Record("CreateEffect('" + file + "', " + angle + ")");
}

void CRecordingGameLayer::GetShadowSunDirection(float* direction, float* elevation) {
  *direction = 30.0f;
  *elevation = 60.0f;
}

void CRecordingGameLayer::AppendChat(int type, const std::string& text) {
  Record("AppendChat(" + std::to_string(type) + ", '" + text + "')");
}

bool CRecordingGameLayer::GetChatSpeaker(uint32_t vid, SChatSpeaker* speaker) {
  const auto it = m_speakers.find(vid);
  if (it == m_speakers.end()) return false;
  *speaker = it->second;
  return true;
}

void CRecordingGameLayer::SetEmoticon(uint32_t vid, uint32_t index) {
  Record("SetEmoticon(" + std::to_string(vid) + ", " + std::to_string(index) + ")");
}

void CRecordingGameLayer::RegisterChatTail(uint32_t vid, const char* text) {
  Record("RegisterChatTail(" + std::to_string(vid) + ", '" + text + "')");
}

void CRecordingGameLayer::InsertGuildWarKey(uint32_t guildA, uint32_t guildB) {
  Record("InsertGuildWarKey(" + Joined({std::to_string(guildA), std::to_string(guildB)}) + ")");
}

void CRecordingGameLayer::RemoveGuildWarKey(uint32_t guildA, uint32_t guildB) {
  Record("RemoveGuildWarKey(" + Joined({std::to_string(guildA), std::to_string(guildB)}) + ")");
}

void CRecordingGameLayer::RefreshGuildTextTails(const std::vector<uint32_t>& guildIDs) {
  std::vector<std::string> ids;
  for (uint32_t id : guildIDs) ids.push_back(std::to_string(id));
  Record("RefreshGuildTextTails(" + Joined(ids) + ")");
}

bool CRecordingGameLayer::GetMainInstanceGuildID(uint32_t* guildID) {
  if (!m_hasMainInstance) return false;
  *guildID = m_mainGuildID;
  return true;
}

void CRecordingGameLayer::AppendGuildArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  Record("AppendGuildArea(" +
         Joined({std::to_string(x1), std::to_string(y1), std::to_string(x2), std::to_string(y2)}) + ")");
}

void CRecordingGameLayer::SetTargetCharacter(uint32_t targetID, uint32_t vid) {
  Record("SetTargetCharacter(" + Joined({std::to_string(targetID), std::to_string(vid)}) + ")");
}

void CRecordingGameLayer::SetTargetPositionEffect(uint32_t targetID, uint32_t x, uint32_t y) {
  Record("SetTargetPositionEffect(" +
         Joined({std::to_string(targetID), std::to_string(x), std::to_string(y)}) + ")");
}

void CRecordingGameLayer::RemoveTarget(uint32_t targetID) {
  Record("RemoveTarget(" + std::to_string(targetID) + ")");
}

CRecordingGameLayer& GetRecordingGameLayer() {
  static CRecordingGameLayer layer;
  return layer;
}
