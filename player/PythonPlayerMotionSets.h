#pragma once
// The script module "cpsm": fills, from tables compiled into the client, what the eight player races need
// before the first character shows: every motion file of every motion mode with its random weight, the
// combo sequences, the weapon bones, the intro motions of the character-selection screen, the effects
// characters show by index, the indexed projectile data and the item sounds.
//
// The module reaches the race manager, the characters' effect registry, the player, the flying manager and
// the ground items through IPlayerMotionSetServices; the client uses the forwarding implementation below.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <functional>
#include <string>

class CRaceData;

class IPlayerMotionSetServices {
 public:
  virtual ~IPlayerMotionSetServices() = default;

  // ---- Races; the race-data calls act on the race selected last ----
  virtual void CreateRace(uint32_t race) = 0;
  virtual void SelectRace(uint32_t race) = 0;
  // Whether the selected race has race data.
  virtual bool HasSelectedRaceData() = 0;
  virtual bool LoadRaceData(const std::string& script) = 0;
  virtual void RegisterMotionMode(uint16_t mode) = 0;
  virtual void RegisterMotionData(uint16_t mode, uint16_t motion, const std::string& path,
                                  uint8_t percentage) = 0;
  virtual bool SetMotionRandomWeight(uint16_t mode, uint16_t motion, uint16_t variant,
                                     uint8_t percentage) = 0;
  virtual void ReserveComboAttack(uint16_t mode, uint16_t comboType, uint32_t count) = 0;
  virtual void RegisterCombo(uint16_t mode, uint16_t comboType, uint32_t slot, uint16_t motion) = 0;
  virtual void RegisterAttachingBoneName(uint32_t part, const std::string& bone) = 0;

  // ---- Effects, projectiles and sounds ----
  virtual void SetDustGap(float gap) = 0;
  virtual void SetHorseDustGap(float gap) = 0;
  // An effect characters show by index; an empty bone attaches it to the character itself.
  virtual void RegisterCharacterEffect(uint32_t index, const std::string& bone, const std::string& file,
                                       bool cache) = 0;
  virtual void RegisterPlayerEffect(uint32_t index, const std::string& file, bool cache) = 0;
  virtual void RegisterIndexFlyData(uint32_t index, uint8_t kind, const std::string& file) = 0;
  virtual void SetUseSoundFileName(int32_t index, const std::string& file) = 0;
  virtual void SetDropSoundFileName(int32_t index, const std::string& file) = 0;
  // The locale folder ("locale/<name>").
  virtual std::string GetLocalePath() = 0;
};

// Forwards to the race manager, the characters' effect registry, the player, the flying manager and the
// ground-item services in use; a manager that does not exist takes nothing. Race-data calls reach the
// race selected last only when it exists.
class CPlayerMotionSetServices : public IPlayerMotionSetServices {
 public:
  void CreateRace(uint32_t race) override;
  void SelectRace(uint32_t race) override;
  bool HasSelectedRaceData() override;
  bool LoadRaceData(const std::string& script) override;
  void RegisterMotionMode(uint16_t mode) override;
  void RegisterMotionData(uint16_t mode, uint16_t motion, const std::string& path,
                          uint8_t percentage) override;
  bool SetMotionRandomWeight(uint16_t mode, uint16_t motion, uint16_t variant, uint8_t percentage) override;
  void ReserveComboAttack(uint16_t mode, uint16_t comboType, uint32_t count) override;
  void RegisterCombo(uint16_t mode, uint16_t comboType, uint32_t slot, uint16_t motion) override;
  void RegisterAttachingBoneName(uint32_t part, const std::string& bone) override;
  void SetDustGap(float gap) override;
  void SetHorseDustGap(float gap) override;
  void RegisterCharacterEffect(uint32_t index, const std::string& bone, const std::string& file,
                               bool cache) override;
  void RegisterPlayerEffect(uint32_t index, const std::string& file, bool cache) override;
  void RegisterIndexFlyData(uint32_t index, uint8_t kind, const std::string& file) override;
  void SetUseSoundFileName(int32_t index, const std::string& file) override;
  void SetDropSoundFileName(int32_t index, const std::string& file) override;
  std::string GetLocalePath() override;

  // Where the locale folder comes from; without it the folder is empty.
  void SetLocaleFolder(std::function<std::string()> folder) { m_localeFolder = std::move(folder); }

 private:
  CRaceData* SelectedRaceData() const;

  std::function<std::string()> m_localeFolder;
  uint32_t m_selectedRace = 0;
};

// The services in use: the installed ones, else a process-wide forwarding object.
IPlayerMotionSetServices& GetPlayerMotionSetServices();
// Installs services (nullptr: back to the forwarding object). The caller keeps them alive while installed.
void SetPlayerMotionSetServices(IPlayerMotionSetServices* services);
// The process-wide forwarding object, for the application to give it the locale folder.
CPlayerMotionSetServices& GetDefaultPlayerMotionSetServices();

// The four player classes; races 0-3 and 4-7 are these in this order.
enum class EPlayerClass { Warrior, Assassin, Sura, Shaman };

// Longest motion path the race files are written for; a longer one is registered whole and logged.
constexpr size_t kMaxMotionPathLength = 69;

// The parts joined into one path, with an error-log line when it is longer than kMaxMotionPathLength.
std::string MakeMotionSetPath(const std::string& folder, const char* modeFolder, const char* file);

// Registers everything of one race of the class from the race folder (".../pc/warrior/" and the like).
void LoadPlayerClassMotionSet(IPlayerMotionSetServices& services, EPlayerClass playerClass, uint32_t race,
                              const std::string& raceFolder);

// Registers the module "cpsm" with its eight methods. Returns the module (borrowed) or null.
PyObject* initcpsm();
