#include "resource/Resource.h"

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Crc32.h"
#include "core/ErrorLog.h"
#include "core/KeySettings.h"
#include "core/Timer.h"
#include "platform/os/ProgramThread.h"
#include "resource/GameFileDamage.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"

namespace {
std::atomic<bool> g_resourceShutdown{false};

std::atomic<bool> g_stopDownloads{false};

// A few worker threads run the downloads, however many images are missing at once; the others wait in
// order. The workers are joined, never left running on their own: a transfer still inside the network
// library when the process exits would race the library's clean-up.
class CDownloadPool {
 public:
  using Task = std::packaged_task<SNetworkDownloadResult()>;

  // Queues the task, starting a worker when more tasks wait than workers are idle and the pool is not
  // full.
  // Throws when no worker exists and none can be started; the task is then not kept.
  void Submit(Task task) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.push_back(std::move(task));
    if (m_tasks.size() > m_idle && m_workers.size() < CResource::kDownloadThreads) {
      try {
        m_workers.push_back(StartProgramThread([this] { Work(); }));
      } catch (...) {
        if (m_workers.empty()) {
          m_tasks.pop_back();
          throw;
        }
      }
    }
    m_cv.notify_one();
  }

  // Workers still running at exit are stopped, never left to end the process.
  ~CDownloadPool() {
    g_stopDownloads.store(true);
    Stop();
  }

  // Ends the transfers in flight, lets the queued ones end at once (they see the stop flag), and joins
  // every worker.
  void Stop() {
    std::vector<std::thread> workers;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopping = true;
      workers.swap(m_workers);
    }
    m_cv.notify_all();
    for (std::thread& worker : workers) worker.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = false;
    m_idle = 0;
  }

  size_t WorkerCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_workers.size();
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      ++m_idle;
      m_cv.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
      --m_idle;
      if (m_tasks.empty()) return;  // stopping with nothing left
      Task task = std::move(m_tasks.front());
      m_tasks.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<Task> m_tasks;
  std::vector<std::thread> m_workers;
  size_t m_idle = 0;
  bool m_stopping = false;
};

CDownloadPool& DownloadPool() {
  static CDownloadPool s_pool;
  return s_pool;
}

// How long a transfer waits for the network between checks of the stop flag.
constexpr int kDownloadPollMs = 50;

std::mutex g_downloadOptionsMutex;
SDownloadOptions g_downloadOptions;

uint32_t NowMSec() {
  CResourceManager* manager = CResourceManager::InstancePtr();
  return manager ? manager->Now() : XJTimer_GetMSec();
}
}  // namespace

void SetResourceShutdown(bool shutdown) { g_resourceShutdown.store(shutdown); }
bool IsResourceShutdown() { return g_resourceShutdown.load(); }

CResource::CResource(const char* fileName, bool allowDownload)
    : m_fileName(fileName ? fileName : ""), m_allowDownload(allowDownload) {}

CResource::~CResource() = default;

uint32_t CResource::StringCRC32(const char* name) { return name ? CRC32Compute(name, std::strlen(name)) : 0; }

uint32_t CResource::TypeId() {
  static const uint32_t s_id = StringCRC32("CResource");
  return s_id;
}

void CResource::OnFirstReference() {
  CResourceManager* manager = CResourceManager::InstancePtr();
  if (manager && manager->ShouldDeferLoad(m_fileName.c_str())) return;
  Load();
}

void CResource::OnLastRelease() {
  if (IsResourceShutdown()) {
    Unload();
    return;
  }
  if (CResourceManager* manager = CResourceManager::InstancePtr()) manager->QueueForUnload(this);
}

bool CResource::StartDownload(const char* caller) {
  CResourceManager* manager = CResourceManager::InstancePtr();
  m_downloadRunning = true;
  try {
    // The future is polled by the manager; the pool's workers are stopped and joined when the manager
    // goes away, so a dropped future never waits for a slow host.
    CDownloadPool::Task task([resource = this, name = m_fileName]() mutable {
      return CResource::DownloadTask(resource, std::move(name));
    });
    std::future<SNetworkDownloadResult> future = task.get_future();
    DownloadPool().Submit(std::move(task));
    if (manager) manager->QueueDownloadTask(std::move(future));
    return true;
  } catch (const std::exception& e) {
    m_downloadRunning = false;
    const char* what = e.what();
    if (what && *what)
      SysErrFormat("%s: cannot start network download for %s: %s", caller, m_fileName.c_str(), what);
    else
      SysErrFormat("%s: cannot start network download for %s", caller, m_fileName.c_str());
    return false;
  }
}

void CResource::StopNetworkDownloads() {
  g_stopDownloads.store(true);
  DownloadPool().Stop();
  g_stopDownloads.store(false);
}

size_t CResource::GetRunningDownloadThreadCount() { return DownloadPool().WorkerCount(); }

void CResource::Load() {
  if (m_state != STATE_EMPTY) return;
  std::string path = m_fileName;
  if (m_allowDownload && !m_downloadRunning && m_downloadBuffer.empty()) {
    StartDownload("CResource::Load");
    path = kDownloadPlaceholderPath;
  }
  CMappedFileBlock block;
  const void* data = nullptr;
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  uint32_t start = NowMSec();
  if (packs && packs->OpenFile(&block, path.c_str(), &data)) {
    m_loadTime = NowMSec() - start;
    if (OnLoad(static_cast<uint32_t>(block.GetSize()), data)) {
      m_state = STATE_EXIST;
    } else {
      m_state = STATE_ERROR;
      LogFormat("CResource::Load Error %s\n", path.c_str());
      ReportUnreadable();
    }
  } else if (OnLoad(0, nullptr)) {
    m_state = STATE_EXIST;
  } else {
    m_state = STATE_ERROR;
    LogFormat("CResource::Load file not exist %s\n", path.c_str());
    ReportUnreadable();
  }
}

