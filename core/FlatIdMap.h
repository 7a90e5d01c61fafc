#pragma once
// A map from 32-bit ids to small values kept as one vector sorted by id: walked in ascending id as a tree
// map is, but over contiguous memory, and looked up by binary search over the ids alone. Meant for the
// per-frame tables of live objects, which are walked every frame and change rarely; an insertion or an
// erasure moves the entries after it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <typename TValue>
class TFlatIdMap {
 public:
  using value_type = std::pair<uint32_t, TValue>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  iterator begin() { return m_entries.begin(); }
  iterator end() { return m_entries.end(); }
  const_iterator begin() const { return m_entries.begin(); }
  const_iterator end() const { return m_entries.end(); }
  size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }
  void clear() {
    m_entries.clear();
    m_ids.clear();
  }
  void reserve(size_t count) {
    m_entries.reserve(count);
    m_ids.reserve(count);
  }

  // The position of the first entry whose id is not below the given one.
  size_t LowerBound(uint32_t id) const {
    return size_t(std::lower_bound(m_ids.begin(), m_ids.end(), id) - m_ids.begin());
  }

  iterator find(uint32_t id) {
    const size_t at = LowerBound(id);
    return at < m_ids.size() && m_ids[at] == id ? m_entries.begin() + ptrdiff_t(at) : m_entries.end();
  }
  const_iterator find(uint32_t id) const {
    const size_t at = LowerBound(id);
    return at < m_ids.size() && m_ids[at] == id ? m_entries.begin() + ptrdiff_t(at) : m_entries.end();
  }
  size_t count(uint32_t id) const { return find(id) != end() ? 1 : 0; }

  // The value under the id, or the given default when there is none.
  TValue Get(uint32_t id, TValue absent = TValue()) const {
    const size_t at = LowerBound(id);
    return at < m_ids.size() && m_ids[at] == id ? m_entries[at].second : absent;
  }

  // As Get, trying first the position the id was last found at, kept by the caller in `hint` and moved
  // when the id is found elsewhere: an entry keeps its position until an entry before it comes or goes, so a
  // caller asking for the same id frame after frame mostly finds it without a search.
  TValue GetNear(uint32_t id, size_t& hint, TValue absent = TValue()) const {
    if (hint < m_ids.size() && m_ids[hint] == id) return m_entries[hint].second;
    const size_t at = LowerBound(id);
    if (!(at < m_ids.size() && m_ids[at] == id)) return absent;
    hint = at;
    return m_entries[at].second;
  }

  // Adds the entry unless the id is taken; whether it was added.
  bool Insert(uint32_t id, TValue value) {
    const size_t at = LowerBound(id);
    if (at < m_ids.size() && m_ids[at] == id) return false;
    m_ids.insert(m_ids.begin() + ptrdiff_t(at), id);
    m_entries.insert(m_entries.begin() + ptrdiff_t(at), value_type(id, std::move(value)));
    return true;
  }

  // Removes the entry at the position; the position of the one after it.
  iterator erase(iterator it) {
    const ptrdiff_t at = it - m_entries.begin();
    m_ids.erase(m_ids.begin() + at);
    return m_entries.erase(it);
  }

  // Removes every entry the predicate holds for, in one pass, keeping the others in order.
  template <typename TPredicate>
  void EraseIf(TPredicate remove) {
    size_t kept = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
      if (remove(m_entries[i])) continue;
      if (kept != i) {
        m_entries[kept] = std::move(m_entries[i]);
        m_ids[kept] = m_ids[i];
      }
      ++kept;
    }
    m_entries.resize(kept);
    m_ids.resize(kept);
  }

  value_type& At(size_t index) { return m_entries[index]; }
  const value_type& At(size_t index) const { return m_entries[index]; }

 private:
  // The entries and, apart, their ids in the same order: a search reads only the ids.
  std::vector<value_type> m_entries;
  std::vector<uint32_t> m_ids;
};
