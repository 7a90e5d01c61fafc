/*
 * Plays the authentication, game and guild mark servers for a client over non-blocking sockets.
 * The owner calls Step again and again; a step accepts waiting connections, pumps a link to read
 * it, serves the packets that have arrived whole and pumps again to send the answers. The servers
 * meet in SServerWorld: the login key issued by the authentication server is looked up by the game
 * server, whose character list carries the two values the mark server expects at its login. A
 * handler checks Has for the full packet size before Take, so a packet cut short waits for a later
 * step.
 */
#include "tests/fake_peer/GameServers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "UserInterface/GuildMarkImage.h"
#include "UserInterface/NetworkKeys.h"
#include "UserInterface/PacketBytes.h"
#include "core/Crc32.h"
#include "core/KeySettings.h"
#include "core/Xtea.h"
#include "tests/fake_peer/GamePackets.h"

namespace fake_peer {

using namespace packet_bytes;

// Links and listeners -----------------------------------------------------------------------------------

CServerLink::CServerLink(int socket) : m_socket(socket) {}

CServerLink::~CServerLink() { Close(); }

// May be called repeatedly: -1 marks the link as closed, so a descriptor number the system has
// since given to another socket is not closed by mistake. The buffers are left as they are.
void CServerLink::Close() {
  if (m_socket >= 0) ::close(m_socket);
  m_socket = -1;
}

// The keys apply to what is queued or deciphered from now on. Bytes already in m_out keep the form
// they were queued in, so an answer the client must read under the old key has to be queued before
// this call.
void CServerLink::SetKeys(const uint8_t sendKey[16], const uint8_t recvKey[16]) {
  m_security = true;
  std::memcpy(m_sendKey, sendKey, 16);
  std::memcpy(m_recvKey, recvKey, 16);
}

// The bytes of one call go through the cipher as one unit, so packets joined with Concat are
// enciphered together while packets queued one by one are enciphered separately. Nothing reaches
// the socket until Pump.
void CServerLink::Queue(const Bytes& plain) {
  if (!m_security) {
    QueueRaw(plain);
    return;
  }
  QueueRaw(EncipherLikeFlush(plain, m_sendKey));
}

void CServerLink::QueueRaw(const Bytes& raw) { m_out.insert(m_out.end(), raw.begin(), raw.end()); }

// Sends what the socket will take, then reads until nothing is waiting. Returns true only while
// the link is still open; a peer that has finished sending (recv gives 0) or a socket error closes
// the link and gives false.
bool CServerLink::Pump() {
  if (m_socket < 0) return false;
  while (!m_out.empty()) {
    // Without MSG_NOSIGNAL a write to a connection the peer has dropped would raise SIGPIPE and by
    // default end the whole process. A send may take just part of the buffer, so exactly the part
    // sent is erased.
    const ssize_t sent = ::send(m_socket, m_out.data(), m_out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      Close();
      return false;
    }
    m_out.erase(m_out.begin(), m_out.begin() + sent);
  }
  uint8_t chunk[4096];
  for (;;) {
    const ssize_t got = ::recv(m_socket, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (got > 0) {
      m_raw.insert(m_raw.end(), chunk, chunk + got);
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    Close();
    return false;
  }
}

// Makes at least n readable bytes available in m_plain, or returns false and keeps what has come
// so far. Before the keys are set, raw bytes move over unchanged. Afterwards they are deciphered
// in blocks of 8, and no more blocks than n needs: for n = 13 and an empty m_plain, two blocks
// give 16 bytes, and the 3 extra stay for the next packet.
bool CServerLink::Has(size_t n) {
  while (m_plain.size() < n) {
    if (!m_security) {
      if (m_raw.empty()) return false;
      m_plain.insert(m_plain.end(), m_raw.begin(), m_raw.end());
      m_raw.clear();
      continue;
    }
    // The cipher works on whole blocks, so a tail shorter than 8 bytes stays in m_raw until the
    // rest of its block arrives.
    if (m_raw.size() < 8) return false;
    const size_t at = m_plain.size();
    m_plain.resize(at + 8);
    XteaDecipherBlocks(m_plain.data() + at, m_raw.data(), m_recvKey, 8);
    m_raw.erase(m_raw.begin(), m_raw.begin() + 8);
  }
  return true;
}

size_t CServerLink::Available() {
  // Asks for more than can be there, so Has runs until the raw input is used up and its false
  // result is expected. With 3 plain and 20 raw bytes under a key it asks for 31, deciphers two
  // blocks and leaves 19 plain and 4 raw.
  Has(m_plain.size() + m_raw.size() + 8);
  return m_plain.size();
}

// The caller must have seen Has(n) succeed. Erasing moves the remaining bytes to the front, so
// handlers copy the fields they need before they call this.
void CServerLink::Take(size_t n) {
  m_plain.erase(m_plain.begin(), m_plain.begin() + static_cast<std::ptrdiff_t>(n));
}

// Enciphered input comes in blocks of 8, and zero bytes may fill the space behind a packet. Call
// this only between packets and once the keys are set, since a zero inside a packet is data.
void CServerLink::SkipFiller() {
  while (Has(1) && m_plain[0] == 0) Take(1);
}

CListener::~CListener() {
  if (m_socket >= 0) ::close(m_socket);
}

bool CListener::Listen(uint16_t port, const char* host) {
  m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (m_socket < 0) return false;
  const int on = 1;
  ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, host, &address.sin_addr) != 1) return false;
  // With port 0 the system picks a free port, so the address is read back after bind and m_port
  // holds the real number.
  socklen_t length = sizeof(address);
  if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(m_socket, 16) != 0 ||
      ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(m_socket);
    m_socket = -1;
    return false;
  }
  m_port = ntohs(address.sin_port);
  return true;
}

