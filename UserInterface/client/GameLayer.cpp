/*
 * Calls from the network stream are routed here to the manager that does the work, and a few small
 * adapters below carry requests the other way, towards the server. The managers are raw pointers
 * and callbacks fixed in m_parts at construction, so most methods test theirs before using it.
 * Resources, post-processing and the fight and guild war keys are reached through singletons or
 * static functions instead, and work without a matching part. Script answers travel through
 * CallSender by name, while player requests go directly to the stream.
 */
#include "UserInterface/client/GameLayer.h"

#include <cmath>

#include "UserInterface/PacketBytes.h"
#include "UserInterface/background/PythonBackground.h"
#include "UserInterface/network/PacketHeaders.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "character/PythonTextTail.h"
#include "core/ErrorLog.h"
#include "effect/EffectManager.h"
#include "effect/FlyingManager.h"
#include "features/PythonChat.h"
#include "features/PythonGuild.h"
#include "player/PythonItem.h"
#include "player/PythonPlayer.h"
#include "render/PostProcess.h"
#include "resource/Resource.h"
#include "resource/ResourceManager.h"

using namespace packet_bytes;

// Null stands both for an absent character manager and for a manager that returns no instance, so
// callers need only one test before using the result.
CInstanceBase* CGameLayer::Instance(uint32_t vid) const {
  return m_parts.characters ? m_parts.characters->GetInstancePtr(vid) : nullptr;
}

CInstanceBase* CGameLayer::MainInstance() const {
  return m_parts.characters ? m_parts.characters->GetMainInstancePtr() : nullptr;
}

// Senders are chosen by name, and the result is the stream's own. Without a stream the request is
// dropped, not queued, and the log line names the sender that was lost.
bool CGameLayer::CallSender(const char* name, const std::vector<SenderArg>& args) {
  if (!m_parts.stream) {
    SysErrFormat("CGameLayer::CallSender(%s) - no game connection", name);
    return false;
  }
  return m_parts.stream->CallSender(name, args);
}

void CGameLayer::SetServerTime(uint64_t serverTime) {
  // Calling an empty std::function throws, so the callback is tested just as the manager pointers
  // are.
  if (m_parts.setServerTime) m_parts.setServerTime(serverTime);
}

int64_t CGameLayer::GetGlobalTimeStamp() { return m_parts.globalTimeStamp ? m_parts.globalTimeStamp() : 0; }

void CGameLayer::ResetPostProcess() {
  CPostProcess& post = CPostProcess::Instance();
  // The death camera is switched off by its own call, before the effects are reset.
  post.SetDeathCamera(false);
  post.ResetEffects();
}

// The keys are static data of the instance class, so they are cleared even when there is no
// character manager.
void CGameLayer::ClearFightPairs() { CInstanceBase::ClearPVPKeys(); }

void CGameLayer::ReleaseGroundItems() {
  if (m_parts.groundItems) m_parts.groundItems->ReleaseAll();
}

void CGameLayer::DestroyCharacters() {
  if (m_parts.characters) m_parts.characters->Destroy();
}

bool CGameLayer::IsMainActorReady() {
  CInstanceBase* main = MainInstance();
  // With no main character the answer is false, so "not ready" also covers the time before one
  // exists.
  return main && main->CanAct();
}

bool CGameLayer::IsMainActorAttacking() {
  CInstanceBase* main = MainInstance();
  return main && main->IsAttackingMotion();
}

// Both coordinates are converted in place. Without a background they keep their global values, and
// the caller gets no sign that nothing was converted.
void CGameLayer::GlobalToLocalPosition(int32_t* x, int32_t* y) {
  if (m_parts.background) m_parts.background->GlobalPositionToLocalPosition(*x, *y);
}

void CGameLayer::LocalToGlobalPosition(int32_t* x, int32_t* y) {
  if (m_parts.background) m_parts.background->LocalToGlobalPosition(*x, *y);
}

