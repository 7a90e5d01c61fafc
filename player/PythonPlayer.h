/*
 * Keeps the main character's state in one shared object and declares the operations that turn
 * input into movement, attacks and skill use. What has to be reset together sits in SPlayerData;
 * party, PvP marks, affects, input flags and reservations are separate members. Other characters
 * are remembered by vid, not by pointer, and looked up when needed, so one may vanish between two
 * calls. An action that has to wait is kept as a reserved mode plus its target, item, point or
 * skill slot, for the __ReserveProcess methods and the skill code to take up later. Many lookups
 * return success as a bool and hand the answer back through a pointer.
 */
#pragma once
// The main character as the client knows it: status points, item cells, quick slots, skill slots, party,
// PvP marks, target, affects, the compass and stamina, and the callbacks that tell the interface to
// refresh. The game protocol writes it, the interface scripts read it, and characters reach it as their
// IAbstractPlayer.
//
// The implementation is split by concern: state and item cells (PythonPlayer.cpp), target selection
// (PythonPlayerTarget.cpp), the main actor's event handler (PythonPlayerEventHandler.cpp), and quick
// slots, party, PvP marks and affects (PythonPlayerQuickSlot.cpp).
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "character/CharacterServices.h"
#include "core/ListBound.h"
#include "core/MathHelpers.h"
#include "core/SafeNumbers.h"
#include "core/Singleton.h"
#include "player/PlayerInventory.h"
#include "player/PlayerServices.h"

// Declarations are enough here, because both types appear only behind references and pointers. A
// source file that reads their members has to include the full definitions itself.
class CInstanceBase;
struct SSkillData;

// The race whose distances the player measures 200 units shorter, and that a hit never pushes.
inline bool IsSpecialLargeRace(uint32_t race) { return race == 2493; }

class CPythonPlayer : public CSingleton<CPythonPlayer>, public IAbstractPlayer {
 public:
  enum : uint32_t {
    QUICKSLOT_MAX_LINE = 4,
    QUICKSLOT_MAX_COUNT_PER_LINE = 8,
    QUICKSLOT_MAX_COUNT = QUICKSLOT_MAX_LINE * QUICKSLOT_MAX_COUNT_PER_LINE,
    // Size of the quick slot array, and larger than the pages need: 4 lines of 8 make 32 slots,
    // numbered 0 to 31, while the array runs from 0 to 35. A bounds check on the array belongs to
    // this number, and a check on pages to QUICKSLOT_MAX_COUNT.
    QUICKSLOT_MAX_NUM = 36,
    SKILL_MAX_NUM = 255,
    // Points index an array of this size, so the highest usable point number is 254. A new EPoint
    // value has to stay below 255.
    POINT_MAX_NUM = 255,
    PARTY_AFFECT_SLOT_MAX_NUM = 7,
    // Entries kept of the lists the server fills: far more than a real server ever makes.
    PARTY_MEMBER_MAX_NUM = 64,
    // Applies to each of the three mark sets separately, as each has its own bound: up to 1000
    // challenges, 1000 revenges and 1000 characters that cannot be fought.
    PVP_MARK_MAX_NUM = 1000,
    AFFECT_MAX_NUM = 500,
  };

  enum ESlotType : uint8_t {
    SLOT_TYPE_NONE = 0,
    SLOT_TYPE_INVENTORY = 1,
    SLOT_TYPE_SKILL = 2,
    SLOT_TYPE_EMOTION = 3,
  };

  // The points this class reads or writes itself; the script module exports the rest.
  enum EPoint : uint32_t {
    POINT_LEVEL = 1,
    POINT_HP = 5,
    POINT_SP = 7,
    POINT_STAMINA = 9,
    POINT_GOLD = 11,
    POINT_ST = 12,
    POINT_DX = 14,
    POINT_IQ = 15,
    POINT_EVADE_RATE = 18,
    POINT_CASTING_SPEED = 21,
    POINT_MIN_ATK = 29,
    POINT_MAX_ATK = 30,
    POINT_BOW_DISTANCE = 34,
    POINT_MIN_WEP = 200,
    POINT_MAX_WEP = 201,
    POINT_MIN_MAGIC_WEP = 202,
    POINT_MAX_MAGIC_WEP = 203,
    POINT_HIT_RATE = 204,
  };