// Gives -1 both when no connection is waiting and when there is no listener, which ends the accept
// loops in the Step methods. The accepted socket does not take over the listener's flags on Linux,
// so they are passed again.
int CListener::AcceptOne() {
  if (m_socket < 0) return -1;
  return ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

// The shared world -------------------------------------------------------------------------------------

void UseTestKeys() {
  // The settings are one object reached through Instance, so these values replace what the whole
  // process uses. Set them before a key is derived from them.
  CKeySettings& keys = CKeySettings::Instance();
  keys.Set("locale_key_drel", "testlocalekey-01");
  keys.Set("locale_key_we_korea", "testlocalekey-02");
  keys.Set("auth_key_string", "testauthenticationkeystring-0032");
  keys.Set("auth_key_table_seed", "0x5a17c0de");
  keys.Set("auth_key_table_xor", "0x9e3779b9");
  keys.Set("auth_key_table_add", "12345");
}

namespace {

// Declared early because the character selection needs it; the body stands in the second unnamed
// namespace below, which is the same namespace within one source file.
int64_t SteadyMSec();

// Builds a character whose fields follow from its arguments, so repeated runs give the same list.
// The play time differs by id: 101 gives 707 minutes and 102 gives 714. A name too long for the
// field is cut and still terminated.
SSimplePlayer MakePlayer(uint32_t id, const char* name, uint8_t race, uint8_t level, uint16_t gamePort) {
  SSimplePlayer p;
  p.id = id;
  std::snprintf(p.name, sizeof(p.name), "%s", name);
  p.job = race;
  p.level = level;
  p.playMinutes = id * 7;
  p.st = 6, p.ht = 4, p.dx = 3, p.iq = 3;
  p.mainPart = 1000 + race;
  p.hairPart = 2;
  p.accePart = 0;
  // Copied byte by byte, so the address lies in network order in memory whatever the byte order of
  // the host.
  const uint8_t loopback[4] = {127, 0, 0, 1};
  std::memcpy(&p.addr, loopback, 4);
  p.port = gamePort;
  return p;
}

// The game server sends 1 on connecting, 2 for the login, 3 for the selection, 4 for loading and 5
// for the game, and keeps the same numbers in client.phase. The authentication server moves its
// clients to 10, and 0 answers the choice of an empty or invalid slot.
Bytes Phase(uint8_t phase) { return {253, phase}; }

// A packet of 13 bytes: the header and three 32-bit numbers. The servers that check the answer
// expect the same id, the time plus twice the delta, and a delta of 0: 5000 and 25 must come back
// as 5050 and 0, and 1000 and 50 as 1100 and 0.
Bytes Handshake(uint8_t header, uint32_t id, uint32_t time, int32_t delta) {
  PacketWriter w;
  w.U8(header).U32(id).U32(time).U32(static_cast<uint32_t>(delta));
  return w.Get();
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A server may fill a text field to its last byte, without a terminator.
Bytes FixedText(uint8_t header, size_t fieldSize, const std::string& text) {
  // The packet starts as zeros, so a short text is padded and a long one is cut at the field size.
  // "NOID" in a field of 9 gives the header, 4 letters and 5 zeros.
  Bytes packet(1 + fieldSize, 0);
  packet[0] = header;
  std::memcpy(packet.data() + 1, text.data(), std::min(text.size(), fieldSize));
  return packet;
}

}  // namespace

// Fills three of the account's slots; an id of 0 marks a slot as free. Just the first character
// has a guild. gamePort ends up in the character records, so it must be the port the game server
// really listens on.
SServerWorld SServerWorld::MakeSample(uint16_t gamePort) {
  SServerWorld world;
  SSampleAccount account;
  account.id = "sample";
  account.password = "sample";
  account.empire = 1;
  account.players[0] = MakePlayer(101, "Aldren", 0, 12, gamePort);
  account.players[1] = MakePlayer(102, "Brisa", 1, 7, gamePort);
  account.players[2] = MakePlayer(103, "Corvin", 2, 3, gamePort);
  account.guildIDs[0] = 5;
  account.guildNames[0] = "Lanterns";
  world.accounts[account.id] = account;
  // Guild 5 has a mark: a small red square on blue.
  uint8_t mark[16 * 12 * 4];
  // i counts pixels row by row, 16 to a row, with four bytes each in the order blue, green, red,
  // alpha. The inner square covers columns 4 to 11 and rows 3 to 8: i = 52 is column 4 of row 3,
  // so it is red.
  for (int i = 0; i < 16 * 12; ++i) {
    const bool inner = (i % 16) >= 4 && (i % 16) < 12 && (i / 16) >= 3 && (i / 16) < 9;
    mark[i * 4 + 0] = inner ? 0 : 200;
    mark[i * 4 + 1] = 0;
    mark[i * 4 + 2] = inner ? 220 : 0;
    mark[i * 4 + 3] = 255;
  }
  world.AddMark(5, 0, mark);
  return world;
}

// Records which mark the guild uses and draws it into the 512 by 512 image that holds it. Drawing
// an existing id again overwrites its pixels.
void SServerWorld::AddMark(uint32_t guildID, uint32_t markID, const uint8_t* bgra16x12) {
  guildMarks[guildID] = markID;
  const guild_mark::SMarkPlace place = guild_mark::GetMarkPlace(markID);
  std::vector<uint8_t>& image = markImages[place.imageIndex];
  // A new image starts as zeros; one that already has its full size keeps its contents.
  image.resize(size_t{512} * 512 * 4, 0);
  for (int row = 0; row < 12; ++row) {
    // Places are counted from the last row of the buffer upwards, while the rows inside a mark
    // keep their order: y = 0 fills rows 500 to 511 and y = 12 fills rows 488 to 499. The block
    // reader in CMarkServer::Serve turns y round in the same way, and the two must agree.
    const int top = 512 - place.y - 12 + row;
    std::memcpy(image.data() + (size_t(top) * 512 + place.x) * 4, bgra16x12 + row * 16 * 4, 16 * 4);
  }
}

// Authentication server ---------------------------------------------------------------------------------

void CAuthServer::SendToAll(const Bytes& plain) {
  // Enciphered per client, since each link has its own keys. The bytes leave when the next Step
  // pumps the links.
  for (SClient& client : m_clients) client.link->Queue(plain);
}

void CAuthServer::CloseAll() {
  // The clients stay in the list for now; the next Step finds their links closed, skips them and
  // drops them.
  for (SClient& client : m_clients) client.link->Close();
}

void CAuthServer::Step() {
  for (int socket; (socket = m_listener.AcceptOne()) >= 0;) {
    SClient client;
    client.link = std::make_unique<CServerLink>(socket);
    client.handshakeId = 0x33;
    client.link->Queue(Concat({Phase(1), Handshake(255, client.handshakeId, 5000, 25)}));
    m_clients.push_back(std::move(client));
  }
  for (SClient& client : m_clients) {
    // A link that closed while being read is not served. The second Pump below sends the answers
    // in this step instead of the next one.
    if (!client.link->Pump()) continue;
    Serve(client);
    client.link->Pump();
  }
  // Done after the loop, because removing elements from m_clients while walking over it would
  // invalidate the iteration.
  std::erase_if(m_clients, [](const SClient& c) { return c.link->IsClosed(); });
}

// Works through the input until a packet is incomplete or the link closes. State 0 waits for the
// handshake answer, 1 for the login and 2 means the login has been answered. Bytes of an
// incomplete packet are left in place and looked at again on the next call.
void CAuthServer::Serve(SClient& client) {
  CServerLink& link = *client.link;
  for (;;) {
    if (client.state >= 1) link.SkipFiller();
    if (!link.Has(1)) return;
    const uint8_t header = link.Data()[0];
    if (header == 254) {
      link.Take(1);
      continue;
    }
    if (client.state == 0) {
      if (header != 255 || !link.Has(13)) return;
      const bool echoed = GetU32(link.Data() + 1) == client.handshakeId && GetU32(link.Data() + 5) == 5050 &&
                          GetU32(link.Data() + 9) == 0;
      link.Take(13);
      if (!echoed) {
        link.Close();
        return;
      }
      // Queued before the key is set, so the client gets the phase in plain; the other way round
      // it would arrive enciphered under a key the client has not yet been told to use.
      link.Queue(Phase(10));
      uint8_t key[16];
      NetworkKeys_GetLoginKey(key);
      link.SetKey(key);
      client.state = 1;
      continue;
    }
    if (header == 108 || header == 202) {
      if (!link.Has(10)) return;
      // Keeps the header and the text for a test to read, for instance "202 " followed by what was
      // typed.
      m_lastAnswer = std::to_string(header) + " " + GetText(link.Data() + 1, 9);
      link.Take(10);
      // The same six bytes as an accepted login: header, four bytes of key and the result 1. This
      // key is not entered in loginKeys.
      if (header == 108) link.Queue(Bytes{150, 0x77, 0, 0, 0, 1});
      continue;
    }
    if (header == 201) {
      if (!link.Has(6)) return;
      m_lastAnswer = "201 " + GetText(link.Data() + 1, 5);
      link.Take(6);
      continue;
    }
    if (header != 111 || client.state != 1) {
      link.Close();
      return;
    }
    // 65 bytes: header 1, account 31, password 17 and the client's key block 16, hence the offsets
    // 1, 32 and 49.
    if (!link.Has(65)) return;
    const std::string id = GetText(link.Data() + 1, 31);
    const std::string password = GetText(link.Data() + 32, 17);
    SServerWorld::SKey issued;
    issued.account = id;
    std::memcpy(issued.clientKey, link.Data() + 49, 16);
    link.Take(65);
    // Set before the answer is chosen, so any outcome, a refusal included, uses up the login: a
    // second login packet on this link closes it.
    client.state = 2;
    switch (m_answer) {
      case EAnswer::Silent:
        break;
      case EAnswer::Refuse:
        link.Queue(Bytes{150, 0, 0, 0, 0, 0});
        break;
      case EAnswer::FailText:
        link.Queue(FixedText(7, 9, m_failText));
        break;
      case EAnswer::MatrixCard:
        link.Queue(PacketWriter().U8(116).U32(0x01020304).U32(0x0A0B0C0D).Get());
        break;
      case EAnswer::Accept: {
        // An unknown account is told so; a known one with another password is told the password is wrong.
        const auto account = m_world.accounts.find(id);
        if (account == m_world.accounts.end() || account->second.password != password) {
          link.Queue(FixedText(7, 9, account == m_world.accounts.end() ? "NOID" : "WRONGPWD"));
          break;
        }
        // The counter moves on with every accepted login, so a later login does not replace an
        // earlier key. The entry keeps the account and the client's key block, which the game
        // server uses to check the key's owner and to find a password login's session key.
        const uint32_t key = m_world.nextLoginKey++;
        m_world.loginKeys[key] = issued;
        link.Queue(PacketWriter().U8(150).U32(key).U8(1).Get());
        break;
      }
    }
  }
}

// Game server ---------------------------------------------------------------------------------------------

void CGameServer::SendToAll(const Bytes& plain) {
  for (SClient& client : m_clients) client.link->Queue(plain);
}

void CGameServer::CloseAll() {
  for (SClient& client : m_clients) client.link->Close();
}

// The order matters: input is served first, then the timed events run for clients in the game, and
// the last Pump sends both the answers and the events. A client that enters the game in this step
// can already get its first events in it.
void CGameServer::Step() {
  for (int socket; (socket = m_listener.AcceptOne()) >= 0;) {
    SClient client;
    client.link = std::make_unique<CServerLink>(socket);
    client.link->Queue(Concat({Phase(1), Handshake(255, 7, 1000, 50)}));
    m_clients.push_back(std::move(client));
  }
  // The steady clock does not jump when the system time is changed, and SteadyMSec reads the same
  // one, so the times stored by the handlers can be compared with now.
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  for (SClient& client : m_clients) {
    if (!client.link->Pump()) continue;
    Serve(client);
    const bool pingDue = m_pingNow || now - client.lastPing >= kPingIntervalMSec;
    if (client.phase == 5 && !client.link->IsClosed() && pingDue) {
      client.lastPing = now;
      client.link->Queue(Bytes{44});
      // Said as it is sent: the client answers it after everything it sent before it read the ping, so
      // a watcher of this log can tell what the client sent before a moment it saw and what after.
      Log("game: sends PING");
    }
    // 0 means that nothing is scheduled; SendCombatSample sets it back to 0, so the sample goes
    // out once per entry into the game.
    if (client.phase == 5 && client.combatSampleAt != 0 && now >= client.combatSampleAt)
      SendCombatSample(client);
    // The wolf comes back either on request or by time. In both modes a monsterReturnAt other than
    // 0 says that it is dead, so a request made while it lives has no effect.
    const bool wolfDue = m_wolfReturnsOnRequest ? m_returnWolfNow : now >= client.monsterReturnAt;
    if (client.phase == 5 && client.monsterReturnAt != 0 && wolfDue) {
      // The dead wolf goes, and a new one stands where it stood.
      client.monsterReturnAt = 0;
      // The new wolf uses the same vid, so the dead one has to be removed before it is added
      // again. SendSampleMonster also restores its health.
      client.link->Queue(PacketWriter().U8(2).U32(kSampleMonsterVID).Get());
      SendSampleMonster(client);
      Log("game: the wolf comes back");
    }
    if (client.phase == 5 && !client.link->IsClosed()) WalkSampleWanderer(client, now);
    if (m_soak && client.phase == 5 && !client.link->IsClosed()) SendSoakTraffic(client, now);
    client.link->Pump();
  }
  // The requests are cleared after the loop so that every client of this step sees them. One that
  // nobody could use is dropped rather than kept.
  m_pingNow = false;
  m_returnWolfNow = false;
  // Closed clients stay listed until the server is stepped with none open, so tests can read phases.
  if (std::all_of(m_clients.begin(), m_clients.end(), [](const SClient& c) { return c.link->IsClosed(); }))
    m_clients.clear();
}

// Hands the input to the handler of the client's phase, which is looked up anew for each packet as
// a handler may change it. A handler returns false when it needs more bytes or has closed the
// link. ServeGame splits the whole input itself, so the loop ends after it.
void CGameServer::Serve(SClient& client) {
  CServerLink& link = *client.link;
  for (bool progress = true; progress && !link.IsClosed();) {
    if (client.phase >= 2) link.SkipFiller();
    if (!link.Has(1)) return;
    const uint8_t header = link.Data()[0];
    // Accepted in any phase. Only one at the front of the input is taken here; in the game, one
    // behind other packets goes through ServeGame.
    if (header == 254) {
      m_received.push_back(header);
      link.Take(1);
      if (client.phase == 5) Log("game: received PING_ANSWER");
      continue;
    }
    switch (client.phase) {
      case 1:
        progress = ServeHandshake(client);
        break;
      case 2:
        progress = ServeLogin(client);
        break;
      case 3:
        progress = ServeSelect(client);
        break;
      case 4:
        progress = ServeLoading(client);
        break;
      default:
        ServeGame(client);
        return;
    }
  }
}

bool CGameServer::ServeHandshake(SClient& client) {
  CServerLink& link = *client.link;
  if (link.Data()[0] != 255) {
    link.Close();
    return false;
  }
  if (!link.Has(13)) return false;
  m_received.push_back(255);
  // Unlike the authentication server, a wrong echo does not end the connection: the result is kept
  // for a test to read and the login goes on.
  m_handshakeSynced =
      GetU32(link.Data() + 1) == 7 && GetU32(link.Data() + 5) == 1100 && GetU32(link.Data() + 9) == 0;
  link.Take(13);
  link.Queue(Phase(2));
  uint8_t key[16];
  NetworkKeys_GetLoginKey(key);
  link.SetKey(key);
  client.phase = 2;
  return true;
}

void CGameServer::SendCharacterList(SClient& client) {
  SSampleAccount& account = *client.account;
  // Any count other than 3 is sent as the list of five.
  const int slots = account.slotCount == 3 ? 3 : 5;
  // The size is the header, 175 bytes per character, 4 per guild id, 13 per guild name and 8 for
  // the two mark values: 1 + 525 + 12 + 39 + 8 = 585 for three slots and 969 for five. With three
  // slots the ids start at 526, the names at 538 and the values at 577.
  Bytes list(slots == 3 ? 585 : 969, 0);
  list[0] = slots == 3 ? 6 : 32;
  const size_t ids = 1 + slots * 175, names = ids + slots * 4, values = names + slots * 13;
  for (int i = 0; i < slots; ++i) {
    account.players[i].Write(list.data() + 1 + i * 175);
    PutU32(list.data() + ids + i * 4, account.guildIDs[i]);
    PutText(list.data() + names + i * 13, 13, account.guildNames[i]);
  }
  // The client shows these two values to the mark server, which compares them with the same fields
  // of the world.
  PutU32(list.data() + values, m_world.markLoginValue1);
  PutU32(list.data() + values + 4, m_world.markLoginValue2);
  client.link->Queue(Concat({list, Bytes{90, account.empire}}));
}

// Takes either a password login (header 1) or a login key from the authentication server (header
// 109). Both end with the character list and phase 3. After a refusal the client stays in phase 2
// and may try again on the same link.
bool CGameServer::ServeLogin(SClient& client) {
  CServerLink& link = *client.link;
  const uint8_t header = link.Data()[0];
  std::string id;
  if (header == 1) {
    // Header 1, account 31 and password 17. The key login below has 52 bytes: header 1, account
    // 31, login key 4 and key block 16.
    if (!link.Has(49)) return false;
    id = GetText(link.Data() + 1, 31);
    const std::string password = GetText(link.Data() + 32, 17);
    link.Take(49);
    const auto found = m_world.accounts.find(id);
    if (found == m_world.accounts.end() || found->second.password != password) {
      m_received.push_back(header);
      link.Queue(FixedText(7, 9, found == m_world.accounts.end() ? "NOID" : "WRONGPWD"));
      return true;
    }
    // A password login keeps the locale's key until the selection; the session pair is the block of
    // the account's last authentication login (zeros when there was none).
    std::memset(client.clientKey, 0, 16);
    for (const auto& [key, issued] : m_world.loginKeys)
      if (issued.account == id) std::memcpy(client.clientKey, issued.clientKey, 16);
  } else if (header == 109) {
    if (!link.Has(52)) return false;
    id = GetText(link.Data() + 1, 31);
    const uint32_t key = GetU32(link.Data() + 32);
    std::memcpy(client.clientKey, link.Data() + 36, 16);
    link.Take(52);
    const auto issued = m_world.loginKeys.find(key);
    uint8_t sendKey[16];
    NetworkKeys_EncipherClientKey(client.clientKey, sendKey);
    // The session pair is set before the login key is checked, so even a refusal goes out under
    // it. The client's own key block deciphers what it sends; the pair's other key is derived from
    // that block.
    link.SetKeys(sendKey, client.clientKey);
    // A key must be known and must have been issued to this very account; a key of another account
    // is refused like an unknown one.
    if (issued == m_world.loginKeys.end() || issued->second.account != id) {
      m_received.push_back(header);
      link.Queue(FixedText(7, 9, "NOID"));
      return true;
    }
  } else {
    link.Close();
    return false;
  }
  m_received.push_back(header);
  Bytes prompts;
  // The prompts are joined and go out ahead of the list or the forced refusal, in the order of
  // m_prompts. Numbers not handled here are skipped, and the login goes on without waiting for an
  // answer.
  for (uint8_t prompt : m_prompts) {
    if (prompt == 116)
      prompts = Concat({prompts, PacketWriter().U8(116).U32(0x01020304).U32(0x0A0B0C0D).Get()});
    else if (prompt == 201)
      prompts = Concat({prompts, FixedText(201, 9, "QUIZ-7")});
    else if (prompt == 202)
      prompts = Concat({prompts, Bytes{202}});
    else if (prompt == 203) {
      Bytes failure(130, 0);
      failure[0] = 203;
      prompts = Concat({prompts, failure});
    }
  }
  if (!prompts.empty()) link.Queue(prompts);
  // A test can force this refusal for a login that passed its checks. It comes before the account
  // is attached, so the client stays in phase 2.
  if (!m_loginFailure.empty()) {
    link.Queue(FixedText(7, 9, m_loginFailure));
    return true;
  }
  // The client keeps a pointer into the world, so characters made, renamed or deleted here are
  // still so at the next login. The account entry must outlive the client.
  client.account = &m_world.accounts[id];
  client.loggedIn = true;
  Log("login: " + id + " logs in");
  SendCharacterList(client);
  // For a password login, the list and this phase still go out under the locale's key, and the
  // session pair takes over right behind them. A login by key has the same pair already.
  link.Queue(Phase(3));
  uint8_t sendKey[16];
  NetworkKeys_EncipherClientKey(client.clientKey, sendKey);
  link.SetKeys(sendKey, client.clientKey);
  client.phase = 3;
  return true;
}

// Sends the chosen character in one of four layouts, picked by m_mainKind, and moves the client to
// loading.
void CGameServer::SendMainCharacter(SClient& client, uint8_t slot) {
  const SSimplePlayer& player = client.account->players[slot];
  const uint8_t kind = static_cast<uint8_t>(m_mainKind);
  // The sizes follow from the fields: 138 bytes up to the name's end, 12 for the position and one
  // last byte make 151. Kind 113 adds the empire (152), 137 adds a music name of 25 (177) and 138
  // also a volume of 4 (181).
  Bytes packet(kind == 15 ? 151 : kind == 113 ? 152 : kind == 137 ? 177 : 181, 0);
  packet[0] = kind;
  // EnterGame builds the same number from the slot. They must agree, or the client would not find
  // its own character among those that appear.
  PutU32(packet.data() + 1, 0x5000 + slot);
  PutU32(packet.data() + 5, player.job);
  PutText(packet.data() + 9, 129, player.name);
  int xAt = 138;
  if (kind == 137 || kind == 138) {
    PutText(packet.data() + 138, 25, "field_a.mp3");
    xAt = 163;
  }
  if (kind == 138) {
    const float volume = 0.5f;
    uint32_t bits;
    // Copies the bits of the float, as the packet carries its representation and not a converted
    // number.
    std::memcpy(&bits, &volume, 4);
    PutU32(packet.data() + 163, bits);
    xAt = 167;
  }
  // The coordinates move with the music fields: they start at 138, 163 or 167. The four bytes
  // after them stay 0.
  PutU32(packet.data() + xAt, static_cast<uint32_t>(kSampleMapX));
  PutU32(packet.data() + xAt + 4, static_cast<uint32_t>(kSampleMapY));
  if (kind == 15)
    packet[150] = 1;
  else if (kind == 113)
    packet[150] = client.account->empire, packet[151] = 1;
  else
    packet[packet.size() - 2] = client.account->empire, packet[packet.size() - 1] = 1;
  // The header and 255 values of 8 bytes. Value n lies at 1 + n * 8, so the level, number 1,
  // starts at byte 9.
  Bytes points(2041, 0);
  points[0] = 16;
  PutU64(points.data() + 1 + 1 * 8, player.level);
  client.link->Queue(Concat({Phase(4), packet, points}));
  client.phase = 4;
}

// Serves the character list: create, delete, choose, set the empire, rename and answer the clock.
// A packet is recorded in m_received once it is whole, so one that arrives in pieces is not
// recorded twice.
bool CGameServer::ServeSelect(SClient& client) {
  CServerLink& link = *client.link;
  SSampleAccount& account = *client.account;
  const uint8_t header = link.Data()[0];
  switch (header) {
    case 4: {
      if (!link.Has(138)) return false;
      const uint8_t slot = link.Data()[1];
      const std::string name = GetText(link.Data() + 2, 129);
      const uint8_t race = link.Data()[131];
      link.Take(138);
      // The slot is tested first, so a number out of range is not used as an index. An occupied
      // slot and an empty name get the same refusal.
      if (slot >= 5 || account.players[slot].id != 0 || name.empty()) {
        link.Queue(Bytes{9, 1});
        break;
      }
      // The id comes from the slot, so a character made in slot 3 gets 203, apart from the
      // sample's 101 to 103. Its port is this server's own, so the client returns here.
      account.players[slot] = MakePlayer(200 + slot, name.c_str(), race, 1, GetPort());
      Bytes created(177, 0);
      created[0] = 8;
      created[1] = slot;
      account.players[slot].Write(created.data() + 2);
      link.Queue(created);
      break;
    }
    case 5: {
      if (!link.Has(10)) return false;
      const uint8_t slot = link.Data()[1];
      const std::string code = GetText(link.Data() + 2, 8);
      link.Take(10);
      // A bad slot, a free slot and a wrong code share one answer without a reason.
      if (slot >= 5 || account.players[slot].id == 0 || code != "1234567") {
        link.Queue(Bytes{11});
        break;
      }
      // A default character has id 0, which is how a free slot is told from a used one.
      account.players[slot] = SSimplePlayer();
      link.Queue(Bytes{10, slot});
      break;
    }
    case 6: {
      if (!link.Has(2)) return false;
      const uint8_t slot = link.Data()[1];
      link.Take(2);
      if (slot >= 5 || account.players[slot].id == 0) {
        link.Queue(Phase(0));
        break;
      }
      // The selection first measures the clock once more; loading follows the answer.
      client.sessionHandshake = true;
      // Remembered because the main character is sent only after the clock answer, and EnterGame
      // needs the slot again later.
      client.selectedSlot = slot;
      Log("select: received CHARACTER_SELECT slot=" + std::to_string(slot) + " (" +
          account.players[slot].name + ")");
      // The slot is part of the time, so the answer shows which selection it belongs to: slot 1
      // sends 2001 with delta 20 and expects 2041.
      link.Queue(Handshake(255, 9, 2000 + slot, 20));
      // Sets the origin so that the steady clock minus clockOrigin reads the sent time plus its
      // delta at this moment: 2021 for slot 1.
      client.clockOrigin = SteadyMSec() - (2000 + slot + 20);
      break;
    }
    case 90: {
      if (!link.Has(2)) return false;
      account.empire = link.Data()[1];
      link.Take(2);
      // The account's empire, as the server keeps it, answers the choice.
      link.Queue(Bytes{90, account.empire});
      break;
    }
    case 106: {
      if (!link.Has(131)) return false;
      const uint8_t slot = link.Data()[1];
      const std::string name = GetText(link.Data() + 2, 129);
      link.Take(131);
      if (slot < 5 && account.players[slot].id != 0) {
        std::snprintf(account.players[slot].name, sizeof(account.players[slot].name), "%s", name.c_str());
        // 134 bytes: header 1, character id 4 and name 129. The answer names the character by its
        // id, where the request named the slot.
        Bytes changed(134, 0);
        changed[0] = 107;
        PutU32(changed.data() + 1, account.players[slot].id);
        PutText(changed.data() + 5, 129, name);
        link.Queue(changed);
      } else {
        // A name for no character is refused as a creation is.
        link.Queue(Bytes{9, 1});
      }
      break;
    }
    case 252: {
      if (!link.Has(13)) return false;
      // The answer keeps the id and carries time + 2 * delta with delta 0.
      m_handshakeSynced = GetU32(link.Data() + 1) == 9 &&
                          GetU32(link.Data() + 5) == 2040u + client.selectedSlot &&
                          GetU32(link.Data() + 9) == 0;
      link.Take(13);
      // Recorded here because this case returns on its own and does not reach the shared line at
      // the end.
      m_received.push_back(header);
      link.Queue(Bytes{252});
      // Works once per selection: the first answer after a choice brings the main character, and a
      // further one gets just the short reply.
      if (client.sessionHandshake) {
        client.sessionHandshake = false;
        SendMainCharacter(client, client.selectedSlot);
      }
      return true;
    }
    default:
      // The length of an unknown packet cannot be told, so the place where the next one starts is
      // lost and the link is closed.
      link.Close();
      return false;
  }
  m_received.push_back(header);
  return true;
}

// While loading, the client may send its report of 67 bytes and stays in this phase; the single
// byte 10 then takes it into the game. Anything else closes the link.
bool CGameServer::ServeLoading(SClient& client) {
  CServerLink& link = *client.link;
  const uint8_t header = link.Data()[0];
  if (header == 241) {
    // The client report: which program and build logs in.
    if (!link.Has(67)) return false;
    m_received.push_back(header);
    link.Take(67);
    return true;
  }
  if (header != 10) {
    link.Close();
    return false;
  }
  m_received.push_back(header);
  link.Take(1);
  EnterGame(client);
  return true;
}

void CGameServer::Log(const std::string& line) {
  m_gameLog.push_back(line);
  // Keeps the last 4096 lines. The sink still gets each line as it is written, so it sees more
  // than m_gameLog in a long run.
  if (m_gameLog.size() > 4096) m_gameLog.erase(m_gameLog.begin());
  if (m_logSink) m_logSink(line);
}

// Moves the client into the game and sends its surroundings in a fixed order: the phase, the clock
// and the main character first, as the later packets refer to a world that must already exist.
void CGameServer::EnterGame(SClient& client) {
  client.phase = 5;
  client.mainVID = 0x5000 + client.selectedSlot;
  const SSimplePlayer& player = client.account->players[client.selectedSlot];
  // The server's clock, then the main character on the sample map.
  const uint64_t serverTime = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::system_clock::now().time_since_epoch())
                                                        .count());
  PacketWriter time;
  // The 64-bit wall clock time goes out as two halves of 32 bits, the low one first.
  time.U8(106).U32(static_cast<uint32_t>(serverTime)).U32(static_cast<uint32_t>(serverTime >> 32));
  PacketWriter add;
  add.U8(1).U32(client.mainVID).U32(0).U32(kSampleMapX).U32(kSampleMapY).U32(0).U8(6).U32(player.job);
  add.U8(100).U8(100).U8(0).U32(0).U32(0);
  client.link->Queue(Concat({Phase(5), time.Get(), add.Get()}));
  Log("game: " + std::string(player.name) + " enters the sample map at " + std::to_string(kSampleMapX) +
      ", " + std::to_string(kSampleMapY));
  SendSampleWorld(client);
  SendGuild(client);
  SendGuardWhisper(client);
  // The guard stands on the atlas a little north-east of where the player enters.
  const Bytes guard = AtlasMark(1, "Guard", kSampleMapX + 400, kSampleMapY - 400);
  PacketWriter marks;
  // The size counts the 5 bytes before the marks: header 1, size 2 and count 2. With one mark of
  // 138 bytes it is 143.
  marks.U8(115).U16(static_cast<uint16_t>(5 + guard.size())).U16(1).Raw(guard);
  client.link->Queue(marks.Get());
  Log("game: sends the atlas mark of the guard");
  // The wolf, the points and the party follow once the main character has appeared and the client has
  // settled into the world (a character still loading would hold the entry back).
  client.combatSampleAt = SteadyMSec() + kCombatSampleDelayMSec;
}

