#pragma once
// Pictures and fonts built into the executable, by resource number: 4000 the background picture, 4011
// the logo (both PNG), 4012 to 4014 the fonts of the families "Cinzel", "Inter Medium" and
// "Inter SemiBold".
#include <cstddef>
#include <cstdint>

struct SLauncherResource {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// Empty (null data) for a number that is not built in.
SLauncherResource FindLauncherResource(int id);
