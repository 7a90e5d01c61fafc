/*
 * Gives scripts text instances named by handles, and two helpers that break a string into lines.
 * Generate takes an instance from the pool and files it under a new handle; the functions that
 * work on it look that handle up on each call and raise an error when it names nothing. Destroy
 * returns one instance to the pool, ReleaseScriptTextInstances all that are left. The helpers need
 * no instance: both run SplitLines with a different collector, so the line count and the line
 * contents agree on where the breaks fall.
 */
#include "ui/PythonTextModule.h"

#include <unordered_map>

#include "core/CodePage.h"
#include "core/PythonUtils.h"
#include "ui/FontTexture.h"
#include "ui/TextInstance.h"

namespace {

// Handles start at 1, leaving 0 to mean "no text". ReleaseScriptTextInstances clears live but not
// next, so an old handle stays invalid after it.
struct SScriptHandles {
  uint64_t next = 1;
  std::unordered_map<uint64_t, CGraphicTextInstance*> live;
};

SScriptHandles& Handles() {
  static SScriptHandles handles;
  return handles;
}

// The instance named by argument 0, or null (and nothing pending) when the argument names none.
CGraphicTextInstance* ArgInstance(PyObject* args) {
  uint64_t handle = 0;
  // A missing argument, a zero and an unknown handle all end as null, so callers need one test and
  // raise the error themselves.
  if (!TupleArgUInt64(args, 0, &handle) || handle == 0) return nullptr;
  return FindScriptTextInstance(handle);
}

// Length in bytes of the character at p (never past end).
size_t CharacterLength(const char* p, const char* end) {
  // Plain char may be signed; without the cast a byte such as 0xC3 could be negative and pass for
  // a single-byte character.
  const auto lead = static_cast<uint8_t>(*p);
  size_t length = 1;
  if (lead >= 0x80) {
    // With UTF-8 the lead byte tells the length, so 0xE4 gives 3, and a stray continuation byte
    // (0x80 to 0xBF) counts as 1. Under another code page a high byte takes the byte after it
    // along.
    if (GetActiveCodePage() == 65001)
      length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    else
      length = 2;
  }
  // A character cut off by the end of the text is shortened to what is left. The caller guarantees
  // p < end, so the result is at least 1 and the walk in SplitLines always moves on.
  return std::min(length, size_t(end - p));
}

// Walks the text as both helpers do; collect receives each character of the wanted line.
template <typename Collect>
int32_t SplitLines(const std::string& text, int32_t lineWidth, Collect collect) {
  int32_t line = 0, width = 0;
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end;) {
    // Tested only at the start of a character, because p advances by whole characters. A trail
    // byte of a double-byte character that equals "|" is therefore not a break.
    if (*p == '|') {
      // Only a line with something on it is ended, so "a||b" gives two lines and not an empty one
      // between them.
      if (width > 0) ++line;
      width = 0;
      ++p;
      continue;
    }
    const size_t length = CharacterLength(p, end);
    // Called before the width is tested, so the character that reaches the limit still belongs to
    // the current line.
    collect(line, p, length);
    width += static_cast<uint8_t>(*p) < 0x80 ? 1 : 2;
    p += length;
    // A wide character can overshoot by one: with lineWidth 3, two narrow characters and a wide
    // one make a line of width 4. A lineWidth of 0 or less puts each character on a line of its
    // own.
    if (width >= lineWidth) ++line, width = 0;
  }
  // A started line counts as one more. Text that ends exactly at the limit or on "|" adds none,
  // and empty text gives 0.
  return width > 0 ? line + 1 : line;
}

PyObject* Update(PyObject*, PyObject* args) {
  CGraphicTextInstance* instance = ArgInstance(args);
  if (!instance) return PyRaiseFormatted();
  instance->Update();
  return PyReturnNone();
}

PyObject* Render(PyObject*, PyObject* args) {
  CGraphicTextInstance* instance = ArgInstance(args);
  if (!instance) return PyRaiseFormatted();
  instance->Render();
  return PyReturnNone();
}

PyObject* Generate(PyObject*, PyObject*) {
  SScriptHandles& handles = Handles();
  const uint64_t handle = handles.next++;
  handles.live.emplace(handle, CGraphicTextInstance::Generate());
  return PyMakeUInt64(handle);
}

PyObject* Destroy(PyObject*, PyObject* args) {
  uint64_t handle = 0;
  if (!TupleArgUInt64(args, 0, &handle)) return PyRaiseFormatted();
  // Searches the map directly instead of using ArgInstance, because the iterator is needed for the
  // erase. Handle 0 fails here too, as it is never issued.
  auto it = Handles().live.find(handle);
  if (it == Handles().live.end()) return PyRaiseFormatted();
  CGraphicTextInstance::ReturnToPool(it->second);
  Handles().live.erase(it);
  return PyReturnNone();
}