// NoMapThere means the current map was not touched. NotLoaded means the old map is already gone
// and the new one did not come up, so the two failures leave the caller in different situations.
EWarpResult CGameLayer::WarpBackground(int32_t x, int32_t y, std::string* mapName) {
  // Clearing first leaves the name empty on NoMapThere. On NotLoaded it holds the name of the map
  // that was tried, since it is filled in before loading starts.
  if (mapName) mapName->clear();
  CPythonBackground* background = m_parts.background;
  if (!background) return EWarpResult::NoMapThere;
  // The map lookup and the warp take unsigned coordinates, so a negative input wraps: -1 is looked
  // up as 4294967295. The error line below still prints the signed values.
  const uint32_t globalX = static_cast<uint32_t>(x), globalY = static_cast<uint32_t>(y);
  // A position no map of the atlas holds is refused before anything is torn down: the player stays on
  // the map they are on until the server warps them somewhere that exists.
  const TMapInfo* info = background->FindMapInfo(globalX, globalY);
  if (!info) {
    SysErrFormat("NOT_FOUND_GLOBAL_POSITION(%d, %d)", x, y);
    return EWarpResult::NoMapThere;
  }
  // The name is copied out while info is still in hand, before Destroy tears down the background
  // that supplied the pointer.
  if (mapName) *mapName = info->m_strName;
  // The old map goes whole before the new one loads at the global position.
  background->Destroy();
  // Initialize has to follow Destroy and come before the warp, so that loading starts from a
  // freshly set up background.
  background->Initialize();
  const bool entered = background->WarpToGlobalPosition(globalX, globalY);
  // The shadow settings are applied after the warp because the background was rebuilt above, and
  // this happens whether or not the map was entered.
  background->ApplyShadowSettings();
  return entered ? EWarpResult::Entered : EWarpResult::NotLoaded;
}

float CGameLayer::GetTerrainHeight(float x, float y) {
  // Without a background the ground counts as height 0, which a caller cannot tell from real
  // terrain at that height.
  return m_parts.background ? m_parts.background->GetHeight(x, y) : 0.0f;
}

std::string CGameLayer::GetCurrentMapName() {
  return m_parts.background ? m_parts.background->GetCurrentMapName() : std::string();
}

void CGameLayer::UpdateBackground(float x, float y, float z) {
  if (m_parts.background) m_parts.background->Update(x, y, z);
}

void CGameLayer::SetCenterPosition(float x, float y, float z) {
  if (m_parts.setCenterPosition) m_parts.setCenterPosition(x, y, z);
}

void CGameLayer::SetLoadingMode(uint8_t mode) {
  // The resource manager is not one of m_parts; it is looked up on every call, and the mode is
  // dropped if it does not exist.
  if (CResourceManager* resources = CResourceManager::InstancePtr()) resources->SetLoadingMode(mode);
}

uint8_t CGameLayer::GetLoadingMode() {
  CResourceManager* resources = CResourceManager::InstancePtr();
  return resources ? resources->GetLoadingMode() : 0;
}

bool CGameLayer::HasPendingAtPriority(uint32_t priority) {
  CResourceManager* resources = CResourceManager::InstancePtr();
  // No resource manager means nothing is pending, so a caller waiting for loading to finish is not
  // held up by its absence.
  return resources && resources->HasPendingAtPriority(priority);
}

// The path is turned into the manager's normalized key before the search, so it is matched in the
// same form the manager uses.
void CGameLayer::ReloadImageResource(const std::string& path) {
  CResourceManager* resources = CResourceManager::InstancePtr();
  if (!resources) return;
  // Only an image already loaded is read again; one nobody asked for stays unloaded.
  if (CResource* resource = resources->FindResource(CResourceManager::NormalizePathKey(path.c_str())))
    resource->Reload();
}

void CGameLayer::ClearPlayer() {
  if (m_parts.player) m_parts.player->Clear();
}

void CGameLayer::SetPlayerName(const std::string& name) {
  if (m_parts.player) m_parts.player->SetName(name);
}

std::string CGameLayer::GetPlayerName() { return m_parts.player ? m_parts.player->GetName() : std::string(); }