// A record of 138 bytes: kind 1, name 129 and two coordinates of 4. The casts keep the bits of a
// negative coordinate.
Bytes CGameServer::AtlasMark(uint8_t kind, const std::string& name, int32_t x, int32_t y) {
  Bytes mark(138, 0);
  mark[0] = kind;
  PutText(mark.data() + 1, 129, name);
  PutU32(mark.data() + 130, static_cast<uint32_t>(x));
  PutU32(mark.data() + 134, static_cast<uint32_t>(y));
  return mark;
}

void CGameServer::SendGuild(SClient& client) {
  // A character of a guild meets its guild: the guild's record, then two members, the player and one
  // other, each with its name.
  const uint8_t slot = client.selectedSlot;
  const uint32_t guildID = client.account->guildIDs[slot];
  if (guildID == 0) return;
  const SSimplePlayer& player = client.account->players[slot];
  // The guild packets share the header 75 and a size that counts the whole packet; the byte at
  // offset 3 tells them apart, 8 for the guild's record and 2 for the member list.
  Bytes info(4 + 39, 0);
  info[0] = 75;
  PutU16(info.data() + 1, static_cast<uint16_t>(info.size()));
  info[3] = 8;
  PutU16(info.data() + 4, 2);
  PutU16(info.data() + 6, 10);
  PutU32(info.data() + 8, guildID);
  PutU32(info.data() + 12, player.id);
  info[20] = 1;
  PutText(info.data() + 21, 13, client.account->guildNames[slot]);
  const std::pair<uint32_t, std::string> members[] = {{player.id, player.name},
                                                      {kSampleGuildMemberPID, "Tamsin"}};
  Bytes list(4, 0);
  list[0] = 75;
  list[3] = 2;
  for (const auto& [pid, name] : members) {
    Bytes record(13 + 129, 0);
    PutU32(record.data(), pid);
    record[4] = pid == player.id ? 1 : 2;
    // The second member takes the race and level of the player too; just its id, name and the byte
    // at offset 4 differ.
    record[6] = player.job;
    record[7] = player.level;
    record[12] = 1;
    PutText(record.data() + 13, 129, name);
    list.insert(list.end(), record.begin(), record.end());
  }
  // Filled in last, when the length is known: 4 bytes and two records of 142 make 288.
  PutU16(list.data() + 1, static_cast<uint16_t>(list.size()));
  client.link->Queue(Concat({info, list}));
  Log("game: sends the guild " + client.account->guildNames[slot] + " of two members");
}

