/*
 * Clears all values, then has EvalTracks fill them at a time chosen by the field-order flag.
 */
#include "frame/transition.h"

namespace frame {

void EvalTransitionTracks(const EffectRecord& record, std::span<float> values) {
  for (float& v : values) v = 0.0f;
  const float t = record.renderFlags & EFFECT_FLAG_FIELD_ORDER ? THalf(record) : T0(record);
  EvalTracks(record, InterpolateParamFloat, t, values);
}

}  // namespace frame