  // Only one action can wait at a time, since a single field holds the mode. Reserving another
  // replaces the first.
  enum EReservedAction : uint32_t {
    RESERVED_ACTION_NONE = 0,
    RESERVED_ACTION_CLICK_GROUND = 1,
    RESERVED_ACTION_CLICK_ITEM = 2,
    RESERVED_ACTION_CLICK_ACTOR = 3,
    RESERVED_ACTION_MINING = 4,
    RESERVED_ACTION_AUTO_MINING = 5,
    RESERVED_ACTION_USE_SKILL = 6,
  };

  // MBT_LEFT, MBT_RIGHT and MBT_MIDDLE are used as positions in m_adwMouseFunction. MBT_NUM has to
  // match that array's length, which is written there as a plain 3.
  enum EMouseButton : uint32_t { MBT_LEFT = 0, MBT_RIGHT = 1, MBT_MIDDLE = 2, MBT_NUM = 3 };
  enum EMouseFunction : uint32_t {
    MBF_SMART = 0,
    MBF_MOVE = 1,
    MBF_CAMERA = 2,
    MBF_ATTACK = 3,
    MBF_SKILL = 4,
    MBF_AUTO = 5,
  };
  enum EMouseState : uint32_t { MBS_CLICK = 0, MBS_PRESS = 1 };

  // Keyboard scan codes the input reads.
  enum EKey : int32_t {
    DIK_LCONTROL = 29,
    DIK_UP = 200,
    DIK_LEFT = 203,
    DIK_RIGHT = 205,
    DIK_DOWN = 208,
    // The right-hand key is the left-hand code plus 128: 29 + 128 = 157. The two control keys
    // therefore arrive as different codes, and code that wants either one has to test both.
    DIK_RCONTROL = 157,
  };

  // Values of several kinds share this enum: skill indexes, a skill slot, item numbers and an
  // affect. They are all uint32_t, so the compiler does not notice when one kind is compared with
  // another.
  enum : uint32_t {
    SKILL_INDEX_COMBO = 122,
    SKILL_INDEX_FISHING = 123,
    SKILL_INDEX_SUMMON = 131,
    SKILL_SLOT_RIDING = 109,
    ITEM_VNUM_EMPTY_BOTTLE = 27995,
    ITEM_VNUM_POISON_BOTTLE = 27996,
    AFFECT_CHARGE = 31,
  };

  enum : uint32_t { EMOTION_KISS = 51 };

  // Whether the slot is empty is told by type alone. Position starts at 0, which is also an
  // ordinary position, so it cannot serve as the mark.
  struct SQuickSlot {
    uint8_t type = SLOT_TYPE_NONE;
    uint16_t position = 0;
  };

  // The slot's own number is its place in the array and is not stored here; dwIndex is the skill
  // that occupies it. A default slot has index 0, no level and no cooldown running.
  struct SSkillSlot {
    uint32_t dwIndex = 0;
    int32_t iGrade = 0;
    int32_t iLevel = 0;
    float fcurEfficientPercentage = 0.0f;
    float fnextEfficientPercentage = 0.0f;
    uint32_t isCoolTime = 0;
    float fCoolTime = 0.0f;
    float fLastUsedTime = 0.0f;
    uint32_t bActive = 0;
  };

  // Kept in a map by dwPID. InsertPartyMember receives only a pid and a name, and the vid comes
  // separately through LinkPartyMember, so a member can be known while dwVID is still 0. Code that
  // wants the character must allow for that.
  struct SPartyMemberRecord {
    uint32_t dwVID = 0;
    uint32_t dwPID = 0;
    std::string strName;
    uint8_t byState = 0;
    uint8_t byHPPercentage = 0;
    // Valid places are 0 to 6. The affectSlot argument of UpdatePartyMemberAffect is a uint8_t and
    // can carry up to 255, so its type does not keep it within this array.
    int16_t sAffects[PARTY_AFFECT_SLOT_MAX_NUM] = {};
  };

#pragma pack(push, 1)
  // One affect as the server reports it; type and apply point name an entry.
  struct SAffectData {
    uint32_t dwType = 0;
    uint8_t bApplyOn = 0;
    // Packing puts this field at offset 5, right after the single byte, so it and the fields
    // behind it are not aligned. Copy them by value; do not take int32_t or uint32_t pointers to
    // them.
    int32_t lApplyValue = 0;
    uint32_t dwFlag = 0;
    uint32_t lDuration = 0;
    uint32_t lSPCost = 0;
  };
#pragma pack(pop)
  static_assert(sizeof(SAffectData) == 21);

