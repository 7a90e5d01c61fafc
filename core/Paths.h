#pragma once
// Small file-system services: a directory walker with overridable callbacks and a subclass that deletes
// a tree, path splitting and normalising, creation of every folder of a path, a plain file object and a
// self-deleting temporary file.
//
// Both "/" and "\" count as separators in paths handed in; paths handed to the system use "/".
#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <string>

class CDir {
 public:
  CDir() = default;
  virtual ~CDir();
  CDir(const CDir&) = delete;
  CDir& operator=(const CDir&) = delete;

  void Close();
  // Whether the current entry is a folder. A symbolic link is never one: walks do not follow links.
  bool IsFolder() const { return m_isFolder; }
  // Reports every entry of the folder (names starting with "." passed over) to OnFolder and OnFile, in
  // the system's order, until a callback returns false. Files without a "." in their name are passed
  // over. With checkExtension, only files whose extension matches the filter are reported: one
  // extension compared ignoring case, or two separated by ";" compared exactly.
  void Walk(const char* filter, const char* folderPath, bool checkExtension = false);

 protected:
  // folderPath always ends with "/".
  virtual bool OnFolder(const char* filter, const char* folderPath, const char* name) = 0;
  virtual bool OnFile(const char* folderPath, const char* name) = 0;

 private:
  DIR* m_handle = nullptr;
  std::string m_name;
  bool m_isFolder = false;
};

// Deletes every file it is shown and records every folder, after emptying it, for RemoveDirectoryTree.
class CDirRemover : public CDir {
 protected:
  bool OnFolder(const char* filter, const char* folderPath, const char* name) override;
  bool OnFile(const char* folderPath, const char* name) override;
};

// Deletes the folder and everything below it (links are removed, never followed; a link given as the
// folder is left alone). Whether the folder itself could be removed; entries that cannot be deleted are
// left silently.
bool RemoveDirectoryTree(const char* path);

// The running executable's full path.
void GetModulePath(std::string& out);
// The text after the last separator (the whole path when there is none).
void GetFileNamePart(const char* path, std::string& out);
// The text up to and including the last separator (empty when there is none).
void GetDirectoryPart(const char* path, std::string& out);
// GetDirectoryPart into one static buffer, valid until the next call.
const char* GetDirectoryPartStatic(const char* path);
// Appends the text after the last "." of the last path component; nothing when it has none.
void GetFileExtension(const char* path, size_t length, std::string& out);
// Splits into the folder (with its separator), the name without extension and the extension without
// the dot. A part that is absent is left unwritten; a part longer than its buffer is cut.
void SplitPathBuffers(const char* path, size_t length, char* directory, size_t directorySize, char* name,
                      size_t nameSize, char* extension, size_t extensionSize);
void SplitPathStrings(const char* path, size_t length, std::string& directory, std::string& name,
                      std::string& extension);
// When base, compared after CopyNormalizedPath, is a strict beginning of path: out = the rest; true.
bool StripPathPrefix(const char* base, const char* path, std::string& out);
bool FileExistsOnDisk(const char* path);
bool IsDrivePath(const char* path);
// Creates every folder named before a separator of the path (existing ones are fine); the last
// component is not created. A drive prefix "x:/" is passed over.
void CreateDirectoryPath(const char* path);
// "\" becomes "/", A-Z become a-z.
void NormalizeSlashLower(std::string& path);
void NormalizeSlashLowerCString(char* path);
void LowerCaseCString(char* text);
void CopyNormalizedPath(const char* path, std::string& out);
// Into a buffer of at least strlen(path) bytes; no terminator is written.
void CopyNormalizedPathToBuffer(const char* path, char* buffer);
// The current folder followed by "/".
void CurrentDirWithSlash(std::string& out);
// Formats into one static 256-byte buffer (cut); not reentrant.
const char* FormatStatic(const char* format, ...) __attribute__((format(printf, 1, 2)));
void AppendUInt(char* buffer, size_t bufferSize, uint32_t value);
// Appends the decimal digits of the integer part of the number, without a sign.
void AppendIntegerDigits(char* buffer, size_t bufferSize, double number);
// Creates a new, unique, empty file in the temporary folder, named from the first three characters of
// the prefix ("tvk" without one), and returns its path from one static buffer. Empty on failure.
const char* TempFileName(const char* prefix = nullptr);

class CFileBase {
 public:
  enum { FILEMODE_READ = 1, FILEMODE_WRITE = 2 };

  CFileBase() = default;
  virtual ~CFileBase();
  CFileBase(const CFileBase&) = delete;
  CFileBase& operator=(const CFileBase&) = delete;

  // Mode 2: read and write, created when missing; mode 1: an existing file, read only; any other mode:
  // read only, created when missing.
  bool Open(const char* path, int mode);
  void Close();
  virtual bool Write(const void* data, uint32_t size);
  // Reads up to size bytes at the current position; false on a read error.
  bool Read(void* buffer, uint32_t size);
  // Moves to the smaller of position and the size.
  void Seek(uint32_t position);
  void Skip(int64_t distance);
  uint32_t Tell() const;
  const char* GetFileName() const { return m_fileName.c_str(); }
  uint32_t GetSize() const { return m_size; }
  bool IsClosed() const { return m_fd < 0; }

 protected:
  int m_mode = 0;
  std::string m_fileName;
  int m_fd = -1;
  uint32_t m_size = 0;
};

// A temporary file opened for reading and writing; closed and deleted with the object.
class CTempFile : public CFileBase {
 public:
  explicit CTempFile(const char* prefix = nullptr);
  ~CTempFile() override;

 private:
  std::string m_tempName;
};
