#include "resource/PackPath.h"

void NormalizePackPath(std::string& path) {
  for (char& c : path) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    else if (c == '\\')
      c = '/';
  }
  if (path.size() >= 3 && path[0] >= 'a' && path[0] <= 'z' && path[1] == ':' && path[2] == '/') path.erase(0, 3);
}

std::string NormalizePackPathCopy(const char* path) {
  std::string s = path ? path : "";
  NormalizePackPath(s);
  return s;
}

const char* GetRootPackPath() { return "pack/root.qvp"; }