  // Point values are kept masked, so that a plain search of memory does not find them.
  struct SPlayerStatusStore {
    // An entry read directly is not the point's value, because it is masked. Go through GetStatus
    // and SetStatus, for arithmetic and comparison as well.
    uint64_t values[POINT_MAX_NUM] = {};
  };

  // Everything Clear resets in one go.
  struct SPlayerData {
    // A field added to this struct joins the common reset. One added to the class instead needs
    // its own line wherever it must be reset, as with the party map, the affects and
    // m_skillSlotDict.
    quorvan::player::PlayerInventory inventory;
    SQuickSlot quickSlots[QUICKSLOT_MAX_NUM];
    uint32_t quickPage = 0;
    SSkillSlot skillSlots[SKILL_MAX_NUM];
    SPlayerStatusStore status;
  };

  CPythonPlayer();
  ~CPythonPlayer() override;

  using CSingleton<CPythonPlayer>::Instance;
  using CSingleton<CPythonPlayer>::InstancePtr;

  // ---- As characters see the player ----
  uint32_t GetMainCharacterIndex() const { return m_dwMainCharacterIndex; }
  void SetMainCharacterIndex(uint32_t vid);
  // Until SetMainCharacterIndex is called the stored vid is 0, so a vid of 0 counts as the main
  // character.
  bool IsMainCharacterIndex(uint32_t vid) const { return vid == m_dwMainCharacterIndex; }
  int32_t GetStatus(uint32_t point) override;
  const std::string& GetName() const { return m_stName; }
  void SetMainRace(uint32_t race) { m_dwRace = race; }
  void StartStaminaConsume(uint32_t perSecond, uint32_t current);
  void StopStaminaConsume(uint32_t current);
  bool IsPartyMemberVID(uint32_t vid) override;
  // The party map is ordered by pid and there is no second map by vid, so this direction means
  // walking the members. The bound of 64 keeps that cheap.
  bool GetPartyMemberPIDByVID(uint32_t vid, uint32_t* pid);
  bool AreBothPartyMembers(uint32_t vid, uint32_t otherVid);
  bool SetItemData(const SItemSlotPos& position, const SInventoryItemRecord& record);
  void SetItemCount(const SItemSlotPos& position, uint32_t count);
  void SetItemOrlemSocket(const SItemSlotPos& position, uint32_t socket, int32_t value);
  void SetItemAttribute(const SItemSlotPos& position, uint32_t attribute, uint32_t type, int32_t value);
  uint32_t GetItemIndex(const SItemSlotPos& position) const;
  uint32_t GetItemFlags(const SItemSlotPos& position) const;
  uint32_t GetItemCount(const SItemSlotPos& position) const;
  bool IsEquipItem(const SItemSlotPos& position) const;
  void PutQuickSlot(uint32_t globalIndex, uint8_t type, uint16_t position);
  void ClearQuickSlot(uint32_t globalIndex);
  void SwapQuickSlots(uint32_t globalIndex, uint32_t otherIndex);
  // The five powers share one type, so swapped arguments still compile. The order is minimum and
  // maximum, then magic minimum and maximum, then the added power.
  void SetWeaponPowerValues(int32_t minPower, int32_t maxPower, int32_t minMagicPower, int32_t maxMagicPower,
                            int32_t addPower);
  void SetTarget(uint32_t vid, bool forced = true);
  void OnCharacterUpdated(uint32_t vid);
  void OnCharacterDead(uint32_t vid) override;
  void OnInstanceDeleted(CInstanceBase& instance) override;
  void SignalPKModeChange() override;
  void SetObserverModeFlag(bool flag) { m_isObserverMode = static_cast<uint8_t>(flag); }
  void UpdateMobileFlag(uint32_t flag);
  void BeginEmotion() override;
  void FinishEmotion() override { m_isPlayingEmotion = 0; }
  CInstanceBase* GetMainInstance() const;

