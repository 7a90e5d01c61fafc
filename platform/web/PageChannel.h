#pragma once
// What the game and the page's process say to each other over their socket: frames of a 32-bit length
// (of what follows, little-endian), a message kind and its fields (32-bit numbers, little-endian; texts
// as a 32-bit length and the bytes).
#include <cstddef>
#include <cstdint>
#include <string>

namespace web {

// The program argument that makes the game's executable the process of the web page: the next argument
// is the number of its end of the socket.
inline constexpr const char kPageHostSwitch[] = "--web-page-host";

enum class EMessage : uint8_t {
  // The game to the page's process.
  Start = 1,      // parent X11 window (0: none): starts the toolkit
  Open = 2,       // page, parent X11 window, x, y, width, height, parent x, parent y, view width, view height
  Close = 3,      // page
  LoadUri = 4,    // page, uri
  LoadHtml = 5,   // page, html, base uri
  Command = 6,    // page, ECommand
  Move = 7,       // page, x, y, width, height, parent x, parent y
  ResizeView = 8, // page, width, height
  Keys = 9,       // page, 1: the page takes the keyboard, 0: it gives it back
  Root = 10,      // the installation's folder: files below it are the ones a page may open
  Show = 11,      // page: into view as it is, drawn or not
  // The page's process to the game.
  Started = 101,  // 1 or 0, why not
  Shown = 102,    // page, X11 window (0: none), 1 when inside the parent
  State = 103,    // page, messages handled so far, loading, has the keyboard, uri, title
  Failed = 104,   // page, why
  Progress = 105, // page: its engine took a step loading it while it is out of view (started, redirected,
                  // committed, finished)
};

enum class ECommand : uint8_t { Back = 0, Forward = 1, Reload = 2, Stop = 3 };

// A frame being written.
class CFrameWriter {
 public:
  explicit CFrameWriter(EMessage kind);
  CFrameWriter& Number(uint32_t value);
  CFrameWriter& Signed(int32_t value) { return Number(uint32_t(value)); }
  CFrameWriter& Text(const std::string& text);
  // The whole frame, its length filled in.
  const std::string& Bytes();

 private:
  std::string m_bytes;
};

// A frame being read; every read after the end, or past it, fails and leaves the reader failed.
class CFrameReader {
 public:
  CFrameReader(const char* data, size_t size) : m_data(data), m_size(size) {}
  EMessage Kind();
  uint32_t Number();
  int32_t Signed() { return int32_t(Number()); }
  std::string Text();
  // Whether every read so far found its bytes and the frame has nothing left over.
  bool Complete() const { return m_ok && m_at == m_size; }

 private:
  const char* m_data;
  size_t m_size;
  size_t m_at = 0;
  bool m_ok = true;
};

// The length of the first complete frame in the bytes (its length field included), 0 while it is still
// incomplete, or SIZE_MAX when its length is 0 or over limit.
size_t CompleteFrameLength(const char* data, size_t size, size_t limit);

}  // namespace web
