// emboss: lights the output channel as if embossed on a relief whose height is the input
// channel's brightness.
#include "frame/bumplight.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"Emboss",
     "This transition will Emboss the input channel and use the output channel as a "
     "texturemap.",
     "_1PICON1"},
};

// Every start value equals its end value, so the defaults describe no change over the transition.
// The two position columns reach from -150 to 150, to either side of zero; the other four stay
// within 0 to 100.
constexpr frame::ParamTables kParams = {
    .minValues = {-150, -150, 0, 0, 0, 0},
    .maxValues = {150, 150, 100, 100, 100, 100},
    .startValues = {40, 40, 50, 50, 10, 10},
    .endValues = {40, 40, 50, 50, 10, 10},
    .paramNames = {"Light Source X Position", "Light Source Y Position", "Light Source Elevation",
                   "Light Source Strength", "Ambient Light Strength", "Bump Height"},
    .paramFlags = {PARAM_FLAG_X_POSITION, PARAM_FLAG_Y_POSITION, 0, 0, 0, 0},
};

// All three switches are off here and on in frostpane's kGlass.
constexpr frame::BumpVariant kEmboss = {
    .truncatePercentFirst = false, .integerNormalDivision = false, .refraction = false};

// The effect index stays unnamed because kEffects has one entry, leaving nothing to choose
// between.
int32_t Render(int32_t, EffectRecord& record, const frame::Callbacks& callbacks) {
  return frame::RenderBumpLitTransition(kEmboss, record, callbacks);
}

// With paramCount at 6, all six columns of kParams are in use.
constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Emboss Transition.",
    .aboutCaption = "Emboss transition",
    .effectKind = EFFECT_KIND_TRANSITION,
    .outputMode = OUTPUT_TO_DEST,
    .effects = kEffects,
    .paramCount = 6,
    .params = &kParams,
    .dialogTitle = "Emboss Transition",
    .render = Render,
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