// Deciphers what has arrived, splits it into packets and offers each to the handlers of its
// header. Input that the splitter does not count as used stays in the link for the next call.
void CGameServer::ServeGame(SClient& client) {
  CServerLink& link = *client.link;
  const size_t available = link.Available();
  std::vector<SClientPacket> packets;
  int unknown = -1;
  const size_t used = SplitClientPackets(link.Data(), available, &packets, &unknown);
  link.Take(used);
  for (const SClientPacket& packet : packets) {
    m_received.push_back(packet.header);
    Log("game: received " + DescribeClientPacket(packet));
    if (packet.header == 3 && IsChatCommand(packet, "/phase_select")) {
      // Back to the character selection: the world is left and the account's list stands as it was.
      Log("game: received the way back to the selection");
      client.link->Queue(Phase(3));
      client.phase = 3;
      // The packets split off behind this command are dropped: they were meant for the world the
      // client has just left, and their bytes are already taken from the link.
      break;
    }
    if (packet.header == 3) EchoChat(client, packet);
    // Each click goes to both handlers for header 26, and a handler checks for itself whether it
    // is concerned.
    if (packet.header == 26) AnswerGuardClick(client, packet);
    if (packet.header == 26) OpenGuardShop(client, packet);
    if (packet.header == 50) AnswerShop(client, packet);
    if (packet.header == 15) AnswerPickUp(client, packet);
    if (packet.header == 29) HearGuardAnswer(packet);
    if (packet.header == 2) AnswerAttack(client, packet);
    if (packet.header == 11) AnswerItemUse(client, packet);
    if (packet.header == 13) AnswerItemMove(client, packet);
    if (packet.header == 16 || packet.header == 18) AnswerQuickSlot(client, packet);
  }
  if (unknown >= 0) {
    // Where a packet begins can no longer be told: the rest of what arrived is dropped.
    Log("game: received an unknown header " + std::to_string(unknown) + "; the rest of the input is dropped");
    link.Take(link.Available());
  }
}

