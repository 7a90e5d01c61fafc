// The module "app": the scripts' hold on the application object, the locale, small files and the
// figures of the frame loop. Methods read their arguments by position; a missing or wrongly typed
// argument makes the call return None without doing anything.
#include <dirent.h>
#include <fnmatch.h>
#include <stb/stb_image.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "UserInterface/GuildMarkManager.h"
#include "UserInterface/Locale.h"
#include "UserInterface/PythonLauncher.h"
#include "UserInterface/client/PythonApplication.h"
#include "UserInterface/client/PythonApplicationModule.h"
#include "UserInterface/client/WebBrowser.h"
#include "actor/ActorServices.h"
#include "core/Angle.h"
#include "core/CodePage.h"
#include "core/ErrorLog.h"
#include "core/KeySettings.h"
#include "core/PythonUtils.h"
#include "core/Random.h"
#include "core/TextFileLoader.h"
#include "core/Timer.h"
#include "core/Xtea.h"
#include "player/PythonItemModule.h"
#include "render/GraphicBase.h"
#include "render/PostProcess.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"
#include "ui/FontTexture.h"
#include "ui/TextEncoding.h"

namespace {

// Values only this module sets.
struct SAppValues {
  // Each field here starts at zero, so a fresh SAppValues means everything off;
  // ResetAppModuleForTest relies on that. hairColor and armorSpecular leave the module through
  // IsHairColorEnabled and IsArmorSpecularEnabled, while twoHandedDecrease is the module's own
  // copy of a number that is also handed to the item module.
  int32_t hairColor = 0, armorSpecular = 0, twoHandedDecrease = 0;
  // Kept as the number the script gave, not folded to 0 or 1: after SetVisibleNotice(5),
  // IsVisibleNotice returns 5. A reader that wants a switch has to compare with zero itself.
  int32_t rideHorse = 0, visibleNotice = 0, testServer = 0, accumulationTime = 0;
  // frameSkip holds the opposite of the script's argument: SetFrameSkip(0) makes it true and
  // SetFrameSkip(1) makes it false.
  bool frameSkip = false, edition = false;
  // Red, green, blue and alpha. Scripts give the first three, and testSetSpecularColor sets the
  // fourth to 1, so alpha is 0 until the first such call.
  float specularColor[4] = {};
  // Whole milliseconds made from the script's seconds: 2.5 becomes 2500, and 0.0005 is cut to 0.
  // The text tails get the same figure as an unsigned 32-bit number, so zero or less is passed on
  // as 0 and anything above 4.0e9 is capped there, since converting a float outside the target's
  // range is undefined.
  float textTailLivingMs = 0;
};
// One copy for the whole process. The setters in the method table write it, and the small readers
// at the end of the file let the rest of the client see parts of it.
SAppValues g_values;

// Line stores handed to scripts by number, never by address: an unknown or closed number does nothing.
std::map<uint64_t, std::unique_ptr<CMemoryTextFileLoader>> g_textFiles;
// Numbers only go up and are not handed out again after a close, so a script holding an old number
// cannot reach a file opened later. Counting from 1 leaves 0 as a number that names no store.
// ResetAppModuleForTest empties the map but leaves this counter alone for the same reason.
uint64_t g_nextTextFile = 1;

// Looked up afresh on each call and not cached, because the scripts can call into the module while
// no application object exists. The result may be null, so callers test it, mostly through
// QV_NEED_APP.
CPythonApplication* App() { return CPythonApplication::InstancePtr(); }

using Fn = PyObject* (*)(PyObject*, PyObject*);
// Turns a few statements into a method table entry. The lambda captures nothing, so the plus sign
// can convert it to the plain function pointer that PyMethodDef holds. The macro is variadic
// because bodies contain bare commas, as in "int32_t a, b;", which would otherwise split them into
// several arguments. A body must return on every path and cannot contain preprocessor directives;
// the cast to void keeps bodies that ignore args free of warnings.
#define QV_APP(...) +[](PyObject*, PyObject* args) -> PyObject* { (void)args; __VA_ARGS__ }

// Gives a new reference, which the calling method passes straight on as its result. Flags go to
// the scripts this way too, as the integers 1 and 0 and not as True and False.
PyObject* Int(long v) { return PyLong_FromLong(v); }

// The field is a template argument, so each one gets its own plain function whose address fits the
// method table. A new int switch needs a field in SAppValues and one table row, with no further
// code.
template <int32_t SAppValues::*Field>
PyObject* StoreInt(PyObject*, PyObject* args) {
  int32_t v;
  if (!TupleArgInt(args, 0, &v)) return PyRaiseFormatted();
  // Reached only with a good argument, so a bad call leaves the earlier value standing. The number
  // is stored without a range check.
  g_values.*Field = v;
  return PyReturnNone();
}

// The item module reads the decrease for two-handed weapons' attack-speed bonus.
PyObject* StoreTwoHandedDecrease(PyObject*, PyObject* args) {
  int32_t v;
  if (!TupleArgInt(args, 0, &v)) return PyRaiseFormatted();
  g_values.twoHandedDecrease = v;
  // The item module is told at once and does not read g_values. A change made to the field alone
  // would therefore not reach it, so the two lines belong together.
  SetTwoHandedWeaponAttSpeedDecreaseValue(v);
  return PyReturnNone();
}

// Graded skill motions are the skill table's switch.
PyObject* StoreSkillEffectUpgrade(PyObject*, PyObject* args) {
  int32_t v;
  if (!TupleArgInt(args, 0, &v)) return PyRaiseFormatted();
  g_bSkillEffectUpgradeEnable = v;
  return PyReturnNone();
}

// Weapon specular is the actor layer's switch.
PyObject* StoreWeaponSpecular(PyObject*, PyObject* args) {
  int32_t v;
  if (!TupleArgInt(args, 0, &v)) return PyRaiseFormatted();
  // Any non-zero number switches it on, so -1 and 2 count the same as 1. Nothing is kept in
  // g_values, which is why ResetAppModuleForTest does not undo this setting.
  SetWeaponSpecularEnable(v != 0);
  return PyReturnNone();
}

// Declares a local named app in the caller's scope, so it can stand only once per scope and cannot
// be wrapped in a block of its own. It also holds a return, and must be used as a full statement,
// not as the body of an unbraced if. Methods that take arguments read them first; without an
// application they then give the same result as for a bad argument.
#define QV_NEED_APP                      \
  CPythonApplication* app = App();       \
  if (!app) return PyRaiseFormatted();

// Takes title, width, height and a window flag, and all four must be present with the right type.
// Unlike most methods here, a failure after that point is raised as a Python exception, so a
// script cannot run on unaware without a window.
PyObject* Create(PyObject*, PyObject* args) {
  std::string title;
  int32_t width, height, windowed;
  if (!TupleArgString(args, 0, &title) || !TupleArgInt(args, 1, &width) || !TupleArgInt(args, 2, &height) ||
      !TupleArgInt(args, 3, &windowed))
    return PyRaiseFormatted();
  QV_NEED_APP
  if (!app->Create(nullptr, title.c_str(), width, height)) {
    // An exception already set while the window was being created says more than this general one,
    // so it is kept. One must be set by the time nullptr is returned, because Python reports a
    // null result without an exception as a SystemError.
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "app.Create failed");
    return nullptr;
  }
  return PyReturnNone();
}

