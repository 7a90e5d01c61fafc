// The script module "snd": the interface scripts play sounds and music and set the sound manager's
// volumes and distance scales. A missing or wrongly typed argument makes a call return None and do
// nothing; so does every call while no sound manager exists.
#include "UserInterface/sound/PythonSoundModule.h"

#include "UserInterface/sound/SoundManager.h"
#include <type_traits>

#include "core/PythonUtils.h"

namespace {

// Fade step per update of the scripts' music fades: silence to full volume in 63 updates.
constexpr float kScriptFadeStep = 0.016f;

// Looked up afresh for each call and never stored, so scripts may call before the manager is
// created and after it is gone.
CSoundManager* Manager() { return CSoundManager::InstancePtr(); }

PyObject* sndPlaySound(PyObject*, PyObject* args) {
  const char* file = nullptr;
  if (!TupleArgString(args, 0, &file)) return PyRaiseFormatted();
  CSoundManager* sound = Manager();
  // The script receives a handle for StopSound. Without a manager it gets -1, the same number
  // PlaySound2D gives when no sound could be started.
  return PyLong_FromLong(sound ? sound->PlaySound2D(file) : -1);
}

PyObject* sndStopSound(PyObject*, PyObject* args) {
  int32_t handle = 0;
  if (!TupleArgInt(args, 0, &handle)) return PyRaiseFormatted();
  // Only handles from PlaySound work here. The manager ignores one whose sound has ended, even if
  // its voice now plays something else, because the generation in the handle no longer matches.
  if (CSoundManager* sound = Manager()) sound->StopSound(handle);
  return PyReturnNone();
}

PyObject* sndPlaySound3D(PyObject*, PyObject* args) {
  float x = 0, y = 0, z = 0;
  const char* file = nullptr;
  // The order is x, y, z, file. All four are read before the manager is touched, so a bad last
  // argument starts nothing.
  if (!TupleArgFloat(args, 0, &x) || !TupleArgFloat(args, 1, &y) || !TupleArgFloat(args, 2, &z) ||
      !TupleArgString(args, 3, &file))
    return PyRaiseFormatted();
  // Plays once and passes no handle back, so a script cannot stop this one sound by itself.
  if (CSoundManager* sound = Manager()) sound->PlaySound3D(x, y, z, file, 1);
  return PyReturnNone();
}

// The calls taking one file name.
template <void (*Call)(CSoundManager&, const char*)>
PyObject* FileCall(PyObject*, PyObject* args) {
  // The function to call is a template argument, so each instantiation has the plain signature
  // that the method table needs while the argument check is written once.
  const char* file = nullptr;
  if (!TupleArgString(args, 0, &file)) return PyRaiseFormatted();
  if (CSoundManager* sound = Manager()) Call(*sound, file);
  return PyReturnNone();
}

// The calls taking one number.
template <typename T, void (*Call)(CSoundManager&, T)>
PyObject* NumberCall(PyObject*, PyObject* args) {
  T value{};
  bool ok;
  // The reader is chosen at compile time: float takes a number as float, and any other T goes
  // through the integer reader.
  if constexpr (std::is_same_v<T, float>) ok = TupleArgFloat(args, 0, &value);
  else ok = TupleArgInt(args, 0, &value);
  if (!ok) return PyRaiseFormatted();
  if (CSoundManager* sound = Manager()) Call(*sound, value);
  return PyReturnNone();
}

PyObject* sndFadeOutAllMusic(PyObject*, PyObject*) {
  if (CSoundManager* sound = Manager()) sound->FadeOutAllMusic();
  return PyReturnNone();
}

PyObject* sndStopAllSound(PyObject*, PyObject*) {
  // This ends the positioned sounds only; interface sounds from PlaySound and the music keep
  // playing.
  if (CSoundManager* sound = Manager()) sound->StopAllSound();
  return PyReturnNone();
}

PyObject* sndSwitchMusic(PyObject*, PyObject* args) {
  const char* file = nullptr;
  float step = 0;
  if (!TupleArgString(args, 0, &file) || !TupleArgFloat(args, 1, &step)) return PyRaiseFormatted();
  // The manager holds the step between 0.001 and 1 per update, so a zero or negative step still
  // fades in.
  if (CSoundManager* sound = Manager()) sound->SwitchMusic(file, step);
  return PyReturnNone();
}

PyObject* sndFadeLimitOutMusic(PyObject*, PyObject* args) {
  const char* file = nullptr;
  float limit = 0;
  if (!TupleArgString(args, 0, &file) || !TupleArgFloat(args, 1, &limit)) return PyRaiseFormatted();
  // The limit passes through the volume curve before it is used: 0.5 becomes about 0.32. The step
  // is fixed and cannot be set by the script.
  if (CSoundManager* sound = Manager()) sound->FadeLimitOutMusic(file, limit, kScriptFadeStep);
  return PyReturnNone();
}

// Plain functions with exactly the signatures the templates expect. They also fill in the fixed
// fade step and settle which overload of the manager is meant.
void PlayMusic(CSoundManager& s, const char* f) { s.PlayMusic(f); }
void FadeInMusic(CSoundManager& s, const char* f) { s.FadeInMusic(f, kScriptFadeStep); }
void FadeOutMusic(CSoundManager& s, const char* f) { s.FadeOutMusic(f, kScriptFadeStep); }
// Music volume is taken as it is, clamped to 0 to 1, without the curve that sound volume goes
// through.
void SetMusicVolume(CSoundManager& s, float v) { s.SetMusicVolume(v); }
// The argument's type picks the overload: a float is a fraction from 0 to 1, while an integer
// counts in fifths, so the step 3 means 0.6.
void SetSoundVolumeFraction(CSoundManager& s, float v) { s.SetSoundVolume(v); }
void SetSoundVolumeStep(CSoundManager& s, int32_t v) { s.SetSoundVolume(v); }
void SetSoundScale(CSoundManager& s, float v) { s.SetSoundScale(v); }
void SetAmbienceSoundScale(CSoundManager& s, float v) { s.SetAmbienceSoundScale(v); }

// Both music volume names lead to the same float call, whereas the two sound volume names differ
// in type and scale. The row of nulls ends the table and must stay last.
PyMethodDef g_sndMethods[] = {
    {"PlaySound", sndPlaySound, METH_VARARGS, nullptr},
    {"StopSound", sndStopSound, METH_VARARGS, nullptr},
    {"PlaySound3D", sndPlaySound3D, METH_VARARGS, nullptr},
    {"PlayMusic", FileCall<PlayMusic>, METH_VARARGS, nullptr},
    {"FadeInMusic", FileCall<FadeInMusic>, METH_VARARGS, nullptr},
    {"FadeOutMusic", FileCall<FadeOutMusic>, METH_VARARGS, nullptr},
    {"FadeOutAllMusic", sndFadeOutAllMusic, METH_VARARGS, nullptr},
    {"SwitchMusic", sndSwitchMusic, METH_VARARGS, nullptr},
    {"FadeLimitOutMusic", sndFadeLimitOutMusic, METH_VARARGS, nullptr},
    {"StopAllSound", sndStopAllSound, METH_VARARGS, nullptr},
    {"SetMusicVolumef", NumberCall<float, SetMusicVolume>, METH_VARARGS, nullptr},
    {"SetMusicVolume", NumberCall<float, SetMusicVolume>, METH_VARARGS, nullptr},
    {"SetSoundVolumef", NumberCall<float, SetSoundVolumeFraction>, METH_VARARGS, nullptr},
    {"SetSoundVolume", NumberCall<int32_t, SetSoundVolumeStep>, METH_VARARGS, nullptr},
    {"SetSoundScale", NumberCall<float, SetSoundScale>, METH_VARARGS, nullptr},
    {"SetAmbienceSoundScale", NumberCall<float, SetAmbienceSoundScale>, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The size -1 tells Python that the module keeps its state in globals. The definition is static
// because Python refers to it for as long as the module lives.
PyModuleDef g_sndModule = {PyModuleDef_HEAD_INIT, "snd", nullptr, -1, g_sndMethods,
                           nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyObject* initsnd() { return PyRegisterEngineModule(&g_sndModule); }
