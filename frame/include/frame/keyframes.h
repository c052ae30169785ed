// Parameter tables, the KeyframeBlock written by ZEMLO's dialog, the field times and the family
// of interpolators that read a track at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "frame/protocol.h"

namespace frame {

// The six parallel arrays handed to SetParamsDialog.
struct ParamTables {
  int32_t minValues[MAX_PARAMS];
  int32_t maxValues[MAX_PARAMS];
  int32_t startValues[MAX_PARAMS];
  int32_t endValues[MAX_PARAMS];
  const char* paramNames[MAX_PARAMS];
  int32_t paramFlags[MAX_PARAMS];
};

// A locked KeyframeBlock: its bytes as far as GlobalSize says they go.
using KeyframeView = std::span<const std::byte>;

// A value truncated toward zero and held within the int32 range (NaN gives 0): keys beyond the
// dialog's ranges make no out-of-range conversion.
int32_t TruncateToInt32(double v);

// Every member returns 1 after writing the value of track n (from 1) at time t, or 0 leaving
// *result untouched. None reads past the block or past the track's keys.
int32_t InterpolateParam(int32_t n, float t, KeyframeView block, int32_t* result);
int32_t InterpolateParamDivideFirst(int32_t n, float t, KeyframeView block, int32_t* result);
int32_t InterpolateParamFloat(int32_t n, float t, KeyframeView block, float* result);
int32_t InterpolateParamReal(int32_t n, float t, KeyframeView block, float* result);
int32_t InterpolateParamRealDivideFirst(int32_t n, float t, KeyframeView block, float* result);
int32_t InterpolateParamRealDouble(int32_t n, double t, KeyframeView block, double* result);

// Field times: T0 for the frame (and the earlier field), THalf for the later field. Worked out in
// double precision; a frameCount of 0 gives time 0.
double FieldTime(const EffectRecord& record, double offset);
inline float T0(const EffectRecord& record) { return static_cast<float>(FieldTime(record, 0.0)); }
inline float THalf(const EffectRecord& record) {
  return static_cast<float>(FieldTime(record, 0.5));
}

// Locks hParams for the life of the object; a zero or dead handle gives an empty block.
class KeyframeLock {
 public:
  explicit KeyframeLock(HGLOBAL handle);
  ~KeyframeLock();
  KeyframeLock(const KeyframeLock&) = delete;
  KeyframeLock& operator=(const KeyframeLock&) = delete;

  bool locked() const { return data_ != nullptr; }
  KeyframeView block() const { return {data_, size_}; }

 private:
  HGLOBAL handle_;
  const std::byte* data_ = nullptr;
  size_t size_ = 0;
};

// Evaluates tracks 1 to values.size() of the record's parameter block at t. A value keeps what
// the caller put there (its default) when there is no block or its track yields no value.
template <class T, class Time>
void EvalTracks(const EffectRecord& record, int32_t (*interpolate)(int32_t, Time, KeyframeView, T*),
                Time t, std::span<T> values) {
  if (record.hParams == 0) return;
  KeyframeLock lock(record.hParams);
  if (!lock.locked()) return;
  for (size_t i = 0; i < values.size(); ++i)
    interpolate(static_cast<int32_t>(i + 1), t, lock.block(), &values[i]);
}

}  // namespace frame