// Returns (ok, width, height). stbi_info opens the path on disk and reads only as much as it needs
// for the dimensions, without decoding the pixels; the packs are not searched. A file that cannot
// be opened gives (0, 0, 0), so scripts should test the first number before using the other two.
PyObject* GetImageInfo(PyObject*, PyObject* args) {
  std::string path;
  if (!TupleArgString(args, 0, &path)) return PyRaiseFormatted();
  int w = 0, h = 0, n = 0;
  const int ok = stbi_info(path.c_str(), &w, &h, &n);
  return Py_BuildValue("(iii)", ok ? 1 : 0, w, h);
}

// Lists the entries of one disk folder whose names match a wildcard pattern. The result holds bare
// names without the folder, in whatever order the system delivers them, so a script that needs an
// order must sort. A folder that cannot be opened gives an empty list and not an error.
PyObject* GetFileList(PyObject*, PyObject* args) {
  std::string pattern;
  if (!TupleArgString(args, 0, &pattern)) return PyRaiseFormatted();
  PyObject* list = PyList_New(0);
  // Scripts may write paths with backslashes. They have to go before the split below, which looks
  // for forward slashes, and before fnmatch, which would take a backslash as an escape for the
  // next character.
  for (char& c : pattern)
    if (c == '\\') c = '/';
  // Only the part after the last slash is a pattern; wildcards in the folder part are not
  // expanded. For example "icon\item\*.tga" becomes folder "icon/item" and name "*.tga", while
  // "*.tga" alone searches the current folder.
  const size_t slash = pattern.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash);
  const std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (DIR* dir = ::opendir(folder.c_str())) {
    // The names are copied out first because the entry readdir returns may be overwritten by its
    // next call. It also lets the folder be closed before any Python object is made.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir))
      if (::fnmatch(name.c_str(), e->d_name, 0) == 0) names.push_back(e->d_name);
    ::closedir(dir);
    for (const std::string& n : names) {
      PyObject* s = PyStringFromCodePage(n);
      PyList_Append(list, s);
      // PyList_Append takes a reference of its own, so the one from creating the string has to be
      // given up here, or each listed name would leak.
      Py_DECREF(s);
    }
  }
  return list;
}

// The counterpart of GetFileList for packed files. It takes a prefix and a suffix, not a wildcard
// pattern, and both must be given. Without a pack manager the script still gets a list, an empty
// one.
PyObject* GetPackFileList(PyObject*, PyObject* args) {
  std::string prefix, suffix;
  if (!TupleArgString(args, 0, &prefix) || !TupleArgString(args, 1, &suffix)) return PyRaiseFormatted();
  std::vector<std::string> files;
  if (CTivorPackManager* packs = CTivorPackManager::InstancePtr()) packs->ListFiles(files, prefix.c_str(), suffix.c_str());
  PyObject* list = PyList_New(0);
  for (const std::string& f : files) {
    PyObject* s = PyStringFromCodePage(f);
    PyList_Append(list, s);
    // As in GetFileList, the list now holds its own reference and ours is dropped.
    Py_DECREF(s);
  }
  return list;
}

// Returns (distance, pitch, rotation, height of the target). Without a camera the tuple has the
// same four places filled with zeros, so scripts can unpack it without a check. Pitch comes before
// rotation here, whereas SetCameraSetting takes rotation first.
PyObject* GetCamera(PyObject*, PyObject*) {
  // The pointer is tested before Instance() is used, since the manager may not exist yet; a
  // manager without a current camera ends in the same null.
  const CCamera* camera = CCameraManager::InstancePtr() ? CCameraManager::Instance().GetCurrentCamera() : nullptr;
  if (!camera) return Py_BuildValue("(ffff)", 0.0f, 0.0f, 0.0f, 0.0f);
  return Py_BuildValue("(ffff)", camera->GetDistance(), camera->GetPitch(), camera->GetRotation(), camera->GetTarget().z);
}

PyObject* GetClientPerfStats(PyObject*, PyObject*) {
  QV_NEED_APP
  CPythonApplication::SClientPerfStats p;
  app->GetClientPerfStats(&p);
  // Scripts read this tuple by position, so a new figure belongs at the end. Py_BuildValue cannot
  // check its arguments against the format: each letter must match the width of the value in the
  // same place. That is why the byte count, which is read by K, is cast to unsigned long long.
  return Py_BuildValue("(iiiiiiiiiiiiiiiiiiK)", p.updateGameTime, p.renderGameTime, p.charactersCreated,
                       p.characterCreationTime, p.resourcesCreated, p.resourceCreationTime, p.resources,
                       p.characters, p.deadCharacters, p.effects, p.particles, p.textTails, p.shownTextTails,
                       p.pending, p.queued, p.completed, p.failed, p.cancelled, (unsigned long long)p.bytesRead);
}

PyObject* GetFontStats(PyObject*, PyObject*) {
  SFontStats f;
  // A static call, so the font figures are available even when there is no application object.
  CGraphicFontTexture::GetStats(&f);
  // A figure too large for 32 bits comes as -1, which the scripts read as the largest unsigned value.
  return Py_BuildValue("(IIIIIII)", uint32_t(f.fonts), uint32_t(f.pages), uint32_t(f.glyphs),
                       uint32_t(f.fallbackGlyphs), uint32_t(f.failures), uint32_t(f.memoryKB),
                       uint32_t(f.rasterMicroseconds));
}

// Builds one flat tuple of 22 places. Indexes 0 to 4 are post-processing counters, 5 is the total
// fallback count, and 6 to 10 describe resources 0 to 4. After that pairs of pass times alternate
// with the remaining resources: times at 11 and 12, resource 5 at 13, times at 14 and 15, resource
// 6 at 16, times at 17 and 18, resource 7 at 19, times at 20 and 21. Scripts depend on these
// positions.
PyObject* GetGraphicDiagnosticStats(PyObject*, PyObject*) {
  const CGraphicFeatureManager* f = CGraphicFeatureManager::InstancePtr();
  // Makes the inner tuple (mode, active, fallback count) for one resource, with zeros when there
  // is no feature manager. Each call returns a new reference, and the N letters in the format
  // below hand it over to the outer tuple. Changing an N to O would leak the inner tuples.
  auto res = [&](int32_t i) {
    return Py_BuildValue("(iiK)", f ? f->GetResourceMode(i) : 0, f ? f->GetResourceActive(i) : 0,
                         (unsigned long long)(f ? f->GetResourceFallbackCount(i) : 0));
  };
  CPostProcess::SDiagnostics post;
  CPostProcess::Instance().GetDiagnostics(&post);
  // K expects exactly unsigned long long, while uint64_t is plain unsigned long on some 64-bit
  // platforms. The cast makes the type passed through the variable arguments the one the format
  // names.
  auto k = [](uint64_t v) { return (unsigned long long)v; };
  // The pass times come in pairs (last, largest) for the kinds 3, 2, 0 and 1.
  return Py_BuildValue("(KKKKKkNNNNNKKNKKNKKNKK)", k(post.framesPrepared), k(post.passesRenderedTotal),
                       k(post.passesRendered), k(post.framesUnavailable), k(post.targetResizes),
                       (unsigned long)(f ? f->GetFallbackCount() : 0), res(0), res(1), res(2), res(3), res(4),
                       k(post.passTimes[0]), k(post.passTimes[1]), res(5), k(post.passTimes[2]), k(post.passTimes[3]),
                       res(6), k(post.passTimes[4]), k(post.passTimes[5]), res(7), k(post.passTimes[6]),
                       k(post.passTimes[7]));
}

