// The script module "systemSetting": the interface scripts read and change the client settings, apply
// and save them, list the display modes, keep the interface window records, switch graphics features and
// read loading statistics. A missing or wrongly typed argument makes a call return None and change
// nothing; so does every call while no settings record exists.
#include "UserInterface/PythonSystemModule.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "UserInterface/PythonSystem.h"
#include "character/PythonCharacterManager.h"
#include "core/PythonUtils.h"
#include "render/GraphicFeatureManager.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"

namespace {

using Settings = CPythonSystem::SClientSettings;

// Fetched anew on each call and never cached here, so a script call made before the settings
// object exists, or after it is gone, sees null instead of a stale pointer.
CPythonSystem* System() { return CPythonSystem::InstancePtr(); }

// Declares the local "system" and may return from the enclosing function, so it belongs at the top
// level of a function body, once per function and without a semicolon. It comes after the argument
// checks and before the first touch of the record. Being two statements, it cannot serve as the
// body of an if without braces.
#define QV_NEED_SYSTEM                  \
  CPythonSystem* system = System();     \
  if (!system) return PyRaiseFormatted();

PyObject* Int(long long v) { return PyLong_FromLongLong(v); }

// Turns a fraction into a whole percent from 0 to 100, rounding to the nearest: 0.126 gives 12.6,
// then 13.1, then 13. The clamp works on the double, before the cast, so a huge fraction becomes
// 100 instead of overflowing the integer; 1.7 gives 100 and -0.2 gives 0.
int32_t Percent(double fraction) {
  // Not-a-number would pass through the clamp unchanged, and casting it to an integer is
  // undefined. Infinity also ends here, so it gives 0 and not 100.
  if (!std::isfinite(fraction)) return 0;
  return int32_t(std::clamp(std::trunc(fraction * 100.0 + 0.5), 0.0, 100.0));
}

// ---------------------------------------------------------------------------------------------------
// Flags and plain values of the record, bound from tables.

template <bool Settings::*Field>
PyObject* GetFlag(PyObject*, PyObject*) {
  // The field is a template argument, so each instantiation is a separate plain function with the
  // signature the method table needs, and no run-time lookup tells the fields apart.
  QV_NEED_SYSTEM
  return Int(system->GetConfig().*Field ? 1 : 0);
}

// Stores (flag == 1).
template <bool Settings::*Field>
PyObject* SetFlag(PyObject*, PyObject* args) {
  // Only exactly 1 switches a flag on; 2 or -1 switches it off. This differs from SetConfig and
  // SetInitialLoadingBoost, where any number but 0 means on.
  int32_t flag = 0;
  if (!TupleArgInt(args, 0, &flag)) return PyRaiseFormatted();
  QV_NEED_SYSTEM
  system->MutableConfig().*Field = flag == 1;
  return PyReturnNone();
}

// The aggressive mark and the monster levels show on the characters already in the world at once.
PyObject* SetShowMobAIFlag(PyObject*, PyObject* args) {
  // Does the same store as SetFlag, but needs its own function for the refresh that follows.
  int32_t flag = 0;
  if (!TupleArgInt(args, 0, &flag)) return PyRaiseFormatted();
  QV_NEED_SYSTEM
  system->MutableConfig().showMobAIFlag = flag == 1;
  // The flag is stored first so that the refresh works from the new value. Without a character
  // manager there is nothing to refresh, and the flag is kept all the same.
  if (CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr()) characters->RefreshAllMobNames();
  return PyReturnNone();
}

// Twin of SetShowMobAIFlag with a different refresh: levels here, names there.
PyObject* SetShowMobLevel(PyObject*, PyObject* args) {
  int32_t flag = 0;
  if (!TupleArgInt(args, 0, &flag)) return PyRaiseFormatted();
  QV_NEED_SYSTEM
  system->MutableConfig().showMobLevel = flag == 1;
  // Must stay after the store, or the refresh would run while the record still holds the old flag.
  if (CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr()) characters->RefreshAllMobLevels();
  return PyReturnNone();
}

// For the signed 32-bit fields; the number goes to the script as stored, with no scaling.
template <int32_t Settings::*Field>
PyObject* GetValue(PyObject*, PyObject*) {
  QV_NEED_SYSTEM
  return Int(system->GetConfig().*Field);
}

// Stores the number as given, with no range check, and is bound only to the camera and fog modes.
// A field with a limited range needs a setter of its own, as SetFPSLimit, SetAntiAliasing and
// SetShadowOption show.
template <int32_t Settings::*Field>
PyObject* SetValue(PyObject*, PyObject* args) {
  int32_t value = 0;
  if (!TupleArgInt(args, 0, &value)) return PyRaiseFormatted();
  QV_NEED_SYSTEM
  system->MutableConfig().*Field = value;
  return PyReturnNone();
}

// ---------------------------------------------------------------------------------------------------
// Loading controls and statistics.

PyObject* ReserveResource(PyObject*, PyObject* args) {
  // Works without a settings record, since it talks to the resource manager alone. When there is
  // no manager the request is dropped and the script still gets None, so the result does not tell
  // whether anything was queued.
  const char* path = nullptr;
  if (!TupleArgString(args, 0, &path)) return PyRaiseFormatted();
  if (CResourceManager* resources = CResourceManager::InstancePtr()) resources->RequestBackgroundLoadUrgent(path, false);
  return PyReturnNone();
}

// Same rules as ReserveResource, but the path goes to the manager's file prefetch and not to its
// urgent background load.
PyObject* ReserveFile(PyObject*, PyObject* args) {
  const char* path = nullptr;
  if (!TupleArgString(args, 0, &path)) return PyRaiseFormatted();
  if (CResourceManager* resources = CResourceManager::InstancePtr()) resources->PrefetchFile(path, 2);
  return PyReturnNone();
}

PyObject* GetBackgroundLoadingStats(PyObject*, PyObject*) {
  // The counters start at 0, so without a resource manager the script still gets a tuple of six
  // numbers, all 0.
  uint32_t pending = 0, queued = 0, completed = 0, failed = 0, cancelled = 0;
  uint64_t bytes = 0;
  if (CResourceManager* resources = CResourceManager::InstancePtr())
    resources->GetBackgroundLoadStats(&pending, &queued, &completed, &failed, &cancelled, &bytes);
  return Py_BuildValue("(IIIIIK)", pending, queued, completed, failed, cancelled, (unsigned long long)bytes);
}

// Returns the pair (high, normal), both 0 while no resource manager exists.
PyObject* GetBackgroundLoadingBarrierStats(PyObject*, PyObject*) {
  uint32_t high = 0, normal = 0;
  if (CResourceManager* resources = CResourceManager::InstancePtr()) resources->CountRequestsByPriority(&high, &normal);
  return Py_BuildValue("(II)", high, normal);
}

// Flattens three sources into one tuple of 34 numbers that scripts read by position, so the order
// of the fills below is a contract: ten resource slots, six cache numbers, the pack values, two
// more resource slots, then the counts by priority. Inserting a value anywhere but at the end
// would shift the later ones.
PyObject* GetLoadingTelemetryStats(PyObject*, PyObject*) {
  SResourceLoadTelemetry resources;
  if (CResourceManager* manager = CResourceManager::InstancePtr()) manager->GetTelemetry(&resources);
  SPackCacheStats cache;
  SPackLoadingTelemetry packs;
  if (CTivorPackManager* manager = CTivorPackManager::InstancePtr()) {
    manager->GetStats(&cache);
    manager->GetLoadingTelemetry(&packs);
  }
  // Ten, six and two places are fixed below, which leaves 16 for packs.values and
  // resources.byPriority together. If either array changes length, this size, the tuple size and
  // the copy loop must change with it.
  uint64_t values[34];
  size_t n = 0;
  for (int i = 0; i < 10; ++i) values[n++] = resources.slots[i];
  for (uint64_t v : {uint64_t(cache.entries), cache.cachedBytes, cache.hits, cache.misses, cache.insertions,
                     cache.evictions})
    values[n++] = v;
  for (uint64_t v : packs.values) values[n++] = v;
  // Slots 10 and 11 stand after the pack values and not beside the first ten, so in the tuple they
  // do not follow slot 9.
  values[n++] = resources.slots[10];
  values[n++] = resources.slots[11];
  for (uint32_t v : resources.byPriority) values[n++] = v;
  PyObject* tuple = PyTuple_New(34);
  // PyTuple_SET_ITEM takes over the new reference, so nothing is released here. It does not
  // release an earlier item either, which is why it suits only a freshly made tuple.
  for (size_t i = 0; i < 34; ++i) PyTuple_SET_ITEM(tuple, i, PyLong_FromUnsignedLongLong(values[i]));
  return tuple;
}

PyObject* SetInitialLoadingBoost(PyObject*, PyObject* args) {
  int32_t flag = 0;
  if (!TupleArgInt(args, 0, &flag)) return PyRaiseFormatted();
  // Any number but 0 turns the loading mode on.
  if (CResourceManager* resources = CResourceManager::InstancePtr()) resources->SetLoadingMode(flag != 0);
  return PyReturnNone();
}

// ---------------------------------------------------------------------------------------------------
// Interface handler and window records.

PyObject* SetInterfaceHandler(PyObject*, PyObject* args) {
  // The argument tuple owns the handler only during this call; the settings object's own reference
  // is what keeps it alive afterwards.
  PyObject* handler = nullptr;
  if (!TupleArgObject(args, 0, &handler)) return PyRaiseFormatted();
  QV_NEED_SYSTEM
  system->SetInterfaceHandler(handler);  // held with a counted reference
  return PyReturnNone();
}

// Ends the hold taken by SetInterfaceHandler. Until this call or a replacement, the settings
// object keeps the script's handler alive.
PyObject* DestroyInterfaceHandler(PyObject*, PyObject*) {
  QV_NEED_SYSTEM
  system->DestroyInterfaceHandler();
  return PyReturnNone();
}

PyObject* IsInterfaceConfig(PyObject*, PyObject*) {
  QV_NEED_SYSTEM
  return Int(system->IsInterfaceConfig() ? 1 : 0);
}

// Indexes outside the ten records change and return nothing.
PyObject* SaveWindowStatus(PyObject*, PyObject* args) {
  // Takes six arguments: the record's index, then its five numbers. All six are read into locals
  // before the record is touched, so a call with a bad fourth number leaves the old record whole.
  int32_t index = 0, values[5] = {};
  if (!TupleArgInt(args, 0, &index)) return PyRaiseFormatted();
  for (int i = 0; i < 5; ++i)
    if (!TupleArgInt(args, i + 1, &values[i])) return PyRaiseFormatted();
  QV_NEED_SYSTEM
  system->SetInterfaceStatus(index, values);
  return PyReturnNone();
}

PyObject* GetWindowStatus(PyObject*, PyObject* args) {
  int32_t index = 0;
  if (!TupleArgInt(args, 0, &index)) return PyRaiseFormatted();
  QV_NEED_SYSTEM
  const CPythonSystem::SWindowStatus* status = system->GetInterfaceStatus(index);
  // A null record gives None and not a tuple of zeros, so a script has to test the result before
  // unpacking it.
  if (!status) return PyRaiseFormatted();
  const int32_t* v = status->values;
  return Py_BuildValue("(iiiii)", v[0], v[1], v[2], v[3], v[4]);
}

// ---------------------------------------------------------------------------------------------------
// Display modes and the whole configuration.

PyObject* GetWidth(PyObject*, PyObject*) {
  // Reads the settings record, while GetCurrentResolution reads the separately kept requested
  // mode. The two can differ after the record is changed.
  QV_NEED_SYSTEM
  return Int(system->GetConfig().width);
}

PyObject* GetHeight(PyObject*, PyObject*) {
  QV_NEED_SYSTEM
  return Int(system->GetConfig().height);
}

PyObject* GetResolutionCount(PyObject*, PyObject*) {
  QV_NEED_SYSTEM
  return Int(system->GetResolutionCount());
}

PyObject* GetFrequencyCount(PyObject*, PyObject* args) {
  int32_t index = 0;
  if (!TupleArgInt(args, 0, &index)) return PyRaiseFormatted();
  // A negative index is answered with 0 here and never reaches the mode list.
  QV_NEED_SYSTEM
  return Int(index < 0 ? 0 : system->GetFrequencyCount(index));
}

PyObject* GetCurrentResolution(PyObject*, PyObject*) {
  QV_NEED_SYSTEM
  const SDisplayMode& mode = system->GetRequestedMode();
  // Three numbers only; the frequency of the requested mode is not included and has to be found
  // through GetConfig.
  return Py_BuildValue("(III)", mode.width, mode.height, mode.bpp);
}

PyObject* GetDesktopResolution(PyObject*, PyObject*) {
  QV_NEED_SYSTEM
  return Py_BuildValue("(ii)", system->GetDesktopWidth(), system->GetDesktopHeight());
}

PyObject* GetResolution(PyObject*, PyObject* args) {
  int32_t index = 0;
  if (!TupleArgInt(args, 0, &index)) return PyRaiseFormatted();
  QV_NEED_SYSTEM
  uint32_t w = 0, h = 0, bpp = 0;
  // A bad index gives (0, 0, 0), not None, so scripts can always unpack three numbers once the
  // argument is valid. Resetting all three also discards anything written before a failure.
  if (index < 0 || !system->GetResolution(index, &w, &h, &bpp)) w = h = bpp = 0;
  return Py_BuildValue("(III)", w, h, bpp);
}

PyObject* GetFrequency(PyObject*, PyObject* args) {
  int32_t index = 0, frequencyIndex = 0;
  if (!TupleArgInt(args, 0, &index) || !TupleArgInt(args, 1, &frequencyIndex)) return PyRaiseFormatted();
  QV_NEED_SYSTEM
  uint32_t frequency = 0;
  // The second index counts within the frequencies of the mode named by the first. If either is
  // out of range the answer is 0.
  if (index < 0 || frequencyIndex < 0 || !system->GetFrequency(index, frequencyIndex, &frequency)) frequency = 0;
  return Int(frequency);
}

PyObject* ApplyConfig(PyObject*, PyObject*) {
  // Setters such as SetFlag and SetValue only change the record in memory. Applying it and writing
  // it to disk are separate steps for the script, through this call and SaveConfig, and both
  // answer 1 or 0.
  QV_NEED_SYSTEM
  return Int(system->ApplyConfig() ? 1 : 0);
}

PyObject* SaveConfig(PyObject*, PyObject*) {
  QV_NEED_SYSTEM
  return Int(system->SaveConfig() ? 1 : 0);
}

// Keeps the three shadow fields in agreement. The level, limited to 0..5, is split into type and
// quality, and the stored level is then worked out from that pair and not copied from the
// argument. A level of 9 is treated as 5.
void ApplyShadowLevel(CPythonSystem& system, int32_t level) {
  Settings& c = system.MutableConfig();
  CPythonSystem::LevelToShadowOptions(std::clamp(level, 0, 5), &c.shadowType, &c.shadowQuality);
  c.shadowLevel = CPythonSystem::ShadowOptionsToLevel(c.shadowType, c.shadowQuality);
}

PyObject* SetConfig(PyObject*, PyObject* args) {
  // The nine numbers are, in order: mode index, frequency index, software cursor, shadow level,
  // object culling, music volume, sound volume, gamma and visibility. GetConfig returns eight,
  // without the shadow level, so its tuple cannot be passed back here as it is.
  int32_t v[9];
  for (int i = 0; i < 9; ++i)
    if (!TupleArgInt(args, i, &v[i])) return PyRaiseFormatted();
  QV_NEED_SYSTEM
  uint32_t w = 0, h = 0, bpp = 0, frequency = 0;
  // The two indexes must name an entry of the mode list. If either does not, the whole call is
  // dropped, volumes and gamma included, and the script gets None just as it does on success.
  if (v[0] < 0 || v[1] < 0 || !system->GetResolution(v[0], &w, &h, &bpp) ||
      !system->GetFrequency(v[0], v[1], &frequency))
    return PyReturnNone();
  // Starts from the full current record so that settings outside the nine arguments, such as the
  // frame-rate limit or the saved login, keep their values when the copy is stored.
  Settings copy = system->GetConfig();
  copy.width = w;
  copy.height = h;
  copy.bpp = bpp;
  copy.frequency = frequency;
  copy.softwareCursor = v[2] != 0;
  copy.objectCulling = v[4] != 0;
  // The clamp has to come before the narrowing: cast directly to eight bits, 300 would turn into
  // 44 instead of 100.
  copy.musicVolume = uint8_t(std::clamp(v[5], 0, 100));
  copy.soundVolume = uint8_t(std::clamp(v[6], 0, 100));
  // Stored without a range check; an index with no factor of its own counts as 1.0 when the gamma
  // is applied.
  copy.gamma = v[7];
  copy.visibility = uint32_t(v[8]);
  system->SetConfig(copy);
  // Runs after SetConfig because it writes to the live record, while the copy still carries the
  // old shadow values. A level of 0 or less leaves the shadows as they are, so turning them down
  // to level 0 takes SetShadowLevel.
  if (v[3] > 0) ApplyShadowLevel(*system, v[3]);
  return PyReturnNone();
}

PyObject* GetConfig(PyObject*, PyObject*) {
  QV_NEED_SYSTEM
  const SDisplayMode& mode = system->GetRequestedMode();
  // Scripts work with list positions, so the requested mode is looked up in the mode list. A
  // negative result becomes 0, and the frequency is then searched in the entry chosen here. Mode
  // and frequency thus come from the requested mode, while the other six numbers come from the
  // record.
  const int32_t index = std::max(system->GetResolutionIndex(mode.width, mode.height, mode.bpp), 0);
  const int32_t frequencyIndex = std::max(system->GetFrequencyIndex(index, mode.frequency), 0);
  const Settings& c = system->GetConfig();
  return Py_BuildValue("(iiiiiiii)", index, frequencyIndex, c.softwareCursor ? 1 : 0, c.objectCulling ? 1 : 0,
                       int(c.musicVolume), int(c.soundVolume), c.gamma, int(c.visibility));
}

// ---------------------------------------------------------------------------------------------------
// Window mode, frame rate, saved id, volumes, music, antialiasing.

PyObject* GetWindowMode(PyObject*, PyObject*) {
  QV_NEED_SYSTEM
  return Int(system->GetWindowMode());
}

PyObject* IsFullWindowedTaskbarVisible(PyObject*, PyObject*) {
  QV_NEED_SYSTEM
  return Int(system->GetConfig().fullWindowedTaskBar ? 1 : 0);
}

PyObject* SetWindowMode(PyObject*, PyObject* args) {
  int32_t mode = 0;
  if (!TupleArgInt(args, 0, &mode)) return PyRaiseFormatted();
  QV_NEED_SYSTEM
  system->SetWindowMode(mode);
  return PyReturnNone();
}

PyObject* SetFPSLimit(PyObject*, PyObject* args) {
  int32_t limit = 0;
  if (!TupleArgInt(args, 0, &limit)) return PyRaiseFormatted();
  QV_NEED_SYSTEM
  system->MutableConfig().fpsLimit = limit < 1 ? 0 : limit;
  return PyReturnNone();
}

PyObject* SetSaveID(PyObject*, PyObject* args) {
  int32_t flag = 0;
  const char* id = nullptr;
  if (!TupleArgInt(args, 0, &flag) || !TupleArgString(args, 1, &id)) return PyRaiseFormatted();
  QV_NEED_SYSTEM
  system->SetSaveID(flag, id);
  return PyReturnNone();
}

PyObject* GetSaveID(PyObject*, PyObject*) {
  QV_NEED_SYSTEM
  return PyStringFromCodePage(system->GetConfig().saveID);
}

PyObject* GetMusicVolume(PyObject*, PyObject*) {
  // Gives a fraction, so a stored 75 reads as 0.75, on the same scale that SetMusicVolume takes.
  QV_NEED_SYSTEM
  return PyFloat_FromDouble(system->GetConfig().musicVolume / 100.0);
}

PyObject* GetSoundVolume(PyObject*, PyObject*) {
  // Gives a step from 0 to 5, not a fraction, rounded to the nearest 20 percent by integer
  // division: 9 gives 0, 10 gives 1, 50 gives 3 and 100 gives 5. GetSoundVolumePercent returns the
  // exact stored number.
  QV_NEED_SYSTEM
  return Int((system->GetConfig().soundVolume + 10) / 20);
}

PyObject* GetMusicVolumePercent(PyObject*, PyObject*) {
  QV_NEED_SYSTEM
  return Int(system->GetConfig().musicVolume);
}

PyObject* GetSoundVolumePercent(PyObject*, PyObject*) {
  QV_NEED_SYSTEM
  return Int(system->GetConfig().soundVolume);
}

// Serves both volumes with a fraction, so 0.75 is stored as 75. Percent keeps its result within
// 0..100, which makes the narrowing to eight bits lossless.
template <uint8_t Settings::*Field>
PyObject* SetVolumeFraction(PyObject*, PyObject* args) {
  double fraction = 0;
  if (!TupleArgDouble(args, 0, &fraction)) return PyRaiseFormatted();
  QV_NEED_SYSTEM
  system->MutableConfig().*Field = uint8_t(Percent(fraction));
  return PyReturnNone();
}

template <uint8_t Settings::*Field>
PyObject* SetVolumePercent(PyObject*, PyObject* args) {
  int32_t percent = 0;
  if (!TupleArgInt(args, 0, &percent)) return PyRaiseFormatted();
  // Limited before the cast, so 150 is stored as 100 and -5 as 0 and neither wraps around.
  QV_NEED_SYSTEM
  system->MutableConfig().*Field = uint8_t(std::clamp(percent, 0, 100));
  return PyReturnNone();
}

PyObject* GetFieldMusic(PyObject*, PyObject*) {
  QV_NEED_SYSTEM
  return PyStringFromCodePage(system->GetConfig().fieldMusic);
}

PyObject* SetFieldMusic(PyObject*, PyObject* args) {
  const char* name = nullptr;
  if (!TupleArgString(args, 0, &name)) return PyRaiseFormatted();
  QV_NEED_SYSTEM
  system->SetFieldMusic(name);
  return PyReturnNone();
}

PyObject* SetAntiAliasing(PyObject*, PyObject* args) {
  int32_t samples = 0;
  if (!TupleArgInt(args, 0, &samples)) return PyRaiseFormatted();
  QV_NEED_SYSTEM
  system->MutableConfig().antialiasing = samples >= 8 ? 8 : samples >= 4 ? 4 : samples >= 2 ? 2 : 0;
  return PyReturnNone();
}

PyObject* SetNameColorMode(PyObject*, PyObject* args) {
  int32_t mode = 0;
  if (!TupleArgInt(args, 0, &mode)) return PyRaiseFormatted();
  QV_NEED_SYSTEM
  system->MutableConfig().nameColorMode = mode == 1 ? 1 : 0;
  return PyReturnNone();
}

// ---------------------------------------------------------------------------------------------------
// Graphics features.

PyObject* GetGraphicMode(PyObject*, PyObject*) {
  CGraphicFeatureManager* features = CGraphicFeatureManager::InstancePtr();
  // With no feature manager the answer is 1, not 0, so this result alone does not show whether a
  // manager exists.
  return Int(features ? features->GetGraphicsMode() : 1);
}

// The graphics mode lives in the feature manager and not in the settings record, so this works
// without a record.
PyObject* SetGraphicMode(PyObject*, PyObject* args) {
  int32_t mode = 0;
  if (!TupleArgInt(args, 0, &mode)) return PyRaiseFormatted();
  if (CGraphicFeatureManager* features = CGraphicFeatureManager::InstancePtr()) features->SetGraphicsMode(mode);
  return PyReturnNone();
}

// The feature of the first argument, or null (and None for the script) for an unknown name.
CGraphicFeatureManager* FindFeature(PyObject* args, int32_t* index) {
  // Null also covers a missing feature manager and a first argument that is not a string. The
  // index is to be used only when the returned pointer is not null.
  const char* name = nullptr;
  CGraphicFeatureManager* features = CGraphicFeatureManager::InstancePtr();
  if (!features || !TupleArgString(args, 0, &name) || !CGraphicFeatureManager::FindResource(name, index))
    return nullptr;
  return features;
}

PyObject* GetGraphicResourceMode(PyObject*, PyObject* args) {
  int32_t index = 0;
  CGraphicFeatureManager* features = FindFeature(args, &index);
  if (!features) return PyRaiseFormatted();
  return Int(features->GetResourceMode(index));
}

PyObject* SetGraphicResourceMode(PyObject*, PyObject* args) {
  int32_t index = 0, value = 0;
  CGraphicFeatureManager* features = FindFeature(args, &index);
  // The feature is looked up before the second argument is read, and either failure returns before
  // anything is switched.
  if (!features || !TupleArgInt(args, 1, &value)) return PyRaiseFormatted();
  features->SetResourceEnabled(index, value == 1 ? 1 : 0);
  // The 1 says that the name and value were accepted, not that the feature is now on; switching a
  // feature off returns 1 as well. A failure gives None.
  return Int(1);
}

PyObject* GetGraphicCapabilities(PyObject*, PyObject*) {
  // Without a feature manager the default-built record is returned, so the script still gets seven
  // numbers, the two flags first.
  CGraphicFeatureManager::SCapabilities caps;
  if (CGraphicFeatureManager* features = CGraphicFeatureManager::InstancePtr()) caps = features->GetCapabilities();
  return Py_BuildValue("(iiIIIII)", caps.known ? 1 : 0, caps.largeTextures ? 1 : 0, caps.value1280a, caps.value1280b,
                       caps.maxTextureSize, caps.maxTextureSize2, caps.value16);
}

PyObject* GetGraphicFallbackCount(PyObject*, PyObject*) {
  CGraphicFeatureManager* features = CGraphicFeatureManager::InstancePtr();
  return Int(features ? features->GetFallbackCount() : 0);
}

PyObject* IsGraphicResourceEnhancedAvailable(PyObject*, PyObject* args) {
  int32_t index = 0;
  CGraphicFeatureManager* features = FindFeature(args, &index);
  if (!features) return PyRaiseFormatted();
  // Answers from the capability check for this feature, whereas GetGraphicResourceMode reports its
  // current mode.
  return Int(features->CheckResourceCaps(index) ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------------
// Shadows.

PyObject* SetShadowLevel(PyObject*, PyObject* args) {
  int32_t level = 0;
  if (!TupleArgInt(args, 0, &level)) return PyRaiseFormatted();
  QV_NEED_SYSTEM
  ApplyShadowLevel(*system, std::max(level, 0));
  return PyReturnNone();
}

// Sets the shadow type or the shadow quality alone, limited to 0..3, the range of the SHADOW_TYPE
// and SHADOW_QUALITY constants below.
template <int32_t Settings::*Field>
PyObject* SetShadowOption(PyObject*, PyObject* args) {
  int32_t value = 0;
  if (!TupleArgInt(args, 0, &value)) return PyRaiseFormatted();
  QV_NEED_SYSTEM
  Settings& c = system->MutableConfig();
  c.*Field = std::clamp(value, 0, 3);
  // The level depends on both options, so it is worked out again after either changes; otherwise
  // GetShadowLevel would report the level of the old pair.
  c.shadowLevel = CPythonSystem::ShadowOptionsToLevel(c.shadowType, c.shadowQuality);
  return PyReturnNone();
}

PyObject* SetShadowDistance(PyObject*, PyObject* args) {
  int32_t distance = 0;
  if (!TupleArgInt(args, 0, &distance)) return PyRaiseFormatted();
  QV_NEED_SYSTEM
  system->MutableConfig().shadowDistance = CPythonSystem::NormalizeShadowDistance(distance);
  return PyReturnNone();
}

// The monster name and level displays are refreshed by the character layer when it reads these flags.

#define QV_FN(name, fn) {name, fn, METH_VARARGS, nullptr}
using S = Settings;
// Ties script names to functions. The names are what scripts depend on, and some differ from the
// C++ ones, such as isInterfaceConfig and SetSoundVolumef. Every entry is METH_VARARGS, so getters
// receive an argument tuple too and ignore it. Python keeps pointing at this table, so it must
// outlive the module, and the all-null last entry marks its end.
PyMethodDef g_methods[] = {
    QV_FN("GetWidth", GetWidth),
    QV_FN("GetHeight", GetHeight),
    QV_FN("SetInterfaceHandler", SetInterfaceHandler),
    QV_FN("DestroyInterfaceHandler", DestroyInterfaceHandler),
    QV_FN("ReserveResource", ReserveResource),
    QV_FN("ReserveFile", ReserveFile),
    QV_FN("GetBackgroundLoadingStats", GetBackgroundLoadingStats),
    QV_FN("GetBackgroundLoadingBarrierStats", GetBackgroundLoadingBarrierStats),
    QV_FN("GetLoadingTelemetryStats", GetLoadingTelemetryStats),
    QV_FN("SetInitialLoadingBoost", SetInitialLoadingBoost),
    QV_FN("isInterfaceConfig", IsInterfaceConfig),
    QV_FN("SaveWindowStatus", SaveWindowStatus),
    QV_FN("GetWindowStatus", GetWindowStatus),
    QV_FN("GetResolutionCount", GetResolutionCount),
    QV_FN("GetFrequencyCount", GetFrequencyCount),
    QV_FN("GetCurrentResolution", GetCurrentResolution),
    QV_FN("GetDesktopResolution", GetDesktopResolution),
    QV_FN("GetResolution", GetResolution),
    QV_FN("GetFrequency", GetFrequency),
    QV_FN("ApplyConfig", ApplyConfig),
    QV_FN("SetConfig", SetConfig),
    QV_FN("SaveConfig", SaveConfig),
    QV_FN("GetConfig", GetConfig),
    QV_FN("GetWindowMode", GetWindowMode),
    QV_FN("IsFullWindowedTaskbarVisible", IsFullWindowedTaskbarVisible),
    QV_FN("SetWindowMode", SetWindowMode),
    QV_FN("GetFPSLimit", GetValue<&S::fpsLimit>),
    QV_FN("SetFPSLimit", SetFPSLimit),
    QV_FN("IsVSyncEnabled", GetFlag<&S::vsync>),
    QV_FN("SetVSyncFlag", SetFlag<&S::vsync>),
    QV_FN("SetSaveID", SetSaveID),
    QV_FN("isSaveID", GetValue<&S::isSaveID>),
    QV_FN("GetSaveID", GetSaveID),
    QV_FN("GetMusicVolume", GetMusicVolume),
    QV_FN("GetSoundVolume", GetSoundVolume),
    QV_FN("GetMusicVolumePercent", GetMusicVolumePercent),
    QV_FN("GetSoundVolumePercent", GetSoundVolumePercent),
    QV_FN("GetFieldMusic", GetFieldMusic),
    QV_FN("GetAntiAliasing", GetValue<&S::antialiasing>),
    QV_FN("SetMusicVolume", SetVolumeFraction<&S::musicVolume>),
    QV_FN("SetSoundVolumef", SetVolumeFraction<&S::soundVolume>),
    QV_FN("SetMusicVolumePercent", SetVolumePercent<&S::musicVolume>),
    QV_FN("SetSoundVolumePercent", SetVolumePercent<&S::soundVolume>),
    QV_FN("SetFieldMusic", SetFieldMusic),
    QV_FN("SetAntiAliasing", SetAntiAliasing),
    QV_FN("IsSoftwareCursor", GetFlag<&S::softwareCursor>),
    QV_FN("SetViewChatFlag", SetFlag<&S::viewChat>),
    QV_FN("IsViewChat", GetFlag<&S::viewChat>),
    QV_FN("SetCameraMode", SetValue<&S::cameraMode>),
    QV_FN("GetCameraMode", GetValue<&S::cameraMode>),
    QV_FN("SetFogMode", SetValue<&S::fogMode>),
    QV_FN("GetFogMode", GetValue<&S::fogMode>),
    QV_FN("GetGraphicMode", GetGraphicMode),
    QV_FN("SetGraphicMode", SetGraphicMode),
    QV_FN("GetGraphicResourceMode", GetGraphicResourceMode),
    QV_FN("SetGraphicResourceMode", SetGraphicResourceMode),
    QV_FN("GetGraphicCapabilities", GetGraphicCapabilities),
    QV_FN("GetGraphicFallbackCount", GetGraphicFallbackCount),
    QV_FN("IsGraphicResourceEnhancedAvailable", IsGraphicResourceEnhancedAvailable),
    QV_FN("SetAlwaysShowNameFlag", SetFlag<&S::alwaysViewName>),
    QV_FN("IsAlwaysShowName", GetFlag<&S::alwaysViewName>),
    QV_FN("SetNameColorMode", SetNameColorMode),
    QV_FN("GetNameColorMode", GetValue<&S::nameColorMode>),
    QV_FN("SetViewOtherEmpireTargetBoardFlag", SetFlag<&S::viewOtherEmpireTargetBoard>),
    QV_FN("IsViewOtherEmpireTargetBoard", GetFlag<&S::viewOtherEmpireTargetBoard>),
    QV_FN("SetShowDamageFlag", SetFlag<&S::showDamage>),
    QV_FN("IsShowDamage", GetFlag<&S::showDamage>),
    QV_FN("SetShowSalesTextFlag", SetFlag<&S::showSalesText>),
    QV_FN("IsShowSalesText", GetFlag<&S::showSalesText>),
    QV_FN("GetShadowLevel", GetValue<&S::shadowLevel>),
    QV_FN("SetShadowLevel", SetShadowLevel),
    QV_FN("GetShadowType", GetValue<&S::shadowType>),
    QV_FN("SetShadowType", SetShadowOption<&S::shadowType>),
    QV_FN("GetShadowQuality", GetValue<&S::shadowQuality>),
    QV_FN("SetShadowQuality", SetShadowOption<&S::shadowQuality>),
    QV_FN("GetShadowDistance", GetValue<&S::shadowDistance>),
    QV_FN("SetShadowDistance", SetShadowDistance),
    QV_FN("IsShowMobAIFlag", GetFlag<&S::showMobAIFlag>),
    QV_FN("SetShowMobAIFlag", SetShowMobAIFlag),
    QV_FN("IsShowMobLevel", GetFlag<&S::showMobLevel>),
    QV_FN("SetShowMobLevel", SetShowMobLevel),
    {nullptr, nullptr, 0, nullptr},
};
#undef QV_FN

// The size of -1 tells Python that the module keeps its state in globals and does not support
// several sub-interpreters.
PyModuleDef g_module = {PyModuleDef_HEAD_INIT, "systemSetting", nullptr, -1, g_methods,
                        nullptr, nullptr, nullptr, nullptr};

// Numbers the scripts share with the C++ side, to be changed only together with it. The window
// constants 0 to 9 are the record indexes for SaveWindowStatus and GetWindowStatus, and the window
// modes are the values of GetWindowMode and SetWindowMode.
const struct {
  const char* name;
  long value;
} kConstants[] = {
    {"WINDOW_STATUS", 0},          {"WINDOW_INVENTORY", 1},       {"WINDOW_ABILITY", 2},
    {"WINDOW_SOCIETY", 3},         {"WINDOW_JOURNAL", 4},         {"WINDOW_COMMAND", 5},
    {"WINDOW_QUICK", 6},           {"WINDOW_GAUGE", 7},           {"WINDOW_MINIMAP", 8},
    {"WINDOW_CHAT", 9},            {"SHADOW_DISTANCE_MIN", 2000}, {"SHADOW_DISTANCE_MAX", 15000},
    {"SHADOW_DISTANCE_STEP", 500}, {"SHADOW_TYPE_NONE", 0},       {"SHADOW_TYPE_ACTORS", 1},
    {"SHADOW_TYPE_SCENERY", 2},    {"SHADOW_TYPE_ALL", 3},        {"SHADOW_QUALITY_LOW", 0},
    {"SHADOW_QUALITY_MEDIUM", 1},  {"SHADOW_QUALITY_HIGH", 2},    {"SHADOW_QUALITY_ULTRA", 3},
    {"WINDOW_MODE_FULLSCREEN", 0}, {"WINDOW_MODE_MAXIMIZED", 1},  {"WINDOW_MODE_BORDERLESS", 2},
    {"WINDOW_MODE_WINDOWED", 3},
};

}  // namespace

// Registers the module first and then adds the constants to it as attributes. When registration
// fails it returns null before any constant is added.
PyObject* initsystemSetting() {
  PyObject* module = PyRegisterEngineModule(&g_module);
  if (!module) return nullptr;
  for (const auto& constant : kConstants) PyModule_AddIntConstant(module, constant.name, constant.value);
  return module;
}
