#pragma once
// JSON forms of the drum synthesizer's patch records, as preset files carry them: keyed objects
// (every field required unless stated, unknown keys skipped, a repeated key an error) or arrays of
// exactly the record's fields. Writers put every field in declaration order.

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "json/fwd.hpp"
#include "synths/zirka/patch.hpp"

namespace plix::synths::zirka {

// One patch at the reader's position; false with the reader's message on the first error.
bool read_patch(json::Reader& r, DrumPatch& out);
// Whole documents (tests, tools): one patch and nothing after it.
Result<DrumPatch> read_patch_text(std::string_view text);
std::string write_patch_text(const DrumPatch& patch);

// Writes `key`, then the eight patches as an array of objects in channel order.
void write_kit(json::Writer& w, std::string_view key, const Kit& kit);
// The eight patches as an array value, after a key the caller wrote.
void write_kit_value(json::Writer& w, const Kit& kit);
// Reads an array of exactly eight patches.
bool read_kit(json::Reader& r, Kit& out);

// The nested records alone, for tests and for readers of partial documents.
Result<OscParams> read_osc_text(std::string_view text);
Result<NoiseParams> read_noise_text(std::string_view text);
Result<FilterParams> read_filter_text(std::string_view text);
Result<FxParams> read_fx_text(std::string_view text);
Result<LfoParams> read_lfo_text(std::string_view text);
Result<ModEnvParams> read_mod_env_text(std::string_view text);
std::string write_osc_text(const OscParams& v);
std::string write_noise_text(const NoiseParams& v);
std::string write_lfo_text(const LfoParams& v);
std::string write_mod_env_text(const ModEnvParams& v);

}  // namespace plix::synths::zirka
