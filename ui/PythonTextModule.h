#pragma once
// The "grpText" script module: free-standing text instances for the scripts, named by handles, and two
// helpers that split a text into lines of a fixed width in characters.
#include <Python.h>

#include <cstdint>
#include <string>

class CGraphicTextInstance;

// Creates the module and places it in sys.modules; returns it (borrowed), or null.
PyObject* initgrpText();

// Handles given to scripts are ids of live instances; a destroyed or made-up id names nothing.
CGraphicTextInstance* FindScriptTextInstance(uint64_t handle);
// Gives every instance the scripts still hold back to the pool (at shutdown and between tests).
void ReleaseScriptTextInstances();

// The line-splitting helpers: a byte below 0x80 is one character of width 1, any other character (two
// bytes of a double-byte code page, or one UTF-8 sequence) has width 2 and is never cut; "|" ends a line.
int32_t GetSplitingTextLineCount(const std::string& text, int32_t lineWidth);
std::string GetSplitingTextLine(const std::string& text, int32_t lineWidth, int32_t lineIndex);