  // ---- Status points ----
  void SetStatus(uint32_t point, uint32_t value);
  // GetStatus returns a signed number, and the cast brings a large amount back: 3000000000 held in
  // 32 bits reads as -1294967296 when signed and becomes 3000000000 again here. Comparing the
  // signed result directly would make such a sum look like a debt.
  uint32_t GetMoney() { return static_cast<uint32_t>(GetStatus(POINT_GOLD)); }
  void SetMoney(uint32_t value);
  uint32_t GetRace() const { return m_dwRace; }
  uint32_t GetPlayTime() const { return m_dwPlayTime; }
  void SetPlayTime(uint32_t time) { m_dwPlayTime = time; }

  // ---- Item cells ----
  const SInventoryItemRecord* GetItemData(const SItemSlotPos& position) const;
  // Hands out the cells themselves, not a copy, so a change made through this reference does not
  // pass through SetItemData, SetItemCount or MoveItem.
  quorvan::player::PlayerInventory& GetInventory() { return m_playerData.inventory; }
  bool IsItem(const SItemSlotPos& position) const;
  int32_t GetItemOrlemSocket(const SItemSlotPos& position, uint32_t socket) const;
  // Narrower than SetItemAttribute, which takes 32 bits for both. What can come back is a type
  // from 0 to 255 and a value from -32768 to 32767.
  void GetItemAttribute(const SItemSlotPos& position, uint32_t attribute, uint8_t* type,
                        int16_t* value) const;
  uint32_t GetItemAntiFlags(const SItemSlotPos& position) const;
  uint8_t GetItemTypeBySlot(const SItemSlotPos& position) const;
  uint8_t GetItemSubTypeBySlot(const SItemSlotPos& position) const;
  static bool IsEquipmentSlot(const SItemSlotPos& position);
  bool IsInventoryItemPosition(const SItemSlotPos& position) const;
  static bool IsBeltInventorySlot(const SItemSlotPos& position);
  void MoveItem(const SItemSlotPos& from, const SItemSlotPos& to);

  // ---- Skill slots ----
  void SetSkill(uint32_t slot, uint32_t skillIndex);
  // Test the returned bool, not the slot: 0 is a valid slot number and does not mean that nothing
  // was found.
  bool FindSkillSlotIndex(uint32_t skillIndex, uint32_t* slot) const;
  bool GetSkillSlotIndexBySkillIndex(uint32_t skillIndex, uint32_t* slot) const;
  uint32_t GetSkillIndex(uint32_t slot) const;
  int32_t GetSkillGrade(uint32_t slot) const;
  int32_t GetSkillLevel(uint32_t slot) const;
  float GetSkillCurrentEfficientPercentage(uint32_t slot) const;
  float GetSkillNextEfficientPercentage(uint32_t slot) const;
  bool IsSkillActive(uint32_t slot) const;
  float GetSkillCoolTime(uint32_t slot) const;
  float GetSkillElapsedCoolTime(uint32_t slot) const;
  // Takes a skill index, as do SetSkillCoolTime and EndSkillCoolTime, while SetSkillLevelUngraded,
  // the getters and the activation methods take a slot. Both are uint32_t, so a mix-up compiles;
  // convert with FindSkillSlotIndex or GetSkillIndex first.
  void SetSkillLevel(uint32_t skillIndex, uint32_t grade, uint32_t level);
  void SetSkillLevelUngraded(uint32_t slot, uint32_t level);
  void SetSkillCoolTime(uint32_t skillIndex);
  void EndSkillCoolTime(uint32_t skillIndex);
  void ActivavteSkill(uint32_t slot);
  void DeactivavteSkill(uint32_t slot);
  bool IsToggleSkill(uint32_t slot) const;
  void ClearSkillDict();
  void ResetSkillSlots(bool all);
  uint32_t ToggleCoolTime();
  uint32_t ToggleLevelLimit();
  bool IsCoolTimeCheck() const { return m_sysIsCoolTime != 0; }

