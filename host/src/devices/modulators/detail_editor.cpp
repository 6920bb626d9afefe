/*
 * Decides what one modulator's section is given and which section draws it.
 * modulator_detail_editor first has editor_section_args build the arguments, which reads at most
 * one of the two engine tables as editor_reading tells, and then calls the section that
 * editor_section names. Both tables are addressed by the rack's display_rack row and the
 * modulator's slot. A new kind needs a case in editor_section and in the last switch, and one in
 * editor_reading if it shows a live reading.
 */
#include "devices/modulators/detail_editor.hpp"

#include "mixbus/modulator_display.hpp"
#include "ui/color.hpp"
#include "devices/modulator_kinds.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <atomic>
#include <bit>

namespace plix::devices::modulators {

namespace {

using Kind = model::ModSourceKind;

// A kind code the editor does not know (a newer file): its name if it has one, else nothing.
void fallback_section(const model::LiveModulator& m) {
    for (const auto& k : devices::MODULATOR_KINDS)
        if (k.kind == static_cast<std::uint8_t>(m.source_kind)) ui::label_sized(k.name, 9, ui::rgb(0x8A, 0x90, 0x9C));
}

}  // namespace

// available is set before the range check, so a section can tell a missing table from a rack or
// slot without a reading.
MonitorReading monitor_reading(const core::ModulatorValueTable* table, const commands::RackLocation& owner,
                               std::size_t slot) {
    MonitorReading r;
    if (!table) return r;
    r.available = true;
    const std::size_t row = core::display_rack(owner.kind, owner.index);
    // Both bounds are checked before the flat index is built, because a slot that is too large
    // would land in the next rack's row. With 8 sources per rack, row 2 and slot 9 would give 25,
    // which is row 3, slot 1.
    if (row >= core::display_racks || slot >= core::display_sources_per_rack) return r;
    const std::size_t at = row * core::display_sources_per_rack + slot;
    // The published bits are kept untouched, and display() reads them as a float for the kinds
    // that publish one. The two relaxed loads are independent, so word and output may come from
    // different engine updates.
    r.kind_word = std::bit_cast<std::uint32_t>(table->values[at].load(std::memory_order_relaxed));
    r.value = table->outputs[at].load(std::memory_order_relaxed);
    return r;
}

// Reinterprets the bits and converts nothing: the word 0x3F000000 reads as 0.5. The result means
// something only if the kind published a float.
float MonitorReading::display() const { return std::bit_cast<float>(kind_word); }

// Row and slot are passed on as they are; a position outside the table is left to preview_curve.
std::optional<core::TrailPreview> preview_snapshot(const core::ModulatorTrailTable* trails,
                                                   const commands::RackLocation& owner, std::size_t slot) {
    if (!trails) return std::nullopt;
    return core::mixer::preview_curve(*trails, core::display_rack(owner.kind, owner.index), slot);
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new kind. A code outside the enumeration matches no case and reaches the return below it.
EditorSection editor_section(Kind kind) {
    switch (kind) {
        case Kind::Lfo: return EditorSection::Lfo;
        case Kind::Macro: return EditorSection::Macro;
        case Kind::Adsr: return EditorSection::Adsr;
        case Kind::Random: return EditorSection::Random;
        case Kind::StepSeq: return EditorSection::StepSeq;
        case Kind::Marbles: return EditorSection::Marbles;
        case Kind::Markov: return EditorSection::Markov;
        case Kind::Cellular: return EditorSection::Cellular;
        case Kind::Granular: return EditorSection::Granular;
        case Kind::Tidal: return EditorSection::Tidal;
        case Kind::Lorenz: return EditorSection::Lorenz;
        case Kind::Orbital: return EditorSection::Orbital;
        case Kind::Chladni: return EditorSection::Chladni;
        case Kind::Sidechain: return EditorSection::Sidechain;
        case Kind::Script: return EditorSection::Script;
    }
    return EditorSection::Fallback;
}

// Here the default takes in the remaining kinds and unknown codes, so a new kind gets no reading
// until it is listed.
EditorReading editor_reading(Kind kind) {
    switch (kind) {
        case Kind::Lfo:
        case Kind::Markov:
        case Kind::Granular:
        case Kind::Tidal:
        case Kind::Sidechain: return EditorReading::Monitor;
        case Kind::Lorenz:
        case Kind::Orbital:
        case Kind::Chladni: return EditorReading::Preview;
        default: return EditorReading::None;
    }
}

SectionArgs editor_section_args(model::LiveModulator& m, const commands::RackLocation& owner, std::size_t slot,
                                const LiveReadings& live, commands::CommandSender& tx) {
    // Both readings start empty, so a section whose kind takes neither sees the same as with no
    // engine running. The transport is passed on for every kind.
    SectionArgs args{m, owner, slot, tx, {}, std::nullopt, live.transport};
    switch (editor_reading(m.source_kind)) {
        case EditorReading::Monitor: args.monitor = monitor_reading(live.monitor, owner, slot); break;
        case EditorReading::Preview: args.preview = preview_snapshot(live.preview, owner, slot); break;
        case EditorReading::None: break;
    }
    return args;
}

void modulator_detail_editor(model::LiveModulator& m, const commands::RackLocation& owner, std::size_t slot,
                             const LiveReadings& live, commands::CommandSender& tx) {
    // The arguments are const, but they refer to the modulator itself, so a section can still
    // complete and change its parameters.
    const SectionArgs args = editor_section_args(m, owner, slot, live, tx);
    switch (editor_section(m.source_kind)) {
        case EditorSection::Lfo: lfo_section(args); break;
        case EditorSection::Macro: macro_section(args); break;
        case EditorSection::Adsr: adsr_section(args); break;
        case EditorSection::Random: random_section(args); break;
        case EditorSection::StepSeq: step_seq_section(args); break;
        case EditorSection::Marbles: marbles_section(args); break;
        case EditorSection::Markov: markov_section(args); break;
        case EditorSection::Cellular: cellular_section(args); break;
        case EditorSection::Granular: granular_section(args); break;
        case EditorSection::Tidal: tidal_section(args); break;
        case EditorSection::Lorenz: lorenz_section(args); break;
        case EditorSection::Orbital: orbital_section(args); break;
        case EditorSection::Chladni: chladni_section(args); break;
        case EditorSection::Sidechain: sidechain_section(args); break;
        case EditorSection::Script: script_section(args); break;
        case EditorSection::Fallback: fallback_section(m); break;
    }
}

}  // namespace plix::devices::modulators
