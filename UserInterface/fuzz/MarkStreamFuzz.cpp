// What the mark server sends on a deciphered connection, as the mark and symbol downloader and the
// uploader read it. The first byte picks the reader and how the bytes are cut into deliveries; each
// delivery is handled in a bounded number of steps.
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "UserInterface/GuildMarkManager.h"
#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/Locale.h"
#include "UserInterface/NetworkKeys.h"
#include "UserInterface/network/GuildMarkTransfer.h"
#include "core/KeySettings.h"
#include "core/Lzo.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"

namespace {

// A listening socket on the loopback that the readers' connect calls reach; their connections are
// accepted and dropped again, since the bytes never travel through them.
int g_listener = -1;
CSocketAddress g_listenerAddress;

// Mark images and symbols are written below the working folder: each input runs in a scratch folder of
// the run's own, emptied before every input so that no input sees what an earlier one saved. The caller's
// folder is restored afterwards, so relative corpus paths keep working.
std::filesystem::path g_folder;

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  std::string path = (std::filesystem::temp_directory_path() / "qv-mark-stream-fuzz-XXXXXX").string();
  if (!::mkdtemp(path.data())) std::abort();
  g_folder = path;
  // The client holds the block compressor for the life of the process; mark images are cut with it.
  static CLZO compressor;
  CKeySettings::Instance().Set("locale_key_drel", "fuzzlocalekey-01");
  Locale_SetNameAndPath("drel", "locale/drel");
  SetGuildSymbolPath("fuzz");
  g_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (g_listener < 0 || ::bind(g_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(g_listener, 16) != 0 ||
      ::getsockname(g_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    std::abort();
  g_listenerAddress.Set("127.0.0.1", ntohs(address.sin_port));
}

void DropAccepted() {
  for (int peer; (peer = ::accept(g_listener, nullptr, nullptr)) >= 0;) ::close(peer);
}

// Hands the stream to its reader as a completed connection would, without a socket: received bytes
// are placed in its buffer directly.
template <typename Stream>
void GoOnline(Stream& stream) {
  CNetworkStreamTestAccess::AttachConnectedSocket(stream, -1);
  CNetworkStreamTestAccess::RaiseConnected(stream);
}

template <typename Stream>
void Deliver(Stream& stream, const uint8_t* data, size_t size, size_t chunk) {
  for (size_t at = 0; at < size && stream.GetState() == Stream::STATE_WORKING; at += chunk) {
    const size_t n = std::min(chunk, size - at);
    if (!CNetworkStreamTestAccess::FeedReceived(stream, data + at, static_cast<int>(n))) break;
    // One packet per step at most: a delivery of n bytes completes at most n packets.
    for (size_t step = 0; step <= n + 1; ++step) stream.Process();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  SetUpOnce();
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(g_folder);
  std::error_code ignored;
  std::filesystem::remove_all("mark", ignored);

  const uint8_t control = data[0];
  ++data;
  --size;
  const size_t chunk = 1 + (control >> 2) * 8;
  CGuildMarkManager marks;
  switch (control % 3) {
    case 0:
    case 1: {
      // The mark reader keeps its buffers from one input to the next, as the client's does from one
      // connection to the next; connecting starts it afresh. The symbol reader is new for each input: the
      // client's remembers for the whole run which guilds it asked for, and would ask for none again.
      static CGuildMarkDownloader* markReader = new CGuildMarkDownloader();
      std::unique_ptr<CGuildMarkDownloader> symbolReader;
      CGuildMarkDownloader* downloader = markReader;
      // The task is set by the connect call; the socket it opened is replaced at once.
      if (control % 3 == 0) {
        downloader->ConnectMarks(g_listenerAddress, 1, 2);
      } else {
        symbolReader = std::make_unique<CGuildMarkDownloader>();
        downloader = symbolReader.get();
        downloader->ConnectSymbols(g_listenerAddress, 1, 2, {1, 2, 7});
      }
      GoOnline(*downloader);
      Deliver(*downloader, data, size, chunk);
      downloader->Disconnect();
      break;
    }
    default: {
      static CGuildMarkUploader* uploader = new CGuildMarkUploader();
      uploader->Reset();
      uploader->ConnectAddress(g_listenerAddress, 3);
      GoOnline(*uploader);
      Deliver(*uploader, data, size, chunk);
      uploader->Disconnect();
      break;
    }
  }
  DropAccepted();
  std::filesystem::current_path(previous);
  return 0;
}
