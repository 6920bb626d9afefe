/*
 * Turns a preset name into a file path below the configuration folder and moves an Euclidean
 * sequencer's data to and from that file as JSON. Saving and loading go through the same name
 * check, so a rejected name fails before the disk is touched. Loaded data is cut to its limits
 * before the caller gets it, while saving writes the data as given.
 */
#include "model/euclidean_presets.hpp"

#include "base/atomic_file.hpp"
#include "base/file_read.hpp"
#include "base/log.hpp"
#include "json/record.hpp"
#include "model/iris.hpp"  // is_plain_file_name

#include <algorithm>
#include <cmath>
#include <system_error>

namespace plix::model {

std::filesystem::path euclidean_presets_dir(const std::filesystem::path& config_dir) {
    return config_dir / "euclidean_presets";
}

Result<std::filesystem::path> euclidean_preset_path(const std::filesystem::path& config_dir, std::string_view name) {
    // The suffix turns an empty name into ".json", which passes as a plain file name, so emptiness
    // has to be tested on the name itself.
    std::string file = std::string(name) + ".json";
    if (name.empty() || !is_plain_file_name(file)) {
        return fail("preset name \"" + std::string(name) + "\" is not a plain file name");
    }
    return euclidean_presets_dir(config_dir) / file;
}

Status save_euclidean_preset(const std::filesystem::path& config_dir, std::string_view name,
                             const EuclideanSequencerData& data) {
    auto path = euclidean_preset_path(config_dir, name);
    if (!path.ok()) return fail(path.error());
    std::error_code ec;
    // A folder that already exists sets no error, so this can run on every save.
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return fail("cannot create " + path->parent_path().string() + ": " + ec.message());
    if (Status s = write_file_atomically(*path, json::write(data, json::Layout::pretty)); !s.ok()) {
        return fail("cannot save preset " + path->string() + ": " + s.error());
    }
    return {};
}

namespace {

// A preset file is outside input: whatever it claims, lanes hold at most one entry per possible
// step, morph positions lie within the four banks and the matrix keeps a bounded number of slots.
template <class Lanes>
void hold_lanes(Lanes& c) {
    auto cut = [](auto& lane) {
        // Only the excess is dropped; a shorter lane stays short and is not padded.
        if (lane.size() > kEuclideanLaneLength) lane.resize(kEuclideanLaneLength);
    };
    cut(c.step_pitch_mod), cut(c.step_vel_mod), cut(c.step_prob_mod), cut(c.step_ratchet_mod), cut(c.step_gate_mod);
    cut(c.step_tie_mod), cut(c.step_accent_mod), cut(c.step_slide_mod), cut(c.step_nudge_mod), cut(c.step_bend_mod);
    cut(c.step_cond_mod);
}

void hold_to_limits(EuclideanSequencerData& d) {
    for (auto& c : d.channels) {
        hold_lanes(c);
        // A stored bank has the same lanes as the channel itself and needs the same cut; an empty
        // bank is skipped.
        for (auto& bank : c.pattern_banks)
            if (bank) hold_lanes(*bank);
        // std::clamp would pass NaN through, so the finite test comes first: 5.0 becomes 3.0, -1.0
        // becomes 0.0, and NaN or an infinity becomes 0.0.
        c.morph_pos = std::isfinite(c.morph_pos) ? std::clamp(c.morph_pos, 0.0f, 3.0f) : 0.0f;
    }
    if (d.mod_matrix.size() > kEuclideanMaxModSlots) d.mod_matrix.resize(kEuclideanMaxModSlots);
}

}  // namespace

Result<EuclideanSequencerData> load_euclidean_preset(const std::filesystem::path& config_dir, std::string_view name) {
    auto path = euclidean_preset_path(config_dir, name);
    if (!path.ok()) return fail(path.error());
    auto text = read_regular_file(*path, file_limits::settings);
    if (!text) {
        log::warn("[EuclideanPresets] Ignoring preset \"{}\": {}", name, text.error());
        return std::move(text).take_error();
    }
    auto data = without_allocation_abort(*path, [&] { return json::read<EuclideanSequencerData>(text->text()); });
    if (!data.ok()) {
        log::warn("[EuclideanPresets] Ignoring damaged preset \"{}\" ({}): {}", name, path->string(), data.error());
        return fail(data.error());
    }
    hold_to_limits(*data);
    return data;
}

}  // namespace plix::model
