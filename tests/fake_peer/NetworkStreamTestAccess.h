#pragma once
// Reaches into a stream's buffers where a test or a benchmark must see or set what no caller can:
// staged cipher bytes, or plain bytes placed in the receive buffer without a socket.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "UserInterface/network/NetworkStream.h"

class CNetworkStreamTestAccess {
 public:
  // Appends bytes to the receive buffer as if they had arrived; false when they do not fit.
  static bool FeedReceived(CNetworkStream& stream, const void* bytes, int n) {
    if (stream.m_recvReadPos > 0) {
      const int unread = stream.m_recvFill - stream.m_recvReadPos;
      std::memmove(stream.m_recvBuffer, stream.m_recvBuffer + stream.m_recvReadPos, unread);
      stream.m_recvFill = unread;
      stream.m_recvReadPos = 0;
    }
    if (n < 0 || stream.m_recvFill + n > stream.m_recvSize) return false;
    if (n > 0) std::memcpy(stream.m_recvBuffer + stream.m_recvFill, bytes, n);
    stream.m_recvFill += n;
    return true;
  }
  // Rewinds the receive buffer to replay the same bytes.
  static void RewindReceived(CNetworkStream& stream) { stream.m_recvReadPos = 0; }
  // Takes the bytes queued for sending and not yet flushed (in the clear).
  static std::vector<uint8_t> TakeQueued(CNetworkStream& stream) {
    std::vector<uint8_t> queued(stream.m_sendBuffer + stream.m_sendPos,
                                stream.m_sendBuffer + stream.m_sendFill);
    stream.m_sendFill = stream.m_sendPos = 0;
    return queued;
  }
  static int StagedRecvBytes(const CNetworkStream& stream) { return stream.m_recvStagingFill; }
  // The bytes still to be passed over as they arrive (see CNetworkStream::SkipAcrossReceives).
  static int PendingDiscard(const CNetworkStream& stream) { return stream.m_recvDiscard; }
  static int StagedSendBytes(const CNetworkStream& stream) { return stream.m_sendStagingFill; }
  static bool HasSocket(const CNetworkStream& stream) { return stream.m_socket >= 0; }
  static int64_t ConnectDeadline(const CNetworkStream& stream) { return stream.m_connectDeadline; }
  static bool SendToSocket(CNetworkStream& stream) { return stream.SendToSocket(); }
  // One packet step of the stream on what is buffered, as Process runs it after a receive.
  static bool ProcessPackets(CNetworkStream& stream) { return stream.ProcessPackets(); }
  // Connects the stream to one end of a fresh non-blocking socket pair and returns the other end, the
  // test's peer; -1 when no pair can be made.
  static int AttachSocketPair(CNetworkStream& stream) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    AttachConnectedSocket(stream, pair[0]);
    return pair[1];
  }
  // A stream that the test's bytes took offline is given a fresh socket pair in place of `peer`, the old
  // end; the peer end in use afterwards is returned.
  static int ReattachIfOffline(CNetworkStream& stream, int peer) {
    if (stream.IsOnline()) return peer;
    ::close(peer);
    return AttachSocketPair(stream);
  }
  // Raises the stream's connected slot, as a completed connect does.
  static void RaiseConnected(CNetworkStream& stream) { stream.OnConnected(); }
  // Hands the stream an already connected non-blocking socket (one end of a socket pair), online.
  static void AttachConnectedSocket(CNetworkStream& stream, int socket) {
    stream.Close();
    stream.m_socket = socket;
    stream.m_connected = true;
  }
};
