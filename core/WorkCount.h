#pragma once
// A count of the steps the client takes over the lists it keeps from what servers send: every entry that
// a search, a walk, a sort or a recount visits on a packet's behalf adds one. What a packet costs is how
// far the count moves while it is handled, a figure no clock and no load of the machine changes, so that
// the cost of a packet can be held against its own records rather than against all the server sent before.
#include <cstdint>

namespace work_count {

// Main thread only, as the packet handlers and the lists are.
inline uint64_t g_steps = 0;

inline void Add(uint64_t steps) { g_steps += steps; }

}  // namespace work_count