bool CGameLayer::LookupGuildName(uint32_t guildID, std::string* name) {
  // The && keeps name from being dereferenced when there is no guild manager; otherwise it must
  // not be null.
  return m_parts.guild && m_parts.guild->LookupGuildName(guildID, *name);
}

void CGameLayer::ResetSkillSlots() {
  if (m_parts.player) m_parts.player->ResetSkillSlots(false);
}

void CGameLayer::SetMainCharacterIndex(uint32_t vid) {
  if (m_parts.player) m_parts.player->SetMainCharacterIndex(vid);
}

void CGameLayer::SetPlayerStatus(uint32_t index, int64_t value) {
  // Only the low 32 bits of the value reach the player: 70000 passes unchanged, while -1 arrives
  // as 4294967295.
  if (m_parts.player) m_parts.player->SetStatus(index, static_cast<uint32_t>(value));
}

uint32_t CGameLayer::GetMainCharacterVID() {
  // 0 is the answer when there is no player, so callers should read it as "no main character".
  return m_parts.player ? m_parts.player->GetMainCharacterIndex() : 0;
}

bool CGameLayer::GetPartyMemberPIDByVID(uint32_t vid, uint32_t* pid) {
  // Without a player, pid is left as it was; read it only after a true result.
  return m_parts.player && m_parts.player->GetPartyMemberPIDByVID(vid, pid);
}

void CGameLayer::SetObserverModeFlag(bool on) {
  if (m_parts.player) m_parts.player->SetObserverModeFlag(on);
}

void CGameLayer::StartStaminaConsume(int32_t consumePerSecond, int32_t current) {
  if (m_parts.player)
    m_parts.player->StartStaminaConsume(static_cast<uint32_t>(consumePerSecond),
                                        static_cast<uint32_t>(current));
}

void CGameLayer::StopStaminaConsume(int32_t current) {
  if (m_parts.player) m_parts.player->StopStaminaConsume(static_cast<uint32_t>(current));
}

void CGameLayer::UpdateMobileFlag(int32_t flag) {
  if (m_parts.player) m_parts.player->UpdateMobileFlag(static_cast<uint32_t>(flag));
}

void CGameLayer::SetComboSkillFlag(int32_t flag) {
  // The flag arrives as a number, and any value other than 0 switches it on: 2 counts the same as
  // 1.
  if (m_parts.player) m_parts.player->SetComboSkillFlag(flag != 0);
}

bool CGameLayer::GetCharacterPosition(uint32_t vid, float position[3]) {
  CInstanceBase* instance = Instance(vid);
  // On failure position is not written, so the caller's array keeps its earlier contents.
  if (!instance) return false;
  const Vector3 p = instance->GetPixelPosition();
  position[0] = p.x;
  position[1] = p.y;
  position[2] = p.z;
  return true;
}

void CGameLayer::ActEmotion(uint32_t vid, uint32_t motion) {
  if (CInstanceBase* instance = Instance(vid)) instance->ActEmotion(motion);
}

// Both characters must exist and differ. If one is missing, or vid equals targetVID so that both
// lookups give the same instance, nothing is played for either.
void CGameLayer::ActDualEmotion(uint32_t vid, uint32_t targetVID, uint32_t motion, uint32_t targetMotion) {
  CInstanceBase* instance = Instance(vid);
  CInstanceBase* target = Instance(targetVID);
  if (!instance || !target || instance == target) return;
  // The instance takes the target's motion before its own, the reverse of this method's parameter
  // order. Swapping them would compile without complaint, as both are 16-bit numbers.
  instance->ActDualEmotion(*target, static_cast<uint16_t>(targetMotion), static_cast<uint16_t>(motion));
}

void CGameLayer::RefreshAllGuildMark() {
  if (m_parts.characters) m_parts.characters->RefreshAllGuildMark();
}

bool CGameLayer::IsMainCharacterGameMaster() {
  CInstanceBase* main = MainInstance();
  return main && main->IsGameMaster();
}

