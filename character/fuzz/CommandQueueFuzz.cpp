// Server commands for one character among two partners, as the network hands them over: stamps,
// positions, function codes and arguments in any order, with the server clock moving between them. The
// characters have a race with walking, attack and emotion motions and live in a character manager, so
// walking, arrival, attacks on a partner and emotions paired with one are played. The queue must stay
// bounded, and playing it must never fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "character/InstanceBase.h"
#include "character/fuzz/FuzzCharacterWorld.h"

namespace {

using character_test::CCharacterFixture;

template <typename T>
T Take(const uint8_t*& data, size_t& size) {
  T value{};
  const size_t n = size < sizeof(T) ? size : sizeof(T);
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

constexpr uint32_t kActor = 1;
constexpr uint32_t kPartners[] = {2, 3};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The race and the manager are made once; every input starts with three fresh characters.
  CCharacterFixture& world = character_fuzz::FuzzWorld(120.0f);
  world.serverClock.server = Take<uint32_t>(data, size);
  world.serverClock.frameMark = world.serverClock.server;
  CInstanceBase* actor = world.Create(kActor, CInstanceBase::TYPE_PC, CCharacterFixture::kPlayerRace);
  for (uint32_t vid : kPartners)
    world.Create(vid, CInstanceBase::TYPE_PC, CCharacterFixture::kPlayerRace, int32_t(vid) * 150, 0);
  if (!actor) std::abort();
  while (size > 0) {
    const uint32_t stamp = Take<uint32_t>(data, size);
    const int16_t x = Take<int16_t>(data, size);
    const int16_t y = Take<int16_t>(data, size);
    const uint8_t rotation = Take<uint8_t>(data, size);
    const uint8_t function = Take<uint8_t>(data, size);
    const uint32_t argument = Take<uint32_t>(data, size);
    // Up to a second between commands, played in frames.
    const uint32_t advance = Take<uint16_t>(data, size) % 1000u;
    // Function code 255 asks for an emotion paired with a partner instead.
    if (function == 0xFF) {
      CInstanceBase* partner = world.manager->GetInstancePtr(kPartners[argument & 1]);
      if (partner) actor->ActDualEmotion(*partner, uint16_t(argument >> 16), uint16_t(argument >> 1));
    } else {
      actor->PushTCPState(stamp, Vector3{float(x), float(y), 0.0f}, float(rotation) * 1.5f, function,
                          argument);
    }
    if (actor->GetCommandCount() > CInstanceBase::kMaxCommands) std::abort();
    for (uint32_t left = advance; left > 0;) {
      const uint32_t step = left < 50 ? left : 50;
      world.Frame(float(step) / 1000.0f);
      left -= step;
    }
  }
  world.manager->DeleteAllInstances();
  world.manager->DestroyDeadInstanceList();
  return 0;
}
