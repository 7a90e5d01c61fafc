#pragma once
// The script host: the embedded interpreter for the whole run, the "__main__" module every script runs
// in, single statements and whole script files read from the pack archives, and the report of a script
// error that reaches the host. Also the module "dbg" through which scripts write to the logs.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <string>

#include "core/Singleton.h"

class IPythonExceptionSender;

class CPythonLauncher : public CSingleton<CPythonLauncher> {
 public:
  CPythonLauncher();
  ~CPythonLauncher() override;

  // Starts the interpreter under the program name when it is not running yet, then prepares
  // "__main__" and imports "__main__" and "sys" into it.
  bool Create(const char* programName);
  bool RunLine(const char* text);
  // A script file read through the pack manager; false without a report when no archive holds it.
  bool RunFile(const char* path);
  bool RunMemory(const char* name, size_t size, const char* bytes);
  void Clear() {}


 private:
  PyObject* m_mainModule = nullptr;      // borrowed
  PyObject* m_mainDictionary = nullptr;  // borrowed
};

// Shows the pending script error in the traceback box and writes it to the error log.
void ReportScriptError();

void SetExceptionSender(IPythonExceptionSender* sender);

// Registers the module "dbg".
PyObject* initdbg();