// Returns eleven numbers in a fixed order: the last pass, the frame count, the three hitch
// counters, the longest pass, then the five figures kept about a hitch. The figures run on until
// the script calls ResetFrameHitchStats, so two readings have to be subtracted to learn what
// happened in between.
PyObject* GetFrameHitchStats(PyObject*, PyObject*) {
  QV_NEED_APP
  const auto& h = app->GetFrameHitchStats();
  return Py_BuildValue("(IKKKKIIIIII)", h.lastPass, (unsigned long long)h.frames, (unsigned long long)h.hitches17,
                       (unsigned long long)h.hitches34, (unsigned long long)h.hitches50, h.longest, h.hitchPass,
                       h.hitchUpdate, h.hitchRender, h.hitchResources, h.hitchCharacters);
}

// Gives one number per loading stage. The position in the tuple is the stage index that scripts
// pass first to RecordLoadingStage, where a negative index or value is ignored.
PyObject* GetLoadingStageStats(PyObject*, PyObject*) {
  QV_NEED_APP
  PyObject* t = PyTuple_New(CPythonApplication::LOADING_STAGE_COUNT);
  // PyTuple_SET_ITEM takes over the new reference, so nothing is released here. It does no checks
  // and suits only a fresh tuple, whose empty slots must all be filled before the tuple is handed
  // out.
  for (uint32_t i = 0; i < CPythonApplication::LOADING_STAGE_COUNT; ++i)
    PyTuple_SET_ITEM(t, i, PyLong_FromUnsignedLong(app->GetLoadingStageStats(i)));
  return t;
}

// Loads a file from the packs into a line store and returns the store's number. A file that is not
// found still yields a valid number, for a store into which nothing was loaded, so the number
// itself does not tell a script whether the file exists; IsExistFile does. The store stays in
// memory until CloseTextFile is called with that number.
PyObject* OpenTextFile(PyObject*, PyObject* args) {
  std::string path;
  if (!TupleArgString(args, 0, &path)) return PyRaiseFormatted();
  auto store = std::make_unique<CMemoryTextFileLoader>();
  if (CTivorPackManager* packs = CTivorPackManager::InstancePtr()) {
    // The block ends with this scope while the store lives on, so data must not be used after
    // LoadLines returns.
    CMappedFileBlock block;
    const void* data = nullptr;
    if (packs->OpenFile(&block, path.c_str(), &data) && data)
      store->LoadLines(int32_t(block.GetSize()), static_cast<const char*>(data));
  }
  // The number is taken and counted on in one step: the first file opened gets 1, the second 2,
  // even if the first has been closed by then.
  const uint64_t handle = g_nextTextFile++;
  g_textFiles[handle] = std::move(store);
  return PyMakeUInt64(handle);
}

// Finds the store for the number in the first argument. The pointer is borrowed: the map owns the
// store, and CloseTextFile or ResetAppModuleForTest destroys it, so it must not be kept beyond the
// current call. Null stands for both a bad argument and an unknown number. The line methods then
// answer with 0 lines or an empty string, and GetTextFileLine does the same for an index at or
// past the line count.
CMemoryTextFileLoader* TextFile(PyObject* args) {
  uint64_t handle;
  if (!TupleArgUInt64(args, 0, &handle)) return nullptr;
  const auto it = g_textFiles.find(handle);
  return it == g_textFiles.end() ? nullptr : it->second.get();
}

// Reads a file from disk, not from the packs, and turns it into the address data with a key from
// the key settings. A failure at any step, from a missing file to a wrong key length, gives None,
// so a script sees one kind of failure and cannot tell the causes apart.
PyObject* LoadLocaleAddr(PyObject*, PyObject* args) {
  std::string path;
  if (!TupleArgString(args, 0, &path)) return PyRaiseFormatted();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return PyReturnNone();
  std::fseek(f, 0, SEEK_END);
  // The size is found by seeking to the end. If ftell fails it returns -1, which the lower bound
  // below turns away before it could become a huge unsigned size.
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  // Accepts 8 bytes up to 0x1000000 (16 MiB) in steps of 8. A file of 4096 bytes passes; one of
  // 4100 does not, since 4 bytes are left over. The upper bound also limits how much memory a
  // wrong path can make the next lines allocate.
  if (size < 8 || size > 0x1000000 || size % 8 != 0) {
    std::fclose(f);
    return PyReturnNone();
  }
  std::vector<uint8_t> data(static_cast<size_t>(size));
  const size_t got = std::fread(data.data(), 1, data.size(), f);
  std::fclose(f);
  // The file is already closed at this point, so the returns below have nothing to clean up.
  const auto key = CKeySettings::Instance().GetHex("locale_addr_key");
  // A short read would leave zeros at the end of the buffer, so it is turned away. The key length
  // must be tested before the call below, because only a bare pointer to the key is passed on and
  // its size is lost.
  if (got != data.size() || !key || key->size() != 16) return PyReturnNone();
  const std::optional<std::string> addresses = ReadLocaleAddressFile(data.data(), data.size(), key->data());
  if (!addresses) return PyReturnNone();
  // Returned as bytes with an explicit length, so zero bytes survive and nothing is converted
  // through a code page. The script has to decode it itself.
  return PyBytes_FromStringAndSize(addresses->data(), Py_ssize_t(addresses->size()));
}

// Takes six floats: target x, y and z, then distance, rotation and pitch. Rotation comes before
// pitch, the reverse of what GetCamera returns, so that result cannot be passed on as it is.
PyObject* SetCameraSetting(PyObject*, PyObject* args) {
  float v[6];
  // The six are read into a buffer before anything is applied, so a call with a bad fifth argument
  // does not leave the camera half changed.
  for (int i = 0; i < 6; ++i)
    if (!TupleArgFloat(args, i, &v[i])) return PyRaiseFormatted();
  QV_NEED_APP
  IAbstractApplication::SCameraSetting s;
  s.target[0] = v[0], s.target[1] = v[1], s.target[2] = v[2];
  s.distance = v[3], s.rotation = v[4], s.pitch = v[5];
  app->SetEventCamera(s);
  return PyReturnNone();
}

// Argument `index` as a tuple of four ints (left, top, right, bottom).
bool RectArg(PyObject* args, int index, int32_t* l, int32_t* t, int32_t* r, int32_t* b) {
  PyObject* rect = nullptr;
  // The tuple check comes first because the reads after it treat the object as an argument tuple.
  // The chain stops at the first failure and leaves the remaining outputs unset, so callers may
  // use the four numbers only when this returns true.
  return TupleArgObject(args, index, &rect) && PyTuple_Check(rect) && TupleArgInt(rect, 0, l) &&
         TupleArgInt(rect, 1, t) && TupleArgInt(rect, 2, r) && TupleArgInt(rect, 3, b);
}

// Takes an address and a rectangle. If a browser window is already open, both are ignored: the
// window keeps its page and place, and a script must call HideWebPage first to show another page,
// or MoveWebPage to shift it.
PyObject* ShowWebPage(PyObject*, PyObject* args) {
  std::string url;
  int32_t l, t, r, b;
  if (!TupleArgString(args, 0, &url) || !RectArg(args, 1, &l, &t, &r, &b)) return PyRaiseFormatted();
  QV_NEED_APP
  if (!IsWebBrowserWindowOpen() && !CreateWebBrowserWindow(app->GetWindowHandle(), url.c_str(), l, t, r, b))
    SysErrFormat("CREATE_WEBBROWSER_ERROR:%d (%s)", -1, GetWebBrowserError().c_str());
  // Done whether the window was just created, was open already or could not be created.
  // HideWebPage sets the mode again from the configuration.
  app->SetSoftwareCursorMode(0);
  return PyReturnNone();
}

