// Server commands for one character, as the network hands them over: stamps, positions, function codes and
// arguments in any order, with the server clock moving between them. The queue must stay bounded, and
// playing it must never fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "character/CharacterServices.h"
#include "character/InstanceBase.h"

namespace {

class CFuzzClock : public ICharacterClock {
 public:
  uint32_t GetFrameMark() override { return now; }
  uint32_t GetServerFrameMark() override { return now; }
  uint32_t GetServerNow() override { return now; }
  uint32_t GetMSec() override { return now; }
  uint32_t now = 0;
};

template <typename T>
T Take(const uint8_t*& data, size_t& size) {
  T value{};
  const size_t n = size < sizeof(T) ? size : sizeof(T);
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CFuzzClock clock;
  ICharacterClock::Set(&clock);
  clock.now = Take<uint32_t>(data, size);
  CInstanceBase* instance = CInstanceBase::New();
  while (size > 0) {
    const uint32_t stamp = Take<uint32_t>(data, size);
    const int16_t x = Take<int16_t>(data, size);
    const int16_t y = Take<int16_t>(data, size);
    const uint8_t rotation = Take<uint8_t>(data, size);
    const uint8_t function = Take<uint8_t>(data, size);
    const uint32_t argument = Take<uint32_t>(data, size);
    const uint16_t advance = Take<uint16_t>(data, size);
    instance->PushTCPState(stamp, Vector3{float(x), float(y), 0.0f}, float(rotation) * 1.5f, function,
                           argument);
    if (instance->GetCommandCount() > CInstanceBase::kMaxCommands) std::abort();
    clock.now += advance;
    instance->Update();
  }
  CInstanceBase::Delete(instance);
  CInstanceBase::DestroySystem();
  ICharacterClock::Set(nullptr);
  return 0;
}
