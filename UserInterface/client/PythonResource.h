#pragma once
// The application's owner of the resource manager: it builds the manager, registers the creation
// function of every resource type whose class is built, and empties the pools before the resources go
// at shutdown. Also the module "pack", the scripts' read access to game files.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>

#include "core/Singleton.h"
#include "resource/ResourceManager.h"

class CPythonResource : public CSingleton<CPythonResource> {
 public:
  CPythonResource();
  ~CPythonResource() override;

  void DestroyAll();
  bool DumpStats(const char* fileName);
  CResourceManager& Manager() { return *m_manager; }

 private:
  std::unique_ptr<CResourceManager> m_manager;
};

// The creation functions of the table: "on->" before an image path lets the image be downloaded.
CResource* CreateImageResource(const char* path);
CResource* CreateSubImageResource(const char* path);

PyObject* RegisterPackModule();
