/*
 * Maps the sequenced-effect grid to JSON and keeps single grids as preset files. The grid's record
 * lists its rows and a row's record lists its cells, so one save or load goes through all three.
 * Saving settles the file name, renders the whole text in memory and then hands it to the atomic
 * write. Loading reads the text first and parses it second, and a failure of either step is logged
 * before it is returned.
 */
#include "model/sequenced_fx.hpp"

#include "base/atomic_file.hpp"
#include "base/file_read.hpp"
#include "base/log.hpp"
#include "json/record.hpp"


namespace plix::model {

const json::Record<SequencedFxCellData>& json_record(json::Tag<SequencedFxCellData>) {
    using T = SequencedFxCellData;
    // Built on the first call and kept for the life of the program, so the reference returned
    // stays valid.
    static const json::Record<T> r{"SequencedFxCellData", {
        json::field<&T::active>("active"),
        json::field<&T::params>("params").or_default(std::nullopt).omit_if_none(),
    }};
    return r;
}

const json::Record<SequencedFxRowData>& json_record(json::Tag<SequencedFxRowData>) {
    using T = SequencedFxRowData;
    static const json::Record<T> r{"SequencedFxRowData", {
        json::field<&T::row_kind>("row_kind").or_type_default(),
        json::field<&T::fx_type_str>("fx_type_str"),
        json::field<&T::midi_fx_type>("midi_fx_type").or_default(std::nullopt).omit_if_none(),
        json::field<&T::base_values>("base_values"),
        json::field<&T::grid>("grid"),
        json::field<&T::bypass>("bypass").or_default(false),
        json::field<&T::row_step_count>("row_step_count").or_default(0),
        json::field<&T::mute>("mute").or_default(false),
        json::field<&T::solo>("solo").or_default(false),
    }};
    return r;
}

const json::Record<SequencedFxGridData>& json_record(json::Tag<SequencedFxGridData>) {
    using T = SequencedFxGridData;
    static const json::Record<T> r{"SequencedFxGridData", {
        json::field<&T::step_count>("step_count"),
        json::field<&T::step_length_beats>("step_length_beats"),
        json::field<&T::rows>("rows"),
    }};
    return r;
}

std::filesystem::path sfxp_preset_path(const std::filesystem::path& chosen) {
    std::filesystem::path p = chosen;
    // The comparison is case-sensitive and only the last extension is replaced: "lead" and
    // "lead.SFXP" both become "lead.sfxp", and "lead.v2" loses its ".v2".
    if (p.extension() != ".sfxp") p.replace_extension(".sfxp");
    return p;
}

Result<std::filesystem::path> save_sfxp_preset(const std::filesystem::path& chosen, const SequencedFxGridData& grid) {
    std::filesystem::path target = sfxp_preset_path(chosen);
    if (Status s = write_file_atomically(target, json::write(grid, json::Layout::pretty)); !s.ok()) {
        return fail("cannot save preset " + target.string() + ": " + s.error());
    }
    // This can differ from `chosen`, so a caller that shows or reopens the preset needs the
    // returned path.
    return target;
}

Result<SequencedFxGridData> load_sfxp_preset(const std::filesystem::path& file) {
    auto text = read_regular_file(file, file_limits::settings);
    if (!text) {
        log::warn("[SequencedFx] Ignoring preset {}: {}", file.string(), text.error());
        return std::move(text).take_error();
    }
    auto grid = without_allocation_abort(file, [&] { return json::read<SequencedFxGridData>(text->text()); });
    if (!grid.ok()) {
        log::warn("[SequencedFx] Ignoring damaged preset {}: {}", file.string(), grid.error());
        return fail(grid.error());
    }
    return grid;
}

}  // namespace plix::model
