/*
 * Walks and deletes folder trees, splits and rewrites path text, and wraps POSIX file descriptors
 * in objects that close them. The walker hands entries to virtual callbacks; the deleting walker
 * unlinks files at once but queues folders in a list shared by the process, which
 * RemoveDirectoryTree empties with rmdir after the walk. The splitters rest on one scan for the
 * last separator and dot. Several helpers return a static buffer, so a result has to be copied
 * before the next call.
 */
#include "core/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <strings.h>

#include "core/ErrorLog.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::mutex g_deferredMutex;
// Filled deepest folder first, since a folder is pushed only after its own contents were walked;
// rmdir needs that order because it refuses a folder that still holds something.
std::deque<std::string> g_deferredFolders;

// Copies at most size - 1 bytes and a terminator.
void CopyCut(char* buffer, size_t size, const char* text, size_t length) {
  if (!buffer || size == 0) return;
  const size_t n = std::min(length, size - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

// Positions of the parts of a path: end of the folder part (after its separator), the last dot of the
// last component (or npos).
struct PathParts {
  size_t folderEnd;
  size_t dot;
};

// For "dir.x/file.tar.gz" (length 17) folderEnd is 6 and dot is 14. The backward search stops at
// folderEnd, so the dot in "dir.x/file" is not taken for the start of an extension.
PathParts Split(const char* path, size_t length) {
  size_t folderEnd = 0;
  for (size_t i = 0; i < length; ++i)
    if (IsSeparator(path[i])) folderEnd = i + 1;
  size_t dot = std::string::npos;
  for (size_t i = length; i > folderEnd; --i) {
    if (path[i - 1] == '.') {
      dot = i - 1;
      break;
    }
  }
  return {folderEnd, dot};
}

}  // namespace

CDir::~CDir() { Close(); }

void CDir::Close() {
  if (m_handle) closedir(m_handle);
  m_handle = nullptr;
  m_name.clear();
  m_isFolder = false;
}

void CDir::Walk(const char* filter, const char* folderPath, bool checkExtension) {
  // Releases the handle an earlier walk left open, as one stopped by a callback does. For the same
  // reason a callback must not call Walk on its own object: the handle the loop is reading would
  // be closed under it.
  Close();
  std::string folder = folderPath ? folderPath : "";
  if (!folder.empty() && folder.back() == '\\') folder.back() = '/';
  if (!folder.empty() && folder.back() != '/') folder += '/';
  m_handle = opendir(folder.empty() ? "." : folder.c_str());
  if (!m_handle) return;

  const std::string filterText = filter ? filter : "";
  // The search starts at index 1, so a leading ";" does not separate two extensions. "dds;tga"
  // gives 3, and the halves compared below are "dds" and "tga".
  const size_t semicolon = filterText.size() > 1 ? filterText.find(';', 1) : std::string::npos;

  while (dirent* entry = readdir(m_handle)) {
    m_name = entry->d_name;
    // This also drops "." and "..", which would send a recursive walk round in circles or up out
    // of the tree.
    if (m_name.empty() || m_name[0] == '.') continue;
    // lstat, so that a link to a folder is reported as a file and never walked into.
    struct stat info;
    if (lstat((folder + m_name).c_str(), &info) != 0) continue;
    m_isFolder = S_ISDIR(info.st_mode);
    if (m_isFolder) {
      if (!OnFolder(filter, folder.c_str(), m_name.c_str())) return;
      continue;
    }
    const size_t dot = m_name.rfind('.');
    if (dot == std::string::npos) continue;
    if (checkExtension) {
      const std::string extension = m_name.substr(dot + 1);
      bool match;
      if (semicolon == std::string::npos) {
        match = strcasecmp(extension.c_str(), filterText.c_str()) == 0;
      } else {
        match = extension == filterText.substr(0, semicolon) || extension == filterText.substr(semicolon + 1);
      }
      if (!match) continue;
    }
    if (!OnFile(folder.c_str(), m_name.c_str())) return;
  }
}

bool CDirRemover::OnFile(const char* folderPath, const char* name) {
  const std::string path = std::string(folderPath) + name;
  struct stat info;
  // A read-only file is made writable first; a link is removed as it is, its target left alone.
  if (lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) chmod(path.c_str(), info.st_mode | S_IWUSR);
  unlink(path.c_str());
  return true;
}

bool CDirRemover::OnFolder(const char*, const char* folderPath, const char* name) {
  const std::string path = std::string(folderPath) + name;
  {
    // A second walker keeps the outer one's handle and current name intact. The queue's mutex must
    // not be held yet, because nested OnFolder calls lock it themselves and one thread cannot lock
    // a std::mutex twice.
    CDirRemover inner;
    inner.Walk("*.*", path.c_str(), false);
  }
  // Folders are recorded as walked: on a case-sensitive file system a lower-cased path would name a
  // different folder.
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  std::lock_guard<std::mutex> lock(g_deferredMutex);
  g_deferredFolders.push_back(error ? path : absolute.string());
  return true;
}

bool RemoveDirectoryTree(const char* path) {
  if (!path) return false;
  // A link standing where the folder should be is not a tree of its own: walking it would empty the
  // folder it points to. (A trailing separator would make lstat look through the link.)
  std::string own = path;
  while (own.size() > 1 && IsSeparator(own.back())) own.pop_back();
  struct stat info;
  if (lstat(own.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return false;
  {
    CDirRemover remover;
    remover.Walk("*.*", path, false);
  }
  std::deque<std::string> folders;
  {
    std::lock_guard<std::mutex> lock(g_deferredMutex);
    folders.swap(g_deferredFolders);
  }
  // For a/b/c below the root a, the list holds a/b/c, then a/b; the root itself was never queued
  // and goes last.
  for (const std::string& folder : folders) rmdir(folder.c_str());
  return rmdir(path) == 0;
}

void GetModulePath(std::string& out) {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  out.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

void GetFileNamePart(const char* path, std::string& out) {
  const size_t length = std::strlen(path);
  out.assign(path + Split(path, length).folderEnd);
}

void GetDirectoryPart(const char* path, std::string& out) {
  out.assign(path, Split(path, std::strlen(path)).folderEnd);
}

const char* GetDirectoryPartStatic(const char* path) {
  static std::string s_directory;
  GetDirectoryPart(path, s_directory);
  return s_directory.c_str();
}

void GetFileExtension(const char* path, size_t length, std::string& out) {
  const PathParts parts = Split(path, length);
  if (parts.dot != std::string::npos) out.append(path + parts.dot + 1, length - parts.dot - 1);
}

void SplitPathStrings(const char* path, size_t length, std::string& directory, std::string& name,
                      std::string& extension) {
  // The parts are appended, so strings that are not empty keep their text in front.
  // "dir.x/file.tar.gz" yields "dir.x/", "file.tar" and "gz".
  const PathParts parts = Split(path, length);
  if (parts.folderEnd > 0) directory.append(path, parts.folderEnd);
  const size_t nameEnd = parts.dot == std::string::npos ? length : parts.dot;
  if (nameEnd > parts.folderEnd) name.append(path + parts.folderEnd, nameEnd - parts.folderEnd);
  if (parts.dot != std::string::npos && parts.dot + 1 < length)
    extension.append(path + parts.dot + 1, length - parts.dot - 1);
}

void SplitPathBuffers(const char* path, size_t length, char* directory, size_t directorySize, char* name,
                      size_t nameSize, char* extension, size_t extensionSize) {
  std::string d, n, e;
  SplitPathStrings(path, length, d, n, e);
  if (!d.empty()) CopyCut(directory, directorySize, d.data(), d.size());
  if (!n.empty()) CopyCut(name, nameSize, n.data(), n.size());
  if (!e.empty()) CopyCut(extension, extensionSize, e.data(), e.size());
}

bool StripPathPrefix(const char* base, const char* path, std::string& out) {
  std::string normalBase, normalPath;
  CopyNormalizedPath(base, normalBase);
  CopyNormalizedPath(path, normalPath);
  if (normalBase.size() >= normalPath.size() || normalPath.compare(0, normalBase.size(), normalBase) != 0)
    return false;
  // Normalising swaps one character for one, so the length of the base also fits the untouched
  // path, and out keeps its case and separators: base "C:\Data\" (8 characters) with
  // "c:/data/Maps/A.dat" gives "Maps/A.dat".
  out.assign(path + normalBase.size());
  return true;
}

bool FileExistsOnDisk(const char* path) {
  struct stat info;
  return path && stat(path, &info) == 0;
}

bool IsDrivePath(const char* path) { return path && std::strchr(path, ':') != nullptr; }

void CreateDirectoryPath(const char* path) {
  std::string rest = path;
  if (rest.size() > 2 && rest[1] == ':') rest.erase(0, 3);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  // Growing prefixes make each parent before its child: "a/b/c.txt" makes "a", then "a/b". The i >
  // 0 test passes over the leading slash of an absolute path, where the prefix would be empty.
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '/' && i > 0) mkdir(rest.substr(0, i).c_str(), 0755);  // an existing folder is fine
  }
}

void NormalizeSlashLower(std::string& path) { NormalizeSlashLowerCString(path.data()); }

void NormalizeSlashLowerCString(char* path) {
  for (char* p = path; *p; ++p) {
    if (*p == '\\') *p = '/';
    else if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
}

void LowerCaseCString(char* text) {
  for (char* p = text; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
}

void CopyNormalizedPath(const char* path, std::string& out) {
  out = path;
  NormalizeSlashLower(out);
}

void CopyNormalizedPathToBuffer(const char* path, char* buffer) {
  std::string normal;
  CopyNormalizedPath(path, normal);
  std::memcpy(buffer, normal.data(), normal.size());
}

void CurrentDirWithSlash(std::string& out) {
  std::error_code error;
  out = std::filesystem::current_path(error).string();
  out += '/';
}

const char* FormatStatic(const char* format, ...) {
  static char s_buffer[256];
  va_list args;
  va_start(args, format);
  vsnprintf(s_buffer, sizeof(s_buffer), format, args);
  va_end(args);
  return s_buffer;
}

void AppendUInt(char* buffer, size_t bufferSize, uint32_t value) {
  const size_t used = strnlen(buffer, bufferSize);
  // Stops when not even one digit and the terminator fit, or when strnlen found no terminator and
  // returned bufferSize. Otherwise the number is cut to the room left: "abc" in 8 bytes plus 12345
  // becomes "abc1234".
  if (used + 1 >= bufferSize) return;
  snprintf(buffer + used, bufferSize - used, "%u", value);
}

void AppendIntegerDigits(char* buffer, size_t bufferSize, double number) {
  const size_t used = strnlen(buffer, bufferSize);
  if (used + 1 >= bufferSize || !std::isfinite(number)) return;
  // The fraction is cut off before printing because %.0f alone would round: -12.7 gives 12, not
  // 13.
  snprintf(buffer + used, bufferSize - used, "%.0f", std::trunc(std::fabs(number)));
}

const char* TempFileName(const char* prefix) {
  static char s_name[4096];
  std::error_code error;
  std::string folder = std::filesystem::temp_directory_path(error).string();
  if (error) folder = "/tmp";
  std::string pattern = folder + "/" + std::string(prefix ? prefix : "tvk").substr(0, 3) + "XXXXXX";
  // mkstemp fills in the six X in place and creates the file in the same step, so two callers
  // cannot be given one name. Closing the descriptor leaves the file there to hold it.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    s_name[0] = '\0';
    return s_name;
  }
  close(fd);
  CopyCut(s_name, sizeof(s_name), pattern.data(), pattern.size());
  return s_name;
}

CFileBase::~CFileBase() { Close(); }

bool CFileBase::Open(const char* path, int mode) {
  Close();
  m_fileName = path ? path : "";
  int flags;
  // Without O_TRUNC an existing file keeps its contents, and writing starts over them at position
  // 0.
  if (mode == FILEMODE_WRITE) flags = O_RDWR | O_CREAT;
  else if (mode == FILEMODE_READ) flags = O_RDONLY;
  else flags = O_RDONLY | O_CREAT;
  m_fd = open(m_fileName.c_str(), flags | O_CLOEXEC, 0644);
  if (m_fd < 0) return false;
  struct stat info;
  m_size = fstat(m_fd, &info) == 0 ? static_cast<uint32_t>(info.st_size) : 0;
  m_mode = mode;
  return true;
}

void CFileBase::Close() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  m_size = 0;
}

bool CFileBase::Write(const void* data, uint32_t size) {
  if (m_fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  // write may take fewer bytes than asked, so the rest is offered again. After a failure part way,
  // the earlier bytes are already in the file and m_size is not refreshed.
  while (size > 0) {
    const ssize_t n = write(m_fd, p, size);
    if (n < 0) return false;
    p += n;
    size -= static_cast<uint32_t>(n);
  }
  struct stat info;
  if (fstat(m_fd, &info) == 0) m_size = static_cast<uint32_t>(info.st_size);
  return true;
}

bool CFileBase::Read(void* buffer, uint32_t size) {
  if (m_fd < 0) return false;
  char* p = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = read(m_fd, p, size);
    if (n < 0) return false;
    // The end of the file still counts as success: reading 10 bytes with 4 left fills 4, leaves
    // the other 6 of the buffer untouched and returns true.
    if (n == 0) break;
    p += n;
    size -= static_cast<uint32_t>(n);
  }
  return true;
}

void CFileBase::Seek(uint32_t position) {
  if (m_fd >= 0) lseek(m_fd, std::min(position, m_size), SEEK_SET);
}

void CFileBase::Skip(int64_t distance) {
  // Unlike Seek, this is not held to the size: a distance may lead past the end, while lseek
  // refuses a target before the start and the position stays.
  if (m_fd >= 0) lseek(m_fd, distance, SEEK_CUR);
}

uint32_t CFileBase::Tell() const {
  if (m_fd < 0) return 0;
  const off_t position = lseek(m_fd, 0, SEEK_CUR);
  return position < 0 ? 0 : static_cast<uint32_t>(position);
}

CTempFile::CTempFile(const char* prefix) {
  // TempFileName has already created the file, so Open finds it in place. The copy is needed for
  // the destructor, as the next call overwrites the static buffer.
  m_tempName = TempFileName(prefix);
  if (m_tempName.empty() || !Open(m_tempName.c_str(), FILEMODE_WRITE)) {
    SysErrFormat("CTempFile::CTempFile cannot create temporary file. (filename: %s)", m_tempName.c_str());
  }
}

CTempFile::~CTempFile() {
  Close();
  if (!m_tempName.empty()) unlink(m_tempName.c_str());
}
