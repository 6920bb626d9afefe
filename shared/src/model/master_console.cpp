#include "model/master_console.hpp"

#include "json/record.hpp"

namespace plix::model {

// Every member has a default: a missing key, or a positional array that ends early, never fails.
const json::Record<MasterConsoleSettings>& json_record(json::Tag<MasterConsoleSettings>) {
    using T = MasterConsoleSettings;
    static const json::Record<T> r{"MasterConsoleSettings", {
        json::field<&T::expanded>("expanded"),
        json::field<&T::loudness_target_index>("loudness_target_index"),
        json::field<&T::custom_target_lufs>("custom_target_lufs"),
        json::field<&T::custom_target_tp>("custom_target_tp"),
        json::field<&T::k_system>("k_system"),
        json::field<&T::monitor_polarity_l>("monitor_polarity_l"),
        json::field<&T::monitor_polarity_r>("monitor_polarity_r"),
        json::field<&T::spectrum_show_pre>("spectrum_show_pre"),
        json::field<&T::spectrum_show_post>("spectrum_show_post"),
        json::field<&T::spectrum_peak_hold>("spectrum_peak_hold"),
        json::field<&T::spectrum_tilt_db_per_oct>("spectrum_tilt_db_per_oct"),
        json::field<&T::lufs_window>("lufs_window"),
        json::field<&T::strip_narrow>("strip_narrow"),
        json::field<&T::strip_show_trim>("strip_show_trim"),
        json::field<&T::export_target_lufs>("export_target_lufs"),
        json::field<&T::export_target_tp_db>("export_target_tp_db"),
        json::field<&T::reference_path>("reference_path"),
        json::field<&T::reference_integrated_lufs>("reference_integrated_lufs"),
        json::field<&T::reference_loudness_match>("reference_loudness_match"),
        json::field<&T::reference_gain_db>("reference_gain_db"),
    }, json::record_default};
    return r;
}

}  // namespace plix::model
