#include "frame/keyframes.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace frame {

namespace {

inline constexpr size_t kWordBytes = 4;

// A block's 32-bit words, each read only when it lies wholly inside the block.
struct Words {
  KeyframeView block;
  size_t count() const { return block.size() / kWordBytes; }
  template <class T>
  T At(size_t word) const {
    T value;
    std::memcpy(&value, block.data() + word * kWordBytes, sizeof value);
    return value;
  }
};

// Finds track n: its first key's word and its key count. False when the block lacks the track or
// the track's keys would run past the end of the block.
bool FindTrack(const Words& words, int32_t n, size_t* firstKey, size_t* keyCount) {
  if (words.count() < 2 || n < 1) return false;
  const int32_t trackCount = words.At<int32_t>(1);
  if (trackCount < n) return false;
  size_t at = 2;
  for (int32_t track = 1;; ++track) {
    if (at >= words.count()) return false;
    const int32_t keys = words.At<int32_t>(at);
    if (keys < 0 || static_cast<size_t>(keys) > (words.count() - at - 1) / 2) return false;
    if (track == n) {
      *firstKey = at + 1;
      *keyCount = static_cast<size_t>(keys);
      return true;
    }
    at += 1 + 2 * static_cast<size_t>(keys);
  }
}

enum class Range { kNoValueOutside, kClamp };
enum class Order { kProductFirst, kDivideFirst };

// ms = t x 1000 truncated toward zero, or false when it lies outside 0 to 1000 and the member
// yields no value there.
template <class Time>
bool Thousandths(Time t, Range range, int32_t* ms) {
  const double scaled = static_cast<double>(t) * 1000.0;
  if (std::isnan(scaled)) {
    *ms = 0;
    return range == Range::kClamp;
  }
  if (scaled <= -1.0 || scaled >= 1001.0) {
    *ms = scaled < 0 ? 0 : 1000;
    return range == Range::kClamp;
  }
  *ms = static_cast<int32_t>(scaled);
  return true;
}

template <class Key>
double KeyValue(const Words& words, size_t key) {
  return static_cast<double>(words.At<Key>(key + 1));
}

template <class Key, class Result, class Time>
int32_t Interpolate(int32_t n, Time t, KeyframeView block, Result* result, Range range,
                    Order order) {
  const Words words{block};
  int32_t ms;
  size_t first, count;
  if (!Thousandths(t, range, &ms) || !FindTrack(words, n, &first, &count) || count == 0) return 0;

  size_t lower = first;
  size_t upper = count > 1 ? first + 2 : first;
  const size_t last = first + 2 * (count - 1);
  while (words.At<int32_t>(upper) < ms && upper < last) {
    lower = upper;
    upper += 2;
  }

  double value;
  const int32_t lowerTime = words.At<int32_t>(lower);
  const int32_t upperTime = words.At<int32_t>(upper);
  if (upperTime == lowerTime || upperTime < ms) {
    // Keys ZEMLO does not write (one key, equal times, a last key before ms): take U's value.
    value = KeyValue<Key>(words, upper);
  } else {
    const double lowerValue = KeyValue<Key>(words, lower);
    const int64_t into = static_cast<int64_t>(ms) - lowerTime;
    const double span = static_cast<double>(static_cast<int64_t>(upperTime) - lowerTime);
    if constexpr (std::is_integral_v<Key>) {
      // The product of two int32 differences is exact in int64, as it is in int32 for the keys
      // ZEMLO writes; only keys at both ends of the 32-bit range (times included) pass 64 bits,
      // and those take the product in double.
      const int64_t rise =
          static_cast<int64_t>(words.At<Key>(upper + 1)) - words.At<Key>(lower + 1);
      int64_t product;
      const double scaled = __builtin_mul_overflow(rise, into, &product)
                                ? static_cast<double>(rise) * static_cast<double>(into)
                                : static_cast<double>(product);
      value = order == Order::kProductFirst
                  ? lowerValue + scaled / span
                  : lowerValue + static_cast<double>(rise) / span * static_cast<double>(into);
    } else {
      const double rise = KeyValue<Key>(words, upper) - lowerValue;
      value = order == Order::kProductFirst ? lowerValue + rise * static_cast<double>(into) / span
                                            : lowerValue + rise / span * static_cast<double>(into);
    }
  }

  if constexpr (std::is_same_v<Result, int32_t>) {
    *result = TruncateToInt32(value);
  } else {
    *result = static_cast<Result>(value);
  }
  return 1;
}

}  // namespace

int32_t TruncateToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t InterpolateParam(int32_t n, float t, KeyframeView block, int32_t* result) {
  return Interpolate<int32_t>(n, t, block, result, Range::kNoValueOutside, Order::kProductFirst);
}

int32_t InterpolateParamDivideFirst(int32_t n, float t, KeyframeView block, int32_t* result) {
  return Interpolate<int32_t>(n, t, block, result, Range::kNoValueOutside, Order::kDivideFirst);
}

int32_t InterpolateParamFloat(int32_t n, float t, KeyframeView block, float* result) {
  return Interpolate<int32_t>(n, t, block, result, Range::kClamp, Order::kProductFirst);
}

int32_t InterpolateParamReal(int32_t n, float t, KeyframeView block, float* result) {
  return Interpolate<float>(n, t, block, result, Range::kClamp, Order::kProductFirst);
}

int32_t InterpolateParamRealDivideFirst(int32_t n, float t, KeyframeView block, float* result) {
  return Interpolate<float>(n, t, block, result, Range::kClamp, Order::kDivideFirst);
}

int32_t InterpolateParamRealDouble(int32_t n, double t, KeyframeView block, double* result) {
  return Interpolate<float>(n, t, block, result, Range::kClamp, Order::kProductFirst);
}

double FieldTime(const EffectRecord& record, double offset) {
  const int32_t frameCount = WordInt(record.frameCount);
  if (frameCount == 0) return 0.0;
  return (static_cast<double>(WordInt(record.frame)) + offset) / frameCount;
}

KeyframeLock::KeyframeLock(HGLOBAL handle) : handle_(handle) {
  if (handle_ == 0) return;
  void* data = GlobalLock(handle_);
  if (!data) return;
  data_ = static_cast<const std::byte*>(data);
  size_ = GlobalSize(handle_);
}

KeyframeLock::~KeyframeLock() {
  if (data_) GlobalUnlock(handle_);
}

}  // namespace frame
