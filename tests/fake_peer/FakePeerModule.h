#pragma once
// The loopback fake peer as a script module "fake_peer", so module tests written as scripts can play
// the server side themselves. One peer per process; a time-out left out only ends a hang:
//   Listen() -> port           Accept(timeoutMs) -> bool      CloseClient()      ResetClient()
//   StopListening()            Send(bytes) -> bool             SendRaw(bytes) -> bool
//   SetSecurityKeys(sendKey, recvKey)                          ClearSecurity()
//   Receive(n, timeoutMs) -> bytes or None (takes n plain bytes once there)
//   SkipFiller()               ClientClosed(timeoutMs) -> bool
#define PY_SSIZE_T_CLEAN
#include <Python.h>

PyObject* RegisterFakePeerModule();