// The text starts at byte 4 and may come without a terminator, so strnlen stops at the end of the
// packet. The whole text must match: a command with something behind it is not recognised.
bool CGameServer::IsChatCommand(const SClientPacket& packet, const char* command) {
  const Bytes& p = packet.bytes;
  if (p.size() < 5) return false;
  const char* text = reinterpret_cast<const char*>(p.data() + 4);
  return std::string(text, strnlen(text, p.size() - 4)) == command;
}

void CGameServer::EchoChat(SClient& client, const SClientPacket& packet) {
  // A chat line comes back to its sender as "name : text", spoken by its main character. The player's
  // "/quit" is answered with the command that ends the client.
  const Bytes& p = packet.bytes;
  const char* text = reinterpret_cast<const char*>(p.data() + 4);
  const std::string said(text, strnlen(text, p.size() - 4));
  // Matches "/quit" alone or followed by a space, so a line such as "/quitter" is echoed as
  // ordinary chat.
  if (said == "/quit" || said.rfind("/quit ", 0) == 0) {
    static const std::string quit = "quit";
    PacketWriter command;
    // The 9 bytes before the text are header 1, size 2, type 1, vid 4 and one more byte. "quit"
    // and its final zero bring the size to 14.
    command.U8(4).U16(static_cast<uint16_t>(9 + quit.size() + 1)).U8(5).U32(0).U8(0);
    command.Raw(quit.data(), quit.size()).U8(0);
    client.link->Queue(command.Get());
    Log("game: answers /quit with the command quit");
    return;
  }
  const std::string line = std::string(client.account->players[client.selectedSlot].name) + " : " + said;
  PacketWriter chat;
  // The type is the one the player sent, and the vid makes the player's own character the speaker.
  // The text goes without a final zero, so the size is just 9 plus its length.
  chat.U8(4).U16(static_cast<uint16_t>(9 + line.size())).U8(p[3]).U32(client.mainVID).U8(0);
  chat.Raw(line.data(), line.size());
  client.link->Queue(chat.Get());
  Log("game: echoes the chat line to its sender");
}