  // ---- Target, compass, effects and flags ----
  uint32_t GetTargetVID() const { return m_dwTargetVID; }
  uint32_t GetPKMode() const;
  void GetMainCharacterPosition(Vector3* position) const;
  uint32_t GetGuildID() const;
  void SetCompassTarget(int32_t x, int32_t y);
  bool IsCompassActive() const { return m_isDestPosition != 0; }
  bool RegisterEffect(uint32_t index, const char* fileName, bool cache);
  void ShowPlayerEffect(uint32_t index, float x, float y, float z);
  void SetGameWindow(PlayerGameWindowPtr window) { m_gameWindow = std::move(window); }
  void SetName(const std::string& name) { m_stName = name; }
  void MarkPrivateShopOpen() { m_isOpenPrivateShop = 1; }
  void MarkPrivateShopClosed() { m_isOpenPrivateShop = 0; }
  bool IsOpenPrivateShop() const { return m_isOpenPrivateShop != 0; }
  bool IsObserverMode() override { return m_isObserverMode != 0; }
  bool HasMobilePhoneNumber() const { return m_dwMobileFlag != 0; }
  bool IsPlayingEmotion() const { return m_isPlayingEmotion != 0; }
  void ActEmotion(uint32_t emotion);
  void Update();
  void Clear();
  void NEW_Stop();
  // Forgets the auto-attack target (the main character died).
  void ResetMouseInputMode() { __ClearAutoAttackTargetActor(); }

  // ---- Mouse, keys and movement ----
  bool SetMouseFunc(uint32_t button, uint32_t function);
  uint32_t GetMouseFunc(uint32_t button) const;
  void SetMouseState(uint32_t button, uint32_t state);
  void SetMouseMiddleButtonState(uint32_t state);
  void SetQuickCameraMode(bool on);
  void ResetCameraRotation();
  void SetSingleDIKKeyState(int32_t key, bool down);
  void SetAttackKeyState(bool down);
  void EndMouseWalking();
  void NEW_Attack();
  // Degrees a second at most, turning the camera after the walk: from none to a whole turn a second, and a
  // speed that is no number leaves the one before.
  void SetAutoCameraRotationSpeed(float speed) { m_fCmrRotSpd = HoldInRange(speed, 0.0f, 360.0f, m_fCmrRotSpd); }
  bool NEW_Move(float direction);
  void NEW_MoveToMouseScreenDirection();
  void NEW_SetMultiKeyState(bool left, bool right, bool up, bool down);
  void NEW_SetMouseMoveState(uint32_t state);
  void NEW_SetMouseCameraState(uint32_t state);
  void NEW_SetMouseSmartState(uint32_t state, bool autoAttack);
  uint32_t GetReservedAction() const { return m_eReservedMode; }
  uint32_t GetAutoAttackTargetVID() const { return m_dwAutoAttackTargetVID; }
  // The screen's direction from its centre to the point at fractions (fx, fy) of its size, in degrees.
  float __GetScreenPointRotation(float fx, float fy);
  static float __GetDegreeFromPosition(int32_t x, int32_t y, int32_t cx, int32_t cy);

  // ---- Skill use ----
  void ClickSkillSlot(uint32_t slot);
  void ChangeCurrentSkillNumberOnly(uint32_t slot);
  void UseGuildSkill(uint32_t slot);
  void SetComboSkillFlag(bool on);
  bool IsSkillCoolTime(uint32_t slot) { return __CheckSkillCoolTime(slot); }
  bool __UseSkill(uint32_t slot);

  // ---- Picking up, mining and fishing ----
  void SendClickItemPacket(uint32_t itemVid);
  // The nearest ground item within reach is asked for; false when none lies within reach.
  bool PickCloseItem();
  void PickCloseItems();
  void RequestResourceMining(uint32_t vid, bool autoMining);
  void NEW_Fishing();
  void OpenCharacterMenu(uint32_t vid);

