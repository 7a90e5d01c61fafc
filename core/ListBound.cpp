/*
 * Refuses growth at the bound, logging only the first refusal until Reset.
 */
#include "core/ListBound.h"

#include "core/ErrorLog.h"

bool CListBound::Admits(size_t size) {
  if (size < m_most) return true;
  if (!m_told) {
    m_told = true;
    SysErrFormat("%s: at most %zu are kept; the server's further ones are left out", m_what, m_most);
  }
  return false;
}
