#pragma once
// A shared asset named by its file path: loaded on its first reference, given back some time after its
// last release. Subclasses build themselves from the file's bytes.
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "core/ReferenceObject.h"

class CResource;

// What a download task hands back to the main thread. The resource pointer is only compared with live
// resources, never followed from here.
struct SNetworkDownloadResult {
  CResource* resource = nullptr;
  std::string path;
  std::vector<unsigned char> bytes;
  bool success = false;
};

// Limits of the image downloads; tests shorten them.
struct SDownloadOptions {
  long connectTimeoutMs = 5000;
  long totalTimeoutMs = 15000;
  size_t maxBytes = 0x8000000;  // 128 MiB
};

class CResource : public CReferenceObject {
 public:
  enum EState : uint32_t { STATE_EMPTY = 0, STATE_ERROR = 1, STATE_EXIST = 2 };

  explicit CResource(const char* fileName, bool allowDownload = false);
  ~CResource() override;

  void Load();
  bool LoadFromMemory(uint32_t size, const void* data);
  void Reload();
  void Unload();
  void LoadDownloadedData(std::vector<unsigned char> bytes, bool success);

  const std::string& GetFileNameString() const { return m_fileName; }
  const char* GetFileName() const { return m_fileName.c_str(); }
  uint32_t GetState() const { return m_state; }
  uint32_t GetLoadTime() const { return m_loadTime; }
  bool IsDownloadAllowed() const { return m_allowDownload; }
  bool IsDownloadRunning() const { return m_downloadRunning; }

  bool CallOnIsEmpty() const { return OnIsEmpty(); }
  bool CallOnIsType(uint32_t typeId) const { return OnIsType(typeId); }
  static uint32_t TypeId();
  static uint32_t StringCRC32(const char* name);

  // Downloads.
  static SNetworkDownloadResult DownloadTask(CResource* resource, std::string path);
  static std::string BuildDownloadUrl(const std::string& path);
  static size_t AppendDownloadBytes(const char* data, size_t size, size_t count, std::vector<unsigned char>* out);
  static void SetDownloadOptions(const SDownloadOptions& options);
  static SDownloadOptions GetDownloadOptions();
  // Ends every download still in flight and waits for its thread, so that no transfer outlives the
  // resource manager (or races the network library's clean-up at exit). Takes at most a poll interval.
  static void StopNetworkDownloads();
  // Downloads run on at most this many threads; further ones wait for a free thread.
  static constexpr size_t kDownloadThreads = 4;
  static size_t GetRunningDownloadThreadCount();

 protected:
  void OnFirstReference() override;
  void OnLastRelease() override;
  virtual bool OnLoad(uint32_t size, const void* data) = 0;
  virtual void OnClear() = 0;
  virtual bool OnIsEmpty() const = 0;
  virtual bool OnIsType(uint32_t typeId) const = 0;
  // Whether the resource's name is the path of a file of the installation (most are).
  virtual bool NamesAFile() const { return true; }
  bool MatchesType(uint32_t typeId) const { return typeId == TypeId(); }

 private:
  bool StartDownload(const char* caller);
  // A file the game expected that is missing or cannot be read is named once, and the player told.
  void ReportUnreadable() const;

  std::string m_fileName;
  uint32_t m_loadTime = 0;
  uint32_t m_state = STATE_EMPTY;
  bool m_allowDownload = false;
  bool m_downloadRunning = false;
  std::vector<unsigned char> m_downloadBuffer;
};

// While set, a last release unloads at once instead of queueing the resource for later.
void SetResourceShutdown(bool shutdown);
bool IsResourceShutdown();

inline constexpr const char* kDownloadPlaceholderPath = "d:/drel work/ui/placeholder.png";
// Setting that holds the base URL of the image downloads.
inline constexpr const char* kResourceDownloadUrlSetting = "resource_download_base_url";
