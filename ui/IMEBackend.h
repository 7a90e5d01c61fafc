#pragma once
// The platform's input method as the editor sees it: the keyboard layout, the input context's open and
// conversion state, cancelling a composition, and, in UI-less mode, the candidate-list and reading
// elements that the input method hands over instead of drawing them itself.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/IMELayout.h"

// A candidate list the input method shows, read page by page.
class ITfCandidateListUIElement {
 public:
  virtual ~ITfCandidateListUIElement() = default;
  virtual bool GetSelection(uint32_t* index) = 0;
  virtual bool GetCount(uint32_t* count) = 0;
  virtual bool GetCurrentPage(uint32_t* page) = 0;
  // The start index of every page.
  virtual bool GetPageIndex(std::vector<uint32_t>* starts) = 0;
  virtual bool GetString(uint32_t index, std::u16string* text) = 0;
};

// The reading (the keys typed so far) the input method shows.
class ITfReadingInformationUIElement {
 public:
  virtual ~ITfReadingInformationUIElement() = default;
  virtual bool GetUpdatedFlags(uint32_t* flags) = 0;
  virtual bool GetMaxReadingStringLength(uint32_t* length) = 0;
  virtual bool GetErrorIndex(uint32_t* index) = 0;
  virtual bool IsVerticalOrderPreferred(bool* vertical) = 0;
  virtual bool GetString(std::u16string* text) = 0;
};

// One element by id: at most one of the two is set; neither for an id the input method does not know.
struct SUIElement {
  ITfCandidateListUIElement* candidateList = nullptr;
  ITfReadingInformationUIElement* readingInformation = nullptr;
};

enum class EIMECompartment { OpenClose, Conversion };

inline constexpr uint32_t kIMEConversionNative = 0x0001;

class IIMEBackend {
 public:
  virtual ~IIMEBackend() = default;
  virtual SKeyboardLayout GetKeyboardLayout() = 0;
  virtual bool HasInputContext() = 0;
  virtual bool GetOpenStatus() = 0;
  virtual uint32_t GetConversionMode() = 0;
  virtual void SetConversionMode(uint32_t mode) = 0;
  // Associates the input context with the window, or takes it away (no input method for the window).
  virtual void EnableContext(bool enable) = 0;
  // Drops the composition in the input method, and its candidate window.
  virtual void CancelComposition() = 0;
  // The candidate list of an input method that announces it by notification; false when there is none.
  virtual bool ReadCandidateList(SCandidateList* list) = 0;
  // The reading an old input method keeps for itself; false when it offers none.
  virtual bool ReadReadingString(std::u16string* reading, int32_t* errorIndex) = 0;

  // UI-less mode: true when the input method hands its candidate and reading elements to the editor.
  virtual bool ActivateUiLess() = 0;
  virtual void DeactivateUiLess() = 0;
  virtual SUIElement GetUIElement(uint32_t id) = 0;
  // False when the compartment holds no 32-bit integer.
  virtual bool GetCompartmentValue(EIMECompartment compartment, int32_t* value) = 0;
  virtual bool IsInputProcessorActive() = 0;
  // Where the caret box of the edit text is drawn, in the window's coordinates: the input method places
  // its own windows beside it.
  virtual void SetCaretRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
};
