#pragma once
// The most entries a list filled from what servers send may hold. A server can go on naming new guilds,
// friends, quests, items or characters for as long as it likes; a list that took them all would grow the
// client's memory, and the cost of every walk over it, without end. Past its bound a list takes no new
// entry (those it holds are still updated and removed) and says so once in the error log, again only
// after it has been emptied.
#include <cstddef>

class CListBound {
 public:
  constexpr CListBound(const char* what, size_t most) : m_what(what), m_most(most) {}

  // Whether a list of `size` entries may take one more. The first refusal since the list was last
  // emptied writes one line.
  bool Admits(size_t size);
  // The list was emptied: its next refusal is said again.
  void Reset() { m_told = false; }

 private:
  const char* m_what;
  size_t m_most;
  bool m_told = false;
};
