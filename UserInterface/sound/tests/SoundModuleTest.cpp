// The module "snd" from a Python script, over a sound manager on a loopback device.
#include "UserInterface/sound/PythonSoundModule.h"
#include "UserInterface/sound/tests/SoundTestSupport.h"
#include "core/PythonUtils.h"
#include "tests/TestPaths.h"
#include "tests/python_harness/PythonHarness.h"

// The interpreter keeps its process-long allocations until exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3.11.so\n"; }

namespace {

// Points at the current fixture's manager from SetUp until TearDown. The helpers below use it
// without a null check, so a script may call them only while a SoundModuleTest body runs.
CSoundManager* g_sound = nullptr;
std::string g_music;

PyObject* Playing(PyObject*, PyObject* args) {
  int32_t positioned = 0;
  if (!TupleArgInt(args, 0, &positioned)) return PyRaiseBadArgument();
  return PyLong_FromUnsignedLong(g_sound->CountPlaying(positioned != 0));
}
PyObject* MusicState(PyObject*, PyObject* args) {
  int32_t slot = 0;
  // The sign is checked before the cast to unsigned, where -1 would become a huge index; slots 0,
  // 1 and 2 pass.
  if (!TupleArgInt(args, 0, &slot) || slot < 0 || slot > 2) return PyRaiseBadArgument();
  return PyLong_FromUnsignedLong(g_sound->GetMusicSlot(uint32_t(slot)).state);
}
PyObject* MusicLimit(PyObject*, PyObject* args) {
  int32_t slot = 0;
  if (!TupleArgInt(args, 0, &slot) || slot < 0 || slot > 2) return PyRaiseBadArgument();
  return PyFloat_FromDouble(g_sound->GetMusicSlot(uint32_t(slot)).limitVolume);
}
PyObject* Update(PyObject*, PyObject* args) {
  int32_t count = 0;
  if (!TupleArgInt(args, 0, &count)) return PyRaiseBadArgument();
  // A count of zero or less runs no update and still returns None.
  for (int32_t i = 0; i < count; ++i) g_sound->Update();
  return PyReturnNone();
}
PyObject* MusicVolume(PyObject*, PyObject*) { return PyFloat_FromDouble(g_sound->GetMusicVolume()); }
PyObject* SoundVolume(PyObject*, PyObject*) { return PyFloat_FromDouble(g_sound->GetSoundVolume()); }
PyObject* Scales(PyObject*, PyObject*) {
  return Py_BuildValue("(dd)", double(g_sound->GetSoundScale()), double(g_sound->GetAmbienceSoundScale()));
}

PyMethodDef g_methods[] = {
    {"Playing", Playing, METH_VARARGS, nullptr},     {"MusicState", MusicState, METH_VARARGS, nullptr},
    {"Update", Update, METH_VARARGS, nullptr},       {"MusicVolume", MusicVolume, METH_VARARGS, nullptr},
    {"SoundVolume", SoundVolume, METH_VARARGS, nullptr}, {"Scales", Scales, METH_VARARGS, nullptr},
    {"MusicLimit", MusicLimit, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr}};
// The size of -1 tells Python that the module keeps its state in C++ globals and has none per
// interpreter.
PyModuleDef g_module = {PyModuleDef_HEAD_INIT, "sndtest", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

class SoundModuleTest : public SoundManagerFixture {
 protected:
  void SetUp() override {
    // The base creates the manager first; its address is then handed to the helpers the script
    // calls.
    SoundManagerFixture::SetUp();
    PythonHarnessInitialize();
    ASSERT_NE(initsnd(), nullptr);
    PyObject* helper = PyRegisterEngineModule(&g_module);
    ASSERT_NE(helper, nullptr);
    g_sound = &sound;
    // Music is written to a real file and its path handed to the script as sndtest.MUSIC, while
    // the two sounds below exist only in the in-memory file map.
    g_music = WriteDiskWav("theme.wav");
    PyModule_AddStringConstant(helper, "MUSIC", g_music.c_str());
    // Two channels here against the default single channel of the next file, so the script has
    // both a stereo and a mono sound.
    AddWav("ui/click.wav", 2);
    AddWav("fx/hit.wav");
  }
  // Clears the pointer before the fixture, which owns the manager, is destroyed.
  void TearDown() override { g_sound = nullptr; }
};

TEST_F(SoundModuleTest, ScriptsPlaySoundsMusicAndSetVolumes) {
  EXPECT_TRUE(RunPythonTestScript(std::string(QV_SOUND_TEST_SCRIPTS) + "/snd_test.py"));
}

TEST_F(SoundModuleTest, WithoutAnEngineOrAManagerPlaySoundGivesMinusOne) {
  // Replaces the working loopback manager with one asked for a device name that does not exist.
  // The manager object itself remains, unlike in the last test, so this covers a manager without
  // an engine.
  sound.Destroy();
  audio::EngineConfig missing;
  missing.deviceName = "no such output device";
  sound.Create(missing);
  EXPECT_TRUE(RunPythonTestText("import snd\nassert snd.PlaySound('ui/click.wav') == -1\n"
                                "assert snd.PlayMusic('x.mp3') is None\n",
                                "no_engine.py"));
}

}  // namespace

// A plain TEST without the fixture, because the fixture's member would itself be a manager. The
// assertion on InstancePtr confirms that none is left over before the script runs.
TEST(SoundModuleWithoutManagerTest, CallsDoNothing) {
  PythonHarnessInitialize();
  ASSERT_NE(initsnd(), nullptr);
  ASSERT_EQ(CSoundManager::InstancePtr(), nullptr);
  EXPECT_TRUE(RunPythonTestText("import snd\nassert snd.PlaySound('a.wav') == -1\nsnd.SetMusicVolume(0.5)\n"
                                "snd.FadeOutAllMusic()\nsnd.StopAllSound()\n",
                                "no_manager.py"));
}
