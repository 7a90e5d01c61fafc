// Argument errors raise the script's type error; an absent instance makes a call do nothing and answer
// None or its default. Rotations from the scripts are mirrored against the instance's own: a script's
// rotation r is the instance's (r + 180) mod 360 when set directly, and (720 - r) mod 360 when blended.
#include "character/PythonCharacterModule.h"

#include <cmath>
#include <string>

#include "actor/RaceDefinition.h"
#include "character/PythonCharacterManager.h"
#include "character/PythonNonPlayer.h"
#include "core/PythonUtils.h"
#include "render/Screen.h"

namespace {

// Race used by MountHorse, and by testSetRideMan when the script leaves out its third argument.
constexpr uint32_t kDefaultMountRace = 20030;

// Asked for afresh on each call and not kept, because the pointer can be null. Callers test it
// before use, so a script call made without a manager ends quietly.
CPythonCharacterManager* Manager() { return CPythonCharacterManager::InstancePtr(); }

// Target of the functions that take no VID. A script picks it first with SelectInstance and then
// calls the setters. It is null both without a manager and with nothing selected, and callers
// treat the two alike.
CInstanceBase* Selected() {
  CPythonCharacterManager* manager = Manager();
  return manager ? manager->GetSelectedInstancePtr() : nullptr;
}

// The cast keeps the bit pattern, so a script's -1 looks up 4294967295. Null means no manager or
// no instance, and callers must test for it.
CInstanceBase* ByVID(int32_t vid) {
  CPythonCharacterManager* manager = Manager();
  return manager ? manager->GetInstancePtr(uint32_t(vid)) : nullptr;
}

// Takes a long long so that an unsigned 32-bit VID or number keeps its value: 4294967295 reaches
// the script as that number and not as -1.
PyObject* Int(long long value) { return PyLong_FromLongLong(value); }

// True means only that the first argument was read as a number; the instance may still be null.
// That keeps two cases apart for the callers: false becomes a type error, null becomes the default
// answer. On false the output is not written, so callers start it at null.
bool ArgVID(PyObject* args, CInstanceBase** instance) {
  int32_t vid = 0;
  if (!TupleArgInt(args, 0, &vid)) return false;
  *instance = ByVID(vid);
  return true;
}

// ---- Manager passes ----

template <void (CPythonCharacterManager::*pass)()>
PyObject* Pass(PyObject*, PyObject*) {
  // The pass is a template argument because a Python method entry holds a bare function pointer
  // with no room for extra data. Script arguments are not looked at, so surplus ones raise
  // nothing.
  if (CPythonCharacterManager* manager = Manager()) (manager->*pass)();
  return PyReturnNone();
}

// ---- Creating and deleting ----

long DictInt(PyObject* dict, const char* key) {
  // The dictionary keeps ownership of this reference, so it must not be released here. A missing
  // key gives null and reads as 0.
  PyObject* value = PyDict_GetItemString(dict, key);
  if (!value) return 0;
  const long result = PyLong_AsLong(value);
  // -1 is both a legal value and the conversion's failure mark; only a pending exception tells
  // them apart. A stored -1 is returned as -1, while a text value gives 0.
  if (result == -1 && PyErr_Occurred()) {
    // The exception has to be cleared: the calling function goes on to return a valid object, and
    // Python reports a system error when a result arrives with an exception still set.
    PyErr_Clear();
    return 0;
  }
  return result;
}

// Two forms. With the VID alone the instance is only registered, to be filled in by later calls.
// With a dictionary as second argument a player-type character of race 0 is created, where the
// script decides just the position and the mount.
PyObject* chrCreateInstance(PyObject*, PyObject* args) {
  int32_t vid = 0;
  if (!TupleArgInt(args, 0, &vid)) return PyRaiseBadArgument();
  CPythonCharacterManager* manager = Manager();
  if (PyTuple_Size(args) < 2) {
    if (manager) manager->RegisterInstance(uint32_t(vid));
    return PyReturnNone();
  }
  PyObject* dict = nullptr;
  // The order matters: the dictionary check reads the object, so it may run only once the argument
  // has been fetched.
  if (!TupleArgObject(args, 1, &dict) || !PyDict_Check(dict)) return PyRaiseBadArgument();
  CInstanceBase::SCreateData data;
  data.type = CInstanceBase::TYPE_PC;
  data.vid = uint32_t(vid);
  data.race = 0;
  data.armor = 8;
  data.moveSpeed = 100;
  data.attackSpeed = 100;
  data.name = "NONAME";
  // Absent or non-numeric keys count as 0, so {"x": 100} places the character at x 100, y 0 with
  // mount race 0. Other keys in the dictionary are ignored without an error.
  data.x = int32_t(DictInt(dict, "x"));
  data.y = int32_t(DictInt(dict, "y"));
  data.mountRace = uint32_t(DictInt(dict, "horse"));
  if (manager) manager->CreateInstance(data);
  return PyReturnNone();
}

// A still preview: fully opaque, shown, standing in the general mode's wait motion from its first frame.
PyObject* CreatePreview(uint32_t vid, uint8_t type, uint32_t race, uint32_t armor = 0, uint32_t hair = 0) {
  // Failure is answered with 0 and success with 1, and neither raises, so the script has to look
  // at the result. A missing manager and a refused creation give the same 0.
  CPythonCharacterManager* manager = Manager();
  if (!manager) return Int(0);
  // Name, position and mount are not filled in here and stay as SCreateData sets them up.
  CInstanceBase::SCreateData data;
  data.type = type;
  data.vid = vid;
  data.race = race;
  data.armor = armor;
  data.hair = hair;
  data.moveSpeed = 100;
  data.attackSpeed = 100;
  CInstanceBase* instance = manager->CreateInstance(data);
  if (!instance) return Int(0);
  CActorInstance& actor = instance->GetActorInstance();
  actor.SetAlphaValue(1.0f);
  // The fade-in every new character starts would take the alpha back to nothing: a fade of no length to
  // full alpha replaces it.
  actor.StartAlphaFade(1.0f, 0.0f);
  actor.Show();
  // The mode comes before the motion, and the key below is built from the same mode. Change one
  // and the other has to follow, or the actor would be in one mode while playing a motion of
  // another.
  actor.SetMotionMode(MOTION_MODE_GENERAL);
  actor.SetMotion(CRaceData::MakeMotionKey(MOTION_MODE_GENERAL, MOTION_WAIT), 0.0f, 0, 1.0f);
  // The rewind comes before the two calls below so that the pose they work out belongs to the
  // start of the wait motion.
  actor.ResetMotionTime();
  // Run here directly, so the preview is placed and posed when the call returns and does not
  // depend on a later manager pass.
  instance->Transform();
  instance->Deform();
  return Int(1);
}

// Serves CreateMonsterInstance with the enemy type and CreateNPCPreviewInstance with the NPC type.
// Armour and hair take CreatePreview's default of 0.
template <uint8_t type>
PyObject* chrCreateByRace(PyObject*, PyObject* args) {
  int32_t vid = 0, race = 0;
  if (!TupleArgInt(args, 0, &vid) || !TupleArgInt(args, 1, &race)) return PyRaiseBadArgument();
  return CreatePreview(uint32_t(vid), type, uint32_t(race));
}

// The player-type counterpart of chrCreateByRace. All four numbers are required; leaving out the
// hair raises the type error and does not fall back to 0.
PyObject* chrCreatePreviewInstance(PyObject*, PyObject* args) {
  int32_t vid = 0, race = 0, armor = 0, hair = 0;
  if (!TupleArgInt(args, 0, &vid) || !TupleArgInt(args, 1, &race) || !TupleArgInt(args, 2, &armor) ||
      !TupleArgInt(args, 3, &hair))
    return PyRaiseBadArgument();
  return CreatePreview(uint32_t(vid), CInstanceBase::TYPE_PC, uint32_t(race), uint32_t(armor),
                       uint32_t(hair));
}

// Backs DeleteInstance, DeleteInstanceByFade and SelectInstance. The VID goes to the manager
// without a check that it exists, and the answer is None either way, so a script that needs to
// know asks HasInstance.
template <void (CPythonCharacterManager::*call)(uint32_t)>
PyObject* ManagerByVID(PyObject*, PyObject* args) {
  int32_t vid = 0;
  if (!TupleArgInt(args, 0, &vid)) return PyRaiseBadArgument();
  if (CPythonCharacterManager* manager = Manager()) (manager->*call)(uint32_t(vid));
  return PyReturnNone();
}

// Takes x, y and an optional mount race. It registers the instance first and creates it in place,
// whereas chrCreateInstance hands the data to the manager. A second call while VID 1 still exists
// changes nothing.
PyObject* chrTestSetRideMan(PyObject*, PyObject* args) {
  int32_t x = 0, y = 0;
  int32_t mount = int32_t(kDefaultMountRace);
  if (!TupleArgInt(args, 0, &x) || !TupleArgInt(args, 1, &y)) return PyRaiseBadArgument();
  if (PyTuple_Size(args) > 2 && !TupleArgInt(args, 2, &mount)) return PyRaiseBadArgument();
  CPythonCharacterManager* manager = Manager();
  // The instance registered under VID 1 is the one created; a VID 1 already in use is left alone.
  CInstanceBase* instance = manager ? manager->RegisterInstance(1) : nullptr;
  // Reached without a manager as well as when VID 1 is taken; the script sees None in both cases.
  if (!instance) return PyReturnNone();
  CInstanceBase::SCreateData data;
  data.type = CInstanceBase::TYPE_PC;
  // Has to be the same number that was registered above, or the instance would carry another VID
  // than the one it is found under.
  data.vid = 1;
  data.race = 0;
  data.hair = 100;
  data.moveSpeed = 100;
  data.attackSpeed = 100;
  data.x = x;
  data.y = y;
  data.mountRace = uint32_t(mount);
  instance->Create(data);
  return PyReturnNone();
}

// ---- Per-VID queries ----

using Query = long long (*)(CInstanceBase&);

// Turns a small function on an instance into a script function of one VID. The second parameter is
// the answer for a VID without an instance: 6 for GetVirtualNumber and GetInstanceType, 0 for the
// others. As 6 is also INSTANCE_TYPE_PLAYER, the type alone does not prove that the instance
// exists.
template <Query query, long long absent>
PyObject* VIDQuery(PyObject*, PyObject* args) {
  CInstanceBase* instance = nullptr;
  if (!ArgVID(args, &instance)) return PyRaiseBadArgument();
  return Int(instance ? query(*instance) : absent);
}

// VIDQuery calls this only with an instance in hand, so being called is already the answer; the 0
// for a missing one comes from the template's default.
long long Has(CInstanceBase&) { return 1; }
long long Enemy(CInstanceBase& i) { return i.IsEnemy() ? 1 : 0; }
long long NPC(CInstanceBase& i) { return i.IsNPC() ? 1 : 0; }
long long Party(CInstanceBase& i) { return i.IsPartyMember() ? 1 : 0; }
long long Guild(CInstanceBase& i) { return i.GetGuildID(); }
long long VirtualNumber(CInstanceBase& i) { return i.GetVirtualNumber(); }
long long InstanceType(CInstanceBase& i) { return i.GetInstanceType(); }

// A missing instance gives the text "None", not Python's None object, so a script has to compare
// strings. GetName differs: it answers the number 0 when nothing is selected.
PyObject* chrGetNameByVID(PyObject*, PyObject* args) {
  CInstanceBase* instance = nullptr;
  if (!ArgVID(args, &instance)) return PyRaiseBadArgument();
  return PyStringFromCodePage(instance ? instance->GetNameString() : std::string("None"));
}

// VID 0 stands for the main instance here, which is why ArgVID, with its plain lookup, is not
// used.
PyObject* chrIsGameMaster(PyObject*, PyObject* args) {
  int32_t vid = 0;
  if (!TupleArgInt(args, 0, &vid)) return PyRaiseBadArgument();
  CPythonCharacterManager* manager = Manager();
  CInstanceBase* instance = nullptr;
  if (manager) instance = vid == 0 ? manager->GetMainInstancePtr() : manager->GetInstancePtr(uint32_t(vid));
  // The null test runs first, so no manager, no main instance and an unknown VID all answer 0.
  return Int(instance && instance->IsGameMaster() ? 1 : 0);
}

// Unlike the other queries by VID, a missing instance raises an exception here instead of giving a
// default, so scripts should ask HasInstance first or catch it.
PyObject* chrGetPixelPosition(PyObject*, PyObject* args) {
  CInstanceBase* instance = nullptr;
  if (!ArgVID(args, &instance)) return PyRaiseBadArgument();
  if (!instance) return PyRaiseFormatted("chr.GetPixelPosition - no character with that VID");
  const Vector3 p = instance->GetPixelPosition();
  return Py_BuildValue("(fff)", p.x, p.y, p.z);
}

// Gives the screen point that lies the given height above the character's position. The pair
// (-100, -100) means there is no usable point, either because the VID has no instance or because
// the depth test failed. That test is written as a negation so that a depth that is not a number
// is refused too.
PyObject* chrGetProjectPosition(PyObject*, PyObject* args) {
  int32_t vid = 0, height = 0;
  if (!TupleArgInt(args, 0, &vid) || !TupleArgInt(args, 1, &height)) return PyRaiseBadArgument();
  CInstanceBase* instance = ByVID(vid);
  if (!instance) return Py_BuildValue("(ii)", -100, -100);
  const Vector3 p = instance->GetPixelPosition();
  float x = 0.0f, y = 0.0f, depth = 0.0f;
  // The character's y is negated for the projection and the height is added to z: a position of
  // (100, 200, 50) with height 30 is projected from (100, -200, 80).
  CScreen::ProjectPosition(p.x, -p.y, p.z + float(height), &x, &y, &depth);
  // A point behind the viewer projects past the far end of the depth range.
  if (!(depth >= 0.0f && depth <= 1.0f)) return Py_BuildValue("(ii)", -100, -100);
  // The conversion drops the fraction towards zero, so 99.9 becomes 99 and -0.5 becomes 0.
  return Py_BuildValue("(ii)", int(x), int(y));
}

// ---- Selected-instance operations ----

using IntSetter = void (*)(CInstanceBase&, int32_t);

// The argument is read before the selection is looked up, so a wrong type raises even when nothing
// is selected. The setters below take the signed number and cast it themselves; for the 32-bit
// ones a script's -1 arrives as 4294967295.
template <IntSetter setter>
PyObject* OnSelectedInt(PyObject*, PyObject* args) {
  int32_t value = 0;
  if (!TupleArgInt(args, 0, &value)) return PyRaiseBadArgument();
  if (CInstanceBase* instance = Selected()) setter(*instance, value);
  return PyReturnNone();
}

// The only setter in this group with a second step: once the armour is set, the actor is
// registered for culling. ChangeShape goes through ChangeArmor and has no such step, so the two
// are not interchangeable.
void SetArmor(CInstanceBase& i, int32_t v) {
  i.SetArmor(uint32_t(v));
  i.GetActorInstance().RegisterToCulling();
}
void SetWeapon(CInstanceBase& i, int32_t v) { i.SetWeapon(uint32_t(v)); }
void ChangeShape(CInstanceBase& i, int32_t v) { i.ChangeArmor(uint32_t(v)); }
void SetRace(CInstanceBase& i, int32_t v) { i.SetRace(uint32_t(v)); }
void SetHair(CInstanceBase& i, int32_t v) { i.SetHair(uint32_t(v)); }
void SetAcce(CInstanceBase& i, int32_t v) { i.SetAcce(uint32_t(v)); }
void ChangeHair(CInstanceBase& i, int32_t v) { i.ChangeHair(uint32_t(v)); }
void SetVirtualID(CInstanceBase& i, int32_t v) { i.SetVirtualID(uint32_t(v)); }
void SetVirtualNumber(CInstanceBase& i, int32_t v) { i.SetVirtualNumber(uint32_t(v)); }
// Only the low eight bits survive the cast: 256 becomes 0, which is INSTANCE_TYPE_ENEMY in the
// constants below.
void SetInstanceType(CInstanceBase& i, int32_t v) { i.SetInstanceType(uint8_t(v)); }
void SetDirection(CInstanceBase& i, int32_t v) { i.SetDirection(v); }
void SetMotionMode(CInstanceBase& i, int32_t v) { i.SetMotionMode(uint32_t(v)); }
// The blend is fixed at 0.1 here; a script that wants another value calls BlendLoopMotion.
void SetLoopMotion(CInstanceBase& i, int32_t v) { i.SetLoopMotion(uint32_t(v), 0.1f, 1.0f); }
// Any number other than 0 turns picking on, negative ones included.
void SetPickable(CInstanceBase& i, int32_t v) { i.SetPickable(v != 0); }
void SetComboType(CInstanceBase& i, int32_t v) { i.SetComboType(uint32_t(v)); }

using Action = void (*)(CInstanceBase&);

// The form of OnSelectedInt without an argument. Whatever the script passes is ignored and does
// not raise.
template <Action action>
PyObject* OnSelected(PyObject*, PyObject*) {
  if (CInstanceBase* instance = Selected()) action(*instance);
  return PyReturnNone();
}

// The script has no say in the race; every mount made through this function uses the default one.
void MountHorse(CInstanceBase& i) { i.MountHorse(kDefaultMountRace); }
void DismountHorse(CInstanceBase& i) { i.DismountHorse(); }
void Revive(CInstanceBase& i) { i.Revive(); }
void Die(CInstanceBase& i) { i.Die(); }
void Hide(CInstanceBase& i) { i.Hide(); }
void Show(CInstanceBase& i) { i.Show(); }
// Works as a switch. The first call plays the fall and sets the faint flag; the next one clears
// the flag and returns, leaving the actor's motions as they are.
void FaintTest(CInstanceBase& i) {
  CActorInstance& actor = i.GetActorInstance();
  if (actor.IsFaint()) {
    actor.SetFaint(false);
    return;
  }
  // The order of the three calls is the order of play: the fall cuts in on the current motion,
  // standing up waits behind it, and the wait loop comes last because a loop has no end after
  // which another motion could follow.
  actor.InterceptOnceMotion(MOTION_DAMAGE_FLYING, 0.0f);
  actor.PushOnceMotion(MOTION_STAND_UP);
  actor.PushLoopMotion(MOTION_WAIT);
  actor.SetFaint(true);
}

PyObject* chrSetNameString(PyObject*, PyObject* args) {
  std::string name;
  if (!TupleArgString(args, 0, &name)) return PyRaiseBadArgument();
  if (CInstanceBase* instance = Selected()) instance->SetNameString(name);
  return PyReturnNone();
}

// With two numbers the overload for x and y is used and no height is given; with three the
// script's z is passed on as it is.
PyObject* chrSetPixelPosition(PyObject*, PyObject* args) {
  int32_t x = 0, y = 0, z = 0;
  if (!TupleArgInt(args, 0, &x) || !TupleArgInt(args, 1, &y)) return PyRaiseBadArgument();
  // Decided by the argument count and not by the value, because 0 is a valid height: (10, 20, 0)
  // sets z to 0, while (10, 20) leaves z out.
  const bool hasZ = PyTuple_Size(args) > 2;
  if (hasZ && !TupleArgInt(args, 2, &z)) return PyRaiseBadArgument();
  if (CInstanceBase* instance = Selected()) {
    if (hasZ)
      instance->SetPixelPosition(Vector3{float(x), float(y), float(z)});
    else
      instance->SetPixelPosition(float(x), float(y));
  }
  return PyReturnNone();
}

// The remainder keeps the sign of its input, so negative angles need the extra turn: -90 stays -90
// after fmod and becomes 270, while 450 becomes 90.
float Wrap360(float degrees) {
  float r = std::fmod(degrees, 360.0f);
  if (r < 0.0f) r += 360.0f;
  return r;
}

// A script's 270 becomes 450 and is stored as 90; -200 becomes -20 and is stored as 340.
PyObject* chrSetRotation(PyObject*, PyObject* args) {
  float r = 0.0f;
  if (!TupleArgFloat(args, 0, &r)) return PyRaiseBadArgument();
  if (CInstanceBase* instance = Selected()) instance->SetRotation(Wrap360(r + 180.0f));
  return PyReturnNone();
}

// Here the last angle goes to the instance as given, without the half turn and the wrapping of
// chrSetRotation: 90 is set as 90, where SetRotation would set 270. Pitch and roll go to the
// actor, the rotation to the instance.
PyObject* chrSetRotationAll(PyObject*, PyObject* args) {
  float pitch = 0.0f, roll = 0.0f, r = 0.0f;
  if (!TupleArgFloat(args, 0, &pitch) || !TupleArgFloat(args, 1, &roll) || !TupleArgFloat(args, 2, &r))
    return PyRaiseBadArgument();
  if (CInstanceBase* instance = Selected()) {
    instance->GetActorInstance().SetPitchRoll(pitch, roll);
    instance->SetRotation(r);
  }
  return PyReturnNone();
}

// A script's 90 becomes 630 and so a target of 270; -30 becomes 750 and so 30. The formula differs
// from chrSetRotation's, so the same number passed to both generally leads to different
// directions.
PyObject* chrBlendRotation(PyObject*, PyObject* args) {
  float r = 0.0f, seconds = 0.0f;
  if (!TupleArgFloat(args, 0, &r) || !TupleArgFloat(args, 1, &seconds)) return PyRaiseBadArgument();
  if (CInstanceBase* instance = Selected()) instance->BlendRotation(Wrap360(720.0f - r), seconds);
  return PyReturnNone();
}

// Mirrors the angle as chrBlendRotation does, not as chrSetRotation does: an instance at 270
// answers 90, and one at 210, which is what SetRotation(30) asks for, answers 150. The result is
// not wrapped, so an instance at 0 answers 360. With nothing selected the answer is 0.
PyObject* chrGetRotation(PyObject*, PyObject*) {
  CInstanceBase* instance = Selected();
  return PyFloat_FromDouble(instance ? 360.0 - double(instance->GetRotation()) : 0.0);
}

// Addresses the character by VID, so it works without touching the selection. The script gives no
// height, and the destination's z is passed as 0.
PyObject* chrMoveToDestPosition(PyObject*, PyObject* args) {
  int32_t vid = 0, x = 0, y = 0;
  if (!TupleArgInt(args, 0, &vid) || !TupleArgInt(args, 1, &x) || !TupleArgInt(args, 2, &y))
    return PyRaiseBadArgument();
  if (CInstanceBase* instance = ByVID(vid)) instance->MoveToDestPosition(Vector3{float(x), float(y), 0.0f});
  return PyReturnNone();
}

// The same loop call as SetLoopMotion, with the blend left to the script; here it is a required
// argument.
PyObject* chrBlendLoopMotion(PyObject*, PyObject* args) {
  int32_t motion = 0;
  float blend = 0.0f;
  if (!TupleArgInt(args, 0, &motion) || !TupleArgFloat(args, 1, &blend)) return PyRaiseBadArgument();
  if (CInstanceBase* instance = Selected()) instance->SetLoopMotion(uint32_t(motion), blend, 1.0f);
  return PyReturnNone();
}

// Two script functions from one body: true queues a motion to be played once, false queues a loop.
// The blend is optional and 0.1 without it, but if given it must be a number.
template <bool once>
PyObject* chrPushMotion(PyObject*, PyObject* args) {
  int32_t motion = 0;
  float blend = 0.1f;
  if (!TupleArgInt(args, 0, &motion)) return PyRaiseBadArgument();
  if (PyTuple_Size(args) > 1 && !TupleArgFloat(args, 1, &blend)) return PyRaiseBadArgument();
  if (CInstanceBase* instance = Selected()) {
    if (once)
      instance->PushOnceMotion(uint32_t(motion), blend);
    else
      instance->PushLoopMotion(uint32_t(motion), blend, 1.0f);
  }
  return PyReturnNone();
}

// 0 is also a real race, so this answer cannot tell a race 0 character from an empty selection.
PyObject* chrGetRace(PyObject*, PyObject*) {
  CInstanceBase* instance = Selected();
  return Int(instance ? instance->GetRace() : 0);
}

// The type of the answer depends on the selection: text with an instance, the number 0 without. A
// script must not treat the result as text before testing it.
PyObject* chrGetName(PyObject*, PyObject*) {
  CInstanceBase* instance = Selected();
  return instance ? PyStringFromCodePage(instance->GetNameString()) : Int(0);
}

// The six numbers come in one flat tuple, the x, y and z of the first corner and then those of the
// second, so scripts unpack six values and not two points.
PyObject* chrGetBoundBox(PyObject*, PyObject*) {
  Vector3 lo, hi;
  if (CInstanceBase* instance = Selected()) instance->GetActorInstance().GetBoundBox(&lo, &hi);
  return Py_BuildValue("(ffffff)", lo.x, lo.y, lo.z, hi.x, hi.y, hi.z);
}

// The same box with both heights left out, which moves the second corner's x to index 2.
PyObject* chrGetBoundBoxOnlyXY(PyObject*, PyObject*) {
  Vector3 lo, hi;
  if (CInstanceBase* instance = Selected()) instance->GetActorInstance().GetBoundBox(&lo, &hi);
  return Py_BuildValue("(ffff)", lo.x, lo.y, hi.x, hi.y);
}

// Answers the alignment and its grade, both cut to whole numbers. Without a selection the pair is
// (0, 4).
PyObject* chrTestGetPKData(PyObject*, PyObject*) {
  CInstanceBase* instance = Selected();
  if (!instance) return Py_BuildValue("(ii)", 0, 4);
  return Py_BuildValue("(ii)", int(instance->GetAlignment()), int(instance->GetAlignmentGrade()));
}

// ---- Render modes by VID ----

void SetAdd(CInstanceBase& i, float r, float g, float b) {
  // Colour and mode go together: the mode call takes no colour of its own, so the colour is handed
  // over separately. Alpha is fixed at 1.
  i.SetActorColor(r, g, b, 1.0f);
  i.SetAddColorMode();
}
void SetModulate(CInstanceBase& i, float r, float g, float b) {
  i.SetActorColor(r, g, b, 1.0f);
  i.SetModulateColorMode();
}

template <void (*mode)(CInstanceBase&, float, float, float)>
PyObject* RenderModeRGB(PyObject*, PyObject* args) {
  CInstanceBase* instance = nullptr;
  float r = 0.0f, g = 0.0f, b = 0.0f;
  if (!ArgVID(args, &instance) || !TupleArgFloat(args, 1, &r) || !TupleArgFloat(args, 2, &g) ||
      !TupleArgFloat(args, 3, &b))
    return PyRaiseBadArgument();
  if (instance) mode(*instance, r, g, b);
  return PyReturnNone();
}

// The same modes as RenderModeRGB, with the colour in one number: red in bits 16 to 23, green in 8
// to 15, blue in 0 to 7. The top byte is ignored, so an alpha put there has no effect.
template <void (*mode)(CInstanceBase&, float, float, float)>
PyObject* RenderModePacked(PyObject*, PyObject* args) {
  CInstanceBase* instance = nullptr;
  int32_t color = 0;
  if (!ArgVID(args, &instance) || !TupleArgInt(args, 1, &color)) return PyRaiseBadArgument();
  // Made unsigned so that the shifts work on plain bits even when the script's number is negative.
  // 0xFF8000 gives red 1.0, green 128/255 or about 0.5, and blue 0.
  const uint32_t c = uint32_t(color);
  if (instance)
    mode(*instance, float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
         float(c & 0xFF) / 255.0f);
  return PyReturnNone();
}

PyObject* chrSetBlendRenderMode(PyObject*, PyObject* args) {
  CInstanceBase* instance = nullptr;
  float alpha = 0.0f;
  if (!ArgVID(args, &instance) || !TupleArgFloat(args, 1, &alpha)) return PyRaiseBadArgument();
  if (instance) instance->SetBlendRenderMode(alpha);
  return PyReturnNone();
}

// Bound to two script names, Unselect and testRestoreRenderMode, so a change here shows in both.
PyObject* chrRestoreRenderMode(PyObject*, PyObject* args) {
  CInstanceBase* instance = nullptr;
  if (!ArgVID(args, &instance)) return PyRaiseBadArgument();
  // Leaving the event-hidden state is the way back to the normal render mode.
  if (instance) instance->GetActorInstance().ClearEventHidden();
  return PyReturnNone();
}

// Not related to SelectInstance: it leaves the selection alone and only tints the character, and
// only one whose virtual number has the shop click event. For others the call has no effect.
PyObject* chrSelect(PyObject*, PyObject* args) {
  CInstanceBase* instance = nullptr;
  if (!ArgVID(args, &instance)) return PyRaiseBadArgument();
  // This table can be missing as well; then no character counts as a shop and nothing is tinted.
  CPythonNonPlayer* table = CPythonNonPlayer::InstancePtr();
  if (instance && table &&
      table->GetEventType(instance->GetVirtualNumber()) == CPythonNonPlayer::ON_CLICK_EVENT_SHOP) {
    instance->SetActorColor(0.0f, 0.3f, 0.0f, 1.0f);
    instance->SetAddColorMode();
  }
  return PyReturnNone();
}

// Both script functions read the same three arguments and differ only in the actor call they end
// in. The first argument of that call is fixed at true, so a script cannot pass false through
// either of them.
template <bool info>
PyObject* chrSpecular(PyObject*, PyObject* args) {
  CInstanceBase* instance = nullptr;
  int32_t part = 0;
  float power = 0.0f;
  if (!ArgVID(args, &instance) || !TupleArgInt(args, 1, &part) || !TupleArgFloat(args, 2, &power))
    return PyRaiseBadArgument();
  if (instance) {
    if (info)
      instance->GetActorInstance().SetSpecularInfo(true, uint32_t(part), power);
    else
      instance->GetActorInstance().SetSpecularRenderMode(true, uint32_t(part), power);
  }
  return PyReturnNone();
}

// ---- Per-VID show and render ----

PyObject* chrShowInstance(PyObject*, PyObject* args) {
  CInstanceBase* instance = nullptr;
  if (!ArgVID(args, &instance)) return PyRaiseBadArgument();
  if (instance) {
    // The actor and the instance each have their own Show and both are called here. The Show that
    // works on the selection calls the instance's only.
    instance->GetActorInstance().Show();
    instance->Show();
  }
  return PyReturnNone();
}

// Prepares one character outside the manager's passes. The motion time is reset just before
// Deform, so repeated calls pose the start of the motion again and do not advance it.
PyObject* chrDeformInstance(PyObject*, PyObject* args) {
  CInstanceBase* instance = nullptr;
  if (!ArgVID(args, &instance)) return PyRaiseBadArgument();
  if (instance) {
    instance->Transform();
    instance->GetActorInstance().ResetMotionTime();
    instance->Deform();
  }
  return PyReturnNone();
}

// Draws the actor at once and on its own, without the manager's Render. It computes no pose, so a
// script calls DeformInstance beforehand when the character has changed.
PyObject* chrRenderInstance(PyObject*, PyObject* args) {
  CInstanceBase* instance = nullptr;
  if (!ArgVID(args, &instance)) return PyRaiseBadArgument();
  if (instance) instance->GetActorInstance().Render();
  return PyReturnNone();
}

// ---- Weapon traces of the main instance ----

CActorInstance* MainActor() {
  // The trace functions work on the main instance whatever is selected. The actor is reached
  // through its instance and is looked up for each call; the pointer should not be kept.
  CPythonCharacterManager* manager = Manager();
  CInstanceBase* main = manager ? manager->GetMainInstancePtr() : nullptr;
  return main ? &main->GetActorInstance() : nullptr;
}

PyObject* chrWeaponTraceSetTexture(PyObject*, PyObject* args) {
  std::string file;
  if (!TupleArgString(args, 0, &file)) return PyRaiseBadArgument();
  // The text belongs to the local string, so the pointer is good only until this function returns.
  if (CActorInstance* actor = MainActor()) actor->SetWeaponTraceTexture(file.c_str());
  return PyReturnNone();
}

PyObject* chrWeaponTraceUseAlpha(PyObject*, PyObject*) {
  if (CActorInstance* actor = MainActor()) actor->UseAlphaWeaponTrace();
  return PyReturnNone();
}

PyObject* chrWeaponTraceUseTexture(PyObject*, PyObject*) {
  if (CActorInstance* actor = MainActor()) actor->UseTextureWeaponTrace();
  return PyReturnNone();
}

// ---- Picking ----

PyObject* chrPick(PyObject*, PyObject*) {
  // -1 means nothing was picked. It cannot be mistaken for a VID, because the VID is unsigned and
  // widened: even 4294967295 comes back as a positive number.
  CPythonCharacterManager* manager = Manager();
  uint32_t vid = 0;
  if (!manager || !manager->GetPickedVID(&vid)) return Int(-1);
  return Int(vid);
}

// Unlike in chrPick, the result passes through a signed 32-bit number, so one with all bits set
// reaches the script as -1, the same answer as without a manager.
PyObject* chrPickAll(PyObject*, PyObject*) {
  CPythonCharacterManager* manager = Manager();
  return Int(manager ? int32_t(manager->PickAll()) : -1);
}

// ---- Race helpers ----

PyObject* chrRaceToJob(PyObject*, PyObject* args) {
  // The remainder repeats every four races: 1 and 5 both give 1, 3 and 7 both give 3. Races above
  // 7 are folded in the same way, and a negative race gives a result of 0 or below, as C++
  // remainders keep the sign.
  int32_t race = 0;
  if (!TupleArgInt(args, 0, &race)) return PyRaiseBadArgument();
  return Int(race % 4);
}

// Races 0, 2, 5 and 7 answer 1 and every other number 0, including those above 7. Two races that
// share a job in RaceToJob, such as 1 and 5, therefore differ here: 1 gives 0 and 5 gives 1.
PyObject* chrRaceToSex(PyObject*, PyObject* args) {
  int32_t race = 0;
  if (!TupleArgInt(args, 0, &race)) return PyRaiseBadArgument();
  return Int(race == 0 || race == 2 || race == 5 || race == 7 ? 1 : 0);
}

// ---- Accepted and ignored ----

PyObject* chrIgnored(PyObject*, PyObject*) { return PyReturnNone(); }

// Checks that two numbers were passed and does nothing with them, so a script with wrong arguments
// still gets the type error that chrIgnored would not raise.
PyObject* chrLookAt(PyObject*, PyObject* args) {
  int32_t a = 0, b = 0;
  if (!TupleArgInt(args, 0, &a) || !TupleArgInt(args, 1, &b)) return PyRaiseBadArgument();
  return PyReturnNone();
}

// (int, optional bone name, effect [, int]): the effect is a number for one and a file name for the other.
template <bool byName>
PyObject* chrAttachEffect(PyObject*, PyObject* args) {
  const Py_ssize_t count = PyTuple_Size(args);
  // The index is compared with the count first because PyTuple_GetItem sets an exception when it
  // is out of range. An absent argument simply counts as not being text. The item is borrowed and
  // needs no release.
  auto isText = [&](Py_ssize_t i) {
    PyObject* item = i < count ? PyTuple_GetItem(args, i) : nullptr;
    return item && (PyUnicode_Check(item) || PyBytes_Check(item));
  };
  // One variable serves every number in turn, as the values are only checked for their type and
  // then dropped.
  int32_t number = 0;
  std::string text;
  if (!TupleArgInt(args, 0, &number)) return PyRaiseBadArgument();
  // Finds where the effect stands. By name, a text at index 2 means that index 1 is the bone: (7,
  // "a", "b") gives 2, while (7, "a", 3) gives 1 and 3 is the trailing number. By number, a text
  // at index 1 is the bone: (7, "a", 12) gives 2 and (7, 12) gives 1.
  const Py_ssize_t effect = (byName ? isText(2) : isText(1)) ? 2 : 1;
  if (byName ? !TupleArgString(args, int(effect), &text) : !TupleArgInt(args, int(effect), &number))
    return PyRaiseBadArgument();
  // The trailing number is optional, but if present it has to be a number. Arguments after it are
  // not examined.
  if (count > effect + 1 && !TupleArgInt(args, int(effect + 1), &number)) return PyRaiseBadArgument();
  return PyReturnNone();
}

// Lets a table entry name the query and its default answer in one go, with the type already that
// of a Python method.
template <Query query, long long absent>
constexpr PyCFunction kVIDQuery = VIDQuery<query, absent>;

// Each entry is METH_VARARGS, so Python hands over the argument tuple unchecked and every function
// tests its own. Some names share a function: Refresh, SetMoveSpeed and SetAttackSpeed all end in
// chrIgnored. Python keeps pointing into this table, so it must stay in static storage, and it
// reads on until the entry of nulls, which has to remain last.
PyMethodDef g_methods[] = {
    {"DismountHorse", OnSelected<DismountHorse>, METH_VARARGS, nullptr},
    {"MountHorse", OnSelected<MountHorse>, METH_VARARGS, nullptr},
    {"Destroy", Pass<&CPythonCharacterManager::Destroy>, METH_VARARGS, nullptr},
    {"Update", Pass<&CPythonCharacterManager::Update>, METH_VARARGS, nullptr},
    {"Deform", Pass<&CPythonCharacterManager::Deform>, METH_VARARGS, nullptr},
    {"Render", Pass<&CPythonCharacterManager::Render>, METH_VARARGS, nullptr},
    {"DeformInstance", chrDeformInstance, METH_VARARGS, nullptr},
    {"RenderInstance", chrRenderInstance, METH_VARARGS, nullptr},
    {"ShowInstance", chrShowInstance, METH_VARARGS, nullptr},
    {"RenderCollision", Pass<&CPythonCharacterManager::RenderCollision>, METH_VARARGS, nullptr},
    {"CreateInstance", chrCreateInstance, METH_VARARGS, nullptr},
    {"CreateMonsterInstance", chrCreateByRace<CInstanceBase::TYPE_ENEMY>, METH_VARARGS, nullptr},
    {"CreateNPCPreviewInstance", chrCreateByRace<CInstanceBase::TYPE_NPC>, METH_VARARGS, nullptr},
    {"CreatePreviewInstance", chrCreatePreviewInstance, METH_VARARGS, nullptr},
    {"DeleteInstance", ManagerByVID<&CPythonCharacterManager::DeleteCharacterInstance>, METH_VARARGS,
     nullptr},
    {"DeleteInstanceByFade", ManagerByVID<&CPythonCharacterManager::DeleteInstanceByFade>, METH_VARARGS,
     nullptr},
    {"SelectInstance", ManagerByVID<&CPythonCharacterManager::SelectCharacterInstance>, METH_VARARGS,
     nullptr},
    {"SetPickable", OnSelectedInt<SetPickable>, METH_VARARGS, nullptr},
    {"HasInstance", kVIDQuery<Has, 0>, METH_VARARGS, nullptr},
    {"IsEnemy", kVIDQuery<Enemy, 0>, METH_VARARGS, nullptr},
    {"IsNPC", kVIDQuery<NPC, 0>, METH_VARARGS, nullptr},
    {"IsGameMaster", chrIsGameMaster, METH_VARARGS, nullptr},
    {"IsPartyMember", kVIDQuery<Party, 0>, METH_VARARGS, nullptr},
    {"Select", chrSelect, METH_VARARGS, nullptr},
    {"SetAddRenderMode", RenderModeRGB<SetAdd>, METH_VARARGS, nullptr},
    {"SetBlendRenderMode", chrSetBlendRenderMode, METH_VARARGS, nullptr},
    {"Unselect", chrRestoreRenderMode, METH_VARARGS, nullptr},
    {"Hide", OnSelected<Hide>, METH_VARARGS, nullptr},
    {"Show", OnSelected<Show>, METH_VARARGS, nullptr},
    {"Pick", chrPick, METH_VARARGS, nullptr},
    {"PickAll", chrPickAll, METH_VARARGS, nullptr},
    {"SetArmor", OnSelectedInt<SetArmor>, METH_VARARGS, nullptr},
    {"SetWeapon", OnSelectedInt<SetWeapon>, METH_VARARGS, nullptr},
    {"ChangeShape", OnSelectedInt<ChangeShape>, METH_VARARGS, nullptr},
    {"SetRace", OnSelectedInt<SetRace>, METH_VARARGS, nullptr},
    {"SetHair", OnSelectedInt<SetHair>, METH_VARARGS, nullptr},
    {"SetAcce", OnSelectedInt<SetAcce>, METH_VARARGS, nullptr},
    {"ChangeHair", OnSelectedInt<ChangeHair>, METH_VARARGS, nullptr},
    {"SetVirtualID", OnSelectedInt<SetVirtualID>, METH_VARARGS, nullptr},
    {"SetVirtualNumber", OnSelectedInt<SetVirtualNumber>, METH_VARARGS, nullptr},
    {"SetNameString", chrSetNameString, METH_VARARGS, nullptr},
    {"SetInstanceType", OnSelectedInt<SetInstanceType>, METH_VARARGS, nullptr},
    {"SetPixelPosition", chrSetPixelPosition, METH_VARARGS, nullptr},
    {"SetDirection", OnSelectedInt<SetDirection>, METH_VARARGS, nullptr},
    {"Refresh", chrIgnored, METH_VARARGS, nullptr},
    {"Revive", OnSelected<Revive>, METH_VARARGS, nullptr},
    {"Die", OnSelected<Die>, METH_VARARGS, nullptr},
    {"AttachEffectByID", chrAttachEffect<false>, METH_VARARGS, nullptr},
    {"AttachEffectByName", chrAttachEffect<true>, METH_VARARGS, nullptr},
    {"LookAt", chrLookAt, METH_VARARGS, nullptr},
    {"SetMotionMode", OnSelectedInt<SetMotionMode>, METH_VARARGS, nullptr},
    {"SetLoopMotion", OnSelectedInt<SetLoopMotion>, METH_VARARGS, nullptr},
    {"BlendLoopMotion", chrBlendLoopMotion, METH_VARARGS, nullptr},
    {"PushOnceMotion", chrPushMotion<true>, METH_VARARGS, nullptr},
    {"PushLoopMotion", chrPushMotion<false>, METH_VARARGS, nullptr},
    {"GetPixelPosition", chrGetPixelPosition, METH_VARARGS, nullptr},
    {"SetRotation", chrSetRotation, METH_VARARGS, nullptr},
    {"SetRotationAll", chrSetRotationAll, METH_VARARGS, nullptr},
    {"BlendRotation", chrBlendRotation, METH_VARARGS, nullptr},
    {"GetRotation", chrGetRotation, METH_VARARGS, nullptr},
    {"GetRace", chrGetRace, METH_VARARGS, nullptr},
    {"GetName", chrGetName, METH_VARARGS, nullptr},
    {"GetNameByVID", chrGetNameByVID, METH_VARARGS, nullptr},
    {"GetGuildID", kVIDQuery<Guild, 0>, METH_VARARGS, nullptr},
    {"GetProjectPosition", chrGetProjectPosition, METH_VARARGS, nullptr},
    {"GetVirtualNumber", kVIDQuery<VirtualNumber, 6>, METH_VARARGS, nullptr},
    {"GetInstanceType", kVIDQuery<InstanceType, 6>, METH_VARARGS, nullptr},
    {"GetBoundBoxOnlyXY", chrGetBoundBoxOnlyXY, METH_VARARGS, nullptr},
    {"GetBoundBox", chrGetBoundBox, METH_VARARGS, nullptr},
    {"RaceToJob", chrRaceToJob, METH_VARARGS, nullptr},
    {"RaceToSex", chrRaceToSex, METH_VARARGS, nullptr},
    {"testGetPKData", chrTestGetPKData, METH_VARARGS, nullptr},
    {"FaintTest", OnSelected<FaintTest>, METH_VARARGS, nullptr},
    {"SetMoveSpeed", chrIgnored, METH_VARARGS, nullptr},
    {"SetAttackSpeed", chrIgnored, METH_VARARGS, nullptr},
    {"WeaponTraceSetTexture", chrWeaponTraceSetTexture, METH_VARARGS, nullptr},
    {"WeaponTraceUseAlpha", chrWeaponTraceUseAlpha, METH_VARARGS, nullptr},
    {"WeaponTraceUseTexture", chrWeaponTraceUseTexture, METH_VARARGS, nullptr},
    {"MoveToDestPosition", chrMoveToDestPosition, METH_VARARGS, nullptr},
    {"testSetComboType", OnSelectedInt<SetComboType>, METH_VARARGS, nullptr},
    {"testSetAddRenderMode", RenderModePacked<SetAdd>, METH_VARARGS, nullptr},
    {"testSetModulateRenderMode", RenderModePacked<SetModulate>, METH_VARARGS, nullptr},
    {"testSetAddRenderModeRGB", RenderModeRGB<SetAdd>, METH_VARARGS, nullptr},
    {"testSetModulateRenderModeRGB", RenderModeRGB<SetModulate>, METH_VARARGS, nullptr},
    {"testSetSpecularRenderMode", chrSpecular<false>, METH_VARARGS, nullptr},
    {"testSetSpecularRenderMode2", chrSpecular<true>, METH_VARARGS, nullptr},
    {"testRestoreRenderMode", chrRestoreRenderMode, METH_VARARGS, nullptr},
    {"testSetRideMan", chrTestSetRideMan, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The -1 says that the module keeps no state of its own per interpreter, since everything lives in
// the engine's globals. The name is also that of a Python built-in, so a script that imports the
// module hides the built-in chr in its own namespace.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "chr", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

// One named number for the scripts. The value is a long because that is what
// PyModule_AddIntConstant takes.
struct SConstant {
  const char* name;
  long value;
};

// The values are written out as numbers and not taken from the engine's enums, so a change to an
// enum has to be repeated here by hand or scripts will pass the wrong number. Values repeat
// between groups, for example 1 for MOTION_WAIT, MOTION_MODE_GENERAL and PART_WEAPON, so a number
// has meaning only within its group. Adding a line is enough to publish a constant, as initchr
// walks the whole array.
const SConstant kConstants[] = {
    {"PLAYER_NAME_MAX_LEN", 12},
    {"MOTION_NONE", 0},
    {"MOTION_WAIT", 1},
    {"MOTION_WALK", 2},
    {"MOTION_RUN", 3},
    {"MOTION_CHANGE_WEAPON", 4},
    {"MOTION_DAMAGE", 5},
    {"MOTION_DAMAGE_FLYING", 6},
    {"MOTION_STAND_UP", 7},
    {"MOTION_DAMAGE_BACK", 8},
    {"MOTION_DAMAGE_FLYING_BACK", 9},
    {"MOTION_STAND_UP_BACK", 10},
    {"MOTION_DEAD", 11},
    {"MOTION_DEAD_BACK", 12},
    {"MOTION_NORMAL_ATTACK", 13},
    {"MOTION_COMBO_ATTACK_1", 14},
    {"MOTION_COMBO_ATTACK_2", 15},
    {"MOTION_COMBO_ATTACK_3", 16},
    {"MOTION_COMBO_ATTACK_4", 17},
    {"MOTION_COMBO_ATTACK_5", 18},
    {"MOTION_COMBO_ATTACK_6", 19},
    {"MOTION_COMBO_ATTACK_7", 20},
    {"MOTION_COMBO_ATTACK_8", 21},
    {"MOTION_INTRO_WAIT", 22},
    {"MOTION_INTRO_SELECTED", 23},
    {"MOTION_INTRO_NOT_SELECTED", 24},
    {"MOTION_SPAWN", 25},
    {"MOTION_FISHING_THROW", 26},
    {"MOTION_FISHING_WAIT", 27},
    {"MOTION_FISHING_STOP", 28},
    {"MOTION_FISHING_REACT", 29},
    {"MOTION_FISHING_CATCH", 30},
    {"MOTION_FISHING_FAIL", 31},
    {"MOTION_STOP", 32},
    {"MOTION_SKILL", 50},
    {"MOTION_CLAP", 306},
    {"MOTION_CHEERS_1", 307},
    {"MOTION_CHEERS_2", 308},
    {"MOTION_KISS_WITH_WARRIOR", 309},
    {"MOTION_KISS_WITH_ASSASSIN", 310},
    {"MOTION_KISS_WITH_SURA", 311},
    {"MOTION_KISS_WITH_SHAMAN", 312},
    {"MOTION_FRENCH_KISS_WITH_WARRIOR", 313},
    {"MOTION_FRENCH_KISS_WITH_ASSASSIN", 314},
    {"MOTION_FRENCH_KISS_WITH_SURA", 315},
    {"MOTION_FRENCH_KISS_WITH_SHAMAN", 316},
    {"MOTION_SLAP_HIT_WITH_WARRIOR", 317},
    {"MOTION_SLAP_HIT_WITH_ASSASSIN", 318},
    {"MOTION_SLAP_HIT_WITH_SURA", 319},
    {"MOTION_SLAP_HIT_WITH_SHAMAN", 320},
    {"MOTION_SLAP_HURT_WITH_WARRIOR", 321},
    {"MOTION_SLAP_HURT_WITH_ASSASSIN", 322},
    {"MOTION_SLAP_HURT_WITH_SURA", 323},
    {"MOTION_SLAP_HURT_WITH_SHAMAN", 324},
    {"MOTION_DIG", 325},
    {"MOTION_DANCE_1", 326},
    {"MOTION_DANCE_2", 327},
    {"MOTION_DANCE_3", 328},
    {"MOTION_DANCE_4", 329},
    {"MOTION_DANCE_5", 330},
    {"MOTION_DANCE_6", 331},
    {"MOTION_CONGRATULATION", 343},
    {"MOTION_FORGIVE", 344},
    {"MOTION_ANGRY", 345},
    {"MOTION_ATTRACTIVE", 346},
    {"MOTION_SAD", 347},
    {"MOTION_SHY", 348},
    {"MOTION_CHEERUP", 349},
    {"MOTION_BANTER", 350},
    {"MOTION_JOY", 351},
    {"MOTION_MODE_RESERVED", 0},
    {"MOTION_MODE_GENERAL", 1},
    {"MOTION_MODE_ONEHAND_SWORD", 2},
    {"MOTION_MODE_TWOHAND_SWORD", 3},
    {"MOTION_MODE_DUALHAND_SWORD", 4},
    {"MOTION_MODE_BOW", 5},
    {"MOTION_MODE_FAN", 6},
    {"MOTION_MODE_BELL", 7},
    {"MOTION_MODE_FISHING", 8},
    {"MOTION_MODE_HORSE", 9},
    {"MOTION_MODE_HORSE_ONEHAND_SWORD", 10},
    {"MOTION_MODE_HORSE_TWOHAND_SWORD", 11},
    {"MOTION_MODE_HORSE_DUALHAND_SWORD", 12},
    {"MOTION_MODE_HORSE_BOW", 13},
    {"MOTION_MODE_HORSE_FAN", 14},
    {"MOTION_MODE_HORSE_BELL", 15},
    {"MOTION_MODE_WEDDING_DRESS", 16},
    {"DIR_NORTH", 0},
    {"DIR_NORTHEAST", 1},
    {"DIR_EAST", 2},
    {"DIR_SOUTHEAST", 3},
    {"DIR_SOUTH", 4},
    {"DIR_SOUTHWEST", 5},
    {"DIR_WEST", 6},
    {"DIR_NORTHWEST", 7},
    {"INSTANCE_TYPE_PLAYER", 6},
    {"INSTANCE_TYPE_NPC", 1},
    {"INSTANCE_TYPE_ENEMY", 0},
    {"INSTANCE_TYPE_BUILDING", 5},
    {"INSTANCE_TYPE_OBJECT", 10},
    {"PART_WEAPON", 1},
    {"PART_HEAD", 2},
    {"PART_WEAPON_LEFT", 3},
    {"PART_ACCE", 5},
    {"AFFECT_POISON", 3},
    {"AFFECT_SLOW", 4},
    {"AFFECT_STUN", 5},
    {"AFFECT_MOV_SPEED_POTION", 11},
    {"AFFECT_ATT_SPEED_POTION", 12},
    {"AFFECT_FISH_MIND", 13},
    {"AFFECT_JEONGWI", 14},
    {"AFFECT_GEOMGYEONG", 15},
    {"AFFECT_CHEONGEUN", 16},
    {"AFFECT_GYEONGGONG", 17},
    {"AFFECT_EUNHYEONG", 18},
    {"AFFECT_GWIGEOM", 19},
    {"AFFECT_GONGPO", 20},
    {"AFFECT_JUMAGAP", 21},
    {"AFFECT_HOSIN", 22},
    {"AFFECT_BOHO", 23},
    {"AFFECT_KWAESOK", 24},
    {"AFFECT_HEUKSIN", 25},
    {"AFFECT_MUYEONG", 26},
    {"AFFECT_GICHEON", 29},
    {"AFFECT_JEUNGRYEOK", 30},
    {"AFFECT_PABEOP", 32},
    {"AFFECT_FALLEN_CHEONGEUN", 33},
    {"AFFECT_CHINA_FIREWORK", 38},
    {"NEW_AFFECT_EXP_BONUS", 500},
    {"NEW_AFFECT_ITEM_BONUS", 501},
    {"NEW_AFFECT_SAFEBOX", 502},
    {"NEW_AFFECT_AUTOLOOT", 503},
    {"NEW_AFFECT_FISH_MIND", 504},
    {"NEW_AFFECT_MARRIAGE_FAST", 505},
    {"NEW_AFFECT_GOLD_BONUS", 506},
    {"NEW_AFFECT_MALL", 510},
    {"NEW_AFFECT_NO_DEATH_PENALTY", 511},
    {"NEW_AFFECT_SKILL_BOOK_BONUS", 512},
    {"NEW_AFFECT_SKILL_BOOK_NO_DELAY", 513},
    {"NEW_AFFECT_EXP_BONUS_EURO_FREE", 516},
    {"NEW_AFFECT_EXP_BONUS_EURO_FREE_UNDER_15", 517},
    {"NEW_AFFECT_AUTO_HP_RECOVERY", 534},
    {"NEW_AFFECT_AUTO_SP_RECOVERY", 535},
    {"NEW_AFFECT_DRAGON_SOUL_QUALIFIED", 540},
    {"NEW_AFFECT_DRAGON_SOUL_DECK1", 541},
    {"NEW_AFFECT_DRAGON_SOUL_DECK2", 542},
};

}  // namespace

PyObject* initchr() {
  // The methods come with the module definition, but the constants are added to the finished
  // module object, so registration has to succeed first; on null there is nothing to add them to.
  PyObject* module = PyRegisterEngineModule(&g_module);
  if (!module) return nullptr;
  for (const SConstant& c : kConstants) PyModule_AddIntConstant(module, c.name, c.value);
  return module;
}