PyObject* SetFontName(PyObject*, PyObject* args) {
  CGraphicTextInstance* instance = ArgInstance(args);
  std::string name;
  if (!instance || !TupleArgString(args, 1, &name)) return PyRaiseFormatted();
  // Scripts pass the bare font name: "Sample" looks up "Sample.fnt".
  const std::string fileName = name + ".fnt";
  CGraphicText* font = GetResourceAsFont(fileName.c_str());
  if (font) font->AddReference();  // loads it on first use
  // The state means something only after AddReference has triggered the load. On failure that
  // reference is given back before the error is raised, and the instance keeps its font.
  if (!font || font->GetState() != CResource::STATE_EXIST) {
    if (font) font->Release();
    return PyRaiseFormatted("Cannot load font (filename: %s)", fileName.c_str());
  }
  instance->SetFont(font);
  // Ends the reference taken for the load, which had to last until SetFont was done with the font.
  font->Release();
  return PyReturnNone();
}

PyObject* SetFontColor(PyObject*, PyObject* args) {
  CGraphicTextInstance* instance = ArgInstance(args);
  if (!instance) return PyRaiseFormatted();
  // The count includes the handle: 2 means one packed colour, 4 means red, green and blue as
  // floats with alpha fixed at 1. Another count leaves the colour alone and still returns None.
  const Py_ssize_t count = PyTuple_Size(args);
  if (count == 2) {
    uint32_t color = 0;
    if (!TupleArgUInt(args, 1, &color)) return PyRaiseFormatted();
    instance->SetFontColor(color);
  } else if (count == 4) {
    float r, g, b;
    if (!TupleArgFloat(args, 1, &r) || !TupleArgFloat(args, 2, &g) || !TupleArgFloat(args, 3, &b))
      return PyRaiseFormatted();
    instance->SetFontColorRGBA(r, g, b, 1.0f);
  }
  return PyReturnNone();
}

PyObject* SetOutLineColor(PyObject*, PyObject* args) {
  CGraphicTextInstance* instance = ArgInstance(args);
  float r, g, b, a;
  if (!instance || !TupleArgFloat(args, 1, &r) || !TupleArgFloat(args, 2, &g) ||
      !TupleArgFloat(args, 3, &b) || !TupleArgFloat(args, 4, &a))
    return PyRaiseFormatted();
  instance->SetOutLineColor(r, g, b, a);
  return PyReturnNone();
}

// The setter is a template argument, so each one yields a separate function with the plain
// signature that the method table needs.
template <void (CGraphicTextInstance::*Setter)(bool)>
PyObject* SetFlag(PyObject*, PyObject* args) {
  CGraphicTextInstance* instance = ArgInstance(args);
  bool flag = false;
  if (!instance || !TupleArgBool(args, 1, &flag)) return PyRaiseFormatted();
  (instance->*Setter)(flag);
  return PyReturnNone();
}

PyObject* SetText(PyObject*, PyObject* args) {
  CGraphicTextInstance* instance = ArgInstance(args);
  std::string text;
  if (!instance || !TupleArgString(args, 1, &text)) return PyRaiseFormatted();
  instance->SetTextString(text);
  return PyReturnNone();
}

PyObject* GetText(PyObject*, PyObject* args) {
  CGraphicTextInstance* instance = ArgInstance(args);
  if (!instance) return PyRaiseFormatted();
  return PyStringFromCodePage(instance->GetText());
}

PyObject* GetSize(PyObject*, PyObject* args) {
  CGraphicTextInstance* instance = ArgInstance(args);
  if (!instance) return PyRaiseFormatted();
  int32_t width = 0, height = 0;
  instance->GetTextSize(&width, &height);
  return Py_BuildValue("(ii)", width, height);
}

PyObject* SetPosition(PyObject*, PyObject* args) {
  CGraphicTextInstance* instance = ArgInstance(args);
  int32_t x = 0, y = 0;
  if (!instance || !TupleArgCoordinate(args, 1, &x) || !TupleArgCoordinate(args, 2, &y))
    return PyRaiseFormatted();
  instance->SetPosition(float(x), float(y), 0.0f);
  return PyReturnNone();
}

PyObject* ShowCursor(PyObject*, PyObject* args) {
  CGraphicTextInstance* instance = ArgInstance(args);
  if (!instance) return PyRaiseFormatted();
  instance->ShowCursor();
  return PyReturnNone();
}

PyObject* HideCursor(PyObject*, PyObject* args) {
  CGraphicTextInstance* instance = ArgInstance(args);
  if (!instance) return PyRaiseFormatted();
  instance->HideCursor();
  return PyReturnNone();
}

template <void (CGraphicTextInstance::*Setter)(uint8_t)>
PyObject* SetAlign(PyObject*, PyObject* args) {
  CGraphicTextInstance* instance = ArgInstance(args);
  int32_t align = 0;
  if (!instance || !TupleArgInt(args, 1, &align)) return PyRaiseFormatted();
  (instance->*Setter)(uint8_t(align));
  return PyReturnNone();
}

