/*
 * Moves guild marks (16x12 images) and guild symbols (64x128 image files) to and from the mark
 * server, with one connection class for downloads and one for uploads. Both answer the server's
 * handshake with two login values, and at phase 2 set the login key and send what their task
 * needs. A mark download asks for the id list, then sends the block checksums of one image at a
 * time; symbol requests are held to a budget per time window. The CPythonNetworkStream methods at
 * the end start the transfers and turn upload errors into result codes.
 */
#include "UserInterface/network/GuildMarkTransfer.h"

#include <stb_image.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "UserInterface/GuildMarkManager.h"
#include "UserInterface/Locale.h"
#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/NetworkKeys.h"
#include "UserInterface/PacketBytes.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "core/Crc32.h"
#include "core/ErrorLog.h"
#include "core/Paths.h"
#include "core/Timer.h"

using namespace packet_bytes;

namespace {

// No new mark download starts before this program time, once one has started.
bool g_markDownloadTimed = false;
// Means something only while g_markDownloadTimed is set, since 0 is also a possible time.
uint32_t g_nextMarkDownloadTime = 0;

// The largest symbol whose upload still fits its 16-bit length field: 15 leading bytes + 65520 =
// 65535.
constexpr uint32_t kMaxSymbolSize = 65520;

// The fixed leading part of each packet the downloader reads; 0 for a header it does not read. Header
// 101 goes to the server only: from the server it would never be consumed, so it counts as unknown.
int DownloaderLeadingSize(uint8_t header) {
  // Headers 100, 102 and 133 carry their total length inside this leading part; for the others it
  // is the whole packet.
  switch (header) {
    case 44:
      return 1;
    case 100:
      return 10;
    case 102:
      return 7;
    case 133:
      return 7;
    case 253:
      return 2;
    case 255:
      return 13;
    default:
      return 0;
  }
}

bool QueueMarkLogin(CNetworkStream& stream, uint32_t value1, uint32_t value2) {
  uint8_t packet[9];
  packet[0] = 100;
  PutU32(packet + 1, value1);
  PutU32(packet + 5, value2);
  return stream.Send(sizeof(packet), packet);
}

// False when the installation holds no valid login key: the connection must end before it sends more.
bool SetLoginKeyOn(CNetworkStream& stream) {
  uint8_t key[16];
  const bool valid = NetworkKeys_GetLoginKey(key);
  if (valid) stream.SetSecurityKey(true, key);
  // The local copy of the key is wiped whether or not it was valid.
  std::memset(key, 0, sizeof(key));
  return valid;
}

}  // namespace

// Downloader ------------------------------------------------------------------------------------------

CGuildMarkDownloader::CGuildMarkDownloader() {
  // The receive buffer also sets the largest mark list or block packet accepted, since both are
  // refused when their total exceeds it. The send buffer holds about 78 symbol requests of 13
  // bytes, so longer queues go out in several rounds.
  SetRecvBufferSize(0xA0000);
  SetSendBufferSize(1024);
}

// The symbol window, its counters and the times of earlier requests are left alone on purpose of
// the budget: a new connection does not renew it. m_guildIDs also stays.
void CGuildMarkDownloader::Reset() {
  m_state = STATE_OFFLINE;
  m_task = TASK_NONE;
  m_nextImageIndex = 0;
  m_requested = false;
  m_listAsked = false;
  m_awaitedImage = -1;
  m_awaitedSymbols.clear();
  m_symbolQueue.clear();
}

void CGuildMarkDownloader::Fail() {
  Reset();
  Disconnect();
}

bool CGuildMarkDownloader::ConnectMarks(const CSocketAddress& address, uint32_t value1, uint32_t value2) {
  // Drops whatever task was under way. It has to come first, as it would set m_task back to
  // TASK_NONE.
  Reset();
  m_value1 = value1;
  m_value2 = value2;
  m_task = TASK_MARKS;
  return ConnectAddress(address, 3);
}