  // ---- Quick slots ----
  void GetGlobalQuickSlot(uint32_t globalIndex, uint8_t* type, uint16_t* position) const;
  void GetLocalQuickSlot(uint32_t localIndex, uint8_t* type, uint16_t* position) const;
  // A local index counts within the current page, so the same one names another slot after
  // SetQuickPage. With 8 slots to a page, local 3 on page 2 is global 2 * 8 + 3 = 19.
  uint32_t LocalQuickSlotIndexToGlobalQuickSlotIndex(uint32_t localIndex) const;
  uint32_t GetQuickPage() const { return m_playerData.quickPage; }
  // Signed, unlike the stored page, so a caller stepping back from page 0 can pass -1.
  void SetQuickPage(int32_t page);
  void RequestAddLocalQuickSlot(uint32_t localIndex, uint8_t type, uint16_t position);
  void RequestAddToEmptyLocalQuickSlot(uint8_t type, uint16_t position);
  void RequestDeleteGlobalQuickSlot(uint32_t globalIndex);
  void RequestMoveGlobalQuickSlotToLocalQuickSlot(uint32_t globalIndex, uint32_t localIndex);
  void RemoveQuickSlotByValue(uint8_t type, uint16_t position);
  void RequestUseLocalQuickSlot(uint32_t localIndex);

  // ---- Party ----
  void InsertPartyMember(uint32_t pid, const std::string& name);
  bool FindPartyMember(uint32_t pid, SPartyMemberRecord* record) const;
  bool LookupPartyMemberVID(uint32_t pid, uint32_t* vid) const;
  bool IsPartyMemberByName(const std::string& name) const;
  void LinkPartyMember(uint32_t pid, uint32_t vid);
  void UnlinkPartyMember(uint32_t pid);
  void UpdatePartyMemberInfo(uint32_t pid, uint8_t state, uint8_t hpPercentage);
  void UpdatePartyMemberAffect(uint32_t pid, uint8_t affectSlot, int16_t affect);
  void RemovePartyMember(uint32_t pid);
  void ExitParty();

  // ---- PvP marks ----
  void MarkChallengeInstance(uint32_t vid);
  void MarkRevengeInstance(uint32_t vid);
  void MarkCantFightInstance(uint32_t vid);
  void ForgetPvpInstance(uint32_t vid);
  bool IsChallengeInstance(uint32_t vid) const { return m_challengeInstanceSet.count(vid) != 0; }
  bool IsRevengeInstance(uint32_t vid) const { return m_revengeInstanceSet.count(vid) != 0; }
  bool IsCantFightInstance(uint32_t vid) const { return m_cantFightInstanceSet.count(vid) != 0; }

  // ---- Affects ----
  void AddOrUpdateAffect(const SAffectData& affect);
  void RemoveAffectData(uint32_t type, uint8_t applyOn);
  bool CheckAffect(uint32_t type, uint8_t applyOn) const;
  // The affects in the order of their type and apply point.
  std::vector<SAffectData> GetAffectDataVector() const;
  bool AffectIndexToSkillIndex(int32_t affect, uint32_t* skillIndex) const;
  bool AffectIndexToSkillSlotIndex(int32_t affect, uint32_t* slot) const;
  void SetAffect(uint32_t affect);
  void ResetAffect(uint32_t affect);
  void ClearAffects();

 private:
  void __UpdateBattleStatus();
  void __ShowCompass();
  void __ClearReservedAction();

  // Input.
  void __UpdateInput();
  void __Update_AutoAttack();
  // The autoAttack choice is passed on to the actor handlers, while the ground handlers have no
  // parameter for it.
  void __OnPress(bool autoAttack);
  void __OnClick(bool autoAttack);
  void __OnPressActor(CInstanceBase& main, uint32_t vid, bool autoAttack);
  void __OnClickActor(CInstanceBase& main, uint32_t vid, bool autoAttack);
  void __OnPressGround(CInstanceBase& main, const Vector3& point);
  void __OnClickGround(CInstanceBase& main, const Vector3& point);
  void __OnPressScreen();
  void __ReserveClickGround(const Vector3& point);
  void __ReserveClickItem(uint32_t vid);
  void __ReserveClickActor(uint32_t vid);
  void __ReserveProcess_ClickActor();
  bool __ChangeTargetToPickedInstance();
  CInstanceBase* __GetAliveTargetInstancePtr();
  CInstanceBase* __GetDeadTargetInstancePtr();
  bool __CanAttack();
  bool __CanMove();
  bool __CanShot(CInstanceBase& main, CInstanceBase& target);
  bool __IsMovableGroundDistance(CInstanceBase& main, const Vector3& point) const;
  bool __GetPickedItemID(uint32_t* vid);
  bool __GetPickedActorID(uint32_t* vid);
  bool __GetPickingPosition(Vector3* point);

