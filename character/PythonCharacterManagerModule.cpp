// Argument errors raise the script's type error and change nothing. Race-data calls act on the race the
// race manager has selected; without one they fail with a runtime error. A call naming an absent instance
// does nothing.
#include "character/PythonCharacterManagerModule.h"

#include <cstdio>
#include <string>

#include "actor/ActorInstance.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceManager.h"
#include "character/CharacterServices.h"
#include "character/PythonCharacterManager.h"
#include "core/ErrorLog.h"
#include "core/PythonUtils.h"

namespace {

// The direction line the next toggle shows: on first, then off, and so on.
uint8_t g_directionLineToggle = 1;

// Looked up afresh on each call and tested for null by every caller, so a script call made while
// no manager exists ends in a plain result instead of a crash.
CPythonCharacterManager* Manager() { return CPythonCharacterManager::InstancePtr(); }
CRaceManager* Races() { return CRaceManager::InstancePtr(); }

// Null both when there is no race manager and when the manager has no selection. Callers therefore
// need one test for the two cases, and both end in the same error from NoSelectedRace.
CRaceData* SelectedRace() {
  CRaceManager* races = Races();
  return races ? races->GetSelectedRaceData() : nullptr;
}

PyObject* NoSelectedRace() { return PyRaiseFormatted("RaceData has not selected!"); }

// Reads consecutive tuple items starting at index 0, so the integers must lead the script's
// argument list; strings after them are read by their own index, as AppendShapeSkin does with 2
// and 3. On failure the earlier outs may already be written, which is why callers read into locals
// and return before using them.
bool ArgInts(PyObject* args, std::initializer_list<int32_t*> outs) {
  int index = 0;
  for (int32_t* out : outs)
    if (!TupleArgInt(args, index++, out)) return false;
  return true;
}

// A negative VID names the selected instance, any other the live instance of that VID.
CInstanceBase* SelectedOrLive(int32_t vid) {
  CPythonCharacterManager* manager = Manager();
  if (!manager) return nullptr;
  // The sign is tested before the cast: -1 turned into an unsigned id would be 4294967295 and be
  // looked up as a live character instead of meaning the selection.
  return vid < 0 ? manager->GetSelectedInstancePtr() : manager->GetInstancePtr(uint32_t(vid));
}

// ---- Names and picking ----

PyObject* chrmgrSetEmpireNameMode(PyObject*, PyObject* args) {
  int32_t on = 0;
  if (!TupleArgInt(args, 0, &on)) return PyRaiseBadArgument();
  // The mode is a static setting of the instance class, so it is stored even without a manager. It
  // has to be set before the refresh below, which would otherwise rebuild the text tails under the
  // old mode.
  CInstanceBase::SetEmpireNameMode(on != 0);
  if (CPythonCharacterManager* manager = Manager()) manager->RefreshAllPCTextTail();
  return PyReturnNone();
}

// Builds a one-line description for diagnosis, such as "VID 12 (isRegistered=1, isAlive=1,
// isDead=0) pos=(100, 200)". The live and the dead characters are looked up separately, so one
// that is fading out is still reported, though without a position.
PyObject* chrmgrGetVIDInfo(PyObject*, PyObject* args) {
  int32_t vid = 0;
  if (!TupleArgInt(args, 0, &vid)) return PyRaiseBadArgument();
  CPythonCharacterManager* manager = Manager();
  CInstanceBase* live = manager ? manager->GetInstancePtr(uint32_t(vid)) : nullptr;
  const int alive = live ? 1 : 0;
  const int dead = manager && manager->GetDeadInstancePtr(uint32_t(vid)) ? 1 : 0;
  // Starts as an empty string because it is printed in every case; for an id with no live instance
  // the text simply ends after the closing bracket and a space.
  char position[128] = "";
  if (live) {
    const Vector3 pixel = live->GetPixelPosition();
    // The fractions are cut off, then the background rewrites both numbers in place into global
    // coordinates. With no background the local ones are printed unchanged.
    int32_t x = int32_t(pixel.x), y = int32_t(pixel.y);
    if (ICharacterBackground* background = ICharacterBackground::Get())
      background->LocalToGlobalPosition(&x, &y);
    std::snprintf(position, sizeof position, "pos=(%d, %d)", x, y);
  }
  char text[1024];
  // The id is printed signed, as the script passed it, so -1 reads as "VID -1" although the
  // lookups above used its unsigned form. Both buffers are larger than the longest text these
  // formats can give.
  std::snprintf(text, sizeof text, "VID %d (isRegistered=%d, isAlive=%d, isDead=%d) %s", vid, alive, alive,
                dead, position);
  return PyStringFromCodePage(text, std::char_traits<char>::length(text));
}

PyObject* chrmgrGetPickedVID(PyObject*, PyObject*) {
  uint32_t vid = 0;
  CPythonCharacterManager* manager = Manager();
  // -1 stands for nothing picked. Real ids are returned unsigned, so even 4294967295 stays
  // distinct from it in the script.
  if (!manager || !manager->GetPickedVID(&vid)) return PyLong_FromLong(-1);
  return PyLong_FromUnsignedLong(vid);
}

// ---- Races ----

PyObject* chrmgrSetShapeModel(PyObject*, PyObject* args) {
  int32_t shape = 0;
  std::string model;
  if (!TupleArgInt(args, 0, &shape) || !TupleArgString(args, 1, &model)) return PyRaiseBadArgument();
  // The arguments are read before the race is looked up, here and in the other race-data calls, so
  // a malformed call raises the type error whether or not a race is selected.
  CRaceData* race = SelectedRace();
  if (!race) return NoSelectedRace();
  race->SetShapeModel(uint32_t(shape), model.c_str());
  return PyReturnNone();
}

PyObject* chrmgrAppendShapeSkin(PyObject*, PyObject* args) {
  int32_t shape = 0, part = 0;
  std::string source, target;
  // The script's order is shape, part, source, target: two integers through ArgInts, then the
  // strings by index.
  if (!ArgInts(args, {&shape, &part}) || !TupleArgString(args, 2, &source) ||
      !TupleArgString(args, 3, &target))
    return PyRaiseBadArgument();
  CRaceData* race = SelectedRace();
  if (!race) return NoSelectedRace();
  race->AppendShapeSkin(uint32_t(shape), uint32_t(part), source.c_str(), target.c_str());
  return PyReturnNone();
}

PyObject* chrmgrSetPathName(PyObject*, PyObject* args) {
  std::string folder;
  if (!TupleArgString(args, 0, &folder)) return PyRaiseBadArgument();
  // The folder belongs to the race manager and not to one race, so no race need be selected.
  // Without a manager the call does nothing and still returns None.
  if (CRaceManager* races = Races()) races->SetPathName(folder.c_str());
  return PyReturnNone();
}

// Shared body of the two load calls, which differ only in whether the race manager builds the path
// from the name or the name is used as the path itself.
PyObject* LoadRaceScript(PyObject* args, bool underBaseFolder) {
  std::string name;
  if (!TupleArgString(args, 0, &name)) return PyRaiseBadArgument();
  CRaceData* race = SelectedRace();
  if (!race) return NoSelectedRace();
  // The race manager needs no null test here, since a non-null selected race can only have come
  // from it.
  const std::string path = underBaseFolder ? Races()->MakeScriptPath(name.c_str()) : name;
  // A failed load is written to the error log with the path that was tried and is not raised, so
  // the script carries on and receives None in both cases.
  if (!race->LoadRaceData(path.c_str())) SysErrFormatRaw("Failed to load race data : %s\n", path.c_str());
  return PyReturnNone();
}

PyObject* chrmgrLoadRaceData(PyObject*, PyObject* args) { return LoadRaceScript(args, true); }
PyObject* chrmgrLoadLocalRaceData(PyObject*, PyObject* args) { return LoadRaceScript(args, false); }

// Turns a race manager method that takes a race number into a script function. The method is a
// template argument and not a runtime value, so each instantiation is a plain function whose
// address fits the method table, as CreateRace and SelectRace use it.
template <void (CRaceManager::*call)(uint32_t)>
PyObject* ByRaceIndex(PyObject*, PyObject* args) {
  int32_t race = 0;
  if (!TupleArgInt(args, 0, &race)) return PyRaiseBadArgument();
  if (CRaceManager* races = Races()) (races->*call)(uint32_t(race));
  return PyReturnNone();
}

PyObject* chrmgrRegisterAttachingBoneName(PyObject*, PyObject* args) {
  int32_t part = 0;
  std::string bone;
  if (!TupleArgInt(args, 0, &part) || !TupleArgString(args, 1, &bone)) return PyRaiseBadArgument();
  CRaceData* race = SelectedRace();
  if (!race) return NoSelectedRace();
  // The part number comes first and the bone name second, and the pairing is stored on the
  // selected race, so each race has to be selected before its bones are registered.
  race->RegisterAttachingBoneName(uint32_t(part), bone.c_str());
  return PyReturnNone();
}

PyObject* chrmgrRegisterMotionMode(PyObject*, PyObject* args) {
  int32_t mode = 0;
  if (!TupleArgInt(args, 0, &mode)) return PyRaiseBadArgument();
  CRaceData* race = SelectedRace();
  if (!race) return NoSelectedRace();
  // The mode travels in 16 bits, so scripts must keep it within 0 to 65535; 65537 would arrive as
  // 1. The same holds for the motion, type and slot numbers of the calls below.
  race->RegisterMotionMode(uint16_t(mode));
  return PyReturnNone();
}

PyObject* chrmgrSetMotionRandomWeight(PyObject*, PyObject* args) {
  int32_t mode = 0, motion = 0, sub = 0, percentage = 0;
  if (!ArgInts(args, {&mode, &motion, &sub, &percentage})) return PyRaiseBadArgument();
  CRaceData* race = SelectedRace();
  if (!race) return NoSelectedRace();
  // Here a refusal by the race is raised to the script, unlike a failed race load, which is only
  // logged. The percentage is passed in eight bits, so it must lie within 0 to 255; 256 would
  // arrive as 0.
  if (!race->SetMotionRandomWeight(uint16_t(mode), uint16_t(motion), uint16_t(sub), uint8_t(percentage)))
    return PyRaiseFormatted("Failed to SetMotionRandomWeight");
  return PyReturnNone();
}

PyObject* chrmgrRegisterNormalAttack(PyObject*, PyObject* args) {
  int32_t mode = 0, motion = 0;
  if (!ArgInts(args, {&mode, &motion})) return PyRaiseBadArgument();
  CRaceData* race = SelectedRace();
  if (!race) return NoSelectedRace();
  race->RegisterNormalAttack(uint16_t(mode), uint16_t(motion));
  return PyReturnNone();
}

// Combo slots are registered by a 16-bit slot number: more than that many slots can never be filled.
constexpr int32_t kMaxComboSlots = 0x10000;

// Takes the race as found, null included, and tests the count first, so a bad count is a type
// error even with no race selected. A count of 65536 passes and covers slots 0 to 65535; 65537 and
// -1 are refused.
PyObject* ReserveCombo(CRaceData* race, int32_t mode, int32_t type, int32_t count) {
  if (count < 0 || count > kMaxComboSlots) return PyRaiseBadArgument();
  if (!race) return NoSelectedRace();
  race->ReserveComboAttack(uint16_t(mode), uint16_t(type), uint32_t(count));
  return PyReturnNone();
}

// The slot is cut to 16 bits on its way to the race, which is what the limit in ReserveCombo is
// matched to.
PyObject* RegisterCombo(CRaceData* race, int32_t mode, int32_t type, int32_t slot, int32_t motion) {
  if (!race) return NoSelectedRace();
  race->RegisterCombo(uint16_t(mode), uint16_t(type), uint16_t(slot), uint16_t(motion));
  return PyReturnNone();
}

PyObject* chrmgrReserveComboAttack(PyObject*, PyObject* args) {
  int32_t mode = 0, count = 0;
  if (!ArgInts(args, {&mode, &count})) return PyRaiseBadArgument();
  // The short form always works on combo type 0: ReserveComboAttack(3, 5) does the same as
  // ReserveComboAttackNew(3, 0, 5).
  return ReserveCombo(SelectedRace(), mode, 0, count);
}

PyObject* chrmgrRegisterComboAttack(PyObject*, PyObject* args) {
  int32_t mode = 0, slot = 0, motion = 0;
  if (!ArgInts(args, {&mode, &slot, &motion})) return PyRaiseBadArgument();
  // Type 0 again, so slots registered here land in the same combo as those that
  // RegisterComboAttackNew registers with type 0.
  return RegisterCombo(SelectedRace(), mode, 0, slot, motion);
}

PyObject* chrmgrReserveComboAttackNew(PyObject*, PyObject* args) {
  int32_t mode = 0, type = 0, count = 0;
  if (!ArgInts(args, {&mode, &type, &count})) return PyRaiseBadArgument();
  return ReserveCombo(SelectedRace(), mode, type, count);
}

PyObject* chrmgrRegisterComboAttackNew(PyObject*, PyObject* args) {
  // The type sits second, between the mode and the slot, so a script moving over from the short
  // form has to insert it there and not append it.
  int32_t mode = 0, type = 0, slot = 0, motion = 0;
  if (!ArgInts(args, {&mode, &type, &slot, &motion})) return PyRaiseBadArgument();
  return RegisterCombo(SelectedRace(), mode, type, slot, motion);
}

PyObject* chrmgrRegisterRaceName(PyObject*, PyObject* args) {
  int32_t race = 0;
  std::string folder;
  if (!TupleArgInt(args, 0, &race) || !TupleArgString(args, 1, &folder)) return PyRaiseBadArgument();
  // The race is named by number and not by selection, so names can be registered without selecting
  // or creating the race first.
  if (CRaceManager* races = Races()) races->RegisterRaceName(uint32_t(race), folder.c_str());
  return PyReturnNone();
}

PyObject* chrmgrRegisterRaceSrcName(PyObject*, PyObject* args) {
  std::string folder, source;
  if (!TupleArgString(args, 0, &folder) || !TupleArgString(args, 1, &source)) return PyRaiseBadArgument();
  // Keyed by folder name, where RegisterRaceName above is keyed by race number; neither touches
  // the selected race.
  if (CRaceManager* races = Races()) races->RegisterRaceSrcName(folder.c_str(), source.c_str());
  return PyReturnNone();
}

PyObject* chrmgrPrepareRaceForScene(PyObject*, PyObject* args) {
  // The preparation level every request from the scripts asks for.
  constexpr uint8_t kSceneLevel = 3;
  int32_t race = 0, keyA = 0, keyB = 0, priority = 0, flag = 0;
  if (!ArgInts(args, {&race, &keyA, &keyB, &priority, &flag})) return PyRaiseBadArgument();
  // Negative numbers are refused before the unsigned casts below could turn them into huge ones,
  // and the priority must fit 16 bits: 65535 passes, 65536 raises the type error. The flag is left
  // out because any non-zero value counts as true.
  if (race < 0 || keyA < 0 || keyB < 0 || priority < 0 || priority > 0xFFFF) return PyRaiseBadArgument();
  CRaceManager* races = Races();
  // Without a race manager the result is false, so the script gets 0 and no error, the same answer
  // as when the manager returns false.
  const bool loaded = races && races->PrepareRaceForScene(uint32_t(race), uint32_t(keyA), uint32_t(keyB),
                                                          kSceneLevel, uint16_t(priority), flag != 0);
  return PyLong_FromLong(loaded ? 1 : 0);
}

// ---- Instances ----

PyObject* chrmgrSetAffect(PyObject*, PyObject* args) {
  int32_t vid = 0, affect = 0, on = 0;
  if (!ArgInts(args, {&vid, &affect, &on})) return PyRaiseBadArgument();
  // The instance is looked up again on each call and not kept, so a character removed between two
  // calls is just not found. Any non-zero switch value turns the affect on.
  if (CInstanceBase* instance = SelectedOrLive(vid)) instance->SetAffect(uint32_t(affect), on != 0);
  return PyReturnNone();
}

PyObject* chrmgrSetEmoticon(PyObject*, PyObject* args) {
  int32_t vid = 0, emoticon = 0;
  if (!ArgInts(args, {&vid, &emoticon})) return PyRaiseBadArgument();
  if (CInstanceBase* instance = SelectedOrLive(vid)) instance->SetEmoticon(uint32_t(emoticon));
  return PyReturnNone();
}

PyObject* chrmgrIsPossibleEmoticon(PyObject*, PyObject* args) {
  int32_t vid = 0;
  if (!TupleArgInt(args, 0, &vid)) return PyRaiseBadArgument();
  CInstanceBase* instance = SelectedOrLive(vid);
  // An absent instance answers 0 like one that cannot show an emoticon, so the script cannot tell
  // the two apart from this result.
  return PyLong_FromLong(instance && instance->IsPossibleEmoticon() ? 1 : 0);
}

// ---- Effects ----

template <bool cache>
PyObject* RegisterEffect(PyObject*, PyObject* args) {
  int32_t index = 0;
  std::string bone, file;
  if (!TupleArgInt(args, 0, &index) || !TupleArgString(args, 1, &bone) || !TupleArgString(args, 2, &file))
    return PyRaiseBadArgument();
  // The cache choice is fixed at compile time, which lets RegisterEffect and RegisterCacheEffect
  // share this body. The registration is static on the instance class, so it needs neither a
  // manager nor a character.
  CInstanceBase::RegisterEffect(uint32_t(index), bone.c_str(), file.c_str(), cache);
  return PyReturnNone();
}

PyObject* chrmgrRegisterPointEffect(PyObject*, PyObject* args) {
  int32_t index = 0;
  std::string file;
  if (!TupleArgInt(args, 0, &index) || !TupleArgString(args, 1, &file)) return PyRaiseBadArgument();
  // The manager reports success as a bool, which is dropped here: the script gets None whether or
  // not the effect was registered.
  if (CPythonCharacterManager* manager = Manager())
    manager->RegisterPointEffect(uint32_t(index), file.c_str());
  return PyReturnNone();
}

PyObject* chrmgrShowPointEffect(PyObject*, PyObject* args) {
  // The manager's name for the main instance.
  constexpr uint32_t kMainInstance = 0xFFFFFFFFu;
  int32_t vid = 0, type = 0;
  if (!ArgInts(args, {&vid, &type})) return PyRaiseBadArgument();
  // A negative id means the main instance here, whereas SelectedOrLive takes it as the selected
  // one. The order also changes: scripts pass the id first and the type second, the manager takes
  // the type first.
  if (CPythonCharacterManager* manager = Manager())
    manager->ShowPointEffect(uint32_t(type), vid < 0 ? kMainInstance : uint32_t(vid));
  return PyReturnNone();
}

PyObject* chrmgrToggleDirectionLine(PyObject*, PyObject*) {
  CActorInstance::ShowDirectionLine(g_directionLineToggle != 0);
  // Flipped only after use, because the variable holds the state to show next and not the current
  // one. It is private to this module, so a direct ShowDirectionLine call elsewhere does not move
  // it.
  g_directionLineToggle = !g_directionLineToggle;
  return PyReturnNone();
}

PyObject* chrmgrSetMovingSpeed(PyObject*, PyObject*) { return PyReturnNone(); }

template <void (*set)(float)>
PyObject* SetGap(PyObject*, PyObject* args) {
  // Scripts give the gap as an integer and the setter takes a float. The setter is a template
  // argument, so the dust and horse dust gaps share this body.
  int32_t gap = 0;
  if (!TupleArgInt(args, 0, &gap)) return PyRaiseBadArgument();
  set(float(gap));
  return PyReturnNone();
}

// ---- Names and titles ----

PyObject* chrmgrRegisterTitleName(PyObject*, PyObject* args) {
  int32_t grade = 0;
  std::string title;
  if (!TupleArgInt(args, 0, &grade) || !TupleArgString(args, 1, &title)) return PyRaiseBadArgument();
  CInstanceBase::RegisterTitleName(uint32_t(grade), title);
  return PyReturnNone();
}

// Shared by the name and title colours, whose registration functions have the same signature. Each
// channel is passed in eight bits, so scripts must give 0 to 255, in the order red, green, blue.
// The bool result is not passed on.
template <bool (*registerColor)(uint32_t, uint8_t, uint8_t, uint8_t)>
PyObject* RegisterColor(PyObject*, PyObject* args) {
  int32_t index = 0, r = 0, g = 0, b = 0;
  if (!ArgInts(args, {&index, &r, &g, &b})) return PyRaiseBadArgument();
  registerColor(uint32_t(index), uint8_t(r), uint8_t(g), uint8_t(b));
  return PyReturnNone();
}

// Each entry is METH_VARARGS, so the functions get their arguments as one tuple, which is what the
// TupleArg helpers index into. Python reads the table up to the null entry, which must stay last,
// and keeps pointers into it, so it has to live as long as the module.
PyMethodDef g_methods[] = {
    {"SetEmpireNameMode", chrmgrSetEmpireNameMode, METH_VARARGS, nullptr},
    {"GetVIDInfo", chrmgrGetVIDInfo, METH_VARARGS, nullptr},
    {"GetPickedVID", chrmgrGetPickedVID, METH_VARARGS, nullptr},
    {"SetShapeModel", chrmgrSetShapeModel, METH_VARARGS, nullptr},
    {"AppendShapeSkin", chrmgrAppendShapeSkin, METH_VARARGS, nullptr},
    {"SetPathName", chrmgrSetPathName, METH_VARARGS, nullptr},
    {"LoadRaceData", chrmgrLoadRaceData, METH_VARARGS, nullptr},
    {"LoadLocalRaceData", chrmgrLoadLocalRaceData, METH_VARARGS, nullptr},
    {"CreateRace", ByRaceIndex<&CRaceManager::CreateRace>, METH_VARARGS, nullptr},
    {"SelectRace", ByRaceIndex<&CRaceManager::SelectRace>, METH_VARARGS, nullptr},
    {"RegisterAttachingBoneName", chrmgrRegisterAttachingBoneName, METH_VARARGS, nullptr},
    {"RegisterMotionMode", chrmgrRegisterMotionMode, METH_VARARGS, nullptr},
    {"SetMotionRandomWeight", chrmgrSetMotionRandomWeight, METH_VARARGS, nullptr},
    {"RegisterNormalAttack", chrmgrRegisterNormalAttack, METH_VARARGS, nullptr},
    {"ReserveComboAttack", chrmgrReserveComboAttack, METH_VARARGS, nullptr},
    {"RegisterComboAttack", chrmgrRegisterComboAttack, METH_VARARGS, nullptr},
    {"ReserveComboAttackNew", chrmgrReserveComboAttackNew, METH_VARARGS, nullptr},
    {"RegisterComboAttackNew", chrmgrRegisterComboAttackNew, METH_VARARGS, nullptr},
    {"RegisterRaceName", chrmgrRegisterRaceName, METH_VARARGS, nullptr},
    {"RegisterRaceSrcName", chrmgrRegisterRaceSrcName, METH_VARARGS, nullptr},
    {"PrepareRaceForScene", chrmgrPrepareRaceForScene, METH_VARARGS, nullptr},
    {"SetAffect", chrmgrSetAffect, METH_VARARGS, nullptr},
    {"SetEmoticon", chrmgrSetEmoticon, METH_VARARGS, nullptr},
    {"IsPossibleEmoticon", chrmgrIsPossibleEmoticon, METH_VARARGS, nullptr},
    {"RegisterEffect", RegisterEffect<false>, METH_VARARGS, nullptr},
    {"RegisterCacheEffect", RegisterEffect<true>, METH_VARARGS, nullptr},
    {"RegisterPointEffect", chrmgrRegisterPointEffect, METH_VARARGS, nullptr},
    {"ShowPointEffect", chrmgrShowPointEffect, METH_VARARGS, nullptr},
    {"ToggleDirectionLine", chrmgrToggleDirectionLine, METH_VARARGS, nullptr},
    {"SetMovingSpeed", chrmgrSetMovingSpeed, METH_VARARGS, nullptr},
    {"SetDustGap", SetGap<&CInstanceBase::SetDustGap>, METH_VARARGS, nullptr},
    {"SetHorseDustGap", SetGap<&CInstanceBase::SetHorseDustGap>, METH_VARARGS, nullptr},
    {"RegisterTitleName", chrmgrRegisterTitleName, METH_VARARGS, nullptr},
    {"RegisterNameColor", RegisterColor<&CInstanceBase::RegisterNameColor>, METH_VARARGS, nullptr},
    {"RegisterTitleColor", RegisterColor<&CInstanceBase::RegisterTitleColor>, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The -1 tells Python that the module keeps its state in globals, such as the direction line
// toggle, and so does not support sub-interpreters. The definition is not const because Python
// writes to it.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "chrmgr", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

struct SConstant {
  const char* name;
  int value;
};

// The two families number independently: NAMECOLOR_MOB and EFFECT_ELECTRIC_HIT are both 7, so a
// value has meaning only together with the call it is passed to. The numbers are plain literals
// that the compiler checks against nothing, so a renumbering on the engine side has to be carried
// over by hand.
constexpr SConstant kConstants[] = {
    {"NAMECOLOR_MOB", 7},
    {"NAMECOLOR_NPC", 8},
    {"NAMECOLOR_PC", 9},
    {"NAMECOLOR_EMPIRE_MOB", 14},
    {"NAMECOLOR_EMPIRE_NPC", 15},
    {"NAMECOLOR_EMPIRE_PC", 16},
    {"NAMECOLOR_FUNC", 21},
    {"NAMECOLOR_PK", 22},
    {"NAMECOLOR_PVP", 23},
    {"NAMECOLOR_PARTY", 24},
    {"NAMECOLOR_WARP", 25},
    {"NAMECOLOR_WAYPOINT", 26},
    {"NAMECOLOR_EXTRA", 31},
    {"EFFECT_SPAWN_DISAPPEAR", 10},
    {"EFFECT_SPAWN_APPEAR", 9},
    {"EFFECT_DUST", 0},
    {"EFFECT_HORSE_DUST", 228},
    {"EFFECT_STUN", 1},
    {"EFFECT_HIT", 2},
    {"EFFECT_FLAME_ATTACK", 3},
    {"EFFECT_FLAME_HIT", 4},
    {"EFFECT_FLAME_ATTACH", 5},
    {"EFFECT_ELECTRIC_ATTACK", 6},
    {"EFFECT_ELECTRIC_HIT", 7},
    {"EFFECT_ELECTRIC_ATTACH", 8},
    {"EFFECT_SELECT", 221},
    {"EFFECT_TARGET", 222},
    {"EFFECT_CRITICAL", 17},
    {"EFFECT_DAMAGE_TARGET", 253},
    {"EFFECT_DAMAGE_NOT_TARGET", 254},
    {"EFFECT_DAMAGE_SELFDAMAGE", 255},
    {"EFFECT_DAMAGE_SELFDAMAGE2", 256},
    {"EFFECT_DAMAGE_POISON", 257},
    {"EFFECT_DAMAGE_MISS", 258},
    {"EFFECT_DAMAGE_TARGETMISS", 259},
    {"EFFECT_DAMAGE_CRITICAL", 260},
    {"EFFECT_LEVELUP", 11},
    {"EFFECT_SKILLUP", 12},
    {"EFFECT_HPUP_RED", 13},
    {"EFFECT_SPUP_BLUE", 14},
    {"EFFECT_SPEEDUP_GREEN", 15},
    {"EFFECT_DXUP_PURPLE", 16},
    {"EFFECT_PENETRATE", 18},
    {"EFFECT_BLOCK", 19},
    {"EFFECT_DODGE", 20},
    {"EFFECT_FIRECRACKER", 21},
    {"EFFECT_SPIN_TOP", 22},
    {"EFFECT_WEAPON", 23},
    {"EFFECT_AFFECT", 27},
    {"EFFECT_EMOTICON", 92},
    {"EFFECT_EMPIRE", 223},
    {"EFFECT_REFINED", 229},
    {"EFFECT_SUCCESS", 261},
    {"EFFECT_FAIL", 262},
    {"EFFECT_FR_SUCCESS", 263},
    {"EFFECT_LEVELUP_ON_14_FOR_GERMANY", 264},
    {"EFFECT_LEVELUP_UNDER_15_FOR_GERMANY", 265},
    {"EFFECT_PERCENT_DAMAGE1", 266},
    {"EFFECT_PERCENT_DAMAGE2", 267},
    {"EFFECT_PERCENT_DAMAGE3", 268},
    {"EFFECT_AUTO_HPUP", 269},
    {"EFFECT_AUTO_SPUP", 270},
    {"EFFECT_RAMADAN_RING_EQUIP", 271},
    {"EFFECT_HALLOWEEN_CANDY_EQUIP", 272},
    {"EFFECT_HAPPINESS_RING_EQUIP", 273},
    {"EFFECT_LOVE_PENDANT_EQUIP", 274},
    {"EFFECT_ACCE_SUCCEDED", 276},
    {"EFFECT_ACCE_EQUIP", 277},
    {"EFFECT_ACCE", 22},
};

}  // namespace

PyObject* initchrmgr() {
  PyObject* module = PyRegisterEngineModule(&g_module);
  // Without a module there is nothing to attach the constants to, so the failure goes back to the
  // caller as null.
  if (!module) return nullptr;
  // The functions come with the module definition, but the constants are attributes and can only
  // be added once the module object exists.
  for (const SConstant& c : kConstants) PyModule_AddIntConstant(module, c.name, c.value);
  return module;
}