void CGameLayer::CreateEffect(const std::string& file, const float position[3], const float rotation[3]) {
  // The arrays are read only after this test; each must hold three floats, in x, y, z order.
  if (!m_parts.effects) return;
  m_parts.effects->CreateEffectByName(file.c_str(), Vector3{position[0], position[1], position[2]},
                                      Vector3{rotation[0], rotation[1], rotation[2]});
}

void CGameLayer::ClearFlyingObjectsAndEffects() {
  // The two managers are tested separately, so one being absent does not keep the other from being
  // emptied.
  if (m_parts.flying) m_parts.flying->DeleteAllInstances();
  if (m_parts.effects) m_parts.effects->DeleteAllInstances();
}

void CGameLayer::ResetShadowSunDirection() {
  if (m_parts.background) m_parts.background->ResetShadowSunDirection();
}

bool CGameLayer::SetShadowSunDirection(float direction, float elevation) {
  // False can mean that there is no background as well as that the background refused the angles.
  return m_parts.background && m_parts.background->SetShadowSunDirection(direction, elevation);
}

void CGameLayer::GetShadowSunDirection(float* direction, float* elevation) {
  *direction = *elevation = 0.0f;
  // Both outputs were set to 0 above, so they hold defined values even without a background.
  // Neither pointer may be null.
  if (m_parts.background) m_parts.background->GetShadowSunDirection(direction, elevation);
}

void CGameLayer::AppendChat(int type, const std::string& text) {
  if (m_parts.chat) m_parts.chat->AppendChat(type, text.c_str());
}

bool CGameLayer::FindGuildMemberPIDByName(const std::string& name, uint32_t* pid) {
  // A missing guild manager and an unknown name give the same false, and pid is written only when
  // a member is found.
  if (!m_parts.guild) return false;
  const SGuildMemberRecord* member = m_parts.guild->FindMemberByName(name);
  if (!member) return false;
  *pid = member->pid;
  return true;
}

// Fills in what the chat code needs to know about a speaker. If vid has no instance, the result is
// false and speaker keeps its old contents.
bool CGameLayer::GetChatSpeaker(uint32_t vid, SChatSpeaker* speaker) {
  CInstanceBase* instance = Instance(vid);
  if (!instance) return false;
  speaker->isPC = instance->IsPC();
  speaker->isNPC = instance->IsNPC();
  speaker->isEnemy = instance->IsEnemy();
  speaker->empire = instance->GetEmpireID();
  CInstanceBase* main = MainInstance();
  speaker->hasMainInstance = main != nullptr;
  // Without a main character there is nothing to compare with, and the speaker counts as being of
  // the same empire. Otherwise the ids decide: a speaker of empire 2 heard by a main character of
  // empire 1 gives false. hasMainInstance lets the caller tell the two cases apart.
  speaker->isSameEmpire = !main || main->GetEmpireID() == instance->GetEmpireID();
  return true;
}

void CGameLayer::SetEmoticon(uint32_t vid, uint32_t index) {
  if (CInstanceBase* instance = Instance(vid)) instance->SetEmoticon(index);
}

void CGameLayer::RegisterChatTail(uint32_t vid, const char* text) {
  if (m_parts.textTail) m_parts.textTail->RegisterChatTail(vid, text);
}

void CGameLayer::InsertGuildWarKey(uint32_t guildA, uint32_t guildB) {
  // Like the fight pairs, guild war keys are static to the instance class and are stored without a
  // character manager.
  CInstanceBase::InsertGuildWarKey(guildA, guildB);
}

void CGameLayer::RemoveGuildWarKey(uint32_t guildA, uint32_t guildB) {
  CInstanceBase::RemoveGuildWarKey(guildA, guildB);
}

void CGameLayer::RefreshGuildTextTails(const std::vector<uint32_t>& guildIDs) {
  if (m_parts.characters) m_parts.characters->RefreshGuildTextTails(guildIDs);
}

bool CGameLayer::GetMainInstanceGuildID(uint32_t* guildID) {
  CInstanceBase* main = MainInstance();
  // This separates "no main character" from a guild id of any value, which is why the id comes
  // back through the pointer.
  if (!main) return false;
  *guildID = main->GetGuildID();
  return true;
}