  // Skill use.
  void __UseCurrentSkill() { __UseSkill(m_dwcurSkillSlotIndex); }
  bool __CanUseSkill();
  bool __CheckSpecialSkill(uint32_t slot);
  bool __CheckSkillUsable(uint32_t slot);
  bool __CheckSkillCoolTime(uint32_t slot);
  bool __IsChargeAffect();
  bool __IsChargePending();
  bool __IsReservedUseSkill(uint32_t slot) const;
  bool __HasEnoughArrow();
  // Reads the opposite way to __HasEnoughArrow: true here means the cost cannot be paid.
  bool __IsNotEnoughHP(const SSkillData& skill, float power);
  bool __IsNotEnoughSP(uint32_t skillIndex, const SSkillData& skill, float power);
  bool __HasItem(uint32_t vnum) const;
  uint32_t __GetSkillTargetRange(const SSkillData& skill);
  bool __ProcessEnemySkillTargetRange(CInstanceBase& main, CInstanceBase& target, const SSkillData& skill,
                                      uint32_t slot);
  void __ReserveUseSkill(uint32_t vid, uint32_t slot, uint32_t range);
  void __SendUseSkillPacket(uint32_t slot, uint32_t targetVid);
  void __SendUseSkill(uint32_t slot);
  void __RefuseSkill(const char* reason);

  // Picking up, mining and fishing.
  void __OnPressItem(CInstanceBase& main, uint32_t vid);
  void __ReserveProcess_ClickItem();
  void __ReserveProcess_Mining();
  void __SendClickActorPacket(CInstanceBase& instance);
  bool __TryPullFishingRod();
  uint32_t __GetItemPickupDistance();
  // Drops only the auto-attack vid, with 0 standing for none. The selected target in m_dwTargetVID
  // and any reserved action stay as they are.
  void __ClearAutoAttackTargetActor() { m_dwAutoAttackTargetVID = 0; }
  void __RefreshPartyMemberTextTail(uint32_t vid);
  // Members keep vids, so each use looks the instance up afresh. Do not store the pointer beyond
  // the current work, as the instance may be deleted later.
  CInstanceBase* __GetInstance(uint32_t vid) const;
  bool __IsValidItemPosition(const SItemSlotPos& position) const;
  // The compiler picks between the two overloads by constness: setters get a record they can
  // change, while const queries get the read-only one.
  SInventoryItemRecord* __GetItem(const SItemSlotPos& position);
  const SInventoryItemRecord* __GetItem(const SItemSlotPos& position) const;
  const SSkillSlot* __GetSkillSlot(uint32_t slot) const;
  bool __GetSkillType(uint32_t skillIndex, uint8_t* type) const;
  void __Call(const char* method, const std::vector<PlayerCallbackArg>& args = {});

