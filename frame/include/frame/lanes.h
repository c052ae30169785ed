// Per-channel kernels in 16-bit lanes: two pixels at a time, one lane per channel, in code the
// compiler turns into SSE2 (on 32-bit and 64-bit builds alike). A kernel is a generic lambda over
// Lanes; its arithmetic wraps at 16 bits, so every intermediate value must stay within 0..65535,
// and a comparison yields a mask usable in ?: between two Lanes.
#pragma once

#include <cstdint>
#include <cstring>

namespace frame {

using Lanes = uint16_t __attribute__((vector_size(16)));  // b, g, r, a, b, g, r, a
using ByteLanes = uint8_t __attribute__((vector_size(8)));

// One value per colour channel, in lane order; the alpha lanes hold 0.
inline Lanes ChannelLanes(uint16_t blue, uint16_t green, uint16_t red) {
  return Lanes{blue, green, red, 0, blue, green, red, 0};
}

namespace detail {
template <class Kernel>
inline void MapPair(unsigned char* bytes, Kernel& kernel) {
  constexpr Lanes kAlpha = {0, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF};
  ByteLanes raw;
  std::memcpy(&raw, bytes, sizeof raw);
  const Lanes c = __builtin_convertvector(raw, Lanes);
  const Lanes out = (static_cast<Lanes>(kernel(c)) & ~kAlpha) | (c & kAlpha);
  raw = __builtin_convertvector(out, ByteLanes);
  std::memcpy(bytes, &raw, sizeof raw);
}
}  // namespace detail

// Replaces blue, green and red of each of count pixels by kernel(channel) (kept to its low 8
// bits); alpha keeps its bits. An odd last pixel goes through the same kernel.
template <class Kernel>
void MapColourChannels(uint32_t* pixels, int32_t count, Kernel kernel) {
  auto* bytes = reinterpret_cast<unsigned char*>(pixels);
  int32_t i = 0;
  for (; i + 2 <= count; i += 2) detail::MapPair(bytes + 4 * i, kernel);
  if (i < count) {
    unsigned char pair[8] = {};
    std::memcpy(pair, bytes + 4 * i, 4);
    detail::MapPair(pair, kernel);
    std::memcpy(bytes + 4 * i, pair, 4);
  }
}

}  // namespace frame
