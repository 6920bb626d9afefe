#include "master_panel/loudness_target.hpp"

namespace plix::master_panel {

LoudnessTarget current_loudness_target(const model::MasterConsoleSettings& s) {
    if (s.loudness_target_index < loudness_presets.size()) return loudness_presets[s.loudness_target_index];
    return {"Custom", s.custom_target_lufs, s.custom_target_tp};
}

}  // namespace plix::master_panel
