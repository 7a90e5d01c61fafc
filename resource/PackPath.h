#pragma once
// Where a game file is found: paths inside packs are lower-case (A-Z only), use "/" separators and carry
// no drive prefix.
#include <string>

// Lower-cases A-Z and turns '\' into '/', byte by byte; then removes one leading "x:/" drive prefix.
void NormalizePackPath(std::string& path);
std::string NormalizePackPathCopy(const char* path);
const char* GetRootPackPath();
// A relative path whose every part between "/" separators is a plain name: none empty, "." or "..". Such a
// path never leaves the folder it is taken from.
bool IsPlainRelativePath(const std::string& path);
