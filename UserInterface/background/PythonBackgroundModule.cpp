// The script module "background": the interface scripts load and destroy maps, register and select
// environments, update and draw the world passes, set view distances, shadows, splat limits and visible
// parts, and ask heights, statistics and map positions. Every call works on the one game background; a
// missing or mistyped argument fails the call with a type error and does nothing.
#include "UserInterface/background/PythonBackgroundModule.h"

#include <string>
#include <vector>

#include "UserInterface/background/PythonBackground.h"
#include "core/ErrorLog.h"
#include "core/PythonUtils.h"
#include "world/MapOutdoor.h"

namespace {

// The pointer is looked up anew on every call and can be null, so a wrapper must test it before
// use. Commands then do nothing and return None, while queries answer with a fallback value of
// their own.
CPythonBackground* Background() { return CPythonBackground::InstancePtr(); }

// Runs the body with the background, or does nothing while none exists.
#define QV_BG(body)                            \
  [](PyObject*, PyObject* args) -> PyObject* { \
    (void)args;                                \
    CPythonBackground* bg = Background();      \
    (void)bg;                                  \
    body                                       \
  }
// Works only inside a QV_BG body, because it tests the local bg which that macro declares.
// Commands put it first to leave early with None; a body that has to return a value without a
// background tests bg itself instead. A body is one macro argument, so a comma outside parentheses
// would split it and break the build.
#define QV_BG_NEED \
  if (!bg) return PyReturnNone();

// Returns None whether or not the map loads: the outcome of the load is not handed to the script.
PyObject* LoadMap(PyObject*, PyObject* args) {
  std::string name;
  float x = 0, y = 0, z = 0;
  // The arguments are read left to right and reading stops at the first that fails. As this
  // happens before the background is touched, a bad fourth argument cannot leave a half-done load
  // behind.
  if (!TupleArgString(args, 0, &name) || !TupleArgFloat(args, 1, &x) || !TupleArgFloat(args, 2, &y) ||
      !TupleArgFloat(args, 3, &z))
    return PyRaiseBadArgument();
  if (CPythonBackground* bg = Background()) bg->LoadMap(name, {x, y, z});
  return PyReturnNone();
}

// A failed registration, or a missing background, becomes a line in the error log and not a script
// error, so a script that registers several environments runs on past one that fails.
PyObject* RegisterEnvironmentData(PyObject*, PyObject* args) {
  int32_t index = 0;
  std::string file;
  if (!TupleArgInt(args, 0, &index) || !TupleArgString(args, 1, &file)) return PyRaiseBadArgument();
  CPythonBackground* bg = Background();
  // The cast turns a negative index into a very large one, -1 into 4294967295, while the log line
  // prints the signed number the script passed.
  if (!bg || !bg->RegisterEnvironmentData(uint32_t(index), file.c_str()))
    SysErrFormat("background.RegisterEnvironmentData(iIndex=%d, szEnvironmentFileName=%s)", index,
                 file.c_str());
  return PyReturnNone();
}

// Selecting takes two steps: the index is looked up first, and only a successful lookup hands the
// record on. An index the lookup refuses therefore leaves the current environment as it was,
// without an error.
PyObject* SetEnvironmentData(PyObject*, PyObject* args) {
  int32_t index = 0;
  if (!TupleArgInt(args, 0, &index)) return PyRaiseBadArgument();
  const TEnvironmentData* data = nullptr;
  if (CPythonBackground* bg = Background(); bg && bg->GetEnvironmentData(uint32_t(index), &data))
    bg->SetEnvironmentData(data);
  return PyReturnNone();
}

// Gives the picked point as a tuple of three floats. It starts at zero, so without a background
// the script gets (0, 0, 0) and has no separate sign that nothing was picked.
PyObject* GetPickingPoint(PyObject*, PyObject*) {
  Vector3 point{};
  CPythonBackground* bg = Background();
  // The sign of y is turned only for a successful pick: a point with y = -1200 reaches the script
  // as 1200.
  if (bg && bg->GetPickingPoint(&point)) point.y = -point.y;
  return Py_BuildValue("(fff)", double(point.x), double(point.y), double(point.z));
}

PyObject* Update(PyObject*, PyObject* args) {
  float x = 0, y = 0, z = 0;
  if (!TupleArgFloat(args, 0, &x) || !TupleArgFloat(args, 1, &y) || !TupleArgFloat(args, 2, &z))
    return PyRaiseBadArgument();
  if (CPythonBackground* bg = Background()) bg->Update(x, y, z);
  return PyReturnNone();
}

// Without a background the height is 0.0, which a script cannot tell from ground that really lies
// at 0.
PyObject* GetHeight(PyObject*, PyObject* args) {
  float x = 0, y = 0;
  if (!TupleArgFloat(args, 0, &x) || !TupleArgFloat(args, 1, &y)) return PyRaiseBadArgument();
  CPythonBackground* bg = Background();
  return PyFloat_FromDouble(bg ? double(bg->GetHeight(x, y)) : 0.0);
}

PyObject* GetShadowMapColor(PyObject*, PyObject* args) {
  float x = 0, y = 0;
  if (!TupleArgFloat(args, 0, &x) || !TupleArgFloat(args, 1, &y)) return PyRaiseBadArgument();
  CPythonBackground* bg = Background();
  // The colour goes out as an unsigned number, so one with its top bit set does not turn negative.
  // Without a background the answer is 0xFFFFFFFF, every channel full.
  return PyLong_FromUnsignedLong(bg ? bg->GetShadowMapColor(x, y) : 0xFFFFFFFFu);
}

// The methods that take one int and hand it on.
template <void (*Apply)(CPythonBackground&, int32_t)>
PyObject* WithInt(PyObject*, PyObject* args) {
  // Apply is a template argument, so each lambda in the method table yields its own plain function
  // with the signature Python expects, and nothing has to be stored to know which setter to call.
  int32_t value = 0;
  if (!TupleArgInt(args, 0, &value)) return PyRaiseBadArgument();
  if (CPythonBackground* bg = Background()) Apply(*bg, value);
  return PyReturnNone();
}

PyObject* SetVisiblePart(PyObject*, PyObject* args) {
  int32_t part = 0, visible = 0;
  if (!TupleArgInt(args, 0, &part) || !TupleArgInt(args, 1, &visible)) return PyRaiseBadArgument();
  // PART_NUM is 6, so part 5 passes and part 6 raises an error that shows both numbers. The test
  // comes before the background lookup, so the error is raised even when no background exists.
  if (part >= int32_t(CPythonBackground::PART_NUM))
    return PyRaiseFormatted("ePart(%d)<background.PART_NUM(%d)", part, int32_t(CPythonBackground::PART_NUM));
  if (CPythonBackground* bg = Background()) bg->SetVisiblePart(part, visible != 0);
  return PyReturnNone();
}

PyObject* SetSplatLimit(PyObject*, PyObject* args) {
  int32_t count = 0;
  if (!TupleArgInt(args, 0, &count)) return PyRaiseBadArgument();
  // Zero is a valid limit; a negative one raises an error and leaves the limit unchanged.
  if (count < 0) return PyRaiseFormatted("background.SetSplatLimit(iSplatNum(%d)>=0)", count);
  if (CPythonBackground* bg = Background()) bg->SetSplatLimit(count);
  return PyReturnNone();
}

// Returns patches, splats, the average and the texture list as text. The values start at zero and
// the list empty, which is what a script reads without a background.
PyObject* GetRenderedSplatNum(PyObject*, PyObject*) {
  int32_t patches = 0, splats = 0;
  float average = 0.0f;
  std::vector<int32_t> textures;
  if (CPythonBackground* bg = Background()) bg->GetRenderedSplatNum(&patches, &splats, &average, &textures);
  // The text is kept in a named local because the tuple is built from its c_str(), which must stay
  // valid until Py_BuildValue has made its own string. It holds plain ASCII, so cutting it short
  // cannot split a character.
  const std::string text = FormatDrawnTextureList(textures);
  return Py_BuildValue("(iifs)", patches, splats, double(average), text.c_str());
}

PyObject* GetTerrainRenderStats(PyObject*, PyObject*) {
  uint32_t passes = 0, layers = 0, textures = 0;
  if (CPythonBackground* bg = Background()) bg->GetTerrainRenderStats(&passes, &layers, &textures);
  // The counters are unsigned, while the "i" format takes an int, hence the casts.
  return Py_BuildValue("(iii)", int(passes), int(layers), int(textures));
}

PyObject* GetRenderedGraphicThingInstanceNum(PyObject*, PyObject*) {
  uint32_t first = 0, second = 0;
  if (CPythonBackground* bg = Background()) bg->GetRenderedGraphicThingInstanceNum(&first, &second);
  return Py_BuildValue("(ii)", int(first), int(second));
}

PyObject* SetViewDistanceSet(PyObject*, PyObject* args) {
  int32_t set = 0;
  float distance = 0;
  if (!TupleArgInt(args, 0, &set) || !TupleArgFloat(args, 1, &distance)) return PyRaiseBadArgument();
  if (CPythonBackground* bg = Background()) bg->SetViewDistanceSet(set, distance);
  return PyReturnNone();
}

PyObject* GetFarClip(PyObject*, PyObject*) {
  CPythonBackground* bg = Background();
  // The fallback of 50000 equals the far clip that GetDistanceSetInfo reports without a
  // background; change the two together.
  return PyFloat_FromDouble(bg ? double(bg->GetFarClip()) : 50000.0);
}

PyObject* GetDistanceSetInfo(PyObject*, PyObject*) {
  // These are the answers while no background exists: set 4, the last of the five view-distance
  // sets, with its fog and far clip. Otherwise the background overwrites them.
  int32_t num = 4;
  float fogStart = 10000.0f, fogEnd = 15000.0f, farClip = 50000.0f;
  if (CPythonBackground* bg = Background()) bg->GetDistanceSetInfo(&num, &fogStart, &fogEnd, &farClip);
  return Py_BuildValue("(ifff)", num, double(fogStart), double(fogEnd), double(farClip));
}

// The flag is checked and then dropped: a bad argument still raises a type error, a good one
// changes nothing.
PyObject* SetBGLoading(PyObject*, PyObject* args) {
  bool flag = false;
  if (!TupleArgBool(args, 0, &flag)) return PyRaiseBadArgument();
  return PyReturnNone();
}

PyObject* RegisterDungeonMapName(PyObject*, PyObject* args) {
  std::string name;
  if (!TupleArgString(args, 0, &name)) return PyRaiseBadArgument();
  // The names are held in a set, so registering one twice has no further effect.
  if (CPythonBackground* bg = Background()) bg->RegisterDungeonMapName(name.c_str());
  return PyReturnNone();
}

PyObject* GlobalPositionToLocalPosition(PyObject*, PyObject* args) {
  int32_t x = 0, y = 0;
  if (!TupleArgInt(args, 0, &x) || !TupleArgInt(args, 1, &y)) return PyRaiseBadArgument();
  // Both numbers are converted in place. Without a background they come back to the script
  // unchanged.
  if (CPythonBackground* bg = Background()) bg->GlobalPositionToLocalPosition(x, y);
  return Py_BuildValue("(ii)", x, y);
}

// Finds the map that covers a global position and returns its name and base. Without a background
// or a matching map the result is an empty name with base (0, 0), so a script should test the
// name, not the base.
PyObject* GlobalPositionToMapInfo(PyObject*, PyObject* args) {
  int32_t x = 0, y = 0;
  if (!TupleArgInt(args, 0, &x) || !TupleArgInt(args, 1, &y)) return PyRaiseBadArgument();
  CPythonBackground* bg = Background();
  const TMapInfo* info = bg ? bg->FindMapInfo(uint32_t(x), uint32_t(y)) : nullptr;
  if (!info) return Py_BuildValue("(sii)", "", 0, 0);
  // "N" hands the new string's reference over to the tuple; "O" would add a second reference and
  // leak the string on each call.
  return Py_BuildValue("(Nii)", PyStringFromCodePage(info->m_strName), int32_t(info->m_dwBaseX),
                       int32_t(info->m_dwBaseY));
}

PyObject* WarpTest(PyObject*, PyObject* args) {
  int32_t x = 0, y = 0;
  if (!TupleArgInt(args, 0, &x) || !TupleArgInt(args, 1, &y)) return PyRaiseBadArgument();
  // The arguments are in units of 100 global units: 4693 becomes 469300. Converting to unsigned
  // before multiplying matters for large values: 30000000 gives 3000000000, which fits uint32_t
  // but would overflow int32_t. Whether the warp succeeded is not reported to the script.
  if (CPythonBackground* bg = Background()) bg->WarpToGlobalPosition(uint32_t(x) * 100u, uint32_t(y) * 100u);
  return PyReturnNone();
}

// Maps script names to functions; the row of nulls ends the table and must stay last. Some names
// differ from what they call: SetRenderSort reaches SetTerrainRenderSort, and SetCharacterDirLight
// applies the light. EnableSnow with 0 disables the snow, and RenderDungeon draws nothing. Destroy
// sets the shadow level to 0 before it destroys the background, so keep that order. Python goes on
// pointing into these rows, so the table needs static lifetime.
PyMethodDef g_methods[] = {
    {"Initialize", QV_BG(QV_BG_NEED bg->Initialize(); return PyReturnNone();), METH_VARARGS, nullptr},
    {"Destroy", QV_BG(QV_BG_NEED bg->SetShadowLevel(0); bg->Destroy(); return PyReturnNone();), METH_VARARGS,
     nullptr},
    {"LoadMap", LoadMap, METH_VARARGS, nullptr},
    {"RegisterEnvironmentData", RegisterEnvironmentData, METH_VARARGS, nullptr},
    {"SetEnvironmentData", SetEnvironmentData, METH_VARARGS, nullptr},
    {"GetCurrentMapName", QV_BG(return PyStringFromCodePage(bg ? bg->GetCurrentMapName() : std::string());),
     METH_VARARGS, nullptr},
    {"GetPickingPoint", GetPickingPoint, METH_VARARGS, nullptr},
    {"SetCharacterDirLight", QV_BG(QV_BG_NEED bg->ApplyCharacterDirLight(); return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"SetBackgroundDirLight", QV_BG(QV_BG_NEED bg->ApplyBackgroundDirLight(); return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"Update", Update, METH_VARARGS, nullptr},
    {"Render", QV_BG(QV_BG_NEED bg->Render(); return PyReturnNone();), METH_VARARGS, nullptr},
    {"RenderPCBlocker", QV_BG(QV_BG_NEED bg->RenderPCBlocker(); return PyReturnNone();), METH_VARARGS,
     nullptr},
    {"RenderCollision", QV_BG(QV_BG_NEED bg->RenderCollision(); return PyReturnNone();), METH_VARARGS,
     nullptr},
    {"RenderSky", QV_BG(QV_BG_NEED bg->RenderSky(); return PyReturnNone();), METH_VARARGS, nullptr},
    {"RenderCloud", QV_BG(QV_BG_NEED bg->RenderCloud(); return PyReturnNone();), METH_VARARGS, nullptr},
    {"RenderWater", QV_BG(QV_BG_NEED bg->RenderWater(); return PyReturnNone();), METH_VARARGS, nullptr},
    {"RenderEffect", QV_BG(QV_BG_NEED bg->RenderEffect(); return PyReturnNone();), METH_VARARGS, nullptr},
    {"RenderBeforeLensFlare", QV_BG(QV_BG_NEED bg->RenderBeforeLensFlare(); return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"RenderAfterLensFlare", QV_BG(QV_BG_NEED bg->RenderAfterLensFlare(); return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"RenderCharacterShadowToTexture",
     QV_BG(QV_BG_NEED bg->RenderCharacterShadowToTexture(); return PyReturnNone();), METH_VARARGS, nullptr},
    {"RenderDungeon", QV_BG(return PyReturnNone();), METH_VARARGS, nullptr},
    {"GetHeight", GetHeight, METH_VARARGS, nullptr},
    {"GetShadowMapColor", GetShadowMapColor, METH_VARARGS, nullptr},
    {"SetShadowLevel", WithInt<[](CPythonBackground& bg, int32_t v) { bg.SetShadowLevel(v); }>, METH_VARARGS,
     nullptr},
    {"GetRenderShadowTime", QV_BG(return PyLong_FromUnsignedLong(bg ? bg->GetRenderShadowTime() : 0);),
     METH_VARARGS, nullptr},
    {"SetVisiblePart", SetVisiblePart, METH_VARARGS, nullptr},
    {"SetSplatLimit", SetSplatLimit, METH_VARARGS, nullptr},
    {"GetRenderedSplatNum", GetRenderedSplatNum, METH_VARARGS, nullptr},
    {"GetTerrainRenderStats", GetTerrainRenderStats, METH_VARARGS, nullptr},
    {"GetRenderedGraphicThingInstanceNum", GetRenderedGraphicThingInstanceNum, METH_VARARGS, nullptr},
    {"SelectViewDistanceNum", WithInt<[](CPythonBackground& bg, int32_t v) { bg.SelectViewDistanceNum(v); }>,
     METH_VARARGS, nullptr},
    {"SetViewDistanceSet", SetViewDistanceSet, METH_VARARGS, nullptr},
    {"GetFarClip", GetFarClip, METH_VARARGS, nullptr},
    {"GetDistanceSetInfo", GetDistanceSetInfo, METH_VARARGS, nullptr},
    {"SetBGLoading", SetBGLoading, METH_VARARGS, nullptr},
    {"SetRenderSort", WithInt<[](CPythonBackground& bg, int32_t v) { bg.SetTerrainRenderSort(v); }>,
     METH_VARARGS, nullptr},
    {"SetTransparentTree", WithInt<[](CPythonBackground& bg, int32_t v) { bg.SetTransparentTree(v != 0); }>,
     METH_VARARGS, nullptr},
    {"SetXMasTree", WithInt<[](CPythonBackground& bg, int32_t v) { bg.SetXMasTree(v); }>, METH_VARARGS,
     nullptr},
    {"RegisterDungeonMapName", RegisterDungeonMapName, METH_VARARGS, nullptr},
    {"VisibleGuildArea", QV_BG(QV_BG_NEED bg->VisibleGuildArea(); return PyReturnNone();), METH_VARARGS,
     nullptr},
    {"DisableGuildArea", QV_BG(QV_BG_NEED bg->DisableGuildArea(); return PyReturnNone();), METH_VARARGS,
     nullptr},
    {"EnableSnow", WithInt<[](CPythonBackground& bg, int32_t v) { v ? bg.EnableSnow() : bg.DisableSnow(); }>,
     METH_VARARGS, nullptr},
    {"GlobalPositionToLocalPosition", GlobalPositionToLocalPosition, METH_VARARGS, nullptr},
    {"GlobalPositionToMapInfo", GlobalPositionToMapInfo, METH_VARARGS, nullptr},
    {"WarpTest", WarpTest, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr}};

// The size of -1 tells Python that the module keeps its state in globals, which fits calls that
// share one background; such a module does not support sub-interpreters.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "background", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

// An empty list gives an empty text, and otherwise a space follows the last index too unless the
// cut removes it.
std::string FormatDrawnTextureList(const std::vector<int32_t>& textures) {
  constexpr size_t kLimit = 259;
  std::string text;
  for (int32_t index : textures) {
    // Tested before appending, so a long list stops early and the text overshoots the limit by at
    // most one entry.
    if (text.size() >= kLimit) break;
    text += std::to_string(index) + " ";
  }
  // Takes off that overshoot. With two-digit indices, 86 entries fill 258 characters, the 87th
  // makes 261, and the cut to 259 leaves only its first digit. Readers should not rely on the last
  // number of a full text.
  if (text.size() > kLimit) text.resize(kLimit);
  return text;
}

// Registers the module first and then adds its constants; if registration fails it returns null
// before any constant is added.
PyObject* initbackground() {
  PyObject* module = PyRegisterEngineModule(&g_module);
  if (!module) return nullptr;
  // The part numbers come from CMapOutdoor and follow it when it changes. The shadow and distance
  // numbers are written out here, 0 to 5 and 0 to 4, matching SHADOW_LEVEL_MAX and
  // VIEW_DISTANCE_NUM in CPythonBackground, so a change there has to be repeated here.
  const struct {
    const char* name;
    long value;
  } constants[] = {{"PART_TERRAIN", CMapOutdoor::PART_TERRAIN},
                   {"PART_OBJECT", CMapOutdoor::PART_OBJECT},
                   {"PART_CLOUD", CMapOutdoor::PART_CLOUD},
                   {"PART_WATER", CMapOutdoor::PART_WATER},
                   {"PART_TREE", CMapOutdoor::PART_TREE},
                   {"PART_SKY", CMapOutdoor::PART_SKY},
                   {"SKY_RENDER_MODE_DEFAULT", 0},
                   {"SKY_RENDER_MODE_DIFFUSE", 1},
                   {"SKY_RENDER_MODE_TEXTURE", 2},
                   {"SKY_RENDER_MODE_MODULATE", 3},
                   {"SKY_RENDER_MODE_MODULATE2X", 4},
                   {"SKY_RENDER_MODE_MODULATE4X", 5},
                   {"SHADOW_NONE", 0},
                   {"SHADOW_GROUND", 1},
                   {"SHADOW_GROUND_AND_SOLO", 2},
                   {"SHADOW_ALL", 3},
                   {"SHADOW_ALL_HIGH", 4},
                   {"SHADOW_ALL_MAX", 5},
                   {"DISTANCE0", 0},
                   {"DISTANCE1", 1},
                   {"DISTANCE2", 2},
                   {"DISTANCE3", 3},
                   {"DISTANCE4", 4},
                   {"DISTANCE_SORT", 0},
                   {"TEXTURE_SORT", 1}};
  // Python makes its own objects from the name and value, so the table may be a local that ends
  // with this function.
  for (const auto& constant : constants) PyModule_AddIntConstant(module, constant.name, constant.value);
  return module;
}
