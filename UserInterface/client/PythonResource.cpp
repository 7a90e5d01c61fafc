/*
 * Ties file extensions to the functions that build resource objects, empties the engine's object
 * pools in a fixed order at shutdown, and gives scripts the module "pack". The constructor creates
 * the manager before any registration, since each factory is added to that one object. The pack
 * functions bypass this manager and ask the pack manager directly, so a script reads raw file
 * contents and not a resource.
 */
#include "UserInterface/client/PythonResource.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "UserInterface/ShellServices.h"
#include "actor/AttributeData.h"
#include "actor/ModelInstance.h"
#include "actor/ModelThing.h"
#include "actor/RaceData.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceMotionData.h"
#include "actor/ThingInstance.h"
#include "core/MappedFileBlock.h"
#include "core/PythonUtils.h"
#include "effect/EffectMesh.h"
#include "effect/WeaponTrace.h"
#include "render/GraphicImage.h"
#include "render/GraphicImageInstance.h"
#include "render/GraphicSubImage.h"
#include "resource/TivorPackManager.h"
#include "ui/FontTexture.h"
#include "ui/PythonTextModule.h"
#include "ui/TextInstance.h"
#include "world/Area.h"

// With "on->icon/a.png" the image is built from "icon/a.png" and the flag true; without the prefix
// the path is passed on whole and the flag is false.
CResource* CreateImageResource(const char* path) {
  // The prefix is already lower-cased by the manager, so "ON->" arrives as "on->" too.
  if (std::strncmp(path, "on->", 4) == 0) return new CGraphicImage(path + 4, true);
  return new CGraphicImage(path, false);
}

CResource* CreateSubImageResource(const char* path) { return new CGraphicSubImage(path); }

CPythonResource::CPythonResource() : m_manager(std::make_unique<CResourceManager>()) {
  m_manager->RegisterFactory("sub", CreateSubImageResource);
  for (const char* extension : {"mse", "dds", "jpg", "png", "tga", "bmp"})
    m_manager->RegisterFactory(extension, CreateImageResource);
  m_manager->RegisterFactory("mde", [](const char* path) -> CResource* { return new CEffectMesh(path); });
  m_manager->RegisterFactory("gr2", &CGraphicThing::Create);
  // Attribute files: the collision and height data of placed models.
  m_manager->RegisterFactory("mdatr",
                             [](const char* path) -> CResource* { return new CAttributeData(path); });
  RegisterFontResourceFactory();
}

CPythonResource::~CPythonResource() { m_manager.reset(); }

// Uses m_manager without a test, so it has to run before the destructor, which only frees the
// manager.
void CPythonResource::DestroyAll() {
  // Instances of the engine's types go before the resource shutdown, descriptions after it, and every
  // resource object last. The scripts' text instances hold fonts, so they go back to the pool first.
  ReleaseScriptTextInstances();
  CGraphicTextInstance::DestroyPool();
  CWeaponTrace::ClearPool();
  CArea::ReleaseAllInstances();
  CGraphicThingInstance::ClearPool();
  CGrannyModelInstance::ClearPool();
  CGraphicExpandedImageInstance::DestroyPool();
  CGraphicImageInstance::DestroyPool();
  CGraphicMarkInstance::DestroyPool();
  m_manager->Shutdown();
  // The races' descriptions: their motion modes, collision and attachment records and motions.
  CRaceData::ClearPools();
  NRaceData::ClearPools();
  CRaceMotionData::ClearPool();
  m_manager->__DestroyResourceMap();
}

bool CPythonResource::DumpStats(const char* fileName) { return m_manager->DumpStats(fileName); }

// ---- module "pack" ----

namespace {

// With no pack manager the answer is 0, the same as for a file that is not found; only an unusable
// argument takes the error path.
PyObject* packExist(PyObject*, PyObject* args) {
  std::string path;
  if (!TupleArgString(args, 0, &path)) return PyRaiseFormatted();
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  return PyLong_FromLong(packs && packs->FileExists(path.c_str()) ? 1 : 0);
}

PyObject* packGet(PyObject*, PyObject* args) {
  std::string path;
  if (!TupleArgString(args, 0, &path)) return PyRaiseFormatted();
  // The last dot counts, so "a.b.txt" is judged by ".txt". A path whose only dot is in a folder
  // name, such as "a.b/file", yields ".b/file" and is refused below.
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return PyRaiseFormatted();
  const char* ext = path.c_str() + dot;
  // strcasecmp gives 0 on a match, so the condition holds only when none of the three extensions
  // fits; "README.TXT" passes.
  if (strcasecmp(ext, ".py") != 0 && strcasecmp(ext, ".pyc") != 0 && strcasecmp(ext, ".txt") != 0)
    return PyRaiseFormatted();
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  CMappedFileBlock block;
  const void* data = nullptr;
  if (!packs || !packs->OpenFile(&block, path.c_str(), &data) || !data) return PyRaiseFormatted();
  // Python copies the bytes here, so the result outlives the local block. The explicit length
  // keeps zero bytes inside the file.
  return PyBytes_FromStringAndSize(static_cast<const char*>(data), Py_ssize_t(block.GetSize()));
}

PyMethodDef g_packMethods[] = {
    {"Exist", packExist, METH_VARARGS, nullptr},
    {"Get", packGet, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The -1 tells Python that the module keeps no per-interpreter state.
PyModuleDef g_packModule = {PyModuleDef_HEAD_INIT, "pack", nullptr, -1, g_packMethods,
                            nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyObject* RegisterPackModule() { return PyRegisterEngineModule(&g_packModule); }