void CGameServer::SendGuardWhisper(SClient& client) {
  // The guard greets the player by name, as an ordinary whisper.
  const std::string text = "Welcome, " + std::string(client.account->players[client.selectedSlot].name) +
                           ". Come and see me if you need anything.";
  // The name field has a fixed 129 bytes, padded with zeros. With header 1, size 2 and type 1 this
  // makes the 133 bytes before the text.
  Bytes sender(129, 0);
  PutText(sender.data(), sender.size(), kSampleGuardName);
  PacketWriter whisper;
  whisper.U8(34).U16(static_cast<uint16_t>(133 + text.size())).U8(0).Raw(sender).Raw(text.data(), text.size());
  client.link->Queue(whisper.Get());
  Log("game: the guard (vid " + std::to_string(kSampleGuardVID) + ") whispers a greeting");
}

void CGameServer::AnswerGuardClick(SClient& client, const SClientPacket& packet) {
  // A click on the guard opens its dialogue: a line of talk and one answer button. Clicks on anyone
  // else are only logged.
  if (GetU32(packet.bytes.data() + 1) != kSampleGuardVID) return;
  static const std::string script =
      "Guard[ENTER]The road to the north is quiet today.[ENTER][QUESTION 0;Thank you]";
  PacketWriter dialogue;
  // Carries two lengths: that of the whole packet, 6 bytes more than the script, and that of the
  // script alone.
  dialogue.U8(45).U16(static_cast<uint16_t>(6 + script.size())).U8(0).U16(static_cast<uint16_t>(script.size()));
  dialogue.Raw(script.data(), script.size());
  client.link->Queue(dialogue.Get());
  Log("game: the guard opens its dialogue");
}