void CGameLayer::ResetGuildAreaList() {
  if (m_parts.background) m_parts.background->ResetGuildAreaList();
}

void CGameLayer::AppendGuildArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (m_parts.background) m_parts.background->AppendGuildArea(x1, y1, x2, y2);
}

void CGameLayer::SetTargetCharacter(uint32_t targetID, uint32_t vid) {
  if (m_parts.background) m_parts.background->SetTargetCharacter(targetID, vid);
}

void CGameLayer::SetTargetPositionEffect(uint32_t targetID, uint32_t x, uint32_t y) {
  // The packet side has unsigned coordinates and the background signed ones, so they are cast;
  // values up to 2147483647 keep their meaning.
  if (m_parts.background)
    m_parts.background->SetTargetPositionEffect(targetID, static_cast<int32_t>(x), static_cast<int32_t>(y));
}

void CGameLayer::RemoveTarget(uint32_t targetID) {
  if (m_parts.background) m_parts.background->RemoveTarget(targetID);
}

// ---------------------------------------------------------------------------------------------------

bool CManagerSelectedCharacter::GetSelectedPixelPosition(Vector3* position) {
  CInstanceBase* selected = m_characters.GetSelectedInstancePtr();
  // With no selection, position is left untouched and the caller must not use it.
  if (!selected) return false;
  *position = selected->GetPixelPosition();
  return true;
}

// ---------------------------------------------------------------------------------------------------

bool CScriptAnswerSenders::SendScriptAnswerPacket(uint8_t answer) {
  // The braces widen the answer and fix the type the argument is built from: signed here, unsigned
  // in the button sender below. The type is part of what the named sender receives, so change it
  // only together with that sender.
  return GetNetworkGameLayer().CallSender("SendScriptAnswerPacket", {int64_t{answer}});
}

bool CScriptAnswerSenders::SendScriptButtonPacket(uint32_t index) {
  return GetNetworkGameLayer().CallSender("SendScriptButtonPacket", {uint64_t{index}});
}

// ---------------------------------------------------------------------------------------------------

bool CStreamPlayerPacketSender::SendCharacterStatePacket(float x, float y, float rotation, uint8_t function,
                                                         uint8_t argument) {
  // Like most senders below, this one passes its arguments on unchanged and returns the stream's
  // answer. The sync position and fishing senders are the ones that prepare data first.
  return m_stream.SendCharacterStatePacket(x, y, rotation, function, argument);
}

bool CStreamPlayerPacketSender::SendBattleAttackPacket(uint8_t type, uint32_t vid) {
  return m_stream.SendBattleAttackPacket(type, vid);
}

bool CStreamPlayerPacketSender::SendTargetPacket(uint32_t vid) { return m_stream.SendTargetPacket(vid); }

bool CStreamPlayerPacketSender::SendFlyTargetingPacket(uint32_t vid, float x, float y) {
  return m_stream.SendFlyTargetingPacket(vid, x, y);
}

bool CStreamPlayerPacketSender::SendShootPacket(uint8_t skill) { return m_stream.SendShootPacket(skill); }

bool CStreamPlayerPacketSender::SendChatPacket(const std::string& line, uint8_t type) {
  return m_stream.SendChatPacket(line, type);
}

bool CStreamPlayerPacketSender::SendSyncPositionPacket(const std::vector<SSyncPositionElement>& elements) {
  // The head and every element go into the send buffer together, or nothing does: a head whose count
  // promised more elements than followed would throw the server's framing off.
  const size_t size = 3 + 12 * elements.size();
  // The size field has 16 bits. 5461 elements give 3 + 12 * 5461 = 65535 and just fit; 5462 would
  // need 65547, so the whole request is refused and nothing is sent.
  if (size > 0xFFFF) return false;
  std::vector<uint8_t> packet(size);
  // One header byte, two bytes of total size, then 12 bytes per element: two elements make a
  // packet of 27 bytes. An empty list still sends the 3-byte head.
  packet[0] = CLIENT_SYNC_POSITION;
  PutU16(packet.data() + 1, static_cast<uint16_t>(size));
  uint8_t* at = packet.data() + 3;
  for (const SSyncPositionElement& element : elements) {
    // Local copies are needed because the conversion rewrites its arguments in place and the
    // elements are const.
    int32_t x = element.x, y = element.y;
    m_stream.LocalToServerPosition(&x, &y);
    PutU32(at, element.vid);
    PutU32(at + 4, static_cast<uint32_t>(x));
    PutU32(at + 8, static_cast<uint32_t>(y));
    at += 12;
  }
  // FinishSend runs only if Send accepted the packet, and true needs both to succeed.
  return m_stream.Send(static_cast<int>(size), packet.data()) && m_stream.FinishSend();
}