// Merges the new guilds with those still unasked, without duplicates, and starts a fresh
// connection for them. With 7 and 9 still queued and 9 and 12 new, it asks for 7, 9, 12. When no
// guild may be asked for now it returns true without connecting, and a task under way goes on
// undisturbed.
bool CGuildMarkDownloader::ConnectSymbols(const CSocketAddress& address, uint32_t value1, uint32_t value2,
                                          const std::vector<uint32_t>& guildIDs) {
  const uint32_t now = XJTimer_GetMSec();
  OpenSymbolWindow(now);
  // What a symbol task under way has not asked for yet comes first, then the new guilds.
  std::vector<uint32_t> wanted;
  if (m_task == TASK_SYMBOLS) {
    // Before the ready phase the queue is still empty and m_guildIDs holds the whole task; after
    // it the queue holds just what has not been sent.
    if (m_requested)
      wanted.assign(m_symbolQueue.begin(), m_symbolQueue.end());
    else
      wanted = m_guildIDs;
  }
  wanted.insert(wanted.end(), guildIDs.begin(), guildIDs.end());
  std::vector<uint32_t> asking;
  std::set<uint32_t> seen;
  for (uint32_t guildID : wanted)
    if (seen.insert(guildID).second && MayAskSymbol(guildID, now)) asking.push_back(guildID);
  if (asking.empty()) return true;
  Reset();
  m_value1 = value1;
  m_value2 = value2;
  m_task = TASK_SYMBOLS;
  m_guildIDs = std::move(asking);
  return ConnectAddress(address, 3);
}

void CGuildMarkDownloader::Process() {
  CNetworkStream::Process();
  if (m_state == STATE_WORKING) {
    // The symbol requests a full send buffer held back go first.
    SendSymbolRequests();
    // What the server's packets make the client write is the server's text in the error log.
    CServerInputScope serverInput;
    // The state is tested again because SendSymbolRequests may just have finished the task. Step
    // handles at most one packet per call.
    if (m_state == STATE_WORKING && !Step()) Fail();
  } else if (m_state == STATE_DONE) {
    // Finish only marks the task as done; the connection is closed here, on the next call, after
    // the handler that finished it has returned.
    Fail();
  }
}

// Starts a new window with empty counters once the old one has run its time. The separate flag
// marks the very first use, as a start time of 0 would be a valid one.
void CGuildMarkDownloader::OpenSymbolWindow(uint32_t now) {
  if (m_symbolWindowOpen && now - m_symbolWindowStart < kSymbolWindowMSec) return;
  m_symbolWindowOpen = true;
  m_symbolWindowStart = now;
  m_symbolsAskedInWindow = 0;
  m_symbolBytesInWindow = 0;
}

// A guild not asked for before passes if the budget allows, even with its file on disk. A guild
// asked for before passes again only after a full window, and only if its file is still missing.
bool CGuildMarkDownloader::MayAskSymbol(uint32_t guildID, uint32_t now) const {
  if (m_symbolsAskedInWindow >= kSymbolsPerWindow || m_symbolBytesInWindow >= kSymbolBytesPerWindow) return false;
  const auto asked = m_symbolAskedAt.find(guildID);
  if (asked == m_symbolAskedAt.end()) return true;
  if (now - asked->second < kSymbolWindowMSec) return false;
  return !FileExistsOnDisk(GetGuildSymbolFileName(guildID).c_str());
}

void CGuildMarkDownloader::SendSymbolRequests() {
  if (m_task != TASK_SYMBOLS || !m_requested) return;
  const uint32_t now = XJTimer_GetMSec();
  OpenSymbolWindow(now);
  size_t unasked = 0;
  while (!m_symbolQueue.empty()) {
    const uint32_t guildID = m_symbolQueue.front();
    if (!MayAskSymbol(guildID, now)) {
      // A refused guild leaves the queue instead of waiting in it; otherwise the queue would never
      // empty and the task could not finish.
      ++unasked;
      m_symbolQueue.pop_front();
      continue;
    }
    const std::string path = GetGuildSymbolFileName(guildID);
    uint8_t request[13];
    request[0] = 113;
    PutU32(request + 1, guildID);
    // Describes the file already on disk, so the request tells the server which version the client
    // holds.
    PutU32(request + 5, GetFileCRC32(path.c_str()));
    PutU32(request + 9, GetFileSizeByName(path.c_str()));
    if (!Send(sizeof(request), request)) {
      // The send buffer is full: it goes to the socket now, and what the socket cannot take yet waits
      // for the next step.
      const int pending = GetSendPending();
      SendToSocket();
      // Some bytes went out, so the same guild is tried again. With no progress the loop stops,
      // and the guild stays at the front of the queue for the next Process call.
      if (GetSendPending() < pending) continue;
      return;
    }
    // Only a request that was really queued leaves the queue, counts against the budget and is
    // awaited.
    m_symbolQueue.pop_front();
    m_symbolAskedAt[guildID] = now;
    ++m_symbolsAskedInWindow;
    m_awaitedSymbols.insert(guildID);
  }
  if (unasked != 0)
    SysErrFormat("CGuildMarkDownloader: %zu guild symbols not asked for: the symbol budget is spent for now",
                 unasked);
  // Nothing left to ask for and nothing to wait for: the task is done.
  FinishSymbolsWhenAllHaveCome();
}

