#pragma once
// The sash combination window: which inventory cells the two material slots hold, the price the
// server quoted and the three values of the result item the server announced.
#include <cstdint>

#include "core/Singleton.h"

class CPythonAcce : public CSingleton<CPythonAcce> {
 public:
  static constexpr uint32_t WINDOW_MAX_MATERIALS = 2;

  struct SItemPosition {
    uint8_t windowType = 0;  // 1 while the slot is in use
    uint16_t cell = 0;
  };

  CPythonAcce() { Clear(); }
  ~CPythonAcce() override = default;

  void Clear();
  // Slot 0 also sets the price; slots other than 0 and 1 are ignored.
  void AddMaterial(int32_t price, uint8_t slot, const SItemPosition& position);
  // Slot 1 also sets the price; slots other than 0 and 1 are ignored.
  void RemoveMaterial(int32_t price, uint8_t slot);
  void SetResultItem(uint32_t value0, uint32_t value1, uint32_t value2);
  // False for a slot other than 0 and 1.
  bool GetMaterial(uint8_t slot, SItemPosition* position) const;
  const uint32_t* GetResultItem() const { return m_resultItem; }
  int32_t GetPrice() const { return m_price; }

 private:
  int32_t m_price = 0;
  uint32_t m_resultItem[3] = {};
  SItemPosition m_materials[WINDOW_MAX_MATERIALS];
};
