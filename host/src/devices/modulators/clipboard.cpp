/*
 * Keeps a single copied modulator in the interface's persisted memory under one fixed id; readers
 * get their own copy of it, or nothing before the first copy.
 */
#include "devices/modulators/clipboard.hpp"

#include "ui/context.hpp"

namespace plix::devices::modulators {

namespace {
ImGuiID clipboard_id() { return ui::memory_id("mod_clipboard"); }
}  // namespace

// The modulator's id is left out of the copy.
void copy_modulator(const model::LiveModulator& m) {
    ModulatorClipboard c{m.name, static_cast<std::uint8_t>(m.source_kind), m.params, m.handmade_table, m.script_path};
    ui::memory().insert_persisted(clipboard_id(), std::move(c));
}

std::optional<ModulatorClipboard> modulator_clipboard() {
    if (const auto* c = ui::memory().get_persisted<ModulatorClipboard>(clipboard_id())) return *c;
    return std::nullopt;
}

}  // namespace plix::devices::modulators