void CGuildMarkDownloader::FinishSymbolsWhenAllHaveCome() {
  // Both must be empty: with the queue sent but answers outstanding, closing now would lose those
  // symbols.
  if (m_state == STATE_WORKING && m_symbolQueue.empty() && m_awaitedSymbols.empty()) Finish();
}

// Returning true with nothing consumed means the packet is still incomplete; returning false makes
// Process drop the connection.
bool CGuildMarkDownloader::Step() {
  uint8_t header = 0;
  if (!Peek(1, &header)) return true;
  // Under the cipher a zero byte between packets is filler and is skipped, one per call.
  if (IsSecurityMode() && header == 0) return Skip(1);
  const int leading = DownloaderLeadingSize(header);
  if (leading == 0) {
    SysErrFormat("CGuildMarkDownloader: unknown header %u, closing the connection", unsigned(header));
    return false;
  }
  if (!HasRecvBytes(leading)) return true;
  switch (header) {
    case 255:
      return RecvHandshake();
    case 253:
      return RecvPhase();
    case 44:
      return RecvPing();
    case 102:
      return RecvMarkList();
    case 100:
      return RecvMarkBlocks();
    // Only header 133 gets here, as headers without a leading size were turned away above.
    default:
      return RecvSymbol();
  }
}

bool CGuildMarkDownloader::RecvHandshake() {
  // The handshake's content is not used on this connection; its arrival is the cue to send the
  // login values.
  Skip(13);
  QueueMarkLogin(*this, m_value1, m_value2);
  return true;
}

bool CGuildMarkDownloader::RecvPhase() {
  uint8_t packet[2];
  Recv(2, packet);
  if (packet[1] != 2) return true;
  if (!SetLoginKeyOn(*this)) return false;
  // A second ready phase would ask for everything again: the requests go out once.
  if (m_requested) return true;
  m_requested = true;
  if (m_task == TASK_MARKS) {
    const uint8_t request = 104;
    // The list counts as asked for only if the request was queued; RecvMarkList refuses a list
    // without this.
    m_listAsked = Send(1, &request);
  } else if (m_task == TASK_SYMBOLS) {
    m_symbolQueue.assign(m_guildIDs.begin(), m_guildIDs.end());
    SendSymbolRequests();
  }
  return true;
}

bool CGuildMarkDownloader::RecvPing() {
  Skip(1);
  const uint8_t answer = 254;
  Send(1, &answer);
  return true;
}

// The leading part is only peeked at, so while the rest is on its way each call checks it again
// from the start. A list of 3 pairs must state a total of 7 + 4 * 3 = 19.
bool CGuildMarkDownloader::RecvMarkList() {
  uint8_t head[7];
  Peek(7, head);
  const uint32_t total = GetU32(head + 1);
  const uint32_t count = GetU16(head + 5);
  // The total must describe exactly its pairs and fit the buffer; anything else would read into the
  // next packet or wait for ever.
  if (total < 7 || total > static_cast<uint32_t>(GetRecvBufferSize()) || total != 7 + 4 * count) {
    SysErrFormat("CGuildMarkDownloader: bad mark list (size %u, count %u)", total, count);
    return false;
  }
  if (m_task != TASK_MARKS || !m_listAsked) {
    SysErrFormat("CGuildMarkDownloader: a mark list nobody asked for");
    return false;
  }
  if (!HasRecvBytes(static_cast<int>(total))) return true;
  Skip(7);
  // One request allows one list: a second one is refused by the check above.
  m_listAsked = false;
  CGuildMarkManager& marks = CGuildMarkManager::Instance();
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t pair[4];
    Recv(4, pair);
    marks.AddMarkIDByGuildID(GetU16(pair), GetU16(pair + 2));
  }
  marks.LoadMarkImages();
  m_nextImageIndex = 0;
  return RequestBlockList();
}

