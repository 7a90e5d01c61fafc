/*
 * Brings the spellings of a game file's path to one form, so that they compare equal, and checks
 * relative paths.
 */
#include "resource/PackPath.h"

void NormalizePackPath(std::string& path) {
  for (char& c : path) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    else if (c == '\\')
      c = '/';
  }
  // Runs after the loop, which has already folded case and slashes: "D:\UI\a.tga" is "d:/ui/a.tga"
  // here and becomes "ui/a.tga".
  if (path.size() >= 3 && path[0] >= 'a' && path[0] <= 'z' && path[1] == ':' && path[2] == '/') path.erase(0, 3);
}

std::string NormalizePackPathCopy(const char* path) {
  std::string s = path ? path : "";
  NormalizePackPath(s);
  return s;
}

const char* GetRootPackPath() { return "pack/root.qvp"; }

bool IsPlainRelativePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return false;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find('/', start);
    const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A doubled or trailing slash gives an empty part, so "a//b" and "a/" are refused.
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}