  // Members, in the order the class declares them.
  PlayerGameWindowPtr m_gameWindow;
  // Leads from a skill index to its slot, the reverse of SSkillSlot::dwIndex. The two have to
  // change together, or a lookup would lead to a slot holding another skill. It lies outside
  // SPlayerData, so resetting that struct does not empty it.
  std::map<uint32_t, uint32_t> m_skillSlotDict;
  std::string m_stName;
  uint32_t m_dwMainCharacterIndex = 0;
  uint32_t m_dwRace = 0;
  uint32_t m_dwWeaponMinPower = 0;
  uint32_t m_dwWeaponMaxPower = 0;
  uint32_t m_dwWeaponMinMagicPower = 0;
  uint32_t m_dwWeaponMaxMagicPower = 0;
  uint32_t m_dwWeaponAddPower = 0;
  uint32_t m_dwAutoAttackTargetVID = 0;
  // Decides which of the reserved fields below mean anything. A vid, item or point left over from
  // an earlier action has to be ignored unless the mode calls for it.
  uint32_t m_eReservedMode = RESERVED_ACTION_NONE;
  float m_fReservedDelayTime = 0.0f;
  uint8_t m_isUp = 0, m_isDown = 0, m_isLeft = 0, m_isRight = 0;
  uint8_t m_isAtkKey = 0;
  uint8_t m_isDirKey = 0;
  uint8_t m_isCmrRot = 1;
  uint8_t m_isSmtMov = 0;
  uint8_t m_isDirMov = 0;
  // Also passed as the fallback when a new speed is set, which is how a value that is no number
  // leaves it unchanged. A request for 500 is stored as 360, and one for -5 as 0.
  float m_fCmrRotSpd = 20.0f;
  SPlayerData m_playerData;
  uint32_t m_dwcurAttackingMotionIndex = 0;
  uint32_t m_dwReservedTargetVID = 0;
  uint32_t m_dwReservedItemVID = 0;
  // Starts beyond the 255 slots to mean that no skill is chosen, since 0 is a real slot.
  // __UseCurrentSkill hands it on unchecked, so __UseSkill receives 4294967295 until a slot is
  // chosen.
  uint32_t m_dwcurSkillSlotIndex = 0xFFFFFFFFu;
  // Separate from the current slot, so choosing another skill while one is waiting does not change
  // which one is waiting.
  uint32_t m_dwSkillSlotIndexReserved = 0;
  uint32_t m_dwSkillRangeReserved = 0;
  Vector3 m_kPPosReserved;
  uint32_t m_isPlayingEmotion = 0;
  // A flag of its own tells whether a destination is set, because the coordinates 0, 0 could be a
  // real place.
  uint32_t m_isDestPosition = 0;
  int32_t m_ixDestPos = 0;
  int32_t m_iyDestPos = 0;
  uint32_t m_iLastAlarmTime = 0;
  std::map<uint32_t, SPartyMemberRecord> m_partyMemberMap;
  // Nothing in the storage stops a vid from being in more than one of these three sets. If marks
  // are to exclude each other, the methods that set them have to see to it.
  std::set<uint32_t> m_challengeInstanceSet;
  std::set<uint32_t> m_revengeInstanceSet;
  std::set<uint32_t> m_cantFightInstanceSet;
  // The limits stand beside the containers, since std::map and std::set accept entries without
  // end. A new path that inserts into one of them has to consult the matching bound too.
  CListBound m_partyBound{"Party members", PARTY_MEMBER_MAX_NUM};
  CListBound m_challengeBound{"Challenged characters", PVP_MARK_MAX_NUM};
  CListBound m_revengeBound{"Characters to avenge on", PVP_MARK_MAX_NUM};
  CListBound m_cantFightBound{"Characters that cannot be fought", PVP_MARK_MAX_NUM};
  uint8_t m_isOpenPrivateShop = 0;
  uint8_t m_isObserverMode = 0;
  uint32_t m_isConsumingStamina = 0;
  // Kept as a float because the cost is given per second: at 10 a second, a fiftieth of a second
  // costs 0.2, which a whole number would lose.
  float m_fCurrentStamina = 0.0f;
  float m_fConsumeStaminaPerSec = 0.0f;
  int32_t m_inGuildAreaID = -1;
  uint32_t m_dwMobileFlag = 0;
  // This and the level limit check start switched on. IsCoolTimeCheck reports this one.
  uint32_t m_sysIsCoolTime = 1;
  uint32_t m_sysIsLevelLimit = 1;
  uint32_t m_dwPlayerEffect = 0;
  // In the order of EMouseButton: the left button starts as MBF_SMART (0), the right and middle
  // ones as MBF_CAMERA (2). Reordering either enum would silently change these defaults.
  uint32_t m_adwMouseFunction[3] = {0, 2, 2};
  uint32_t m_dwTargetVID = 0;
  uint32_t m_dwTargetEndTime = 0;
  uint32_t m_dwPlayTime = 0;
  float m_fMinClickDistance = 40.0f;
  // Throttles of the click, pick-up-all and rod-pull requests, shared by every caller (program clock).
  uint32_t m_dwNextClickPacketTime = 0;
  uint32_t m_dwNextPickUpAllTime = 0;
  uint32_t m_dwLastFishingPullTime = 0;
  // Not every affect need have a skill, hence the bool result of AffectIndexToSkillIndex. No map
  // leads straight from affect to slot; that takes a second step from the skill index.
  std::map<int32_t, uint32_t> m_kMap_dwAffectIndexToSkillIndex;
  // By type and apply point, so that a server's affect costs the same however many the player has.
  std::map<uint64_t, SAffectData> m_affects;
  CListBound m_affectBound{"Affects", AFFECT_MAX_NUM};
};