// Needs no application object, only an open browser window. Without one the call does nothing and
// still returns None, so scripts may call it on each move of their own window.
PyObject* MoveWebPage(PyObject*, PyObject* args) {
  int32_t l, t, r, b;
  if (!RectArg(args, 0, &l, &t, &r, &b)) return PyRaiseFormatted();
  if (IsWebBrowserWindowOpen()) MoveWebBrowserWindow(l, t, r, b);
  return PyReturnNone();
}

// Counts the text in UTF-16 units, not in bytes or characters. "a" counts 1, an accented letter of
// two UTF-8 bytes also counts 1, and a four-byte character such as an emoji counts 2.
PyObject* GetTextLength(PyObject*, PyObject* args) {
  std::string text, utf8;
  if (!TupleArgString(args, 0, &text)) return PyRaiseFormatted();
  // Text that cannot be converted is counted from its raw bytes, as though it were UTF-8 already,
  // so the method still returns a number.
  if (!CodePageToUtf8(GetActiveCodePage(), text, &utf8)) utf8 = text;
  long units = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // Bytes of the form 10xxxxxx continue a character and add nothing. A first byte of 0xF0 or
    // more opens a four-byte sequence, which needs a surrogate pair in UTF-16. So F0 9F 98 80 adds
    // 2 for its first byte and 0 for the other three.
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return Int(units);
}

// The text's width in the default font, read in the active code page; 0 without the font.
PyObject* GetTextWidth(PyObject*, PyObject* args) {
  std::string text;
  if (!TupleArgString(args, 0, &text)) return PyRaiseFormatted();
  // The cast gives null both when no default font is set and when the resource is of another type,
  // so the one test below covers both cases.
  CGraphicText* font = dynamic_cast<CGraphicText*>(DefaultFont_GetResource());
  if (!font || font->CallOnIsEmpty()) return Int(0);
  // Fetched once so that the conversion to wide characters and the measuring work with the same
  // code page.
  const uint32_t codePage = GetActiveCodePage();
  return Int(font->GetFontTexture()->GetTextWidth(codePage, MultiByteToWide(codePage, text)));
}

// The value is a long because that is what PyModule_AddIntConstant takes.
struct SConstant {
  const char* name;
  long value;
};

// Constants that initapp puts on the module by name. Names must differ, since a later row would
// replace an earlier one, but values may repeat: DIK_ESCAPE and DIK_ESC are both 1. VK_ and DIK_
// are two separate numberings of keys: the left arrow is 37 in the first and 0xCB (203) in the
// second, so one cannot stand in for the other. The ENABLE_ rows tell scripts what to offer;
// changing one here does not by itself change any C++ code.
const SConstant kConstants[] = {
    {"NORMAL", 0}, {"ATTACK", 1}, {"TARGET", 2}, {"TALK", 3}, {"CANT_GO", 4}, {"PICK", 5}, {"DOOR", 6}, {"CHAIR", 7},
    {"MAGIC", 8}, {"BUY", 9}, {"SELL", 10}, {"CAMERA_ROTATE", 11}, {"HSIZE", 12}, {"VSIZE", 13}, {"HVSIZE", 14},
    {"ENABLE_QUEST_RENEWAL", 1}, {"ENABLE_COSTUME_SYSTEM", 1}, {"ENABLE_SWAPITEM_SYSTEM", 1},
    {"ENABLE_ENERGY_SYSTEM", 1}, {"ENABLE_DRAGON_SOUL_SYSTEM", 1}, {"ENABLE_NEW_EQUIPMENT_SYSTEM", 1},
    {"ENABLE_SOULBIND_SYSTEM", 0}, {"ENABLE_PLAYER_PER_ACCOUNT5", 1}, {"PLAYER_PER_ACCOUNT", 5},
    {"ENABLE_WOLFMAN_CHARACTER", 0}, {"ENABLE_QUIVER_SYSTEM", 1}, {"ENABLE_LEVEL_IN_TRADE", 1},
    {"ENABLE_678TH_SKILL", 0}, {"LOGIN_COUNT_DOWN_UI_MODIFY", 0}, {"ENABLE_MOUNT_COSTUME_SYSTEM", 1},
    {"ENABLE_ACCE_SYSTEM", 1}, {"ENABLE_ACCE_COSTUME_SYSTEM", 1}, {"USE_ACCE_ABSORB_WITH_NO_NEGATIVE_BONUS", 0},
    {"ENABLE_ENVIRONMENT_EFFECT_OPTION", 0}, {"WJ_SHOW_MOB_INFO", 1}, {"NEW_SELECT_CHARACTER", 0},
    {"ENABLE_GROWTH_PET_SYSTEM", 0}, {"ENABLE_AUTO_SYSTEM", 0}, {"ENABLE_MONSTER_CARD", 0},
    {"ENABLE_HELP_RENEWAL", 0}, {"ENABLE_MAGIC_REDUCTION_SYSTEM", 0}, {"ENABLE_DICE_SYSTEM", 1},
    {"ENABLE_CHEQUE_SYSTEM", 0}, {"ENABLE_WEAPON_COSTUME_SYSTEM", 1}, {"ENABLE_LVL115_ARMOR_EFFECT", 1},
    {"ENABLE_USE_COSTUME_ATTR", 1}, {"ENABLE_TRADABLE_ICON", 1}, {"ENABLE_SLOT_WINDOW_EX", 1},
    {"ENABLE_SEND_TARGET_INFO", 1}, {"ENABLE_CPP_PSM", 1}, {"ENABLE_HIGHLIGHT_NEW_ITEM", 1},
    {"ENABLE_MOUSEWHEEL_EVENT", 1}, {"ENABLE_EMOJI_SYSTEM", 1},
    {"INFO_ITEM", 2}, {"INFO_ACTOR", 0}, {"INFO_EFFECT", 1}, {"INFO_TEXTTAIL", 3},
    {"DEGREE_DIRECTION_SAME", 0}, {"DEGREE_DIRECTION_RIGHT", 1}, {"DEGREE_DIRECTION_LEFT", 2},
    {"VK_LEFT", 37}, {"VK_RIGHT", 39}, {"VK_UP", 38}, {"VK_DOWN", 40}, {"VK_HOME", 36}, {"VK_END", 35},
    {"VK_DELETE", 46},
    {"DIK_ESCAPE", 0x01}, {"DIK_1", 0x02}, {"DIK_2", 0x03}, {"DIK_3", 0x04}, {"DIK_4", 0x05}, {"DIK_5", 0x06},
    {"DIK_6", 0x07}, {"DIK_7", 0x08}, {"DIK_8", 0x09}, {"DIK_9", 0x0A}, {"DIK_0", 0x0B}, {"DIK_MINUS", 0x0C},
    {"DIK_EQUALS", 0x0D}, {"DIK_BACK", 0x0E}, {"DIK_TAB", 0x0F}, {"DIK_Q", 0x10}, {"DIK_W", 0x11}, {"DIK_E", 0x12},
    {"DIK_R", 0x13}, {"DIK_T", 0x14}, {"DIK_Y", 0x15}, {"DIK_U", 0x16}, {"DIK_I", 0x17}, {"DIK_O", 0x18},
    {"DIK_P", 0x19}, {"DIK_LBRACKET", 0x1A}, {"DIK_RBRACKET", 0x1B}, {"DIK_RETURN", 0x1C}, {"DIK_LCONTROL", 0x1D},
    {"DIK_A", 0x1E}, {"DIK_S", 0x1F}, {"DIK_D", 0x20}, {"DIK_F", 0x21}, {"DIK_G", 0x22}, {"DIK_H", 0x23},
    {"DIK_J", 0x24}, {"DIK_K", 0x25}, {"DIK_L", 0x26}, {"DIK_SEMICOLON", 0x27}, {"DIK_APOSTROPHE", 0x28},
    {"DIK_GRAVE", 0x29}, {"DIK_LSHIFT", 0x2A}, {"DIK_BACKSLASH", 0x2B}, {"DIK_Z", 0x2C}, {"DIK_X", 0x2D},
    {"DIK_C", 0x2E}, {"DIK_V", 0x2F}, {"DIK_B", 0x30}, {"DIK_N", 0x31}, {"DIK_M", 0x32}, {"DIK_COMMA", 0x33},
    {"DIK_PERIOD", 0x34}, {"DIK_SLASH", 0x35}, {"DIK_RSHIFT", 0x36}, {"DIK_MULTIPLY", 0x37}, {"DIK_SPACE", 0x39},
    {"DIK_CAPITAL", 0x3A}, {"DIK_F1", 0x3B}, {"DIK_F2", 0x3C}, {"DIK_F3", 0x3D}, {"DIK_F4", 0x3E}, {"DIK_F5", 0x3F},
    {"DIK_F6", 0x40}, {"DIK_F7", 0x41}, {"DIK_F8", 0x42}, {"DIK_F9", 0x43}, {"DIK_F10", 0x44}, {"DIK_NUMLOCK", 0x45},
    {"DIK_SCROLL", 0x46}, {"DIK_NUMPAD7", 0x47}, {"DIK_NUMPAD8", 0x48}, {"DIK_NUMPAD9", 0x49},
    {"DIK_SUBTRACT", 0x4A}, {"DIK_NUMPAD4", 0x4B}, {"DIK_NUMPAD5", 0x4C}, {"DIK_NUMPAD6", 0x4D}, {"DIK_ADD", 0x4E},
    {"DIK_NUMPAD1", 0x4F}, {"DIK_NUMPAD2", 0x50}, {"DIK_NUMPAD3", 0x51}, {"DIK_NUMPAD0", 0x52},
    {"DIK_DECIMAL", 0x53}, {"DIK_F11", 0x57}, {"DIK_F12", 0x58}, {"DIK_NEXTTRACK", 0x99},
    {"DIK_NUMPADENTER", 0x9C}, {"DIK_RCONTROL", 0x9D}, {"DIK_MUTE", 0xA0}, {"DIK_CALCULATOR", 0xA1},
    {"DIK_PLAYPAUSE", 0xA2}, {"DIK_MEDIASTOP", 0xA4}, {"DIK_VOLUMEDOWN", 0xAE}, {"DIK_VOLUMEUP", 0xB0},
    {"DIK_WEBHOME", 0xB2}, {"DIK_NUMPADCOMMA", 0xB3}, {"DIK_DIVIDE", 0xB5}, {"DIK_SYSRQ", 0xB7},
    {"DIK_PAUSE", 0xC5}, {"DIK_HOME", 0xC7}, {"DIK_UP", 0xC8}, {"DIK_LEFT", 0xCB}, {"DIK_RIGHT", 0xCD},
    {"DIK_END", 0xCF}, {"DIK_DOWN", 0xD0}, {"DIK_INSERT", 0xD2}, {"DIK_DELETE", 0xD3}, {"DIK_LWIN", 0xDB},
    {"DIK_RWIN", 0xDC}, {"DIK_APPS", 0xDD}, {"DIK_ESC", 1}, {"DIK_LALT", 56}, {"DIK_RALT", 184}, {"DIK_PGUP", 201},
    {"DIK_PGDN", 209},
    {"CAMERA_TO_POSITIVE", 1}, {"CAMERA_TO_NEGATIVE", -1}, {"CAMERA_STOP", 0},
};