void CGameServer::HearGuardAnswer(const SClientPacket& packet) {
  Log("game: the guard hears the answer " + std::to_string(packet.bytes[1]));
}

namespace {

// Carries both the change and the resulting value, so a bite sends a negative amount together with
// the health that is left. The three bytes behind the header stay 0, which puts the vid at offset
// 4.
Bytes PointChange(uint32_t vid, uint8_t type, int64_t amount, int64_t value) {
  Bytes packet(25, 0);
  packet[0] = 17;
  PutU32(packet.data() + 4, vid);
  packet[8] = type;
  PutU64(packet.data() + 9, static_cast<uint64_t>(amount));
  PutU64(packet.data() + 17, static_cast<uint64_t>(value));
  return packet;
}

int64_t SteadyMSec() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Bytes DamageInfo(uint32_t vid, int32_t damage) {
  return PacketWriter().U8(135).U32(vid).U8(1).U32(static_cast<uint32_t>(damage)).Get();
}

}  // namespace

// Sends the wolf and also gives it back its full health on the server, so its first appearance and
// its return start alike. The packet has the same fields as the one for the main character in
// EnterGame.
void CGameServer::SendSampleMonster(SClient& client) {
  PacketWriter wolf;
  wolf.U8(1).U32(kSampleMonsterVID).U32(0);
  wolf.U32(kSampleMapX + kSampleMonsterDX).U32(kSampleMapY + kSampleMonsterDY).U32(0).U8(0);
  wolf.U32(kSampleMonsterRace).U8(100).U8(100).U8(0).U32(0).U32(0);
  client.monsterHP = kSampleMonsterHP;
  client.link->Queue(wolf.Get());
}

void CGameServer::SendCombatSample(SClient& client) {
  // Cleared first, as a time left in place would send the sample again on the next step.
  client.combatSampleAt = 0;
  const SSimplePlayer& player = client.account->players[client.selectedSlot];
  // The wolf appears beside the player.
  SendSampleMonster(client);
  Log("game: a wolf (vid " + std::to_string(kSampleMonsterVID) + ") appears beside the player");

  // The main character's points (all of them at once, as the gauges read them), its skill group and the
  // one skill it has learnt.
  client.mainHP = kSampleMainHP;
  Bytes points(1 + 255 * 8, 0);
  points[0] = 16;
  const std::pair<uint8_t, int64_t> values[] = {
      {1, player.level},  {5, kSampleMainHP},      {6, kSampleMainHP},       {7, kSampleMainSP},
      {8, kSampleMainSP}, {9, kSampleMainStamina}, {10, kSampleMainStamina}, {11, client.money}};
  for (const auto& [type, value] : values) PutU64(points.data() + 1 + type * 8, static_cast<uint64_t>(value));
  Bytes skills(2551, 0);
  skills[0] = 76;
  // The packet has 1 + 255 * 10 bytes, ten for a skill. The entry of skill n starts at 1 + n * 10,
  // and its second byte is the level.
  skills[2 + kSampleSkill * 10] = kSampleSkillLevel;
  client.link->Queue(Concat({points, Bytes{112, 1}, skills}));
  Log("game: sends the main character's points and skill " + std::to_string(kSampleSkill) + " at level " +
      std::to_string(kSampleSkillLevel));

  // The main character and the guard form a party, both in view.
  auto add = [](uint32_t pid, const std::string& name) {
    Bytes packet(134, 0);
    packet[0] = 78;
    PutU32(packet.data() + 1, pid);
    PutText(packet.data() + 5, 129, name);
    return packet;
  };
  auto link = [](uint32_t pid, uint32_t vid) { return PacketWriter().U8(91).U32(pid).U32(vid).Get(); };
  // The two members are added before they are linked: the add packet gives an id and a name, and
  // the link then ties that id to a character in view.
  client.link->Queue(Concat({add(player.id, player.name), add(kSampleGuardPID, kSampleGuardName),
                             link(player.id, client.mainVID), link(kSampleGuardPID, kSampleGuardVID)}));
  Log("game: " + std::string(player.name) + " and the guard form a party");
}

void CGameServer::AnswerAttack(SClient& client, const SClientPacket& packet) {
  // Only the living wolf is hurt; it answers every hit with one of its own.
  if (GetU32(packet.bytes.data() + 2) != kSampleMonsterVID || client.monsterHP <= 0) return;
  client.monsterHP -= kSampleHit;
  // The last hit may take the health below zero, and the percentage goes out as an unsigned byte,
  // so it is held at 0. Multiplying before dividing keeps the fraction: 30 of 120 gives 25, where
  // 30 / 120 alone would give 0.
  const int32_t percent = std::max(client.monsterHP, 0) * 100 / kSampleMonsterHP;
  // The wolf's health first: it makes the wolf the player's target, whose damage numbers the client shows
  // from the first blow on.
  client.link->Queue(
      Concat({PacketWriter().U8(63).U32(kSampleMonsterVID).U8(static_cast<uint8_t>(percent)).Get(),
              DamageInfo(kSampleMonsterVID, kSampleHit)}));
  Log("game: the wolf takes " + std::to_string(kSampleHit) + " damage, " + std::to_string(percent) +
      "% left");
  if (client.monsterHP <= 0) {
    client.link->Queue(PacketWriter().U8(14).U32(kSampleMonsterVID).Get());
    // Also marks the wolf as dead for Step, so it is needed even when the return comes on request.
    // The early return below means a dead wolf does not bite back.
    client.monsterReturnAt = SteadyMSec() + kSampleMonsterReturnMSec;
    Log("game: the wolf dies");
    return;
  }
  // The health stops at 0, and the character goes on playing; the packet still names the full bite
  // as the change.
  client.mainHP = std::max(client.mainHP - kSampleMonsterHit, 0);
  client.link->Queue(Concat({DamageInfo(client.mainVID, kSampleMonsterHit),
                             PointChange(client.mainVID, 5, -kSampleMonsterHit, client.mainHP)}));
  Log("game: the wolf bites back for " + std::to_string(kSampleMonsterHit));
}

// Mark server -------------------------------------------------------------------------------------------

void CMarkServer::Step() {
  for (int socket; (socket = m_listener.AcceptOne()) >= 0;) {
    SClient client;
    client.link = std::make_unique<CServerLink>(socket);
    // Sent without a phase, and no answer to it is expected: the first packet read from the client
    // is its login.
    client.link->Queue(Handshake(255, 1, 0, 0));
    m_clients.push_back(std::move(client));
    ++m_connections;
  }
  for (SClient& client : m_clients) {
    if (!client.link->Pump()) continue;
    // Runs until a packet is incomplete or the link closes, so requests that arrive together are
    // answered in one step.
    while (Serve(client)) {
    }
    client.link->Pump();
  }
  std::erase_if(m_clients, [](const SClient& c) { return c.link->IsClosed(); });
}