// Sends the checksums of the next image's blocks, which the server answers with a packet for
// RecvMarkBlocks. When the manager has no list for that index, the download is finished.
bool CGuildMarkDownloader::RequestBlockList() {
  uint32_t crcs[guild_mark::kBlocksPerImage];
  if (!CGuildMarkManager::Instance().GetBlockCRCList(m_nextImageIndex, crcs)) {
    Finish();
    return true;
  }
  // 2 leading bytes and 4 for each checksum: 322 leaves room for 80 blocks, so a larger
  // kBlocksPerImage needs a larger request.
  uint8_t request[322];
  request[0] = 101;
  request[1] = m_nextImageIndex;
  for (uint32_t i = 0; i < guild_mark::kBlocksPerImage; ++i) PutU32(request + 2 + i * 4, crcs[i]);
  if (!Send(sizeof(request), request)) return false;
  // Noted before the index moves on, because RecvMarkBlocks accepts blocks of this image only.
  m_awaitedImage = m_nextImageIndex;
  ++m_nextImageIndex;
  return true;
}

// Works in two passes: the first checks every block's place and size, the second copies them. A
// packet with a bad layout is thus refused before any of its blocks has touched the image.
bool CGuildMarkDownloader::RecvMarkBlocks() {
  uint8_t head[10];
  Peek(10, head);
  const uint32_t total = GetU32(head + 1);
  const uint8_t imageIndex = head[5];
  const uint32_t count = GetU32(head + 6);
  if (total < 10 || total > static_cast<uint32_t>(GetRecvBufferSize()) ||
      imageIndex >= guild_mark::kMaxImages) {
    SysErrFormat("CGuildMarkDownloader: bad mark blocks (size %u, image %u)", total, imageIndex);
    return false;
  }
  // Blocks come only as the answer to the one block list asked for, of that image.
  if (m_task != TASK_MARKS || m_awaitedImage != imageIndex) {
    SysErrFormat("CGuildMarkDownloader: blocks of image %u nobody asked for", imageIndex);
    return false;
  }
  if (!HasRecvBytes(static_cast<int>(total))) return true;
  // Cleared only once the whole packet is here; cleared earlier, the next call would refuse the
  // same packet as unasked.
  m_awaitedImage = -1;
  std::vector<uint8_t> packet(total);
  Recv(static_cast<int>(total), packet.data());

  // Every block must lie inside the packet and the blocks must fill it exactly.
  size_t at = 10;
  for (uint32_t i = 0; i < count; ++i) {
    // The position never passes the total, so the subtractions cannot wrap. In a packet of 30
    // bytes the first block starts at 10 with 20 left, so its data may take up to 15 after its 5
    // leading bytes. The order matters too: the size is read only when those 5 bytes exist.
    if (total - at < 5 || packet[at] >= guild_mark::kBlocksPerImage ||
        GetU32(packet.data() + at + 1) > total - at - 5) {
      SysErrFormat("CGuildMarkDownloader: mark block %u of %u is outside its packet or image", i, count);
      return false;
    }
    at += 5 + GetU32(packet.data() + at + 1);
  }
  if (at != total) {
    SysErrFormat("CGuildMarkDownloader: mark blocks do not fill their packet (%zu of %u)", at, total);
    return false;
  }

  CGuildMarkManager& marks = CGuildMarkManager::Instance();
  at = 10;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t blockIndex = packet[at];
    const uint32_t size = GetU32(packet.data() + at + 1);
    // An oversized block is logged and skipped, and the packet's other blocks are still copied.
    if (size > guild_mark::kBlockCompressedMax)
      SysErrFormat("RecvMarkBlock: data corrupted");
    else
      marks.CopyBlockFromCompressedData(imageIndex, blockIndex, packet.data() + at + 5, size);
    at += 5 + size;
  }
  // No blocks means the image did not change, so it is neither saved nor reloaded.
  if (count != 0) {
    marks.SaveMarkImage(imageIndex);
    std::string path;
    if (marks.GetMarkImageFilename(imageIndex, path)) GetNetworkGameLayer().ReloadImageResource(path);
  }
  // RequestBlockList has already moved the index past this image, so it names the next one to
  // compare.
  if (m_nextImageIndex < marks.GetMarkImageCount()) return RequestBlockList();
  Finish();
  return true;
}