// Keep the limit within 0 to 65535: it is narrowed to 16 bits, so 65536 would arrive as 0.
PyObject* SetMax(PyObject*, PyObject* args) {
  CGraphicTextInstance* instance = ArgInstance(args);
  int32_t max = 0;
  if (!instance || !TupleArgInt(args, 1, &max)) return PyRaiseFormatted();
  instance->SetMax(uint16_t(max));
  return PyReturnNone();
}

// Works on a string alone, so the text is argument 0 where other functions have the handle.
PyObject* GetSplitingTextLineCountMethod(PyObject*, PyObject* args) {
  std::string text;
  int32_t width = 0;
  if (!TupleArgString(args, 0, &text) || !TupleArgCoordinate(args, 1, &width)) return PyRaiseFormatted();
  return Py_BuildValue("i", GetSplitingTextLineCount(text, width));
}

PyObject* GetSplitingTextLineMethod(PyObject*, PyObject* args) {
  std::string text;
  int32_t width = 0, index = 0;
  if (!TupleArgString(args, 0, &text) || !TupleArgCoordinate(args, 1, &width) ||
      !TupleArgInt(args, 2, &index))
    return PyRaiseFormatted();
  return PyStringFromCodePage(GetSplitingTextLine(text, width, index));
}

PyObject* PixelPositionToCharacterPosition(PyObject*, PyObject* args) {
  CGraphicTextInstance* instance = ArgInstance(args);
  int32_t x = 0;
  if (!instance || !TupleArgCoordinate(args, 1, &x)) return PyRaiseFormatted();
  return Py_BuildValue("i", instance->PixelPositionToCharacterPosition(x));
}

PyMethodDef g_methods[] = {
    {"Update", Update, METH_VARARGS, nullptr},
    {"Render", Render, METH_VARARGS, nullptr},
    {"Generate", Generate, METH_VARARGS, nullptr},
    {"Destroy", Destroy, METH_VARARGS, nullptr},
    {"SetFontName", SetFontName, METH_VARARGS, nullptr},
    {"SetFontColor", SetFontColor, METH_VARARGS, nullptr},
    {"SetOutLineColor", SetOutLineColor, METH_VARARGS, nullptr},
    {"SetSecret", SetFlag<&CGraphicTextInstance::SetSecret>, METH_VARARGS, nullptr},
    {"SetOutline", SetFlag<&CGraphicTextInstance::SetOutline>, METH_VARARGS, nullptr},
    {"SetText", SetText, METH_VARARGS, nullptr},
    {"GetText", GetText, METH_VARARGS, nullptr},
    {"GetSize", GetSize, METH_VARARGS, nullptr},
    {"SetPosition", SetPosition, METH_VARARGS, nullptr},
    {"ShowCursor", ShowCursor, METH_VARARGS, nullptr},
    {"HideCursor", HideCursor, METH_VARARGS, nullptr},
    {"SetHorizontalAlign", SetAlign<&CGraphicTextInstance::SetHorizontalAlign>, METH_VARARGS, nullptr},
    {"SetVerticalAlign", SetAlign<&CGraphicTextInstance::SetVerticalAlign>, METH_VARARGS, nullptr},
    {"SetMax", SetMax, METH_VARARGS, nullptr},
    {"GetSplitingTextLineCount", GetSplitingTextLineCountMethod, METH_VARARGS, nullptr},
    {"GetSplitingTextLine", GetSplitingTextLineMethod, METH_VARARGS, nullptr},
    {"PixelPositionToCharacterPosition", PixelPositionToCharacterPosition, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "grpText", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyObject* initgrpText() { return PyRegisterEngineModule(&g_module); }

// The pointer stays owned by the map and the pool; do not keep it past a Destroy of the same
// handle or a ReleaseScriptTextInstances.
CGraphicTextInstance* FindScriptTextInstance(uint64_t handle) {
  auto it = Handles().live.find(handle);
  return it == Handles().live.end() ? nullptr : it->second;
}

void ReleaseScriptTextInstances() {
  for (auto& entry : Handles().live) CGraphicTextInstance::ReturnToPool(entry.second);
  Handles().live.clear();
}

int32_t GetSplitingTextLineCount(const std::string& text, int32_t lineWidth) {
  // The collector ignores the characters, since only the returned count matters.
  return SplitLines(text, lineWidth, [](int32_t, const char*, size_t) {});
}

std::string GetSplitingTextLine(const std::string& text, int32_t lineWidth, int32_t lineIndex) {
  std::string out;
  SplitLines(text, lineWidth, [&](int32_t line, const char* p, size_t length) {
    // Indexes count from 0, and "|" never reaches the collector: "abcd|ef" with width 4 and index
    // 1 gives "ef". An index outside the lines matches nothing and leaves the result empty.
    if (line == lineIndex) out.append(p, length);
  });
  return out;
}