bool CStreamPlayerPacketSender::SendUseSkillPacket(uint32_t skill, uint32_t targetVid) {
  return m_stream.SendUseSkillPacket(skill, targetVid);
}

bool CStreamPlayerPacketSender::SendGuildUseSkillPacket(uint32_t skill, uint32_t targetVid) {
  return m_stream.SendGuildUseSkillPacket(skill, targetVid);
}

bool CStreamPlayerPacketSender::SendFlyTargetAddPacket(uint32_t vid, float x, float y) {
  return m_stream.SendFlyTargetAddPacket(vid, x, y);
}

bool CStreamPlayerPacketSender::SendOnClickPacket(uint32_t vid) { return m_stream.SendOnClickPacket(vid); }

bool CStreamPlayerPacketSender::SendFishingActionPacket(float direction) {
  // The packet carries whole degrees; what is not a number turns to none.
  const int32_t degrees = std::isfinite(direction) ? static_cast<int32_t>(std::fmod(direction, 360.0f)) : 0;
  // fmod keeps the sign, so negative angles are lifted by one turn and the result lies in 0 to
  // 359: -90.5 becomes -90 and is sent as 270, while 725 is sent as 5.
  return m_stream.SendFishingActionPacket(degrees < 0 ? degrees + 360 : degrees);
}

bool CStreamPlayerPacketSender::SendChangeGlobalChatStatusPacket() {
  return m_stream.SendChangeGlobalChatStatusPacket();
}

bool CStreamPlayerPacketSender::SendItemUsePacket(const SItemSlotPos& position) {
  return m_stream.SendItemUsePacket(position);
}

bool CStreamPlayerPacketSender::SendQuickSlotAssignPacket(uint8_t globalIndex, uint8_t type,
                                                          uint16_t position) {
  return m_stream.SendQuickSlotAssignPacket(globalIndex, type, position);
}

bool CStreamPlayerPacketSender::SendQuickSlotClearPacket(uint8_t globalIndex) {
  return m_stream.SendQuickSlotClearPacket(globalIndex);
}

bool CStreamPlayerPacketSender::SendQuickSlotSwapPacket(uint8_t globalIndex, uint8_t otherIndex) {
  return m_stream.SendQuickSlotSwapPacket(globalIndex, otherIndex);
}

bool CStreamPlayerPacketSender::SendItemPickUpPacket(uint32_t vid) {
  return m_stream.SendItemPickUpPacket(vid);
}

bool CStreamPlayerPacketSender::SendItemPickUpMultiplePacket(const std::vector<uint32_t>& vids) {
  return m_stream.SendItemPickUpMultiplePacket(vids);
}

bool CStreamPlayerPacketSender::SendLootFilterSettingsPacket(const std::array<uint8_t, 36>& settings) {
  // The array type fixes the length at 36 bytes, so no count has to be passed or checked.
  return m_stream.SendLootFilterSettingsPacket(settings);
}

bool CStreamPlayerPacketSender::SendLootFilterSettingsRequestPacket() {
  return m_stream.SendLootFilterSettingsRequestPacket();
}

bool CStreamPlayerPacketSender::SendDragonSoulRefinePacket(uint8_t subHeader,
                                                           const std::array<SItemSlotPos, 15>& positions) {
  // There are always 15 positions; a caller with fewer items must still fill the whole array.
  return m_stream.SendDragonSoulRefinePacket(subHeader, positions);
}
