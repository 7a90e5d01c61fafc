#pragma once
// UI-less mode: the input method hands each candidate list and reading string to the editor as an
// element, the editor hides it and copies it into the candidate page and reading string the interface
// draws, and it follows the active input processor and the open and conversion state to keep the
// editor's input-method state.
#include <cstdint>

#include "ui/IMEBackend.h"

class CIME;

class CTsfUiLessMode {
 public:
  explicit CTsfUiLessMode(CIME* ime) : m_ime(ime) {}

  // Whether UI-less mode is on: the backend hands over its elements and reports its state.
  bool SetupSinks(IIMEBackend* backend);
  void ReleaseSinks();
  bool IsActive() const { return m_backend != nullptr; }
  // While off, elements are left to the input method (the editor is disabled).
  void AdviseUIElementSink(bool on);
  bool IsInputProcessorActive();
  void UpdateImeState(bool readvise);

  // The element sink. False where an unknown id answers "invalid argument"; nothing changes then.
  bool BeginUIElement(uint32_t id, bool* show);
  bool UpdateUIElement(uint32_t id);
  bool EndUIElement(uint32_t id);
  // The profile sink: a keyboard profile was activated.
  void OnActivated(bool keyboardCategory, bool active, bool inputProcessor, uint32_t languageId);
  // The compartment sink.
  void OnChange() { UpdateImeState(false); }

  void MakeCandidateStrings(ITfCandidateListUIElement* element);
  void MakeReadingInformationString(ITfReadingInformationUIElement* element);
  int32_t GetCandidateElementCount() const { return m_candidateElements; }

 private:
  bool HandleElement(uint32_t id, bool count);

  CIME* m_ime;
  IIMEBackend* m_backend = nullptr;
  bool m_uiElementAdvised = false;
  int32_t m_candidateElements = 0;
};
