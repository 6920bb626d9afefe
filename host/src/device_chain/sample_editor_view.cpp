#include "device_chain/sample_editor_view.hpp"

#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <filesystem>
#include <string>

namespace plix::sample_editor {

// Until the waveform editor is part of the program the page names what it would edit, so that a
// sampler track's editor tab never shows another editor's content as if it were the sample's.
void waveform_view(const WaveformTarget& target) {
    const auto& s = target.sampler;
    if (s.source_id == 0 || s.source_path.empty()) {
        ui::label("No sample loaded");
        ui::log_last_item("No sample loaded");
        return;
    }
    const std::string name = std::filesystem::path(s.source_path).filename().string();
    ui::label(name);
    ui::log_last_item(name);
    if (target.decoded && target.sample_rate > 0.0f)
        ui::label(fmt::format("{:.2f} s", static_cast<double>(target.decoded->size() / 2) / target.sample_rate));
    ui::label("The waveform editor is not part of this build");
}

}  // namespace plix::sample_editor
