// Module "player", except its item functions (PythonPlayerModuleItem.cpp) and the inventory readers
// (PythonPlayerModuleInventory.cpp). Almost every function forwards to one operation of the player; the
// table below says, per function, how its arguments are read and what a wrong one does. Unless a function
// says otherwise a missing or mistyped argument returns None quietly; "T" functions raise the
// bad-argument type error instead.
#include "player/PythonPlayerModule.h"

#include <map>
#include <memory>
#include <string>

#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "core/GuildNameLookup.h"
#include "core/PythonUtils.h"
#include "player/PlayerServices.h"
#include "player/PythonItemModule.h"
#include "player/PythonPlayer.h"
#include "player/PythonPlayerModuleInternal.h"
#include "render/GraphicImage.h"
#include "ui/PythonImageModule.h"

namespace playermodule {

// Gives null while no player exists, so callers test the pointer before use. The wrappers below
// turn a null player into a quiet None or a neutral answer such as 0.
CPythonPlayer* Player() { return CPythonPlayer::InstancePtr(); }

}  // namespace playermodule

namespace {

using playermodule::Bool;
using playermodule::Int;

// Matches ATT_SPEED in kConstants. GetStatus compares the scripts' number with it, so the two must
// change together.
constexpr uint32_t kAttSpeedPoint = 17;
// Same number as EXP in kConstants; GetEXP reads this point without the script naming it.
constexpr uint32_t kExpPoint = 3;
// A weapon type as returned by GetWeaponType(), not a status point, although it shares the number
// 3 with kExpPoint.
constexpr uint32_t kTwoHandedWeapon = 3;
// Must equal PARTY_STATE_LEADER in kConstants, since both are matched against the byState of a
// party record.
constexpr uint8_t kPartyStateLeader = 1;

// A missing or mistyped argument: None, with nothing left pending.
PyObject* Quiet() { return PyRaiseFormatted(); }

// Null both when there is no player and when the player has no main character yet, so one test by
// the caller covers both cases.
CInstanceBase* MainInstance() {
  CPythonPlayer* player = playermodule::Player();
  return player ? player->GetMainInstance() : nullptr;
}

// Null when the character manager is absent or does not know the VID. Callers treat the two alike.
CInstanceBase* Instance(uint32_t vid) {
  CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr();
  return characters ? characters->GetInstancePtr(vid) : nullptr;
}

// The game window the scripts registered, kept with a counted reference so that a window the scripts
// drop without unregistering stays callable.
class CPythonPlayerGameWindow : public IPlayerGameWindow {
 public:
  // Takes its own count on the window object, which the destructor gives back, so one wrapper
  // stands for exactly one reference.
  explicit CPythonPlayerGameWindow(PyObject* object) : m_object(object) { Py_INCREF(m_object); }
  // Runs when the last shared_ptr to the wrapper goes. Without the check below, dropping the count
  // after the interpreter has shut down would touch an object system that is no longer there.
  ~CPythonPlayerGameWindow() override {
    // The player can outlive the interpreter at the very end of the run.
    if (Py_IsInitialized()) Py_DECREF(m_object);
  }

  // Turns the C++ arguments into a Python tuple in the same order and calls the named method of
  // the window. If the tuple or an item cannot be built, the script error is printed and the
  // method is not called, so the caller gets no sign of failure.
  void Call(const char* method, const std::vector<PlayerCallbackArg>& args) override {
    PyObject* tuple = PyTuple_New(Py_ssize_t(args.size()));
    if (!tuple) {
      PrintScriptError();
      return;
    }
    for (size_t i = 0; i < args.size(); ++i) {
      PyObject* item = nullptr;
      // The alternatives are tried in turn: int32_t becomes a Python int, float a Python float,
      // and what is left is read as std::string. A new alternative in PlayerCallbackArg needs its
      // own branch here, because std::get throws on a type it does not hold.
      if (const int32_t* n = std::get_if<int32_t>(&args[i]))
        item = PyLong_FromLong(*n);
      else if (const float* f = std::get_if<float>(&args[i]))
        item = PyFloat_FromDouble(*f);
      else
        item = PyStringFromCodePage(std::get<std::string>(args[i]));
      if (!item) {
        // Releasing the tuple also releases the items already placed in it. The slots not yet
        // filled are null, which tuple destruction accepts.
        Py_DECREF(tuple);
        PrintScriptError();
        return;
      }
      // PyTuple_SET_ITEM takes over the reference to item, so it must not be released here as
      // well. Filling in place is allowed because the tuple is new and nobody else has seen it.
      PyTuple_SET_ITEM(tuple, Py_ssize_t(i), item);
    }
    // A callback may replace the window; the call keeps this one alive until it returns.
    PyObject* object = m_object;
    Py_INCREF(object);
    PyRaiseCallback(object, kGameWindowHolder, method, tuple);
    // Uses the local pointer and not m_object: if the callback replaced the window, this wrapper
    // may already be destroyed and its member must not be read.
    Py_DECREF(object);
  }