// Shared body for table rows that pass one int to an application method. The method is given as a
// member pointer and must return nothing and take an int32_t; range checks are left to it. The
// argument is read first, so a bad one is noticed before the application is looked up.
PyObject* IntArgCall(PyObject* args, void (CPythonApplication::*method)(int32_t)) {
  int32_t v;
  if (!TupleArgInt(args, 0, &v)) return PyRaiseFormatted();
  QV_NEED_APP
  (app->*method)(v);
  return PyReturnNone();
}

// The same for methods without arguments. The script's argument tuple is not looked at, so extra
// arguments are ignored.
PyObject* NoArgCall(void (CPythonApplication::*method)()) {
  QV_NEED_APP
  (app->*method)();
  return PyReturnNone();
}

// Each row is name, function, calling style and no doc string. Python keeps pointers into this
// table, so it must have static storage, and the row of nulls at the end marks where it stops. Two
// pairs are easily confused: IsExistFile looks in the packs while IsFileExist asks the disk, and
// ShowCursor changes visibility while SetSoftwareCursor changes how the cursor is drawn.
// SetCenterPosition flips the sign of y on the way in, so a script's (10, 20, 0) arrives as (10,
// -20, 0).
PyMethodDef g_methods[] = {
    {"IsDevStage", QV_APP(return Int(0);), METH_VARARGS, nullptr},
    {"IsTestStage", QV_APP(return Int(0);), METH_VARARGS, nullptr},
    {"IsLiveStage", QV_APP(return Int(1);), METH_VARARGS, nullptr},
    {"SetTextTailLivingTime", QV_APP(float s; if (!TupleArgFloat(args, 0, &s)) return PyRaiseFormatted();
                                     g_values.textTailLivingMs = float(int64_t(s * 1000.0f));
                                     const float ms = g_values.textTailLivingMs;
                                     CPythonTextTail::SetTextTailLivingTime(
                                         ms > 0.0f ? uint32_t(std::min(ms, 4.0e9f)) : 0u);
                                     return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"SetHairColorEnable", StoreInt<&SAppValues::hairColor>, METH_VARARGS, nullptr},
    {"SetArmorSpecularEnable", StoreInt<&SAppValues::armorSpecular>, METH_VARARGS, nullptr},
    {"SetWeaponSpecularEnable", StoreWeaponSpecular, METH_VARARGS, nullptr},
    {"SetSkillEffectUpgradeEnable", StoreSkillEffectUpgrade, METH_VARARGS, nullptr},
    {"SetTwoHandedWeaponAttSpeedDecreaseValue", StoreTwoHandedDecrease, METH_VARARGS, nullptr},
    {"SetRideHorseEnable", StoreInt<&SAppValues::rideHorse>, METH_VARARGS, nullptr},
    {"SetCameraMaxDistance", QV_APP(float d; if (!TupleArgFloat(args, 0, &d)) return PyRaiseFormatted();
                                    CCamera::SetCameraMaxDistance(d); return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"SetMinFog", QV_APP(float d; if (!TupleArgFloat(args, 0, &d)) return PyRaiseFormatted(); QV_NEED_APP
                         app->SetMinFog(d); return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"SetFrameSkip", QV_APP(int32_t v; if (!TupleArgInt(args, 0, &v)) return PyRaiseFormatted();
                            g_values.frameSkip = v == 0; return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"GetImageInfo", GetImageInfo, METH_VARARGS, nullptr},
    {"GetInfo", QV_APP(int32_t k; if (!TupleArgInt(args, 0, &k)) return PyRaiseFormatted();
                       std::string text; if (CPythonApplication* app = App()) app->GetInfo(k, &text);
                       return PyUnicode_FromString(text.c_str());),
     METH_VARARGS, nullptr},
    {"UpdateGame", QV_APP(QV_NEED_APP app->UpdateGame(); return PyReturnNone();), METH_VARARGS, nullptr},
    {"RenderGame", QV_APP(QV_NEED_APP app->RenderGame(); return PyReturnNone();), METH_VARARGS, nullptr},
    {"Loop", QV_APP(QV_NEED_APP app->Loop(); return PyReturnNone();), METH_VARARGS, nullptr},
    {"Create", Create, METH_VARARGS, nullptr},
    {"Process", QV_APP(QV_NEED_APP app->Process(); return Int(1);), METH_VARARGS, nullptr},
    {"Exit", QV_APP(PostQuitMessage(0); return PyReturnNone();), METH_VARARGS, nullptr},
    {"Abort", QV_APP(SysErrFormat("%s", std::string(108, '=').c_str()); SysErrFormat("Abort!!!!\n\n");
                     PostQuitMessage(0); return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"SetMouseHandler", QV_APP(PyObject* h; if (!TupleArgObject(args, 0, &h)) return PyRaiseFormatted(); QV_NEED_APP
                               app->SetMouseHandler(h); return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"IsExistFile", QV_APP(std::string p; if (!TupleArgString(args, 0, &p)) return PyRaiseFormatted();
                           CTivorPackManager* packs = CTivorPackManager::InstancePtr();
                           return Int(packs && packs->FileExists(p.c_str()) ? 1 : 0);),
     METH_VARARGS, nullptr},
    {"GetFileList", GetFileList, METH_VARARGS, nullptr},
    {"GetPackFileList", GetPackFileList, METH_VARARGS, nullptr},
    {"SetCamera", QV_APP(float v[4]; for (int i = 0; i < 4; ++i) if (!TupleArgFloat(args, i, &v[i])) return PyRaiseFormatted();
                         QV_NEED_APP app->SetCamera(v[0], v[1], v[2], v[3]); return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"GetCamera", GetCamera, METH_VARARGS, nullptr},
    {"GetCameraPitch", QV_APP(const CCamera* c = CCameraManager::InstancePtr() ? CCameraManager::Instance().GetCurrentCamera() : nullptr;
                              return PyFloat_FromDouble(c ? c->GetPitch() : 0.0);),
     METH_VARARGS, nullptr},
    {"GetCameraRotation", QV_APP(const CCamera* c = CCameraManager::InstancePtr() ? CCameraManager::Instance().GetCurrentCamera() : nullptr;
                                 return PyFloat_FromDouble(c ? c->GetRotation() : 0.0);),
     METH_VARARGS, nullptr},
    // The scripts time their own schedules by these: they count on from where the 32-bit clock would wrap.
    {"GetTime", QV_APP(return PyFloat_FromDouble(double(XJTimer_GetMSec64()) / 1000.0);), METH_VARARGS, nullptr},
    {"GetTimeMS", QV_APP(return PyLong_FromUnsignedLongLong(XJTimer_GetMSec64());), METH_VARARGS, nullptr},
    {"GetGlobalTime", QV_APP(QV_NEED_APP return PyLong_FromUnsignedLong(app->GetGlobalTimeMS());), METH_VARARGS, nullptr},
    {"GetGlobalTimeStamp", QV_APP(QV_NEED_APP return PyLong_FromLongLong(app->GetGlobalTimeStamp());), METH_VARARGS, nullptr},
    {"GetUpdateFPS", QV_APP(QV_NEED_APP return Int(long(app->GetUpdateFPS()));), METH_VARARGS, nullptr},
    {"GetRenderFPS", QV_APP(QV_NEED_APP return Int(long(app->GetRenderFPS()));), METH_VARARGS, nullptr},
    {"GetDisplayFPS", QV_APP(QV_NEED_APP return Int(long(app->GetRenderFPS()));), METH_VARARGS, nullptr},
    {"GetFPS", QV_APP(QV_NEED_APP return Int(app->GetFPS());), METH_VARARGS, nullptr},
    {"RotateCamera", QV_APP(return IntArgCall(args, &CPythonApplication::RotateCamera);), METH_VARARGS, nullptr},
    {"PitchCamera", QV_APP(return IntArgCall(args, &CPythonApplication::PitchCamera);), METH_VARARGS, nullptr},
    {"LockCamera", QV_APP(return NoArgCall(&CPythonApplication::LockCamera);), METH_VARARGS, nullptr},
    {"UnlockCamera", QV_APP(return NoArgCall(&CPythonApplication::UnlockCamera);), METH_VARARGS, nullptr},
    {"ZoomCamera", QV_APP(return IntArgCall(args, &CPythonApplication::ZoomCamera);), METH_VARARGS, nullptr},
    {"MovieRotateCamera", QV_APP(return IntArgCall(args, &CPythonApplication::MovieRotateCamera);), METH_VARARGS, nullptr},
    {"MoviePitchCamera", QV_APP(return IntArgCall(args, &CPythonApplication::MoviePitchCamera);), METH_VARARGS, nullptr},
    {"MovieZoomCamera", QV_APP(return IntArgCall(args, &CPythonApplication::MovieZoomCamera);), METH_VARARGS, nullptr},
    {"MovieResetCamera", QV_APP(return NoArgCall(&CPythonApplication::MovieResetCamera);), METH_VARARGS, nullptr},
    {"GetAvailableTextureMemory", QV_APP(return PyLong_FromUnsignedLong(CGraphicBase::GetAvailableTextureMemory());),
     METH_VARARGS, nullptr},
    {"GetRenderTime", QV_APP(QV_NEED_APP return Py_BuildValue("(fi)", app->GetAveragedRenderTime(), int(app->GetLastRenderTime()));),
     METH_VARARGS, nullptr},
    {"GetUpdateTime", QV_APP(QV_NEED_APP return Int(long(app->GetUpdateTime()));), METH_VARARGS, nullptr},
    {"GetLoad", QV_APP(QV_NEED_APP return Int(long(app->GetLoad()));), METH_VARARGS, nullptr},
    {"GetClientPerfStats", GetClientPerfStats, METH_VARARGS, nullptr},
    {"GetFontStats", GetFontStats, METH_VARARGS, nullptr},
    {"GetGraphicDiagnosticStats", GetGraphicDiagnosticStats, METH_VARARGS, nullptr},
    {"GetRenderProfileStats", QV_APP(QV_NEED_APP const uint32_t* p = app->GetRenderProfile();
                                     return Py_BuildValue("(iiiiiiii)", p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);),
     METH_VARARGS, nullptr},
    {"GetFrameProfileStats", QV_APP(QV_NEED_APP uint32_t p[9]; app->GetFrameProfile(p);
                                    return Py_BuildValue("(iiiiiiiii)", p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);),
     METH_VARARGS, nullptr},
    {"GetFrameHitchStats", GetFrameHitchStats, METH_VARARGS, nullptr},
    {"ResetFrameHitchStats", QV_APP(return NoArgCall(&CPythonApplication::ResetFrameHitchStats);), METH_VARARGS, nullptr},
    {"RecordLoadingStage", QV_APP(int32_t i, v; if (!TupleArgInt(args, 0, &i) || !TupleArgInt(args, 1, &v)) return PyRaiseFormatted();
                                  QV_NEED_APP if (i >= 0 && v >= 0) app->RecordLoadingStage(uint32_t(i), uint32_t(v));
                                  return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"GetLoadingStageStats", GetLoadingStageStats, METH_VARARGS, nullptr},
    {"GetFaceSpeed", QV_APP(QV_NEED_APP return PyFloat_FromDouble(app->GetFaceSpeed());), METH_VARARGS, nullptr},
    {"GetFaceCount", QV_APP(QV_NEED_APP return Int(long(app->GetFaceCount()));), METH_VARARGS, nullptr},
    {"SetFPS", QV_APP(return IntArgCall(args, &CPythonApplication::SetFPS);), METH_VARARGS, nullptr},
    {"SetGlobalCenterPosition", QV_APP(int32_t x, y; if (!TupleArgInt(args, 0, &x) || !TupleArgInt(args, 1, &y)) return PyRaiseFormatted();
                                       QV_NEED_APP app->SetGlobalCenterPosition(x, y); return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"SetCenterPosition", QV_APP(float x, y, z; if (!TupleArgFloat(args, 0, &x) || !TupleArgFloat(args, 1, &y) || !TupleArgFloat(args, 2, &z))
                                 return PyRaiseFormatted(); QV_NEED_APP app->SetCenterPosition(x, -y, z); return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"GetCursorPosition", QV_APP(QV_NEED_APP int32_t x = 0, y = 0;
                                 if (app->WindowManager()) app->WindowManager()->GetMousePosition(&x, &y);
                                 return Py_BuildValue("(ii)", x, y);),
     METH_VARARGS, nullptr},
    {"GetRandom", QV_APP(int32_t a, b; if (!TupleArgInt(args, 0, &a) || !TupleArgInt(args, 1, &b)) return PyRaiseFormatted();
                         return Int(RandomIntRange(std::min(a, b), std::max(a, b)));),
     METH_VARARGS, nullptr},
    {"RunPythonFile", QV_APP(std::string p; if (!TupleArgString(args, 0, &p)) return PyRaiseFormatted();
                             CPythonLauncher* l = CPythonLauncher::InstancePtr(); return Int(l && l->RunFile(p.c_str()) ? 1 : 0);),
     METH_VARARGS, nullptr},
    {"IsWebPageMode", QV_APP(QV_NEED_APP return Int(app->IsWebPageOpen() ? 1 : 0);), METH_VARARGS, nullptr},
    {"ShowWebPage", ShowWebPage, METH_VARARGS, nullptr},
    {"MoveWebPage", MoveWebPage, METH_VARARGS, nullptr},
    {"HideWebPage", QV_APP(QV_NEED_APP if (app->IsWebPageOpen()) { DestroyWebBrowserWindow();
                           // ShowWebPage switched the software cursor off, so the configured
                           // choice is put back here. This happens only if a page was open;
                           // otherwise a mode set by SetSoftwareCursor or SetHardwareCursor would
                           // be overwritten by a needless call.
                           app->SetSoftwareCursorMode(app->System().GetConfig().softwareCursor ? 1 : 0); }
                           return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"IsPressed", QV_APP(int32_t k; if (!TupleArgInt(args, 0, &k)) return PyRaiseFormatted(); QV_NEED_APP
                         return Int(app->WindowManager() && app->WindowManager()->IsKeyPressed(k) ? 1 : 0);),
     METH_VARARGS, nullptr},
    {"SetCursor", QV_APP(int32_t n; if (!TupleArgInt(args, 0, &n)) return PyRaiseFormatted(); QV_NEED_APP
                         if (!app->ChangeCursorShape(n)) return PyRaiseFormatted("Wrong Cursor Name [%d]", n);
                         return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"GetCursor", QV_APP(QV_NEED_APP return Int(app->GetCursorNumber());), METH_VARARGS, nullptr},
    {"ShowCursor", QV_APP(QV_NEED_APP app->SetCursorVisible(true, false); return PyReturnNone();), METH_VARARGS, nullptr},
    {"HideCursor", QV_APP(QV_NEED_APP app->SetCursorVisible(false, false); return PyReturnNone();), METH_VARARGS, nullptr},
    {"IsShowCursor", QV_APP(QV_NEED_APP return Int(app->IsCursorVisible() ? 1 : 0);), METH_VARARGS, nullptr},
    {"IsLiarCursorOn", QV_APP(QV_NEED_APP return Int(app->IsLiarCursorOn() ? 1 : 0);), METH_VARARGS, nullptr},
    {"SetSoftwareCursor", QV_APP(QV_NEED_APP app->SetSoftwareCursorMode(1); return PyReturnNone();), METH_VARARGS, nullptr},
    {"SetHardwareCursor", QV_APP(QV_NEED_APP app->SetSoftwareCursorMode(0); return PyReturnNone();), METH_VARARGS, nullptr},
    {"SetConnectData", QV_APP(std::string a; int32_t p; if (!TupleArgString(args, 0, &a) || !TupleArgInt(args, 1, &p))
                              return PyRaiseFormatted(); QV_NEED_APP app->SetConnectData(a.c_str(), p); return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"GetConnectData", QV_APP(QV_NEED_APP std::string a; int32_t p; app->GetConnectData(&a, &p);
                              PyObject* s = PyStringFromCodePage(a); return Py_BuildValue("(Ni)", s, p);),
     METH_VARARGS, nullptr},
    {"GetRotatingDirection", QV_APP(float a, b; if (!TupleArgFloat(args, 0, &a) || !TupleArgFloat(args, 1, &b)) return PyRaiseFormatted();
                                    return Int(RotationDirection(a, b));),
     METH_VARARGS, nullptr},
    {"GetDegreeDifference", QV_APP(float a, b; if (!TupleArgFloat(args, 0, &a) || !TupleArgFloat(args, 1, &b)) return PyRaiseFormatted();
                                   return PyFloat_FromDouble(AngleDifferenceDeg(a, b));),
     METH_VARARGS, nullptr},
    {"Sleep", QV_APP(int32_t ms; if (!TupleArgInt(args, 0, &ms)) return PyRaiseFormatted();
                     if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms)); return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"SetDefaultFontName", QV_APP(std::string n; if (!TupleArgString(args, 0, &n)) return PyRaiseFormatted();
                                  SetDefaultFontName(n.c_str()); return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"GetTextLength", GetTextLength, METH_VARARGS, nullptr},
    {"GetTextWidth", GetTextWidth, METH_VARARGS, nullptr},
    {"SetGuildSymbolPath", QV_APP(std::string n; if (!TupleArgString(args, 0, &n)) return PyRaiseFormatted();
                                  SetGuildSymbolPath(n.c_str()); return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"EnableSpecialCameraMode", QV_APP(return NoArgCall(&CPythonApplication::EnableSpecialCameraMode);), METH_VARARGS, nullptr},
    // The speed in percent of the usual one, held to ten times it: past twice that a step of the zoom
    // would pass through zero.
    {"SetCameraSpeed", QV_APP(int32_t p; if (!TupleArgInt(args, 0, &p)) return PyRaiseFormatted(); QV_NEED_APP
                              p = std::clamp(p, 0, 1000);
                              app->SetCameraSpeed(p);
                              if (CCameraManager::InstancePtr()) if (CCamera* c = CCameraManager::Instance().GetCurrentCamera())
                                c->SetCameraSpeed(float(p) / 100.0f);
                              return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"SaveCameraSetting", QV_APP(std::string f; if (!TupleArgString(args, 0, &f)) return PyRaiseFormatted(); QV_NEED_APP
                                 app->SaveCameraSetting(f.c_str()); return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"LoadCameraSetting", QV_APP(std::string f; if (!TupleArgString(args, 0, &f)) return PyRaiseFormatted(); QV_NEED_APP
                                 return Int(app->LoadCameraSetting(f.c_str()) ? 1 : 0);),
     METH_VARARGS, nullptr},
    {"SetDefaultCamera", QV_APP(return NoArgCall(&CPythonApplication::SetDefaultCamera);), METH_VARARGS, nullptr},
    {"SetCameraSetting", SetCameraSetting, METH_VARARGS, nullptr},
    {"SetSightRange", QV_APP(return IntArgCall(args, &CPythonApplication::SetSightRange);), METH_VARARGS, nullptr},
    {"IsFileExist", QV_APP(std::string p; if (!TupleArgString(args, 0, &p)) return PyRaiseFormatted(); struct stat st;
                           return Int(::stat(p.c_str(), &st) == 0 ? 1 : 0);),
     METH_VARARGS, nullptr},
    {"OpenTextFile", OpenTextFile, METH_VARARGS, nullptr},
    {"CloseTextFile", QV_APP(uint64_t h; if (!TupleArgUInt64(args, 0, &h)) return PyRaiseFormatted(); g_textFiles.erase(h);
                             return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"GetTextFileLineCount", QV_APP(if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) < 1) return PyRaiseFormatted();
                                    CMemoryTextFileLoader* f = TextFile(args); return Int(f ? long(f->CountLines()) : 0);),
     METH_VARARGS, nullptr},
    {"GetTextFileLine", QV_APP(uint32_t i; CMemoryTextFileLoader* f = TextFile(args);
                               if (!TupleArgUInt(args, 1, &i)) return PyRaiseFormatted();
                               if (!f || i >= f->CountLines()) return PyUnicode_FromString("");
                               const std::string_view line = f->LineAt(i); return PyStringFromCodePage(line.data(), line.size());),
     METH_VARARGS, nullptr},
    {"GetLocaleServiceName", QV_APP(return PyUnicode_FromString(Locale_GetServiceName());), METH_VARARGS, nullptr},
    {"GetLocaleName", QV_APP(return PyStringFromCodePage(Locale_GetName());), METH_VARARGS, nullptr},
    {"GetLocalePath", QV_APP(return PyStringFromCodePage(Locale_GetPath());), METH_VARARGS, nullptr},
    {"ForceSetLocale", QV_APP(std::string n, f; if (!TupleArgString(args, 0, &n) || !TupleArgString(args, 1, &f)) return PyRaiseFormatted();
                              Locale_SetNameAndPath(n.c_str(), f.c_str()); return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"LoadLocaleAddr", LoadLocaleAddr, METH_VARARGS, nullptr},
    {"LoadLocaleData", QV_APP(std::string f; if (!TupleArgString(args, 0, &f)) return PyRaiseFormatted(); QV_NEED_APP
                              return Int(app->LoadLocaleData(f.c_str()) ? 1 : 0);),
     METH_VARARGS, nullptr},
    {"SetMORVATH", QV_APP(int32_t v; if (!TupleArgInt(args, 0, &v)) return PyRaiseFormatted(); g_values.edition = v != 0;
                          return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"IsMORVATH", QV_APP(return Int(Locale_IsDefault() ? 1 : 0);), METH_VARARGS, nullptr},
    {"GetDefaultCodePage", QV_APP(return PyLong_FromUnsignedLong(Locale_GetCodePage());), METH_VARARGS, nullptr},
    // Single precision is what the SSE unit computes floats in anyway; there is no precision switch.
    {"SetControlFP", QV_APP(return PyReturnNone();), METH_VARARGS, nullptr},
    {"SetSpecularSpeed", QV_APP(float s; if (!TupleArgFloat(args, 0, &s)) return PyRaiseFormatted(); QV_NEED_APP
                                app->SetSpecularSpeed(s); return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"testGetAccumulationTime", QV_APP(return Int(g_values.accumulationTime);), METH_VARARGS, nullptr},
    {"testResetAccumulationTime", QV_APP(g_values.accumulationTime = 0; return PyReturnNone();), METH_VARARGS, nullptr},
    {"testSetSpecularColor", QV_APP(float r, g, b; if (!TupleArgFloat(args, 0, &r) || !TupleArgFloat(args, 1, &g) || !TupleArgFloat(args, 2, &b))
                                    return PyRaiseFormatted(); g_values.specularColor[0] = r; g_values.specularColor[1] = g;
                                    g_values.specularColor[2] = b; g_values.specularColor[3] = 1.0f; return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"SetVisibleNotice", StoreInt<&SAppValues::visibleNotice>, METH_VARARGS, nullptr},
    {"IsVisibleNotice", QV_APP(return Int(g_values.visibleNotice);), METH_VARARGS, nullptr},
    {"EnableTestServerFlag", QV_APP(g_values.testServer = 1; return PyReturnNone();), METH_VARARGS, nullptr},
    {"IsEnableTestServerFlag", QV_APP(return Int(g_values.testServer);), METH_VARARGS, nullptr},
    {"SetGuildMarkPath", QV_APP(std::string p; if (!TupleArgString(args, 0, &p)) return PyRaiseFormatted();
                                const size_t at = p.find(".tga"); GuildMarkPathPrefix() = p.substr(0, std::min<size_t>(at, 255));
                                if (CGuildMarkManager* marks = CGuildMarkManager::InstancePtr())
                                  marks->SetMarkPathPrefix(GuildMarkPathPrefix().c_str());
                                return PyReturnNone();),
     METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The size of -1 tells Python that the module keeps its state in globals, here g_values and the
// text file map, and so does not support being created separately for several interpreters.
PyModuleDef g_appModule = {PyModuleDef_HEAD_INIT, "app", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

// Holds the path in front of a guild mark's number and extension, and returns it by reference so
// that callers can change it. SetGuildMarkPath stores the text before the first ".tga", at most
// 255 characters: "mark/guild.tga" becomes "mark/guild", and a path without ".tga" is kept up to
// that length. It then passes the prefix to the mark manager if there is one; a manager created
// later has to fetch it from here.
std::string& GuildMarkPathPrefix() {
  // Built on the first call, so it is ready even if code in another source file asks for it during
  // static initialisation.
  static std::string prefix;
  return prefix;
}

// Registers the module with its methods, then adds the constants. A null result means that
// registration failed, and nothing has been added in that case.
PyObject* initapp() {
  PyObject* module = PyRegisterEngineModule(&g_appModule);
  if (!module) return nullptr;
  // Constants become attributes beside the methods, and adding one replaces an attribute of the
  // same name. A name in kConstants must therefore not match one in g_methods.
  for (const SConstant& c : kConstants) PyModule_AddIntConstant(module, c.name, c.value);
  return module;
}

// The way for code outside this module to read the switch, since g_values is private to this file.
// Any non-zero number from the script counts as on.
bool IsHairColorEnabled() { return g_values.hairColor != 0; }
bool IsArmorSpecularEnabled() { return g_values.armorSpecular != 0; }

// Returns the module's own state to what it is at start-up, apart from the text file counter,
// which runs on. Settings already passed to other parts stay as they are: weapon specular, skill
// effect upgrade, the two-handed decrease, the text tail time and the prefix held by the mark
// manager. A test that changes those has to restore them itself.
void ResetAppModuleForTest() {
  g_values = SAppValues{};
  // Destroys the stores, so pointers obtained from TextFile are dead after this, and numbers still
  // held by scripts count as unknown.
  g_textFiles.clear();
  GuildMarkPathPrefix().clear();
}
