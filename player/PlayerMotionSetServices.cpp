// What the module "cpsm" registers, handed to the managers that keep it.
#include "actor/RaceDefinition.h"
#include "actor/RaceManager.h"
#include "character/InstanceBase.h"
#include "effect/FlyingManager.h"
#include "player/GroundItemServices.h"
#include "player/PythonPlayer.h"
#include "player/PythonPlayerMotionSets.h"

namespace {

// Not owned: whoever installs services must keep them alive until they are replaced or removed.
IPlayerMotionSetServices* g_installed = nullptr;

}  // namespace

// Selecting a race that does not exist leaves the race manager's earlier choice in place: the data of
// that other race must not take this race's motions, so only the data of the race asked for counts.
CRaceData* CPlayerMotionSetServices::SelectedRaceData() const {
  CRaceManager* races = CRaceManager::InstancePtr();
  CRaceData* data = races ? races->GetSelectedRaceData() : nullptr;
  // If race 5 is asked for and does not exist while the manager still holds race 2, then 2 differs
  // from 5 and the result is null.
  return data && data->GetRace() == m_selectedRace ? data : nullptr;
}

// Leaves m_selectedRace as it was, so SelectRace must still follow before motions are registered
// for the new race.
void CPlayerMotionSetServices::CreateRace(uint32_t race) {
  if (CRaceManager* races = CRaceManager::InstancePtr()) races->CreateRace(race);
}

void CPlayerMotionSetServices::SelectRace(uint32_t race) {
  // Recorded even when there is no manager or the race is unknown, because SelectedRaceData
  // compares the manager's choice with this request.
  m_selectedRace = race;
  if (CRaceManager* races = CRaceManager::InstancePtr()) races->SelectRace(race);
}

bool CPlayerMotionSetServices::HasSelectedRaceData() { return SelectedRaceData() != nullptr; }

bool CPlayerMotionSetServices::LoadRaceData(const std::string& script) {
  CRaceData* race = SelectedRaceData();
  // False covers both a race without data and a script that failed to load; the caller cannot tell
  // them apart.
  return race && race->LoadRaceData(script.c_str());
}

void CPlayerMotionSetServices::RegisterMotionMode(uint16_t mode) {
  // Without data for the selected race the call is dropped silently, as in the other void
  // registrations below, and nothing is kept to be replayed later.
  if (CRaceData* race = SelectedRaceData()) race->RegisterMotionMode(mode);
}

void CPlayerMotionSetServices::RegisterMotionData(uint16_t mode, uint16_t motion, const std::string& path,
                                                  uint8_t percentage) {
  if (CRaceData* race = SelectedRaceData()) race->RegisterMotionData(mode, motion, path.c_str(), percentage);
}

bool CPlayerMotionSetServices::SetMotionRandomWeight(uint16_t mode, uint16_t motion, uint16_t variant,
                                                     uint8_t percentage) {
  CRaceData* race = SelectedRaceData();
  // Unlike RegisterMotionData this reports its result, so a missing race shows up as false.
  return race && race->SetMotionRandomWeight(mode, motion, variant, percentage);
}

void CPlayerMotionSetServices::ReserveComboAttack(uint16_t mode, uint16_t comboType, uint32_t count) {
  if (CRaceData* race = SelectedRaceData()) race->ReserveComboAttack(mode, comboType, count);
}

void CPlayerMotionSetServices::RegisterCombo(uint16_t mode, uint16_t comboType, uint32_t slot,
                                             uint16_t motion) {
  if (CRaceData* race = SelectedRaceData()) race->RegisterCombo(mode, comboType, slot, motion);
}

void CPlayerMotionSetServices::RegisterAttachingBoneName(uint32_t part, const std::string& bone) {
  if (CRaceData* race = SelectedRaceData()) race->RegisterAttachingBoneName(part, bone.c_str());
}

// The dust gaps and character effects are set through static calls on CInstanceBase, so they need
// no selected race and no existing instance.
void CPlayerMotionSetServices::SetDustGap(float gap) { CInstanceBase::SetDustGap(gap); }

void CPlayerMotionSetServices::SetHorseDustGap(float gap) { CInstanceBase::SetHorseDustGap(gap); }

void CPlayerMotionSetServices::RegisterCharacterEffect(uint32_t index, const std::string& bone,
                                                       const std::string& file, bool cache) {
  CInstanceBase::RegisterEffect(index, bone.c_str(), file.c_str(), cache);
}

void CPlayerMotionSetServices::RegisterPlayerEffect(uint32_t index, const std::string& file, bool cache) {
  // The player object must exist before this is called, or the effect is lost.
  if (CPythonPlayer* player = CPythonPlayer::InstancePtr())
    player->RegisterEffect(index, file.c_str(), cache);
}

void CPlayerMotionSetServices::RegisterIndexFlyData(uint32_t index, uint8_t kind, const std::string& file) {
  if (CFlyingManager* flying = CFlyingManager::InstancePtr())
    flying->RegisterIndexFlyData(index, kind, file.c_str());
}

void CPlayerMotionSetServices::SetUseSoundFileName(int32_t index, const std::string& file) {
  // Goes through the accessor, so the file name reaches whichever ground services are in use at
  // this moment. Names set earlier are not passed on to services installed later.
  if (IGroundItemServices* ground = GetGroundItemServices()) ground->SetUseSoundFileName(index, file);
}

void CPlayerMotionSetServices::SetDropSoundFileName(int32_t index, const std::string& file) {
  if (IGroundItemServices* ground = GetGroundItemServices()) ground->SetDropSoundFileName(index, file);
}

std::string CPlayerMotionSetServices::GetLocalePath() {
  // An unset m_localeFolder is tested first because calling an empty std::function would throw.
  return m_localeFolder ? m_localeFolder() : std::string();
}

CPlayerMotionSetServices& GetDefaultPlayerMotionSetServices() {
  // Built on the first call and kept until the program ends, so the race chosen by SelectRace is
  // still known when later calls register its motions.
  static CPlayerMotionSetServices services;
  return services;
}

IPlayerMotionSetServices& GetPlayerMotionSetServices() {
  // Decided on each call. Swapping services between SelectRace and the registrations would lose
  // the selection, since the default object keeps it in its own member.
  return g_installed ? *g_installed : GetDefaultPlayerMotionSetServices();
}

// Passing null brings the default services back.
void SetPlayerMotionSetServices(IPlayerMotionSetServices* services) { g_installed = services; }
