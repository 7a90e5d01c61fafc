/*
 * Relays the input method's element events and its open state to the editor, which draws the
 * candidate page and the reading itself. SetupSinks must succeed first, because without a backend
 * the element calls return false. Begin and update share one path: the element is fetched by id,
 * its contents are copied into the editor, and only then is the editor told to open the window.
 * End closes it again, for candidates with the help of a running count.
 */
#include "ui/IMEUiLess.h"

#include <algorithm>

#include "ui/IME.h"

bool CTsfUiLessMode::SetupSinks(IIMEBackend* backend) {
  // Deactivates a backend left from an earlier call and resets the element count, so a failed
  // setup leaves no backend attached.
  ReleaseSinks();
  if (!backend || !backend->ActivateUiLess()) return false;
  m_backend = backend;
  m_uiElementAdvised = true;
  return true;
}

void CTsfUiLessMode::ReleaseSinks() {
  if (!m_backend) return;
  m_backend->DeactivateUiLess();
  m_backend = nullptr;
  m_uiElementAdvised = false;
  m_candidateElements = 0;
}

void CTsfUiLessMode::AdviseUIElementSink(bool on) {
  if (m_backend) m_uiElementAdvised = on;
}

bool CTsfUiLessMode::IsInputProcessorActive() { return m_backend && m_backend->IsInputProcessorActive(); }

void CTsfUiLessMode::UpdateImeState(bool) {
  // The sinks follow the backend's own state for as long as it is active: nothing to advise again.
  if (!m_backend) return;
  int32_t open = 0, conversion = 0;
  // When the open state cannot be read, the editor keeps the state it has.
  if (!m_backend->GetCompartmentValue(EIMECompartment::OpenClose, &open)) return;
  const bool conversionRead = m_backend->GetCompartmentValue(EIMECompartment::Conversion, &conversion);
  // The Chinese processor gets 1 only when it is open and its conversion mode was read as nonzero;
  // open with conversion 0 gives 2, and so does closed.
  if (!m_ime->IsChineseInputProcessor()) m_ime->SetIMEState(open != 0 ? 1 : 0);
  else m_ime->SetIMEState(conversionRead && conversion != 0 && open != 0 ? 1 : 2);
}

bool CTsfUiLessMode::HandleElement(uint32_t id, bool count) {
  if (!m_backend || !m_uiElementAdvised) return false;
  const SUIElement element = m_backend->GetUIElement(id);
  if (element.readingInformation) {
    MakeReadingInformationString(element.readingInformation);
    m_ime->NotifyOpenReadingWnd();
  } else if (element.candidateList) {
    // Only a begin counts. Counting updates as well would keep the total above the number of ends,
    // and the page would stay open.
    if (count) ++m_candidateElements;
    MakeCandidateStrings(element.candidateList);
    m_ime->NotifyOpenCandidateList();
  } else {
    return false;
  }
  return true;
}

bool CTsfUiLessMode::BeginUIElement(uint32_t id, bool* show) {
  if (!HandleElement(id, true)) return false;
  // The game draws the element: the input method must not.
  if (show) *show = false;
  return true;
}

bool CTsfUiLessMode::UpdateUIElement(uint32_t id) { return HandleElement(id, false); }

bool CTsfUiLessMode::EndUIElement(uint32_t id) {
  if (!m_backend || !m_uiElementAdvised) return false;
  const SUIElement element = m_backend->GetUIElement(id);
  if (element.readingInformation) {
    m_ime->CloseReadingWindow();
  } else if (element.candidateList) {
    // Only the last candidate element to end closes the page.
    if (m_candidateElements == 1) m_ime->CloseCandidateList();
    m_candidateElements = std::max(0, m_candidateElements - 1);
  } else {
    return false;
  }
  return true;
}

void CTsfUiLessMode::OnActivated(bool keyboardCategory, bool active, bool inputProcessor, uint32_t languageId) {
  if (!keyboardCategory || !active) return;
  if (inputProcessor && languageId == 0x0404) {
    // This must be set before UpdateImeState runs, which picks its state numbers by it.
    m_ime->SetChineseInputProcessor(true);
  } else {
    m_ime->SetChineseInputProcessor(false);
    if (!inputProcessor) {
      m_ime->SetIMEState(0);
      m_ime->OnLanguageChange();
      return;
    }
  }
  UpdateImeState(true);
  m_ime->OnLanguageChange();
}

void CTsfUiLessMode::MakeCandidateStrings(ITfCandidateListUIElement* element) {
  uint32_t selection = 0, count = 0, current = 0;
  element->GetSelection(&selection);
  element->GetCount(&count);
  element->GetCurrentPage(&current);
  std::vector<uint32_t> starts;
  element->GetPageIndex(&starts);
  SCandidatePage page;
  page.count = int32_t(count);
  uint32_t pageStart = 0, pageSize = 0;
  // With starts 0, 9, 18 and 20 candidates, page 2 runs from 18 to the count and holds 2. A
  // current page without a start entry leaves the page empty, and the clamps keep starts beyond
  // the count from reaching past the list.
  if (current < starts.size()) {
    pageStart = std::min(count, starts[current]);
    const uint32_t pageEnd = current + 1 < starts.size() ? std::min(count, starts[current + 1]) : count;
    pageSize = pageEnd > pageStart ? pageEnd - pageStart : 0;
  }
  // The subtraction is signed, so a selection before the page turns negative instead of wrapping.
  page.selection = int32_t(int64_t(selection) - int64_t(pageStart));
  pageSize = std::min<uint32_t>(pageSize, kCandidatePageSlots);
  uint32_t filled = 0;
  for (; filled < pageSize && pageStart + filled < count; ++filled) {
    std::u16string text;
    element->GetString(pageStart + filled, &text);
    page.entries[filled] = text.substr(0, kCandidateMaxUnits);
  }
  page.pageSize = int32_t(filled);
  if (PrimaryLanguageOfLayout(m_ime->GetKeyboardLayoutId()) == 0x12) page.selection = -1;
  m_ime->StoreCandidatePage(page);
}

void CTsfUiLessMode::MakeReadingInformationString(ITfReadingInformationUIElement* element) {
  uint32_t flags = 0, maxLength = 0, errorIndex = 0;
  bool vertical = false;
  element->GetUpdatedFlags(&flags);
  element->GetMaxReadingStringLength(&maxLength);
  element->GetErrorIndex(&errorIndex);
  element->IsVerticalOrderPreferred(&vertical);
  std::u16string reading;
  if (!element->GetString(&reading)) reading.clear();
  m_ime->StoreReading(reading, int32_t(errorIndex));
  if (!vertical) return;
  // A vertical reading is shown as a candidate page, one character a slot.
  SCandidatePage page;
  page.pageSize = kCandidatePageSlots;
  // The error index counts from 1 here: 3 selects slot 2, and 0 gives -1, which is no selection.
  page.selection = int32_t(errorIndex) - 1;
  page.count = int32_t(maxLength);
  for (uint32_t i = 0; i < std::min<uint32_t>(maxLength, kCandidatePageSlots); ++i)
    if (i < reading.size()) page.entries[i] = reading.substr(i, 1);
  m_ime->StoreCandidatePage(page);
}
