#include "render/GraphicSubImage.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Lower-cased A-Z, "/" separators, and a leading drive prefix ("x:/") dropped.
std::string Normalise(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  if (text.size() > 2 && ((text[0] >= 'a' && text[0] <= 'z')) && text[1] == ':' && text[2] == '/')
    text.erase(0, 3);
  return text;
}

// One line: a key word, a value (a word, or a double-quoted text that may hold blanks), then only blanks.
// Returns false for a malformed line; a line with no word at all gives an empty key.
bool ParseLine(const std::string& line, std::string& key, std::string& value) {
  size_t at = 0;
  auto skipBlanks = [&] {
    while (at < line.size() && IsBlank(line[at])) ++at;
  };
  auto word = [&] {
    const size_t start = at;
    while (at < line.size() && !IsBlank(line[at])) ++at;
    return line.substr(start, at - start);
  };
  skipBlanks();
  key = word();
  if (key.empty()) return true;
  skipBlanks();
  if (at == line.size()) return false;
  if (line[at] == '"') {
    const size_t close = line.find('"', at + 1);
    if (close == std::string::npos) return false;
    value = line.substr(at + 1, close - at - 1);
    at = close + 1;
  } else {
    value = word();
  }
  skipBlanks();
  return at == line.size();
}

bool ParseInt32(const std::string& text, int32_t& out) {
  size_t digits = text.size() > 0 && text[0] == '-' ? 1 : 0;
  if (digits == text.size()) return false;
  for (size_t i = digits; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
  out = int32_t(value);
  return true;
}

}  // namespace

CGraphicSubImage::CGraphicSubImage(const char* fileName) : CGraphicImage(fileName, false) {}

// The resource manager deletes every resource at its own shut-down, the sheet possibly first: the
// reference to it is given back when the sub-image is cleared, never here.
CGraphicSubImage::~CGraphicSubImage() = default;

uint32_t CGraphicSubImage::Type() {
  static const uint32_t s_id = StringCRC32("CGraphicSubImage");
  return s_id;
}

bool CGraphicSubImage::ParseLines(const char* text, size_t size, std::map<std::string, std::string>& out) {
  size_t start = 0;
  while (start <= size) {
    size_t end = start;
    while (end < size && text[end] != '\n' && text[end] != '\r') ++end;
    std::string key, value;
    if (!ParseLine(std::string(text + start, end - start), key, value)) return false;
    if (!key.empty()) out[Normalise(key)] = Normalise(value);
    start = end + 1;
  }
  return true;
}

bool CGraphicSubImage::OnLoad(uint32_t size, const void* data) {
  if (!data || size < 1) return false;
  std::map<std::string, std::string> values;
  if (!ParseLines(static_cast<const char*>(data), size, values)) return false;
  auto value = [&values](const char* key) -> const std::string* {
    auto it = values.find(key);
    return it == values.end() ? nullptr : &it->second;
  };
  const std::string* title = value("title");
  const std::string* image = value("image");
  if (!title || *title != "subimage" || !image || image->empty()) return false;
  if (image->size() >= 4 && image->compare(image->size() - 4, 4, ".sub") == 0) return false;
  int32_t rect[4];
  const char* sides[4] = {"left", "top", "right", "bottom"};
  for (int i = 0; i < 4; ++i) {
    const std::string* side = value(sides[i]);
    if (!side || !ParseInt32(*side, rect[i])) return false;
  }
  if (rect[0] < 0 || rect[0] >= rect[2] || rect[1] < 0 || rect[1] >= rect[3]) return false;

  std::string path;
  const std::string* version = value("version");
  if (version && *version == "2.0") {
    const std::string& own = GetFileNameString();
    const size_t slash = own.find_last_of("/\\");
    if (slash != std::string::npos) path = own.substr(0, slash + 1);
  } else {
    path = kDefaultFolder;
  }
  path += *image;
  if (!SetImageFileName(path.c_str())) return false;
  SetRectangle(rect[0], rect[1], rect[2], rect[3]);
  return true;
}

void CGraphicSubImage::OnClear() {
  SetImagePointer(nullptr);
  m_rect = {};
}

bool CGraphicSubImage::OnIsEmpty() const { return !m_parent || m_parent->CallOnIsEmpty(); }

bool CGraphicSubImage::OnIsType(uint32_t typeId) const {
  return typeId == Type() || CGraphicImage::OnIsType(typeId);
}

bool CGraphicSubImage::SetImageFileName(const char* path) {
  CGraphicImage* image = GetResourceAsImage(path);
  // The sheet must be a picture: a sub-image as sheet (whatever its name says, a name may be cut short
  // on its way here) could be this one or name it in turn, and a loop of sheets is never drawn. Only
  // sub-images have sheets, so refusing them refuses every loop.
  if (!image || image->CallOnIsType(Type())) return false;
  SetImagePointer(image);
  return true;
}

void CGraphicSubImage::SetImagePointer(CGraphicImage* image) {
  if (image) image->AddReference();
  if (m_parent) m_parent->Release();
  m_parent = image;
}

CGraphicImageTexture* CGraphicSubImage::OnGetTexturePointer() {
  return m_parent ? m_parent->GetTexturePointer() : &m_imageTexture;
}

void CGraphicSubImage::SetRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  m_rect = {left, top, right, bottom};
}