// The total is a 16-bit field covering 7 leading bytes: header, length and guild id. The checks
// run on those alone, before the picture has fully arrived, so a refused symbol is never waited
// for.
bool CGuildMarkDownloader::RecvSymbol() {
  uint8_t head[7];
  Peek(7, head);
  const uint32_t total = GetU16(head + 1);
  if (total < 7) {
    SysErrFormat("CGuildMarkDownloader: bad symbol size %u", total);
    return false;
  }
  // Only a symbol asked for, once, no larger than a symbol can be uploaded, and within the run's budget:
  // a server cannot fill the disk with files for guilds the client never asked about, nor with many
  // connections' worth of those it did.
  const uint32_t guildID = GetU32(head + 3);
  const size_t size = total - 7;
  if (m_task != TASK_SYMBOLS || !m_awaitedSymbols.count(guildID)) {
    SysErrFormat("CGuildMarkDownloader: a symbol of guild %u nobody asked for", guildID);
    return false;
  }
  if (size > kMaxSymbolSize) {
    SysErrFormat("CGuildMarkDownloader: the symbol of guild %u is too large (%zu bytes)", guildID, size);
    return false;
  }
  OpenSymbolWindow(XJTimer_GetMSec());
  if (m_symbolBytesInWindow + size > kSymbolBytesPerWindow) {
    SysErrFormat("CGuildMarkDownloader: the symbol of guild %u (%zu bytes) is beyond the symbol budget for now",
                 guildID, size);
    // Nothing more is asked for until the window ends.
    m_symbolBytesInWindow = kSymbolBytesPerWindow;
    return false;
  }
  if (!HasRecvBytes(static_cast<int>(total))) return true;
  std::vector<uint8_t> packet(total);
  Recv(static_cast<int>(total), packet.data());
  // One request allows one answer; a second symbol for the same guild is refused above.
  m_awaitedSymbols.erase(guildID);
  // An empty answer holds no picture: nothing is written, and a symbol already there stays.
  if (size != 0) {
    // Counted once, on full arrival, as the checks above may run several times for one packet.
    m_symbolBytesInWindow += size;
    const std::string folder = GetGuildSymbolPath();
    CreateDirectoryPath(folder.c_str());
    std::ofstream file(GetGuildSymbolFileName(guildID), std::ios::binary | std::ios::trunc);
    if (file) file.write(reinterpret_cast<const char*>(packet.data() + 7), static_cast<std::streamsize>(size));
  }
  FinishSymbolsWhenAllHaveCome();
  return true;
}

void CGuildMarkDownloader::Finish() {
  m_state = STATE_DONE;
  GetNetworkGameLayer().RefreshAllGuildMark();
}

// Uploader --------------------------------------------------------------------------------------------

CGuildMarkUploader::CGuildMarkUploader() {
  SetRecvBufferSize(1024);
  SetSendBufferSize(1024);
}

// Gives the symbol's memory back as well, since it can be close to 64 KB. The mark pixels and
// m_task stay until the next upload sets them.
void CGuildMarkUploader::Reset() {
  m_state = STATE_OFFLINE;
  m_value1 = m_value2 = 0;
  m_uploadKey = 0;
  m_guildID = 0;
  m_symbol.clear();
  m_symbol.shrink_to_fit();
  m_symbolCRC = 0;
}

bool CGuildMarkUploader::Start(const CSocketAddress& address, uint32_t value1, uint32_t value2,
                               uint32_t guildID, uint64_t uploadKey, int task, int* error) {
  if (!ConnectAddress(address, 3)) {
    *error = ERROR_CONNECT;
    return false;
  }
  // Filled in after the connection has been started, so a failed start leaves the values as Reset
  // cleared them. RecvHandshake and RecvPhase read them later.
  m_guildID = guildID;
  m_uploadKey = uploadKey;
  m_task = task;
  m_value1 = value1;
  m_value2 = value2;
  return true;
}

