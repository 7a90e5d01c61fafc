/*
 * Lets scripts create, change, draw and free image instances that they name by number instead of
 * by pointer. The generating functions take an instance from a pool, attach an image and file it
 * in a map under a new id; later calls find it again through ArgInstance before they touch it.
 * Image resources sit in a second map, filled by engine code through ImageResourceHandle, and
 * GenerateFromHandle turns such a handle into an instance. Both maps draw from one counter, so a
 * number names an entry in at most one of them. DestroyScriptImages empties both.
 */
#include "ui/PythonImageModule.h"

#include <map>
#include <string>

#include "core/PythonUtils.h"
#include "render/GraphicImage.h"
#include "render/GraphicImageInstance.h"

namespace {

// Remembers which class the instance was made as. The flag picks the pool on return and permits
// the downcast in ArgExpanded, so it may be true only for an instance that came from
// CGraphicExpandedImageInstance::New.
struct SScriptImage {
  CGraphicImageInstance* instance = nullptr;
  bool expanded = false;
};

// A function-local static is built on first use, so the map exists however early another source
// file's static initialisation asks for it.
std::map<uint64_t, SScriptImage>& Instances() {
  static std::map<uint64_t, SScriptImage> instances;
  return instances;
}
std::map<uint64_t, CGraphicImage*>& Images() {
  static std::map<uint64_t, CGraphicImage*> images;
  return images;
}
// Starts at 1 because 0 stands for "no image", and only ever counts up, so the id of a deleted
// instance does not come to name a newer one.
uint64_t g_nextId = 1;

void ReturnToPool(const SScriptImage& entry) {
  if (entry.expanded) CGraphicExpandedImageInstance::Delete(static_cast<CGraphicExpandedImageInstance*>(entry.instance));
  else CGraphicImageInstance::Delete(entry.instance);
}

// The live instance at argument index; an expanded one when asked for. Null with the type error.
CGraphicImageInstance* ArgInstance(PyObject* args, int index, bool expanded = false, uint64_t* id = nullptr) {
  uint64_t handle = 0;
  if (TupleArgUInt64(args, index, &handle) && handle != 0) {
    auto it = Instances().find(handle);
    // A plain request accepts both kinds, while an expanded request accepts only entries flagged
    // as expanded; ArgExpanded relies on this for its unchecked cast.
    if (it != Instances().end() && (!expanded || it->second.expanded)) {
      if (id) *id = handle;
      return it->second.instance;
    }
  }
  PyRaiseBadArgument();
  return nullptr;
}

CGraphicExpandedImageInstance* ArgExpanded(PyObject* args) {
  return static_cast<CGraphicExpandedImageInstance*>(ArgInstance(args, 0, true));
}

// Takes over the instance: from here on it goes back to its pool only through a delete call or
// DestroyScriptImages.
PyObject* Keep(CGraphicImageInstance* instance, bool expanded) {
  const uint64_t id = g_nextId++;
  Instances().emplace(id, SScriptImage{instance, expanded});
  return PyMakeUInt64(id);
}

PyObject* Generate(PyObject* args, bool expanded) {
  std::string file;
  if (!TupleArgString(args, 0, &file)) return PyRaiseBadArgument();
  // An empty name is not an error. The script gets id 0, which ArgInstance rejects if it is used
  // later.
  if (file.empty()) return PyMakeUInt64(0);
  CGraphicImage* image = GetResourceAsImage(file.c_str());
  if (!image) return PyRaiseFormatted("Resource is not an image (filename: %s)", file.c_str());
  CGraphicImageInstance* instance =
      expanded ? CGraphicExpandedImageInstance::New() : CGraphicImageInstance::New();
  instance->AttachImage(image);
  // The instance is not in the map yet, so a failed load has to hand it back here or nothing would
  // ever return it.
  if (instance->IsEmpty()) {
    ReturnToPool({instance, expanded});
    return PyRaiseFormatted("Cannot load image (filename: %s)", file.c_str());
  }
  return Keep(instance, expanded);
}

PyObject* GenerateImage(PyObject*, PyObject* args) { return Generate(args, false); }
PyObject* GenerateExpanded(PyObject*, PyObject* args) { return Generate(args, true); }

PyObject* GenerateFromHandle(PyObject*, PyObject* args) {
  uint64_t handle = 0;
  if (!TupleArgUInt64(args, 0, &handle)) return PyRaiseBadArgument();
  CGraphicImage* image = ImageResourceFromHandle(handle);
  // Handle 0 is let through and yields an instance made with a null image; a nonzero handle that
  // names no image is an error.
  if (handle != 0 && !image) return PyRaiseBadArgument();
  CGraphicImageInstance* instance = CGraphicImageInstance::New();
  instance->AttachImage(image);
  return Keep(instance, false);
}

PyObject* Delete(PyObject* args, bool expanded) {
  uint64_t id = 0;
  // The id is written only when the lookup succeeds, so the indexing below finds an existing entry
  // and does not insert an empty one. With expanded false both kinds can be deleted;
  // DeleteExpanded refuses a plain one.
  if (!ArgInstance(args, 0, expanded, &id)) return nullptr;
  // The pool of the instance's own kind, whichever method the script called.
  ReturnToPool(Instances()[id]);
  Instances().erase(id);
  return PyReturnNone();
}
PyObject* DeleteImage(PyObject*, PyObject* args) { return Delete(args, false); }
PyObject* DeleteExpanded(PyObject*, PyObject* args) { return Delete(args, true); }

PyObject* Render(PyObject*, PyObject* args) {
  CGraphicImageInstance* instance = ArgInstance(args, 0);
  if (!instance) return nullptr;
  instance->Render();
  return PyReturnNone();
}

// N comes from the array, and reading starts at argument 1 because argument 0 is the instance id:
// float v[2] takes arguments 1 and 2.
template <size_t N>
bool Floats(PyObject* args, float (&out)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (!TupleArgFloat(args, int(i) + 1, &out[i])) return false;
  return true;
}

PyObject* SetPosition(PyObject*, PyObject* args) {
  CGraphicImageInstance* instance = ArgInstance(args, 0);
  float v[2] = {};
  if (!instance) return nullptr;
  if (!Floats(args, v)) return PyRaiseBadArgument();
  instance->SetPosition(v[0], v[1]);
  return PyReturnNone();
}

PyObject* SetFileName(PyObject*, PyObject* args) {
  CGraphicImageInstance* instance = ArgInstance(args, 0);
  std::string file;
  if (!instance) return nullptr;
  if (!TupleArgString(args, 1, &file)) return PyRaiseBadArgument();
  CGraphicImage* image = GetResourceAsImage(file.c_str());
  // The check comes before AttachImage, so a name that is not an image leaves the instance with
  // the one it had.
  if (!image) return PyRaiseFormatted("Resource is not an image (filename: %s)", file.c_str());
  instance->AttachImage(image);
  return PyReturnNone();
}

PyObject* SetDiffuseColor(PyObject*, PyObject* args) {
  CGraphicImageInstance* instance = ArgInstance(args, 0);
  float c[4] = {};
  if (!instance) return nullptr;
  if (!Floats(args, c)) return PyRaiseBadArgument();
  instance->SetDiffuseColor(c[0], c[1], c[2], c[3]);
  return PyReturnNone();
}

PyObject* Size(PyObject* args, bool width) {
  CGraphicImageInstance* instance = ArgInstance(args, 0);
  if (!instance) return nullptr;
  if (instance->IsEmpty()) return PyRaiseFormatted("Image is empty");
  return PyLong_FromLong(width ? instance->GetWidth() : instance->GetHeight());
}
PyObject* GetWidth(PyObject*, PyObject* args) { return Size(args, true); }
PyObject* GetHeight(PyObject*, PyObject* args) { return Size(args, false); }

// N has to be spelled out by the caller, since fn only sees a pointer. All values are read before
// fn runs, so a bad argument leaves the instance unchanged.
template <size_t N, typename Fn>
PyObject* OnExpanded(PyObject* args, Fn fn) {
  CGraphicExpandedImageInstance* instance = ArgExpanded(args);
  float v[N] = {};
  if (!instance) return nullptr;
  if (!Floats(args, v)) return PyRaiseBadArgument();
  fn(instance, v);
  return PyReturnNone();
}

PyObject* SetOrigin(PyObject*, PyObject* args) {
  return OnExpanded<2>(args, [](CGraphicExpandedImageInstance* i, float* v) { i->SetOrigin(v[0], v[1]); });
}
PyObject* SetRotation(PyObject*, PyObject* args) {
  return OnExpanded<1>(args, [](CGraphicExpandedImageInstance* i, float* v) { i->SetRotation(v[0]); });
}
PyObject* SetScale(PyObject*, PyObject* args) {
  return OnExpanded<2>(args, [](CGraphicExpandedImageInstance* i, float* v) { i->SetScale(v[0], v[1]); });
}
PyObject* SetRenderingRect(PyObject*, PyObject* args) {
  return OnExpanded<4>(
      args, [](CGraphicExpandedImageInstance* i, float* v) { i->SetRenderingRect(v[0], v[1], v[2], v[3]); });
}

PyMethodDef g_methods[] = {
    {"Render", Render, METH_VARARGS, nullptr},
    {"SetPosition", SetPosition, METH_VARARGS, nullptr},
    {"Generate", GenerateImage, METH_VARARGS, nullptr},
    {"GenerateExpanded", GenerateExpanded, METH_VARARGS, nullptr},
    {"GenerateFromHandle", GenerateFromHandle, METH_VARARGS, nullptr},
    {"Delete", DeleteImage, METH_VARARGS, nullptr},
    {"DeleteExpanded", DeleteExpanded, METH_VARARGS, nullptr},
    {"SetFileName", SetFileName, METH_VARARGS, nullptr},
    {"SetOrigin", SetOrigin, METH_VARARGS, nullptr},
    {"SetRotation", SetRotation, METH_VARARGS, nullptr},
    {"SetScale", SetScale, METH_VARARGS, nullptr},
    {"SetRenderingRect", SetRenderingRect, METH_VARARGS, nullptr},
    {"SetDiffuseColor", SetDiffuseColor, METH_VARARGS, nullptr},
    {"GetWidth", GetWidth, METH_VARARGS, nullptr},
    {"GetHeight", GetHeight, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The size -1 tells Python that the module keeps its state in globals, here the two maps and the
// counter.
PyModuleDef g_module = {PyModuleDef_HEAD_INIT, "grpImage", nullptr, -1, g_methods,
                        nullptr, nullptr, nullptr, nullptr};

}  // namespace

uint64_t ImageResourceHandle(CGraphicImage* image) {
  if (!image) return 0;
  for (const auto& [id, held] : Images())
    if (held == image) return id;
  // Taken once per image, when its handle is first issued; a repeated request returns from the
  // loop above. The single Release in DestroyScriptImages balances it.
  image->AddReference();
  const uint64_t id = g_nextId++;
  Images().emplace(id, image);
  return id;
}

CGraphicImage* ImageResourceFromHandle(uint64_t handle) {
  auto it = Images().find(handle);
  return it == Images().end() ? nullptr : it->second;
}

// Files the instance as a plain one, so the expanded-only functions refuse its id and it goes back
// to the plain pool. Pass only instances that belong there.
uint64_t KeepScriptImageInstance(CGraphicImageInstance* instance) {
  const uint64_t id = g_nextId++;
  Instances().emplace(id, SScriptImage{instance, false});
  return id;
}

bool DeleteScriptImageInstance(uint64_t id) {
  auto it = Instances().find(id);
  if (it == Instances().end()) return false;
  ReturnToPool(it->second);
  Instances().erase(it);
  return true;
}

// The counter is not reset, so ids a script kept from before this call stay dead.
void DestroyScriptImages() {
  for (const auto& [id, entry] : Instances()) ReturnToPool(entry);
  Instances().clear();
  for (const auto& [id, image] : Images()) image->Release();
  Images().clear();
}

PyObject* initgrpImage() { return PyRegisterEngineModule(&g_module); }