// Before the login just header 100 is accepted; afterwards the client may ask for the mark list,
// image blocks and symbols, or upload. An upload ends the connection, while the requests leave it
// open. Returns false when it must wait or has closed.
bool CMarkServer::Serve(SClient& client) {
  CServerLink& link = *client.link;
  if (client.loggedIn) link.SkipFiller();
  if (!link.Has(1)) return false;
  const uint8_t header = link.Data()[0];
  if (!client.loggedIn) {
    // The right header with too few bytes waits for the rest; any other header closes the link at
    // once.
    if (header != 100 || !link.Has(9)) {
      if (header != 100) link.Close();
      return false;
    }
    const bool valid = GetU32(link.Data() + 1) == m_world.markLoginValue1 &&
                       GetU32(link.Data() + 5) == m_world.markLoginValue2;
    // A pair of zeros is let in as well, and what follows treats both kinds of login alike.
    const bool symbolOnly = GetU32(link.Data() + 1) == 0 && GetU32(link.Data() + 5) == 0;
    link.Take(9);
    if (!valid && !symbolOnly) {
      m_log.push_back("refused login");
      link.Close();
      return false;
    }
    client.loggedIn = true;
    link.Queue(Phase(2));
    uint8_t key[16];
    NetworkKeys_GetLoginKey(key);
    link.SetKey(key);
    return true;
  }
  switch (header) {
    case 254:
      link.Take(1);
      return true;
    case 104: {
      link.Take(1);
      PacketWriter list;
      // Header 1, size 4 and count 2 make 7 bytes, and a guild adds 4: one mark gives a packet of
      // 11.
      list.U8(102)
          .U32(static_cast<uint32_t>(7 + 4 * m_world.guildMarks.size()))
          .U16(static_cast<uint16_t>(m_world.guildMarks.size()));
      for (const auto& [guild, mark] : m_world.guildMarks)
        list.U16(static_cast<uint16_t>(guild)).U16(static_cast<uint16_t>(mark));
      link.Queue(list);
      m_log.push_back("list");
      return true;
    }
    case 101: {
      // Header 1, image index 1 and 80 checksums of 4 bytes: the client says what it holds, and
      // just the blocks that differ are sent back.
      if (!link.Has(322)) return false;
      const uint8_t index = link.Data()[1];
      uint32_t crcs[80];
      for (int i = 0; i < 80; ++i) crcs[i] = GetU32(link.Data() + 2 + i * 4);
      link.Take(322);
      // Works on a copy, so filling it up to the full size leaves the world's image alone. An
      // index past 4 or an image not drawn yet is compared as a blank one.
      std::vector<uint8_t> image = index < 5 ? m_world.markImages[index] : std::vector<uint8_t>();
      image.resize(size_t{512} * 512 * 4, 0);
      PacketWriter blocks;
      // The size at offset 1 and the count at offset 6 go in as 0 and are written after the loop,
      // when both are known.
      blocks.U8(100).U32(0).U8(index).U32(0);
      uint32_t count = 0;
      uint8_t raw[guild_mark::kBlockRawSize];
      for (uint32_t b = 0; b < 80; ++b) {
        // Eight blocks of 64 by 48 pixels stand side by side. Block 10 is at x = 128 and y = 48,
        // which is rows 416 to 463 of the buffer because y is counted from the last row up.
        const int x = static_cast<int>(b % 8) * 64, y = static_cast<int>(b / 8) * 48;
        for (int row = 0; row < 48; ++row)
          std::memcpy(raw + row * 64 * 4, image.data() + (size_t(512 - y - 48 + row) * 512 + x) * 4, 64 * 4);
        SGuildMarkBlock block;
        block.Compress(raw);
        // Compress has to run first, as it fills in the checksum compared here.
        if (block.m_crc == crcs[b]) continue;
        blocks.U8(static_cast<uint8_t>(b))
            .U32(static_cast<uint32_t>(block.m_compressedSize))
            .Raw(block.m_compressed.data(), block.m_compressedSize);
        ++count;
      }
      Bytes packet = blocks.Get();
      PutU32(packet.data() + 1, static_cast<uint32_t>(packet.size()));
      PutU32(packet.data() + 6, count);
      link.Queue(packet);
      m_log.push_back("blocks " + std::to_string(index) + " " + std::to_string(count));
      return true;
    }
    case 113: {
      if (!link.Has(13)) return false;
      const uint32_t guild = GetU32(link.Data() + 1), crc = GetU32(link.Data() + 5),
                     size = GetU32(link.Data() + 9);
      link.Take(13);
      m_log.push_back("symbol " + std::to_string(guild));
      const auto found = m_world.symbols.find(guild);
      if (found == m_world.symbols.end()) return true;
      const Bytes& data = found->second;
      // Nothing is sent when the client's copy matches in both checksum and length. It gets no
      // answer in that case, nor for a guild without a symbol.
      if (crc == CRC32Compute(data.data(), data.size()) && size == data.size()) return true;
      PacketWriter symbol;
      // The 16-bit size includes the 7 bytes in front. An uploaded symbol fits, as its own packet
      // had a 16-bit size with 15 bytes in front.
      symbol.U8(133).U16(static_cast<uint16_t>(7 + data.size())).U32(guild).Raw(data);
      link.Queue(symbol);
      return true;
    }
    case 102: {
      // Header 1, guild 4 and 16 * 12 pixels of 4 bytes: 1 + 4 + 768 = 781.
      if (!link.Has(781)) return false;
      const uint32_t guild = GetU32(link.Data() + 1);
      uint32_t mark = 0;
      const auto existing = m_world.guildMarks.find(guild);
      if (existing != m_world.guildMarks.end()) {
        mark = existing->second;
      } else {
        // Finds the lowest mark id not in use: with 0 and 2 taken it stops at 1. A guild that
        // already has a mark keeps its id, and its picture is drawn over.
        while (std::any_of(m_world.guildMarks.begin(), m_world.guildMarks.end(),
                           [&](const auto& e) { return e.second == mark; }))
          ++mark;
      }
      // Reads the pixels straight from the link's buffer, so it has to come before Take.
      m_world.AddMark(guild, mark, link.Data() + 5);
      link.Take(781);
      m_log.push_back("upload mark " + std::to_string(guild));
      link.Close();
      return false;
    }
    case 112: {
      if (!link.Has(3)) return false;
      const uint16_t total = GetU16(link.Data() + 1);
      // The size counts the whole packet, 15 bytes of which stand before the symbol. A smaller one
      // would make the copy below end before it begins.
      if (total < 15) {
        link.Close();
        return false;
      }
      if (!link.Has(total)) return false;
      const uint32_t guild = GetU32(link.Data() + 3);
      // The symbol replaces an earlier one of the guild and is copied out before Take removes it
      // from the buffer.
      m_world.symbols[guild] = Bytes(link.Data() + 15, link.Data() + total);
      link.Take(total);
      m_log.push_back("upload symbol " + std::to_string(guild) + " " + std::to_string(total - 15));
      link.Close();
      return false;
    }
    default:
      link.Close();
      return false;
  }
}

}  // namespace fake_peer
