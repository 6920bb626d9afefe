#pragma once
// Effect-chain presets: a track's insert effects (kind, bypass, values) in an "fxp" file, and the
// row of the mixer strip's effect list that saves and loads them.
//
// The file is a JSON array with one entry per slot, each entry [name, bypassed, [values...]].
// Reading is strict about the shape (anything else leaves the chain alone); an entry naming an
// effect that is not built in, or holding more values than that effect has parameters, is left
// out with a message rather than turned into some other effect fed with foreign values.

#include "base/result.hpp"
#include "model/fx_slots.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace plix::app {
struct SessionContext;
}

namespace plix::session {

std::string write_fx_preset(const std::vector<model::FxSlotData>& slots);
// The slots of a preset text; an error for a text that is no preset. Entries that were left out
// are named in `skipped`.
Result<std::vector<model::FxSlotData>> read_fx_preset(std::string_view text, std::vector<std::string>* skipped = nullptr);

// Written through a temporary file renamed over the target.
Status save_fx_preset(const std::filesystem::path& path, const std::vector<model::FxSlotData>& slots);
// Replaces the track's chain with the file's, with the modulators of the effects it replaces and
// the routings to them: one undo step, made by the document. Nothing changes when the file is no
// preset.
Status load_fx_preset(app::SessionContext& app, std::size_t track, const std::filesystem::path& path);

// "FX" with the load and save buttons.
void fx_chain_preset_row(app::SessionContext& app, std::size_t track);

}  // namespace plix::session
