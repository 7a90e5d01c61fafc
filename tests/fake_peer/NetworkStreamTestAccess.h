#pragma once
// Reaches into a stream's buffers where a test or a benchmark must see or set what no caller can:
// staged cipher bytes, or plain bytes placed in the receive buffer without a socket.
#include <cstring>

#include "UserInterface/NetworkStream.h"

class CNetworkStreamTestAccess {
 public:
  // Appends bytes to the receive buffer as if they had arrived; false when they do not fit.
  static bool FeedReceived(CNetworkStream& stream, const void* bytes, int n) {
    if (stream.m_recvBufOutputPos > 0) {
      const int unread = stream.m_recvBufInputPos - stream.m_recvBufOutputPos;
      std::memmove(stream.m_recvBuf, stream.m_recvBuf + stream.m_recvBufOutputPos, unread);
      stream.m_recvBufInputPos = unread;
      stream.m_recvBufOutputPos = 0;
    }
    if (n < 0 || stream.m_recvBufInputPos + n > stream.m_recvBufSize)
      return false;
    if (n > 0)
      std::memcpy(stream.m_recvBuf + stream.m_recvBufInputPos, bytes, n);
    stream.m_recvBufInputPos += n;
    return true;
  }
  // Rewinds the receive buffer to replay the same bytes.
  static void RewindReceived(CNetworkStream& stream) { stream.m_recvBufOutputPos = 0; }
  static int StagedRecvBytes(const CNetworkStream& stream) { return stream.m_recvTEABufInputPos; }
  static int StagedSendBytes(const CNetworkStream& stream) { return stream.m_sendTEABufInputPos; }
  static bool HasSocket(const CNetworkStream& stream) { return stream.m_sock >= 0; }
  static int64_t ConnectDeadline(const CNetworkStream& stream) { return stream.m_connectLimitTime; }
  static bool SendToSocket(CNetworkStream& stream) { return stream.SendToSocket(); }
  // Hands the stream an already connected non-blocking socket (one end of a socket pair), online.
  static void AttachConnectedSocket(CNetworkStream& stream, int socket) {
    stream.Close();
    stream.m_sock = socket;
    stream.m_isOnline = true;
  }
};
