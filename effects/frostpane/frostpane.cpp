// frostpane: lights the output channel as if painted on bumpy glass whose relief is the input
// channel's brightness, the texture lookup shifted by the relief's slope.
#include "frame/bumplight.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"Glass Texture",
     "This transition will Glass Texture the input channel and use the output channel as a "
     "texturemap.",
     "_1PICON1"},
};

// Ranges, names and flags match emboss's table; only the light's default position differs, 90, 90
// against 40, 40. The columns are matched by place, so a name, its limits and its flag have to
// move together.
constexpr frame::ParamTables kParams = {
    .minValues = {-150, -150, 0, 0, 0, 0},
    .maxValues = {150, 150, 100, 100, 100, 100},
    .startValues = {90, 90, 50, 50, 10, 10},
    .endValues = {90, 90, 50, 50, 10, 10},
    .paramNames = {"Light Source X Position", "Light Source Y Position", "Light Source Elevation",
                   "Light Source Strength", "Ambient Light Strength", "Bump Height"},
    .paramFlags = {PARAM_FLAG_X_POSITION, PARAM_FLAG_Y_POSITION, 0, 0, 0, 0},
};

// These switches, not the parameters, select the glass look: emboss calls the same renderer with
// all three off.
constexpr frame::BumpVariant kGlass = {
    .truncatePercentFirst = true, .integerNormalDivision = true, .refraction = true};

// Both effects share RenderBumpLitTransition, so a change to it reaches emboss as well; its result
// is returned unchanged.
int32_t Render(int32_t, EffectRecord& record, const frame::Callbacks& callbacks) {
  return frame::RenderBumpLitTransition(kGlass, record, callbacks);
}

constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Glass Texture Effect.",
    .aboutCaption = "Glass Texture Effect",
    .effectKind = EFFECT_KIND_TRANSITION,
    .outputMode = OUTPUT_TO_DEST,
    .effects = kEffects,
    .paramCount = 6,
    .params = &kParams,
    .dialogTitle = "Glass Texture Effect",
    .render = Render,
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
