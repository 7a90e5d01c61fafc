#pragma once

#include <cstdint>
#include <string>

#include "ui/IMEBackend.h"

// An input method that is there and open in native mode, with no candidates, reading or UI-less elements,
// and does nothing it is asked: tests derive from it and answer only what they look at.
class CQuietIMEBackend : public IIMEBackend {
 public:
  SKeyboardLayout GetKeyboardLayout() override { return {}; }
  bool HasInputContext() override { return true; }
  bool GetOpenStatus() override { return true; }
  uint32_t GetConversionMode() override { return kIMEConversionNative; }
  void SetConversionMode(uint32_t) override {}
  void EnableContext(bool) override {}
  void CancelComposition() override {}
  bool ReadCandidateList(SCandidateList*) override { return false; }
  bool ReadReadingString(std::u16string*, int32_t*) override { return false; }
  bool ActivateUiLess() override { return false; }
  void DeactivateUiLess() override {}
  SUIElement GetUIElement(uint32_t) override { return {}; }
  bool GetCompartmentValue(EIMECompartment, int32_t*) override { return false; }
  bool IsInputProcessorActive() override { return false; }
  void SetCaretRect(int32_t, int32_t, int32_t, int32_t) override {}
};
