// Colour kernels over lanes: four pixels at a time, one lane per channel, in code the compiler
// turns into SSE2 (on 32-bit and 64-bit builds alike). A kernel is a lambda over a lane vector
// written with plain operators: a comparison yields a mask usable in ?: between two vectors.
// Alpha lanes go through the kernel too, but the result keeps each pixel's alpha bits.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace frame {

using Lanes = uint16_t __attribute__((vector_size(16)));       // b, g, r, a, b, g, r, a
using ByteLanes = uint8_t __attribute__((vector_size(16)));    // four pixels' bytes
using PixelLanes = uint32_t __attribute__((vector_size(16)));  // four whole pixels
// Lanes seen as signed: for values within 0..32767 a signed comparison gives the same mask in one
// SSE2 instruction (the unsigned one takes three), and ?: between two of them is a max or a min.
using SignedLanes = int16_t __attribute__((vector_size(16)));

// One value per colour channel, in lane order; the alpha lanes hold 0.
inline Lanes ChannelLanes(uint16_t blue, uint16_t green, uint16_t red) {
  return Lanes{blue, green, red, 0, blue, green, red, 0};
}
inline ByteLanes ChannelBytes(uint8_t blue, uint8_t green, uint8_t red) {
  return ByteLanes{blue, green, red, 0, blue, green, red, 0,
                   blue, green, red, 0, blue, green, red, 0};
}

// The high 16 bits of each lane's 32-bit product.
inline Lanes MulHigh(Lanes a, Lanes b) {
  return reinterpret_cast<Lanes>(
      _mm_mulhi_epu16(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
}

// Each byte's larger value (the compiler does not always find this instruction by itself).
inline ByteLanes MaxBytes(ByteLanes a, ByteLanes b) {
  return reinterpret_cast<ByteLanes>(
      _mm_max_epu8(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
}

namespace detail {

// Runs quad(16 bytes) over every four pixels; the last one to three go through a padded copy, so
// they get exactly the same arithmetic.
template <class Quad>
inline void ForEachQuad(uint32_t* pixels, int32_t count, Quad quad) {
  auto* bytes = reinterpret_cast<unsigned char*>(pixels);
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) quad(bytes + 4 * i);
  if (i < count) {
    unsigned char padded[16] = {};
    std::memcpy(padded, bytes + 4 * i, 4 * static_cast<size_t>(count - i));
    quad(padded);
    std::memcpy(bytes + 4 * i, padded, 4 * static_cast<size_t>(count - i));
  }
}

inline __m128i KeepAlpha(__m128i result, __m128i source) {
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  return _mm_or_si128(_mm_andnot_si128(alpha, result), _mm_and_si128(source, alpha));
}

}  // namespace detail

// Replaces blue, green and red of count pixels by kernel(channel), a kernel over 16-bit Lanes: its
// arithmetic wraps at 16 bits, so intermediate values must stay within 0..65535, and its results
// within 0..255.
template <class Kernel>
void MapColourChannels(uint32_t* pixels, int32_t count, Kernel kernel) {
  detail::ForEachQuad(pixels, count, [&](unsigned char* at) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i zero = _mm_setzero_si128();
    const Lanes low = reinterpret_cast<Lanes>(_mm_unpacklo_epi8(raw, zero));
    const Lanes high = reinterpret_cast<Lanes>(_mm_unpackhi_epi8(raw, zero));
    const __m128i packed = _mm_packus_epi16(reinterpret_cast<__m128i>(Lanes(kernel(low))),
                                            reinterpret_cast<__m128i>(Lanes(kernel(high))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), detail::KeepAlpha(packed, raw));
  });
}

// The same over ByteLanes, for kernels whose arithmetic fits 8 bits (wrapping at 256).
template <class Kernel>
void MapColourBytes(uint32_t* pixels, int32_t count, Kernel kernel) {
  detail::ForEachQuad(pixels, count, [&](unsigned char* at) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const ByteLanes result = kernel(reinterpret_cast<ByteLanes>(raw));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                     detail::KeepAlpha(reinterpret_cast<__m128i>(result), raw));
  });
}

// Like MapColourChannels, but the kernel gets the alpha lanes too and its results are stored
// whole: for kernels that carry alpha through unchanged by their own arithmetic (a factor of 0 or
// 1 in those lanes), which spares the merge of the source alpha. Two quads a step.
template <class Kernel>
void MapChannelLanes(uint32_t* pixels, int32_t count, Kernel kernel) {
  const auto quad = [&](unsigned char* at) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i zero = _mm_setzero_si128();
    const Lanes low = reinterpret_cast<Lanes>(_mm_unpacklo_epi8(raw, zero));
    const Lanes high = reinterpret_cast<Lanes>(_mm_unpackhi_epi8(raw, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                     _mm_packus_epi16(reinterpret_cast<__m128i>(Lanes(kernel(low))),
                                      reinterpret_cast<__m128i>(Lanes(kernel(high)))));
  };
  auto* bytes = reinterpret_cast<unsigned char*>(pixels);
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    quad(bytes + 4 * i);
    quad(bytes + 4 * i + 16);
  }
  detail::ForEachQuad(pixels + i, count - i, quad);
}

// Replaces each of count pixels whole, alpha included, by kernel(four pixels) over PixelLanes: for
// kernels that mix a pixel's channels with one another.
template <class Kernel>
void MapPixels(uint32_t* pixels, int32_t count, Kernel kernel) {
  detail::ForEachQuad(pixels, count, [&](unsigned char* at) {
    PixelLanes quad;
    std::memcpy(&quad, at, sizeof quad);
    quad = kernel(quad);
    std::memcpy(at, &quad, sizeof quad);
  });
}

}  // namespace frame
