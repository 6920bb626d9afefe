#pragma once
// View, metering, loudness-target, export-target and reference-track settings of the master
// console, saved with the project. Every member has a default.

#include "json/fwd.hpp"
#include <cstdint>
#include <optional>
#include <string>

namespace plix::model {

struct MasterConsoleSettings {
    bool expanded = false;
    std::uint64_t loudness_target_index = 0;  // 0..7 presets, larger values the custom target
    float custom_target_lufs = -14.0f;
    float custom_target_tp = -1.0f;
    std::uint8_t k_system = 0;
    bool monitor_polarity_l = false;
    bool monitor_polarity_r = false;
    bool spectrum_show_pre = true;
    bool spectrum_show_post = true;
    bool spectrum_peak_hold = false;
    float spectrum_tilt_db_per_oct = 0.0f;
    std::uint8_t lufs_window = 1;
    bool strip_narrow = false;
    bool strip_show_trim = false;  // a stored console without the key hides the trim row
    std::optional<float> export_target_lufs;
    std::optional<float> export_target_tp_db;
    std::optional<std::string> reference_path;
    std::optional<float> reference_integrated_lufs;
    bool reference_loudness_match = true;
    float reference_gain_db = 0.0f;

    static MasterConsoleSettings make_default() { return {}; }
    bool operator==(const MasterConsoleSettings&) const = default;
};

}  // namespace plix::model

// File form (descriptions for the JSON record framework; defined in master_console.cpp).
namespace plix::model {
const json::Record<MasterConsoleSettings>& json_record(json::Tag<MasterConsoleSettings>);
}  // namespace plix::model
