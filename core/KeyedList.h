#pragma once
// A list kept in the order its entries came (or an order its owner sorts it in), whose entries are also
// found by key without a walk. A removal leaves a gap that the next look at a position closes, so adding,
// finding, changing and removing an entry cost the same however long the list is, and the walks that
// need positions pay for the gaps once, not once per removal. Servers fill such lists a record at a time:
// a cost per record that grew with the list would let a long list freeze the frame. Looking at a position
// closes the gaps, so an owner that reads its list in const functions keeps it mutable.
#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "core/WorkCount.h"

template <typename TKey, typename TValue>
class TKeyedList {
 public:
  size_t Size() const { return m_index.size(); }

  TValue* Find(const TKey& key) {
    const auto it = m_index.find(key);
    return it == m_index.end() ? nullptr : &m_slots[it->second].value;
  }

  // Adds the entry of a key the list does not hold at the end.
  TValue& Append(const TKey& key, TValue value) {
    const auto node = m_index.emplace(key, m_slots.size()).first;
    m_slots.push_back(SSlot{node, true, std::move(value)});
    return m_slots.back().value;
  }

  // Removes the entry of the key; whether there was one. The others keep their order.
  bool Erase(const TKey& key) {
    const auto it = m_index.find(key);
    if (it == m_index.end()) return false;
    SSlot& slot = m_slots[it->second];
    slot.live = false;
    slot.value = TValue();
    m_index.erase(it);
    // The gaps never outnumber the entries by much: closing them costs a walk once for as many removals.
    if (++m_gaps > m_index.size() + kGapSlack) CloseGaps();
    return true;
  }

  void Clear() {
    m_slots.clear();
    m_index.clear();
    m_gaps = 0;
  }

  // The entry at a position of the order; null past the end.
  TValue* At(size_t position) {
    CloseGaps();
    return position < m_slots.size() ? &m_slots[position].value : nullptr;
  }

  // Puts the entries in the order of `less`, a strict weak order of the values.
  template <typename TLess>
  void Sort(TLess less) {
    CloseGaps();
    std::sort(m_slots.begin(), m_slots.end(), [&less](const SSlot& a, const SSlot& b) {
      work_count::Add(1);
      return less(a.value, b.value);
    });
    Reindex();
  }

 private:
  static constexpr size_t kGapSlack = 16;

  using Index = std::map<TKey, size_t>;
  struct SSlot {
    typename Index::iterator node;  // the entry's key and position; not valid in a gap
    bool live = true;
    TValue value;
  };

  void CloseGaps() {
    if (m_gaps == 0) return;
    work_count::Add(m_slots.size());
    std::erase_if(m_slots, [](const SSlot& slot) { return !slot.live; });
    m_gaps = 0;
    Reindex();
  }
  void Reindex() {
    work_count::Add(m_slots.size());
    for (size_t i = 0; i < m_slots.size(); ++i) m_slots[i].node->second = i;
  }

  std::vector<SSlot> m_slots;
  Index m_index;
  size_t m_gaps = 0;
};