bool CGuildMarkUploader::ConnectMark(const CSocketAddress& address, uint32_t value1, uint32_t value2,
                                     uint32_t guildID, const char* fileName, int* error, uint64_t uploadKey) {
  Reset();
  Disconnect();
  int width = 0, height = 0, channels = 0;
  // The last argument makes the loader deliver 4 bytes per pixel whatever the file holds, which
  // the loop below relies on.
  stbi_uc* pixels = stbi_load(fileName, &width, &height, &channels, 4);
  if (!pixels) {
    *error = ERROR_LOAD;
    return false;
  }
  // The width is judged first: a 20x20 image reports ERROR_WIDTH, a 16x20 image ERROR_HEIGHT.
  if (width != 16 || height != 12) {
    stbi_image_free(pixels);
    *error = width != 16 ? ERROR_WIDTH : ERROR_HEIGHT;
    return false;
  }
  // Swaps red and blue, as the loader gives RGBA and the mark is sent as BGRA: 10, 20, 30, 255
  // becomes 30, 20, 10, 255.
  for (int i = 0; i < 16 * 12; ++i) {
    m_markPixels[i * 4 + 0] = pixels[i * 4 + 2];
    m_markPixels[i * 4 + 1] = pixels[i * 4 + 1];
    m_markPixels[i * 4 + 2] = pixels[i * 4 + 0];
    m_markPixels[i * 4 + 3] = pixels[i * 4 + 3];
  }
  stbi_image_free(pixels);
  // Sets the sizes again because an earlier ConnectSymbol may have left the large send buffer.
  SetRecvBufferSize(1024);
  SetSendBufferSize(1024);
  return Start(address, value1, value2, guildID, uploadKey, 0, error);
}

bool CGuildMarkUploader::ConnectSymbol(const CSocketAddress& address, uint32_t value1, uint32_t value2,
                                       uint32_t guildID, const char* fileName, int* error,
                                       uint64_t uploadKey) {
  Reset();
  Disconnect();
  int width = 0, height = 0, channels = 0;
  // Reads the size of the picture without decoding it; the file's own bytes are what is uploaded.
  if (!stbi_info(fileName, &width, &height, &channels)) {
    *error = ERROR_LOAD;
    return false;
  }
  if (width != 64 || height != 128) {
    *error = width != 64 ? ERROR_WIDTH : ERROR_HEIGHT;
    return false;
  }
  std::ifstream file(fileName, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.empty() || bytes.size() > kMaxSymbolSize) {
    *error = ERROR_LOAD;
    return false;
  }
  SetRecvBufferSize(1024);
  // Has to hold the largest upload in one piece: 65535 bytes with a symbol of kMaxSymbolSize.
  SetSendBufferSize(65536);
  if (!Start(address, value1, value2, guildID, uploadKey, 1, error)) return false;
  m_symbol = std::move(bytes);
  m_symbolCRC = CRC32Compute(m_symbol.data(), m_symbol.size());
  return true;
}

void CGuildMarkUploader::Process() {
  CNetworkStream::Process();
  // What the server's packets make the client write is the server's text in the error log.
  CServerInputScope serverInput;
  if (m_state == STATE_WORKING && !Step()) m_state = STATE_OFFLINE;
}

// Each test peeks anew because the one before may have consumed its packet, so a phase, a
// handshake and a ping in that order are read in one call.
bool CGuildMarkUploader::Step() {
  uint8_t header = 0;
  if (Peek(1, &header) && header == 253 && HasRecvBytes(2) && !RecvPhase()) return false;
  // A symbol upload resets the state inside RecvPhase, and then there is nothing more to read.
  if (m_state != STATE_WORKING) return true;
  if (Peek(1, &header) && header == 255 && HasRecvBytes(13) && !RecvHandshake()) return false;
  if (Peek(1, &header) && header == 44 && HasRecvBytes(1)) return RecvPing();
  return true;
}

bool CGuildMarkUploader::RecvHandshake() {
  Skip(13);
  return QueueMarkLogin(*this, m_value1, m_value2);
}

bool CGuildMarkUploader::RecvPing() {
  Skip(1);
  const uint8_t answer = 254;
  return Send(1, &answer);
}