void CResource::ReportUnreadable() const {
  // A picture fetched from the network, or one of the files the game downloads beside itself (guild marks),
  // is not a file of the installation: the download tells its own failure.
  if (m_allowDownload || !NamesAFile()) return;
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  if (packs && packs->IsInDownloadFolder(m_fileName.c_str())) return;
  ReportDamagedGameFile(m_fileName);
}

bool CResource::LoadFromMemory(uint32_t size, const void* data) {
  if (m_state != STATE_EMPTY) return m_state == STATE_EXIST;
  uint32_t start = NowMSec();
  bool ok = OnLoad(size, data);
  m_loadTime = NowMSec() - start;
  m_state = ok ? STATE_EXIST : STATE_ERROR;
  if (!ok) {
    SysErrFormat("CResource::LoadFromMemory Error %s", m_fileName.c_str());
    ReportUnreadable();
  }
  return ok;
}

void CResource::Reload() {
  LogFormat("CResource::Reload %s\n", m_fileName.c_str());
  if (m_allowDownload) {
    if (!m_downloadBuffer.empty() || m_downloadRunning) return;
    StartDownload("CResource::Reload");
    return;
  }
  Unload();
  CMappedFileBlock block;
  const void* data = nullptr;
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  bool ok = (packs && packs->OpenFile(&block, m_fileName.c_str(), &data))
                ? OnLoad(static_cast<uint32_t>(block.GetSize()), data)
                : OnLoad(0, nullptr);
  m_state = ok ? STATE_EXIST : STATE_ERROR;
}

void CResource::Unload() {
  OnClear();
  m_state = STATE_EMPTY;
}

void CResource::LoadDownloadedData(std::vector<unsigned char> bytes, bool success) {
  m_downloadRunning = false;
  m_downloadBuffer = std::move(bytes);
  if (success && !m_downloadBuffer.empty()) {
    Unload();
    if (OnLoad(static_cast<uint32_t>(m_downloadBuffer.size()), m_downloadBuffer.data())) {
      m_state = STATE_EXIST;
    } else {
      m_state = STATE_ERROR;
      LogFormat("CResource::Load Error %s\n", m_fileName.c_str());
    }
  } else {
    SysErrFormat("CResource::LoadDownloadedData: download failed %s", m_fileName.c_str());
    m_state = STATE_ERROR;
  }
  m_downloadBuffer.clear();
  m_downloadBuffer.shrink_to_fit();
}

void CResource::SetDownloadOptions(const SDownloadOptions& options) {
  std::lock_guard<std::mutex> lock(g_downloadOptionsMutex);
  g_downloadOptions = options;
}

SDownloadOptions CResource::GetDownloadOptions() {
  std::lock_guard<std::mutex> lock(g_downloadOptionsMutex);
  return g_downloadOptions;
}

std::string CResource::BuildDownloadUrl(const std::string& path) {
  // Resource names use '\' separators and may hold any byte of the locale's code page: the request
  // path uses '/' and percent-encodes everything outside the unreserved characters.
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : path) {
    if (c == '\\') c = '/';
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 15]);
    }
  }
  std::string url = CKeySettings::Instance().GetOr(kResourceDownloadUrlSetting, "");
  if (!url.empty()) {
    if (url.back() != '/' && !encoded.empty() && encoded.front() != '/')
      url.push_back('/');
    else if (url.back() == '/' && !encoded.empty() && encoded.front() == '/')
      url.pop_back();
  }
  return url + encoded;
}

size_t CResource::AppendDownloadBytes(const char* data, size_t size, size_t count, std::vector<unsigned char>* out) {
  if (!data || !out) return 0;
  if (count && size > SIZE_MAX / count) return 0;
  const size_t bytes = size * count;
  const size_t limit = GetDownloadOptions().maxBytes;
  if (bytes > limit || out->size() + bytes > limit) return 0;
  try {
    out->insert(out->end(), data, data + bytes);
  } catch (const std::exception&) {
    return 0;
  }
  return bytes;
}

namespace {
size_t WriteCallback(char* data, size_t size, size_t count, void* user) {
  return CResource::AppendDownloadBytes(data, size, count, static_cast<std::vector<unsigned char>*>(user));
}
}  // namespace

SNetworkDownloadResult CResource::DownloadTask(CResource* resource, std::string path) {
  SNetworkDownloadResult result;
  result.resource = resource;
  result.path = path;
  try {
    const std::string url = BuildDownloadUrl(path);
    // Only web addresses are fetched; a base URL of another scheme fetches nothing.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return result;
    const SDownloadOptions options = GetDownloadOptions();
    CURL* curl = curl_easy_init();
    if (!curl) return result;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.bytes);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
    // Driven through a multi handle so that the transfer looks at the stop flag between waits.
    if (CURLM* multi = curl_multi_init()) {
      curl_multi_add_handle(multi, curl);
      bool finished = false;
      while (!g_stopDownloads.load()) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        if (running == 0) {
          finished = true;
          break;
        }
        curl_multi_poll(multi, nullptr, 0, kDownloadPollMs, nullptr);
      }
      if (finished) {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left))
          if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl) result.success = msg->data.result == CURLE_OK;
      }
      curl_multi_remove_handle(multi, curl);
      curl_multi_cleanup(multi);
    }
    curl_easy_cleanup(curl);
  } catch (...) {
    result.success = false;
    result.bytes.clear();
  }
  if (!result.success) result.bytes.clear();
  return result;
}