 private:
  PyObject* m_object;
};

// The emotion icons by emotion number; the first image registered for a number stays.
std::map<int32_t, CGraphicImage*>& EmotionIcons() {
  // Built on first use and shared by the register, lookup and clear functions. The map holds plain
  // pointers, and erasing an entry does not release the image.
  static std::map<int32_t, CGraphicImage*> icons;
  return icons;
}

// Reads one integer argument; the out value is the low 32 bits.
bool ReadInt(PyObject* args, int index, int32_t* out) { return TupleArgInt(args, index, out); }
// Reads through a signed integer and reinterprets it, so a script's -1 arrives as 4294967295. On
// failure *out keeps its old value, which is why callers return before using it.
bool ReadU(PyObject* args, int index, uint32_t* out) {
  int32_t value = 0;
  if (!TupleArgInt(args, index, &value)) return false;
  *out = uint32_t(value);
  return true;
}

// A function of one integer argument (VID, slot, PID, index ...) that answers through fn.
template <PyObject* (*fn)(CPythonPlayer&, uint32_t)>
PyObject* OneArg(PyObject*, PyObject* args) {
  // Adapts a function taking a player and a number to the signature Python calls. Both the
  // argument and the player must be there before fn runs, so fn can take the player by reference;
  // otherwise the answer is None.
  uint32_t value = 0;
  CPythonPlayer* player = playermodule::Player();
  if (!ReadU(args, 0, &value) || !player) return Quiet();
  return fn(*player, value);
}

// A function without arguments; any given are ignored.
template <PyObject* (*fn)(CPythonPlayer&)>
PyObject* NoArg(PyObject*, PyObject*) {
  // The counterpart of OneArg for functions that need only the player. fn is not entered without
  // one, and the script then gets None, not 0.
  CPythonPlayer* player = playermodule::Player();
  if (!player) return Quiet();
  return fn(*player);
}

// A relation between the main character and another character; 0 when either is missing.
template <bool (CInstanceBase::*test)(CInstanceBase&)>
PyObject* MainRelation(PyObject*, PyObject* args) {
  // A bad argument gives None, while an unknown VID or a missing main character gives 0. The main
  // character is the one the test is called on, so the order matters for relations that are not
  // symmetric.
  uint32_t vid = 0;
  if (!ReadU(args, 0, &vid)) return Quiet();
  CInstanceBase* main = MainInstance();
  CInstanceBase* other = Instance(vid);
  return Bool(main && other && (main->*test)(*other));
}

// Free-function form of the empire test, so that it can be the template argument of
// MainRelationFn.
bool SameEmpire(CInstanceBase& main, CInstanceBase& other) { return main.IsSameEmpire(other); }

// Works as MainRelation does, with the same None and 0 answers, but takes a free function of both
// characters in place of a member function.
template <bool (*test)(CInstanceBase&, CInstanceBase&)>
PyObject* MainRelationFn(PyObject*, PyObject* args) {
  uint32_t vid = 0;
  if (!ReadU(args, 0, &vid)) return Quiet();
  CInstanceBase* main = MainInstance();
  CInstanceBase* other = Instance(vid);
  return Bool(main && other && test(*main, *other));
}

// ---- main character and display ----

PyObject* SetMainCharacterIndex(CPythonPlayer& player, uint32_t vid) {
  // The index lives in two places: the player keeps the VID, and the character manager keeps its
  // main instance. Both are set here so that they name the same character; without a manager only
  // the player is updated.
  player.SetMainCharacterIndex(vid);
  if (CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr())
    characters->SetMainInstance(vid);
  return PyReturnNone();
}

// Returns the stored point, except that attack speed is lowered while the main character holds a
// two-handed weapon. With a stored 100 and a decrease of 10 the script sees 90. The stored value
// is not changed, so repeated calls do not subtract twice.
PyObject* GetStatus(CPythonPlayer& player, uint32_t type) {
  int32_t value = player.GetStatus(type);
  CInstanceBase* main = player.GetMainInstance();
  if (type == kAttSpeedPoint && main && main->GetWeaponType() == kTwoHandedWeapon)
    value -= GetTwoHandedWeaponAttSpeedDecreaseValue();
  return Int(value);
}

// Both numbers are read before anything is written, so a bad second argument leaves the point as
// it was.
PyObject* playerSetStatus(PyObject*, PyObject* args) {
  uint32_t type = 0, value = 0;
  CPythonPlayer* player = playermodule::Player();
  if (!ReadU(args, 0, &type) || !ReadU(args, 1, &value) || !player) return Quiet();
  player->SetStatus(type, value);
  return PyReturnNone();
}

// The time goes through ReadU, so it is kept as an unsigned 32-bit number; GetPlayTime answers it
// as unsigned too.
PyObject* playerSetPlayTime(PyObject*, PyObject* args) {
  uint32_t time = 0;
  CPythonPlayer* player = playermodule::Player();
  if (!ReadU(args, 0, &time) || !player) return Quiet();
  player->SetPlayTime(time);
  return PyReturnNone();
}

// The player fills the vector and the script gets a tuple of three floats. The values are widened
// to double because that is what the f format of Py_BuildValue takes through variable arguments.
PyObject* GetMainCharacterPosition(CPythonPlayer& player) {
  Vector3 position;
  player.GetMainCharacterPosition(&position);
  return Py_BuildValue("(fff)", double(position.x), double(position.y), double(position.z));
}

// Without a main character, or when the lookup fails, the answer is an empty string and not None.
// The name is cleared on failure so that nothing the lookup may have written reaches the script.
PyObject* GetGuildName(CPythonPlayer& player) {
  CInstanceBase* main = player.GetMainInstance();
  std::string name;
  if (!main || !LookupGuildName(main->GetGuildID(), name)) name.clear();
  return PyStringFromCodePage(name);
}

// Answers the alignment and its grade as a pair. Without a main character the pair is (0, 4), so
// scripts can always unpack two numbers as long as the player exists.
PyObject* GetAlignmentData(CPythonPlayer& player) {
  CInstanceBase* main = player.GetMainInstance();
  if (!main) return Py_BuildValue("(ii)", 0, 4);
  return Py_BuildValue("(ii)", int(main->GetAlignment()), int(main->GetAlignmentGrade()));
}

// Wraps a const yes-or-no test of the main character; the answer is 0 while there is no main
// character.
template <bool (CInstanceBase::*test)() const>
PyObject* MainTest(CPythonPlayer& player) {
  CInstanceBase* main = player.GetMainInstance();
  return Bool(main && (main->*test)());
}

PyObject* IsInSafeArea(CPythonPlayer& player) {
  CInstanceBase* main = player.GetMainInstance();
  return Bool(main && main->IsInSafeArea());
}

// One body serves ShowPlayer and HidePlayer, chosen at compile time. Without a main character
// nothing happens and the script still gets None.
template <bool show>
PyObject* ShowOrHide(CPythonPlayer& player) {
  if (CInstanceBase* main = player.GetMainInstance()) show ? main->Show() : main->Hide();
  return PyReturnNone();
}

// Registers the window that receives the player's callbacks. Passing None unregisters by handing
// the player a null pointer; another object gets a new wrapper with its own count. The argument is
// checked before the player, so a bad call raises the type error even when no player exists.
PyObject* playerSetGameWindow(PyObject*, PyObject* args) {
  PyObject* object = nullptr;
  if (!TupleArgObject(args, 0, &object)) return PyRaiseBadArgument();
  CPythonPlayer* player = playermodule::Player();
  if (!player) return PyReturnNone();
  player->SetGameWindow(object == Py_None ? nullptr : std::make_shared<CPythonPlayerGameWindow>(object));
  return PyReturnNone();
}

PyObject* playerSetWeaponAttackBonusFlag(PyObject*, PyObject* args) {
  int32_t flag = 0;
  if (!ReadInt(args, 0, &flag)) return Quiet();
  return PyReturnNone();
}

PyObject* playerDoNothing(PyObject*, PyObject*) { return PyReturnNone(); }

// Sends the packet only when a sender is registered. The script gets None either way and cannot
// tell whether anything was sent.
PyObject* playerChangeGlobalChatStatus(PyObject*, PyObject*) {
  if (IPlayerPacketSender* sender = GetPlayerPacketSender()) sender->SendChangeGlobalChatStatusPacket();
  return PyReturnNone();
}

// ---- input and camera ----

template <void (IPlayerScriptInput::*set)(int32_t, int32_t)>
PyObject* InputPair(PyObject*, PyObject* args) {
  // Hands two integers to the input in script order, without a range check. Both are read first,
  // so the input is not called with half of a pair.
  int32_t a = 0, b = 0;
  if (!ReadInt(args, 0, &a) || !ReadInt(args, 1, &b)) return Quiet();
  if (IPlayerScriptInput* input = GetPlayerScriptInput()) (input->*set)(a, b);
  return PyReturnNone();
}

// Answers 0 when no input is registered, the same number as MBF_SMART.
PyObject* playerGetMouseFunc(PyObject*, PyObject* args) {
  int32_t button = 0;
  if (!ReadInt(args, 0, &button)) return Quiet();
  IPlayerScriptInput* input = GetPlayerScriptInput();
  return Int(input ? input->GetMouseFunc(button) : 0);
}

// The state is passed on as the raw number, unlike the attack key and the camera mode, which are
// reduced to true or false.
PyObject* playerSetMouseMiddleButtonState(PyObject*, PyObject* args) {
  int32_t state = 0;
  if (!ReadInt(args, 0, &state)) return Quiet();
  if (IPlayerScriptInput* scriptInput = GetPlayerScriptInput()) scriptInput->SetMouseMiddleButtonState(state);
  return PyReturnNone();
}

// A non-zero number counts as pressed, so 2 acts like 1. A missing argument is reported with a
// message in place of the quiet None.
PyObject* playerSetAttackKeyState(PyObject*, PyObject* args) {
  int32_t pressed = 0;
  if (!ReadInt(args, 0, &pressed))
    return PyRaiseFormatted("playerSetAttackKeyState(isPressed) - There is no first argument");
  if (IPlayerScriptInput* scriptInput = GetPlayerScriptInput()) scriptInput->SetAttackKeyState(pressed != 0);
  return PyReturnNone();
}

// The arguments are checked one by one so that the message can say which is missing. The key
// number is forwarded as given; only the pressed state is reduced to true or false.
PyObject* playerSetSingleDIKKeyState(PyObject*, PyObject* args) {
  int32_t key = 0, pressed = 0;
  if (!ReadInt(args, 0, &key))
    return PyRaiseFormatted("playerSetSingleDIKKeyState(eDIK, isPressed) - There is no first argument");
  if (!ReadInt(args, 1, &pressed))
    return PyRaiseFormatted("playerSetSingleDIKKeyState(eDIK, isPressed) - There is no second argument");
  if (IPlayerScriptInput* scriptInput = GetPlayerScriptInput())
    scriptInput->SetSingleDIKKeyState(key, pressed != 0);
  return PyReturnNone();
}

// One of the functions that raise the type error on a bad argument. The check comes before the
// input is looked up, so the error does not depend on an input being registered.
PyObject* playerSetQuickCameraMode(PyObject*, PyObject* args) {
  int32_t on = 0;
  if (!ReadInt(args, 0, &on)) return PyRaiseBadArgument();
  if (IPlayerScriptInput* scriptInput = GetPlayerScriptInput()) scriptInput->SetQuickCameraMode(on != 0);
  return PyReturnNone();
}

// Reads a float, where the neighbouring input functions read integers, and passes it on without
// limiting its range or sign.
PyObject* playerSetAutoCameraRotationSpeed(PyObject*, PyObject* args) {
  float speed = 0.0f;
  if (!TupleArgFloat(args, 0, &speed)) return Quiet();
  if (IPlayerScriptInput* scriptInput = GetPlayerScriptInput())
    scriptInput->SetAutoCameraRotationSpeed(speed);
  return PyReturnNone();
}

// For input requests without arguments; whatever the script passes is ignored. With no input
// registered the call does nothing and still returns None.
template <void (IPlayerScriptInput::*request)()>
PyObject* InputRequest(PyObject*, PyObject*) {
  if (IPlayerScriptInput* input = GetPlayerScriptInput()) (input->*request)();
  return PyReturnNone();
}

// Asks for the nearest ground item within reach: whether one lay there.
PyObject* PickCloseItem(PyObject*, PyObject*) {
  // A missing input gives the same 0 as finding nothing, so 0 does not prove that the ground was
  // empty.
  IPlayerScriptInput* input = GetPlayerScriptInput();
  return Bool(input && input->PickCloseItem());
}

// One slot or VID handed to the input; strict functions raise the type error on a bad argument.
template <void (IPlayerScriptInput::*request)(uint32_t), bool strict>
PyObject* InputOne(PyObject*, PyObject* args) {
  // The strict flag affects only a bad argument. A missing input is ignored in both forms, and
  // None does not confirm that the request was carried out.
  uint32_t value = 0;
  if (!ReadU(args, 0, &value)) return strict ? PyRaiseBadArgument() : Quiet();
  if (IPlayerScriptInput* input = GetPlayerScriptInput()) (input->*request)(value);
  return PyReturnNone();
}

// Needs both the VID and the flag; leaving out the flag is not read as 0 but drops the whole
// request.
PyObject* playerRequestResourceMining(PyObject*, PyObject* args) {
  uint32_t vid = 0;
  int32_t autoMining = 0;
  if (!ReadU(args, 0, &vid) || !ReadInt(args, 1, &autoMining)) return Quiet();
  if (IPlayerScriptInput* scriptInput = GetPlayerScriptInput())
    scriptInput->RequestResourceMining(vid, autoMining != 0);
  return PyReturnNone();
}

// Goes to the player directly and not through the input, so it works while no input is registered,
// unlike EndMouseWalking.
PyObject* EndKeyWalkingImmediately(CPythonPlayer& player) {
  player.NEW_Stop();
  return PyReturnNone();
}

// ---- targets, characters and marks ----

PyObject* SetTarget(CPythonPlayer& player, uint32_t vid) {
  player.SetTarget(vid, true);
  return PyReturnNone();
}

// Clearing is SetTarget with VID 0, so it takes the same path through the player as choosing a
// target.
PyObject* ClearTarget(CPythonPlayer& player) {
  player.SetTarget(0, true);
  return PyReturnNone();
}

// A missing character gives -1.0, which a real distance cannot be, so scripts can tell it from
// standing on the same spot. A bad argument gives None and not a float.
PyObject* playerGetCharacterDistance(PyObject*, PyObject* args) {
  uint32_t vid = 0;
  if (!ReadU(args, 0, &vid)) return Quiet();
  CInstanceBase* main = MainInstance();
  CInstanceBase* other = Instance(vid);
  return PyFloat_FromDouble(main && other ? double(main->GetDistanceToInstance(*other)) : -1.0);
}

// ---- skills ----

PyObject* playerSetSkill(PyObject*, PyObject* args) {
  uint32_t slot = 0, skill = 0;
  CPythonPlayer* player = playermodule::Player();
  if (!ReadU(args, 0, &slot) || !ReadU(args, 1, &skill) || !player) return Quiet();
  player->SetSkill(slot, skill);
  return PyReturnNone();
}

// A skill without a slot gives None, not 0, so slot 0 remains a distinct answer.
PyObject* GetSkillSlotIndex(CPythonPlayer& player, uint32_t skill) {
  uint32_t slot = 0;
  if (!player.FindSkillSlotIndex(skill, &slot)) return Quiet();
  return Int(long(slot));
}

// Returns the full cool time first and the elapsed part second. The remaining time is the
// difference: (10.0, 4.0) leaves 6.0.
PyObject* GetSkillCoolTime(CPythonPlayer& player, uint32_t slot) {
  return Py_BuildValue("(ff)", double(player.GetSkillCoolTime(slot)),
                       double(player.GetSkillElapsedCoolTime(slot)));
}

// The answer comes from the input, not from the player. OneArg still requires a player, so no
// player gives None, while a player without a registered input gives 0.
PyObject* IsSkillCoolTime(CPythonPlayer&, uint32_t slot) {
  IPlayerScriptInput* input = GetPlayerScriptInput();
  return Int(input && input->IsSkillCoolTime(slot) ? 1 : 0);
}

// The cast undoes the unsigned reading in OneArg, so a script's -1 reaches the player as -1 again.
// An affect without a skill gives 0, in contrast to the None of GetSkillSlotIndex.
PyObject* AffectIndexToSkillIndex(CPythonPlayer& player, uint32_t affect) {
  uint32_t skill = 0;
  if (!player.AffectIndexToSkillIndex(int32_t(affect), &skill)) return Int(0);
  return Int(long(skill));
}

// Raises the type error on a bad argument, and the second one must be readable as a byte. Since
// the player is tested last, a missing player gives 0 and not None.
PyObject* playerCheckAffect(PyObject*, PyObject* args) {
  uint32_t type = 0;
  uint8_t applyOn = 0;
  CPythonPlayer* player = playermodule::Player();
  if (!TupleArgUInt(args, 0, &type) || !TupleArgByte(args, 1, &applyOn)) return PyRaiseBadArgument();
  return Bool(player && player->CheckAffect(type, applyOn));
}

// ---- quick slots ----

template <void (CPythonPlayer::*get)(uint32_t, uint8_t*, uint16_t*) const>
PyObject* QuickSlot(CPythonPlayer& player, uint32_t index) {
  // Both outputs start at zero, so a getter that leaves them untouched for some index yields (0,
  // 0). The local and the global getter share this body and differ only in how they take the
  // index.
  uint8_t type = 0;
  uint16_t position = 0;
  (player.*get)(index, &type, &position);
  return Py_BuildValue("(ii)", int(type), int(position));
}

// Type and position are read as 32-bit numbers and then cut to 8 and 16 bits: a type of 257 would
// arrive as 1, and a position of 65537 also as 1. Callers must keep to these ranges.
PyObject* playerRequestAddLocalQuickSlot(PyObject*, PyObject* args) {
  uint32_t local = 0, type = 0, position = 0;
  CPythonPlayer* player = playermodule::Player();
  if (!ReadU(args, 0, &local) || !ReadU(args, 1, &type) || !ReadU(args, 2, &position) || !player)
    return Quiet();
  player->RequestAddLocalQuickSlot(local, uint8_t(type), uint16_t(position));
  return PyReturnNone();
}

// Takes no slot number, because the player picks the slot. Type and position are narrowed as in
// playerRequestAddLocalQuickSlot.
PyObject* playerRequestAddToEmptyLocalQuickSlot(PyObject*, PyObject* args) {
  uint32_t type = 0, position = 0;
  CPythonPlayer* player = playermodule::Player();
  if (!ReadU(args, 0, &type) || !ReadU(args, 1, &position) || !player) return Quiet();
  player->RequestAddToEmptyLocalQuickSlot(uint8_t(type), uint16_t(position));
  return PyReturnNone();
}

// The source comes first as a global index, the destination second as a local one. Both are plain
// integers, so swapping them would not be noticed here.
PyObject* playerRequestMoveGlobalQuickSlotToLocalQuickSlot(PyObject*, PyObject* args) {
  uint32_t global = 0, local = 0;
  CPythonPlayer* player = playermodule::Player();
  if (!ReadU(args, 0, &global) || !ReadU(args, 1, &local) || !player) return Quiet();
  player->RequestMoveGlobalQuickSlotToLocalQuickSlot(global, local);
  return PyReturnNone();
}

// Finds its slot by content, not by index: type and position must be the pair the slot holds,
// narrowed to the same widths as when it was added.
PyObject* playerRemoveQuickSlotByValue(PyObject*, PyObject* args) {
  uint32_t type = 0, position = 0;
  CPythonPlayer* player = playermodule::Player();
  if (!ReadU(args, 0, &type) || !ReadU(args, 1, &position) || !player) return Quiet();
  player->RemoveQuickSlotByValue(uint8_t(type), uint16_t(position));
  return PyReturnNone();
}

// The page is turned back into a signed number, so a script's -1 reaches the player as -1 and not
// as 4294967295.
PyObject* SetQuickPage(CPythonPlayer& player, uint32_t page) {
  player.SetQuickPage(int32_t(page));
  return PyReturnNone();
}

// Adapts a player operation with one number and no result to the shape OneArg expects. The script
// gets None whatever the operation did.
template <void (CPythonPlayer::*request)(uint32_t)>
PyObject* Forward(CPythonPlayer& player, uint32_t value) {
  (player.*request)(value);
  return PyReturnNone();
}

// The same adapter for operations without arguments; it is wrapped in NoArg in the table.
template <void (CPythonPlayer::*request)()>
PyObject* ForwardNoArg(CPythonPlayer& player) {
  (player.*request)();
  return PyReturnNone();
}

// ---- party ----

PyObject* IsPartyLeader(CPythonPlayer& player, uint32_t vid) {
  // Party records are found by PID, so the VID is translated first. The chain stops at the first
  // failure, so pid and member are read only once they have been filled. A character outside the
  // party gives 0.
  uint32_t pid = 0;
  CPythonPlayer::SPartyMemberRecord member;
  return Bool(player.GetPartyMemberPIDByVID(vid, &pid) && player.FindPartyMember(pid, &member) &&
              member.byState == kPartyStateLeader);
}

// Shortcut for callers that already hold the PID; it makes the same leader test as IsPartyLeader
// without the VID lookup.
PyObject* IsPartyLeaderByPID(CPythonPlayer& player, uint32_t pid) {
  CPythonPlayer::SPartyMemberRecord member;
  return Bool(player.FindPartyMember(pid, &member) && member.byState == kPartyStateLeader);
}

// An unknown member gives 0, the same number as PARTY_STATE_NORMAL. A caller that has to know
// whether the member exists can use GetPartyMemberAffects, whose answers differ in type.
PyObject* GetPartyMemberState(CPythonPlayer& player, uint32_t pid) {
  CPythonPlayer::SPartyMemberRecord member;
  return Int(player.FindPartyMember(pid, &member) ? member.byState : 0);
}

// An unknown member gives 0, just as a member recorded at 0 percent does.
PyObject* GetPartyMemberHPPercentage(CPythonPlayer& player, uint32_t pid) {
  CPythonPlayer::SPartyMemberRecord member;
  return Int(player.FindPartyMember(pid, &member) ? member.byHPPercentage : 0);
}

// The scripts tell "no such member" by the plain 0 in place of the tuple.
PyObject* GetPartyMemberAffects(CPythonPlayer& player, uint32_t pid) {
  // The seven entries are 16-bit and are promoted to int when passed, which is what the i format
  // reads. The number of format letters must match the number of values.
  CPythonPlayer::SPartyMemberRecord member;
  if (!player.FindPartyMember(pid, &member)) return Int(0);
  const int16_t* a = member.sAffects;
  return Py_BuildValue("(iiiiiii)", a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
}

// ---- emotions and effects ----

PyObject* playerRegisterEmotionIcon(PyObject*, PyObject* args) {
  int32_t emotion = 0;
  std::string file;
  if (!ReadInt(args, 0, &emotion) || !TupleArgString(args, 1, &file)) return Quiet();
  std::map<int32_t, CGraphicImage*>& icons = EmotionIcons();
  if (icons.count(emotion) == 0) icons[emotion] = GetResourceAsImage(file.c_str());
  return PyReturnNone();
}

// Hands the image to the scripts as a 64-bit handle. A number without a registered icon gives the
// handle 0 and no error.
PyObject* playerGetEmotionIconImage(PyObject*, PyObject* args) {
  int32_t emotion = 0;
  if (!ReadInt(args, 0, &emotion)) return Quiet();
  auto it = EmotionIcons().find(emotion);
  return PyMakeUInt64(it == EmotionIcons().end() ? 0 : ImageResourceHandle(it->second));
}

// RegisterEffect and RegisterCacheEffect share this body and differ only in the cache flag passed
// to the player. Bad arguments raise the type error; a missing player and a refused registration
// both end in the same message, which names the index and the file.
template <bool cache>
PyObject* RegisterEffect(PyObject*, PyObject* args) {
  int32_t index = 0;
  std::string file;
  if (!ReadInt(args, 0, &index) || !TupleArgString(args, 1, &file)) return PyRaiseBadArgument();
  CPythonPlayer* player = playermodule::Player();
  if (!player || !player->RegisterEffect(uint32_t(index), file.c_str(), cache))
    return PyRaiseFormatted("CPythonPlayer::RegisterEffect(eEft=%d, szFileName=%s", index, file.c_str());
  return PyReturnNone();
}

// ---- the table ----

#define QV_VAR(name, fn) \
  { #name, fn, METH_VARARGS, nullptr }
// The body becomes a captureless lambda used as the template argument of NoArg, with p as the
// player. The variadic parameter lets a body contain commas. METH_VARARGS is used even without
// arguments, because METH_NOARGS would make Python reject calls that pass some.
#define QV_NOARG(name, ...)                                                                   \
  {                                                                                           \
#name, NoArg < [](CPythonPlayer & p) -> PyObject* { __VA_ARGS__ }>, METH_VARARGS, nullptr \
  }
// As QV_NOARG, with v holding the first argument as an unsigned 32-bit number. The body runs only
// after v was read and a player was found.
#define QV_ONEARG(name, ...)                                                                               \
  {                                                                                                        \
#name, OneArg < [](CPythonPlayer & p, uint32_t v) -> PyObject* { __VA_ARGS__ }>, METH_VARARGS, nullptr \
  }

// Has no closing null entry, since initPlayer still appends the item functions. Entries whose
// template arguments contain a comma are wrapped in parentheses, or the macro would split them.
// GetJob is the race modulo 4, so race 5 gives job 1. GetElk and GetMoney return the same amount,
// and Render and StartMouseWalking are accepted but do nothing.
const PyMethodDef g_mainMethods[] = {
    // main character and display
    QV_VAR(SetMainCharacterIndex, OneArg<SetMainCharacterIndex>),
    QV_NOARG(GetMainCharacterIndex, return PyLong_FromUnsignedLong(p.GetMainCharacterIndex());),
    QV_ONEARG(IsMainCharacterIndex, return Bool(p.IsMainCharacterIndex(v));),
    QV_NOARG(GetMainCharacterName, return PyStringFromCodePage(p.GetName());),
    QV_NOARG(GetName, return PyStringFromCodePage(p.GetName());),
    QV_VAR(GetMainCharacterPosition, NoArg<GetMainCharacterPosition>),
    QV_NOARG(GetRace, return PyLong_FromUnsignedLong(p.GetRace());),
    QV_NOARG(GetJob, return PyLong_FromUnsignedLong(p.GetRace() % 4);),
    QV_NOARG(GetPlayTime, return PyLong_FromUnsignedLong(p.GetPlayTime());),
    QV_VAR(SetPlayTime, playerSetPlayTime),
    QV_VAR(GetStatus, OneArg<GetStatus>),
    QV_VAR(SetStatus, playerSetStatus),
    QV_NOARG(GetEXP, return Int(p.GetStatus(kExpPoint));),
    QV_NOARG(GetElk, return PyLong_FromUnsignedLong(p.GetMoney());),
    QV_NOARG(GetMoney, return PyLong_FromUnsignedLong(p.GetMoney());),
    QV_NOARG(GetGuildID, CInstanceBase* main = p.GetMainInstance();
             return PyLong_FromUnsignedLong(main ? main->GetGuildID() : 0);),
    QV_VAR(GetGuildName, NoArg<GetGuildName>),
    QV_VAR(GetAlignmentData, NoArg<GetAlignmentData>),
    QV_NOARG(GetPKMode, return PyLong_FromUnsignedLong(p.GetPKMode());),
    QV_NOARG(IsObserverMode, return Bool(p.IsObserverMode());),
    QV_NOARG(IsOpenPrivateShop, return Bool(p.IsOpenPrivateShop());),
    QV_NOARG(HasMobilePhoneNumber, return Bool(p.HasMobilePhoneNumber());),
    QV_VAR(IsInSafeArea, NoArg<IsInSafeArea>),
    QV_VAR(IsMountingHorse, NoArg<MainTest<&CInstanceBase::IsMountingHorse>>),
    QV_VAR(IsActingEmotion, NoArg<MainTest<&CInstanceBase::IsActingEmotion>>),
    QV_VAR(ShowPlayer, NoArg<ShowOrHide<true>>),
    QV_VAR(HidePlayer, NoArg<ShowOrHide<false>>),
    QV_VAR(SetGameWindow, playerSetGameWindow),
    QV_VAR(Update, NoArg<ForwardNoArg<&CPythonPlayer::Update>>),
    QV_VAR(Render, playerDoNothing),
    QV_VAR(StartMouseWalking, playerDoNothing),
    QV_VAR(Clear, NoArg<ForwardNoArg<&CPythonPlayer::Clear>>),
    QV_VAR(ClearSkillDict, NoArg<ForwardNoArg<&CPythonPlayer::ClearSkillDict>>),
    QV_NOARG(ToggleCoolTime, return PyLong_FromUnsignedLong(p.ToggleCoolTime());),
    QV_NOARG(ToggleLevelLimit, return PyLong_FromUnsignedLong(p.ToggleLevelLimit());),
    QV_VAR(SetWeaponAttackBonusFlag, playerSetWeaponAttackBonusFlag),
    QV_VAR(ChangeGlobalChatStatus, playerChangeGlobalChatStatus),
    // input and camera
    QV_VAR(SetMouseState, InputPair<&IPlayerScriptInput::SetMouseState>),
    QV_VAR(SetMouseFunc, InputPair<&IPlayerScriptInput::SetMouseFunc>),
    QV_VAR(GetMouseFunc, playerGetMouseFunc),
    QV_VAR(SetMouseMiddleButtonState, playerSetMouseMiddleButtonState),
    QV_VAR(SetAttackKeyState, playerSetAttackKeyState),
    QV_VAR(SetSingleDIKKeyState, playerSetSingleDIKKeyState),
    QV_VAR(SetQuickCameraMode, playerSetQuickCameraMode),
    QV_VAR(SetAutoCameraRotationSpeed, playerSetAutoCameraRotationSpeed),
    QV_VAR(ResetCameraRotation, InputRequest<&IPlayerScriptInput::ResetCameraRotation>),
    QV_VAR(ComboAttack, InputRequest<&IPlayerScriptInput::NEW_Attack>),
    QV_VAR(EndKeyWalkingImmediately, NoArg<EndKeyWalkingImmediately>),
    QV_VAR(EndMouseWalking, InputRequest<&IPlayerScriptInput::EndMouseWalking>),
    // targets, characters and marks
    QV_VAR(SetTarget, OneArg<SetTarget>),
    QV_VAR(ClearTarget, NoArg<ClearTarget>),
    QV_NOARG(GetTargetVID, return PyLong_FromUnsignedLong(p.GetTargetVID());),
    QV_VAR(OpenCharacterMenu, (InputOne<&IPlayerScriptInput::OpenCharacterMenu, false>)),
    QV_VAR(CanAttackInstance, MainRelation<&CInstanceBase::IsAttackableInstance>),
    QV_VAR(IsPVPInstance, MainRelation<&CInstanceBase::IsPVPInstance>),
    QV_VAR(IsSameEmpire, MainRelationFn<SameEmpire>),
    QV_VAR(GetCharacterDistance, playerGetCharacterDistance),
    QV_ONEARG(IsChallengeInstance, return Bool(p.IsChallengeInstance(v));),
    QV_ONEARG(IsRevengeInstance, return Bool(p.IsRevengeInstance(v));),
    QV_ONEARG(IsCantFightInstance, return Bool(p.IsCantFightInstance(v));),
    QV_VAR(RequestResourceMining, playerRequestResourceMining),
    // skills
    QV_VAR(SetSkill, playerSetSkill),
    QV_ONEARG(GetSkillIndex, return PyLong_FromUnsignedLong(p.GetSkillIndex(v));),
    QV_ONEARG(GetSkillGrade, return Int(p.GetSkillGrade(v));),
    QV_ONEARG(GetSkillLevel, return Int(p.GetSkillLevel(v));),
    QV_VAR(GetSkillSlotIndex, OneArg<GetSkillSlotIndex>),
    QV_ONEARG(GetSkillCurrentEfficientPercentage,
              return PyFloat_FromDouble(p.GetSkillCurrentEfficientPercentage(v));),
    QV_ONEARG(GetSkillNextEfficientPercentage,
              return PyFloat_FromDouble(p.GetSkillNextEfficientPercentage(v));),
    QV_VAR(GetSkillCoolTime, OneArg<GetSkillCoolTime>),
    QV_VAR(IsSkillCoolTime, OneArg<IsSkillCoolTime>),
    QV_ONEARG(IsSkillActive, return Bool(p.IsSkillActive(v));),
    QV_VAR(ClickSkillSlot, (InputOne<&IPlayerScriptInput::ClickSkillSlot, true>)),
    QV_VAR(ChangeCurrentSkillNumberOnly, (InputOne<&IPlayerScriptInput::ChangeCurrentSkillNumberOnly, true>)),
    QV_VAR(UseGuildSkill, (InputOne<&IPlayerScriptInput::UseGuildSkill, false>)),
    QV_VAR(AffectIndexToSkillIndex, OneArg<AffectIndexToSkillIndex>),
    QV_VAR(CheckAffect, playerCheckAffect),
    // quick slots
    QV_NOARG(GetQuickPage, return PyLong_FromUnsignedLong(p.GetQuickPage());),
    QV_VAR(SetQuickPage, OneArg<SetQuickPage>),
    QV_VAR(GetLocalQuickSlot, OneArg<QuickSlot<&CPythonPlayer::GetLocalQuickSlot>>),
    QV_VAR(GetGlobalQuickSlot, OneArg<QuickSlot<&CPythonPlayer::GetGlobalQuickSlot>>),
    QV_ONEARG(LocalQuickSlotIndexToGlobalQuickSlotIndex,
              return PyLong_FromUnsignedLong(p.LocalQuickSlotIndexToGlobalQuickSlotIndex(v));),
    QV_VAR(RequestAddLocalQuickSlot, playerRequestAddLocalQuickSlot),
    QV_VAR(RequestAddToEmptyLocalQuickSlot, playerRequestAddToEmptyLocalQuickSlot),
    QV_VAR(RequestDeleteGlobalQuickSlot, OneArg<Forward<&CPythonPlayer::RequestDeleteGlobalQuickSlot>>),
    QV_VAR(RequestMoveGlobalQuickSlotToLocalQuickSlot, playerRequestMoveGlobalQuickSlotToLocalQuickSlot),
    QV_VAR(RequestUseLocalQuickSlot, OneArg<Forward<&CPythonPlayer::RequestUseLocalQuickSlot>>),
    QV_VAR(RemoveQuickSlotByValue, playerRemoveQuickSlotByValue),
    // party
    QV_ONEARG(IsPartyMember, return Bool(p.IsPartyMemberVID(v));),
    QV_VAR(IsPartyLeader, OneArg<IsPartyLeader>),
    QV_VAR(IsPartyLeaderByPID, OneArg<IsPartyLeaderByPID>),
    QV_VAR(GetPartyMemberState, OneArg<GetPartyMemberState>),
    QV_VAR(GetPartyMemberHPPercentage, OneArg<GetPartyMemberHPPercentage>),
    QV_VAR(GetPartyMemberAffects, OneArg<GetPartyMemberAffects>),
    QV_VAR(RemovePartyMember, OneArg<Forward<&CPythonPlayer::RemovePartyMember>>),
    QV_VAR(ExitParty, NoArg<ForwardNoArg<&CPythonPlayer::ExitParty>>),
    // ground items
    QV_VAR(PickCloseItem, PickCloseItem),
    QV_VAR(PickCloseItems, InputRequest<&IPlayerScriptInput::PickCloseItems>),
    QV_VAR(SendClickItemPacket, (InputOne<&IPlayerScriptInput::SendClickItemPacket, false>)),
    // emotions and effects
    QV_VAR(ActEmotion, OneArg<Forward<&CPythonPlayer::ActEmotion>>),
    QV_VAR(RegisterEmotionIcon, playerRegisterEmotionIcon),
    QV_VAR(GetEmotionIconImage, playerGetEmotionIconImage),
    QV_VAR(RegisterEffect, RegisterEffect<false>),
    QV_VAR(RegisterCacheEffect, RegisterEffect<true>),
};

#undef QV_VAR
#undef QV_NOARG
#undef QV_ONEARG

// One name and number published to the scripts. Numbers are unique only within a group, and some
// names share one, such as SKILL_PASSIVE and SKILL_SUPPORT with 27. The BLOCK_ values are single
// bits that can be combined: exchange 1 and guild 4 make 5.
struct SConstant {
  const char* name;
  long value;
};

// The status points the inventory functions do not add, input and refine answers, party, PK, block,
// emotion, dragon-soul and topmost-window numbers.
constexpr SConstant kConstants[] = {
    {"VOICE", 2},
    {"EXP", 3},
    {"NEXT_EXP", 4},
    {"HP", 5},
    {"MAX_HP", 6},
    {"SP", 7},
    {"MAX_SP", 8},
    {"STAMINA", 9},
    {"MAX_STAMINA", 10},
    {"ELK", 11},
    {"ATT_POWER", 16},
    {"ATT_SPEED", 17},
    {"EVADE_RATE", 18},
    {"MOVING_SPEED", 19},
    {"DEF_GRADE", 20},
    {"CASTING_SPEED", 21},
    {"MAG_ATT", 22},
    {"MAG_DEF", 23},
    {"EMPIRE_POINT", 24},
    {"STAT", 26},
    {"SKILL_PASSIVE", 27},
    {"SKILL_SUPPORT", 27},
    {"SKILL_ACTIVE", 28},
    {"ATT_MIN", 29},
    {"ATT_MAX", 30},
    {"PLAYTIME", 31},
    {"BOW_DISTANCE", 34},
    {"HP_RECOVERY", 35},
    {"SP_RECOVERY", 36},
    {"POINT_CRITICAL_PCT", 40},
    {"POINT_PENETRATE_PCT", 41},
    {"ATTACKER_BONUS", 91},
    {"ATT_BONUS", 95},
    {"DEF_BONUS", 96},
    {"SKILL_HORSE", 113},
    {"POINT_MALL_ATTBONUS", 114},
    {"POINT_MALL_DEFBONUS", 115},
    {"POINT_MALL_EXPBONUS", 116},
    {"POINT_MALL_ITEMBONUS", 117},
    {"POINT_MALL_GOLDBONUS", 118},
    {"POINT_MAX_HP_PCT", 119},
    {"POINT_MAX_SP_PCT", 120},
    {"POINT_SKILL_DAMAGE_BONUS", 121},
    {"POINT_NORMAL_HIT_DAMAGE_BONUS", 122},
    {"POINT_SKILL_DEFEND_BONUS", 123},
    {"POINT_NORMAL_HIT_DEFEND_BONUS", 124},
    {"ENERGY", 128},
    {"ENERGY_END_TIME", 129},
    {"MIN_MAGIC_WEP", 202},
    {"MAX_MAGIC_WEP", 203},
    {"MAX_NUM", 255},
    {"CATEGORY_ACTIVE", 1},
    {"CATEGORY_PASSIVE", 2},
    {"MBF_SMART", 0},
    {"MBF_MOVE", 1},
    {"MBF_CAMERA", 2},
    {"MBF_ATTACK", 3},
    {"MBF_SKILL", 4},
    {"MBF_AUTO", 5},
    {"MBS_CLICK", 0},
    {"MBS_PRESS", 1},
    {"MBT_LEFT", 0},
    {"MBT_RIGHT", 1},
    {"SKILL_SLOT_COUNT", 255},
    {"EFFECT_PICK", 0},
    {"REFINE_CANT", 0},
    {"REFINE_OK", 1},
    {"REFINE_ALREADY_MAX_SOCKET_COUNT", 2},
    {"REFINE_NEED_MORE_GOOD_SCROLL", 3},
    {"REFINE_CANT_MAKE_SOCKET_ITEM", 4},
    {"REFINE_NOT_NEXT_GRADE_ITEM", 5},
    {"REFINE_CANT_REFINE_ORLEM_TO_EQUIPMENT", 6},
    {"REFINE_CANT_REFINE_ROD", 7},
    {"ATTACH_ORLEM_CANT", 0},
    {"ATTACH_ORLEM_OK", 1},
    {"ATTACH_ORLEM_NOT_MATCHABLE_ITEM", 2},
    {"ATTACH_ORLEM_NO_MATCHABLE_SOCKET", 3},
    {"ATTACH_ORLEM_NOT_EXIST_GOLD_SOCKET", 4},
    {"ATTACH_ORLEM_CANT_ATTACH_TO_EQUIPMENT", 5},
    {"DETACH_ORLEM_CANT", 0},
    {"DETACH_ORLEM_OK", 1},
    {"PARTY_STATE_NORMAL", 0},
    {"PARTY_STATE_LEADER", 1},
    {"PARTY_STATE_ATTACKER", 2},
    {"PARTY_STATE_TANKER", 3},
    {"PARTY_STATE_BUFFER", 4},
    {"PARTY_STATE_SKILL_MASTER", 5},
    {"PARTY_STATE_BERSERKER", 6},
    {"PARTY_STATE_DEFENDER", 7},
    {"PARTY_STATE_MAX_NUM", 8},
    {"PK_MODE_PEACE", 0},
    {"PK_MODE_REVENGE", 1},
    {"PK_MODE_FREE", 2},
    {"PK_MODE_PROTECT", 3},
    {"PK_MODE_GUILD", 4},
    {"PK_MODE_MAX_NUM", 5},
    {"BLOCK_EXCHANGE", 1},
    {"BLOCK_PARTY", 2},
    {"BLOCK_GUILD", 4},
    {"BLOCK_WHISPER", 8},
    {"BLOCK_FRIEND", 16},
    {"BLOCK_PARTY_REQUEST", 32},
    {"PARTY_EXP_NON_DISTRIBUTION", 0},
    {"PARTY_EXP_DISTRIBUTION_PARITY", 1},
    {"EMOTION_CLAP", 1},
    {"EMOTION_CHEERS_1", 2},
    {"EMOTION_CHEERS_2", 3},
    {"EMOTION_DANCE_1", 4},
    {"EMOTION_DANCE_2", 5},
    {"EMOTION_DANCE_3", 6},
    {"EMOTION_DANCE_4", 7},
    {"EMOTION_DANCE_5", 8},
    {"EMOTION_DANCE_6", 9},
    {"EMOTION_CONGRATULATION", 10},
    {"EMOTION_FORGIVE", 11},
    {"EMOTION_ANGRY", 12},
    {"EMOTION_ATTRACTIVE", 13},
    {"EMOTION_SAD", 14},
    {"EMOTION_SHY", 15},
    {"EMOTION_CHEERUP", 16},
    {"EMOTION_BANTER", 17},
    {"EMOTION_JOY", 18},
    {"EMOTION_KISS", 51},
    {"EMOTION_FRENCH_KISS", 52},
    {"EMOTION_SLAP", 53},
    {"DRAGON_SOUL_REFINE_CLOSE", 1},
    {"DS_SUB_HEADER_DO_UPGRADE", 2},
    {"DS_SUB_HEADER_DO_IMPROVEMENT", 3},
    {"DS_SUB_HEADER_DO_REFINE", 4},
    {"ON_TOP_WND_NONE", 0},
    {"ON_TOP_WND_SHOP", 1},
    {"ON_TOP_WND_EXCHANGE", 2},
    {"ON_TOP_WND_SAFEBOX", 3},
    {"ON_TOP_WND_PRIVATE_SHOP", 4},
    {"ON_TOP_WND_GLOBAL_SHOP", 5},
};

// The method table is null here and filled in by initPlayer before the module is registered. The
// size -1 tells Python that the module keeps its state in globals and has no per-module memory.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "player", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};

// Borrowed pointer, null until an input is registered; the functions above check it on each call
// and do without it when it is null.
IPlayerScriptInput* g_input = nullptr;

}  // namespace

IPlayerScriptInput* GetPlayerScriptInput() { return g_input; }

// Replaces the previous input without deleting it. Ownership stays with the caller, who must pass
// null or another input before destroying the registered one.
void SetPlayerScriptInput(IPlayerScriptInput* input) { g_input = input; }

// Needed between tests because the first image registered for a number stays; after clearing, the
// number can be registered afresh. The images themselves are not released.
void ClearEmotionIconsForTest() { EmotionIcons().clear(); }

// Builds the method table, registers the module, then adds the inventory functions and finally the
// constants. Returns null if registration or the inventory step fails.
PyObject* initPlayer() {
  // Static because Python keeps pointers into this array for as long as the functions exist; a
  // local vector would leave them dangling.
  static std::vector<PyMethodDef> methods;
  // The table is filled on the first call only. Filling it again could move or duplicate entries
  // that Python already points to.
  if (methods.empty()) {
    methods.assign(std::begin(g_mainMethods), std::end(g_mainMethods));
    playermodule::AppendItemMethods(methods);
    // Python reads the table up to the entry with a null name, so this must come after the item
    // functions; anything appended later would not be seen.
    methods.push_back({nullptr, nullptr, 0, nullptr});
    // The address is taken after the last append, because a growing vector may move its storage.
    g_module.m_methods = methods.data();
  }
  PyObject* module = PyRegisterEngineModule(&g_module);
  if (!module) return nullptr;
  // Passes a function that finds the inventory instead of a pointer to it, so the module can be
  // set up before a player exists. It gives null while there is none.
  const bool inventory = RegisterPlayerInventoryFunctions(module, []() -> quorvan::player::PlayerInventory* {
    CPythonPlayer* player = CPythonPlayer::InstancePtr();
    return player ? &player->GetInventory() : nullptr;
  });
  if (!inventory) return nullptr;
  for (const SConstant& constant : kConstants) PyModule_AddIntConstant(module, constant.name, constant.value);
  return module;
}