bool CGuildMarkUploader::RecvPhase() {
  uint8_t packet[2];
  Recv(2, packet);
  if (packet[1] != 2) return true;
  if (!SetLoginKeyOn(*this)) {
    // Nothing may leave without the key: the connection ends here, not at the server's word.
    Reset();
    Disconnect();
    return false;
  }
  if (m_task == 0) {
    // 1 header byte, 4 for the guild id, 16 * 12 * 4 = 768 for the pixels and 8 for the upload key
    // make 781, with the key at 5 + 768 = 773.
    uint8_t upload[781];
    upload[0] = 102;
    PutU32(upload + 1, m_guildID);
    std::memcpy(upload + 5, m_markPixels, sizeof(m_markPixels));
    PutU64(upload + 773, m_uploadKey);
    return Send(sizeof(upload), upload);
  }
  if (m_symbol.empty() || m_symbol.size() > kMaxSymbolSize) return true;
  std::vector<uint8_t> upload(15 + m_symbol.size());
  upload[0] = 112;
  // The cast loses nothing, since the size check above keeps the total at 65535 or less.
  PutU16(upload.data() + 1, static_cast<uint16_t>(upload.size()));
  PutU32(upload.data() + 3, m_guildID);
  PutU64(upload.data() + 7, m_uploadKey);
  std::memcpy(upload.data() + 15, m_symbol.data(), m_symbol.size());
  const bool queued = Send(static_cast<int>(upload.size()), upload.data());
  SendToSocket();
  // The packet has its own copy of the symbol, so the uploader can let go of everything once it is
  // queued.
  Reset();
  return queued;
}

// The game stream's side of the transfers -------------------------------------------------------------

void CPythonNetworkStream::ResetMarkDownloadTimeForTest() { g_markDownloadTimed = false; }

void CPythonNetworkStream::StartMarkDownload() {
  const uint32_t now = XJTimer_GetMSec();
  if (g_markDownloadTimed && !MSecReached(now, g_nextMarkDownloadTime)) return;
  CGuildMarkDownloader* downloader = CGuildMarkDownloader::InstancePtr();
  // Leaves before the time is set, so a call without a downloader does not use up the interval.
  if (!downloader) return;
  g_markDownloadTimed = true;
  g_nextMarkDownloadTime = now + kMarkDownloadInterval;
  downloader->ConnectMarks(m_markServer, m_markLoginValue1, m_markLoginValue2);
}

// Has no interval of its own: the downloader's symbol budget limits how much is asked for.
void CPythonNetworkStream::StartSymbolDownload(const std::vector<uint32_t>& guildIDs) {
  if (CGuildMarkDownloader* downloader = CGuildMarkDownloader::InstancePtr())
    downloader->ConnectSymbols(m_markServer, m_markLoginValue1, m_markLoginValue2, guildIDs);
}

namespace {

// Gives the codes 2 to 5 for the uploader's errors. UploadMark and UploadSymbol use 0 for success
// and 1 for a missing uploader, and UploadMark adds 6 and 7.
int ModuleErrorCode(int uploaderError) {
  switch (uploaderError) {
    case CGuildMarkUploader::ERROR_CONNECT:
      return 2;
    case CGuildMarkUploader::ERROR_LOAD:
      return 3;
    case CGuildMarkUploader::ERROR_WIDTH:
      return 4;
    case CGuildMarkUploader::ERROR_HEIGHT:
      return 5;
    default:
      return 1;
  }
}

}  // namespace

int CPythonNetworkStream::UploadMark(const char* fileName) {
  if (m_guildID == 0) return 6;
  CGuildMarkUploader* uploader = CGuildMarkUploader::InstancePtr();
  if (!uploader) return 1;
  // Lifts the interval, so that the StartMarkDownload below runs at once even shortly after an
  // earlier download.
  g_markDownloadTimed = false;
  int error = 0;
  if (!uploader->ConnectMark(m_markServer, m_markLoginValue1, m_markLoginValue2, m_guildID, fileName, &error,
                             m_uploadKey))
    return ModuleErrorCode(error);
  StartMarkDownload();
  // The upload and the download are already under way here: 7 tells that the guild has no mark id
  // yet, not that the upload failed.
  if (CGuildMarkManager* marks = CGuildMarkManager::InstancePtr();
      !marks || marks->GetMarkID(m_guildID) == CGuildMarkManager::INVALID_MARK_ID)
    return 7;
  return 0;
}

// Starts only the upload; unlike UploadMark it sets off no download afterwards.
int CPythonNetworkStream::UploadSymbol(const char* fileName) {
  CGuildMarkUploader* uploader = CGuildMarkUploader::InstancePtr();
  if (!uploader) return 1;
  int error = 0;
  if (!uploader->ConnectSymbol(m_markServer, m_markLoginValue1, m_markLoginValue2, m_guildID, fileName,
                               &error, m_uploadKey))
    return ModuleErrorCode(error);
  return 0;
}
