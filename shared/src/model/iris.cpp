#include "model/iris.hpp"

#include "json/record.hpp"

namespace plix::model {

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0') return false;
    }
    return true;
}

std::filesystem::path images_dir_for(const std::filesystem::path& project_file) {
    // The stem is the file name up to its last dot; a name without a dot, or whose only dot
    // leads, is taken whole.
    std::string name = project_file.filename().string();
    std::string stem = name;
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot != 0) stem = name.substr(0, dot);
    std::filesystem::path folder = project_file.parent_path();
    if (folder.empty()) folder = ".";
    return folder / (stem + "_images");
}

Result<std::filesystem::path> resolve_image_path(const std::filesystem::path& project_file,
                                                 std::string_view image_path) {
    if (image_path.empty()) return fail("no picture");
    std::filesystem::path p{std::string(image_path)};
    if (p.is_absolute()) return p;
    // A relative path came from a project save, which stores the bare file name. Anything else
    // could reach outside the images folder, so it is refused.
    if (!is_plain_file_name(image_path)) {
        return fail("picture path \"" + std::string(image_path) + "\" is not a plain file name");
    }
    return images_dir_for(project_file) / p;
}

using json::Enum;
using json::Record;
using json::Tag;

const Enum<IrisYMapping>& json_enum(Tag<IrisYMapping>) {
    using E = IrisYMapping;
    static const Enum<E> e{"IrisYMapping", {{E::Log, "Log"}, {E::Linear, "Linear"}, {E::HarmonicSnap, "HarmonicSnap"}}};
    return e;
}

const Enum<ScanHeadMode>& json_enum(Tag<ScanHeadMode>) {
    using E = ScanHeadMode;
    static const Enum<E> e{"ScanHeadMode", {{E::Linear, "Linear"}, {E::PingPong, "PingPong"}, {E::Spiral, "Spiral"}}};
    return e;
}

// No key of either record is required: absent ones take the members of make_default(). The
// patch's heads default to the enabled head A and the quieter head B, while a head object that
// is present but partial falls back to the plain head defaults.
const Record<IrisScanHeadParams>& json_record(Tag<IrisScanHeadParams>) {
    using T = IrisScanHeadParams;
    static const Record<T> r{"IrisScanHeadParams", {
        json::field<&T::enabled>("enabled"),
        json::field<&T::rate_hz>("rate_hz"),
        json::field<&T::offset>("offset"),
        json::field<&T::mode>("mode"),
        json::field<&T::loop_enabled>("loop_enabled"),
        json::field<&T::level>("level"),
    }, json::record_default};
    return r;
}

const Record<IrisParams>& json_record(Tag<IrisParams>) {
    using T = IrisParams;
    static const Record<T> r{"IrisParams", {
        json::field<&T::schema_version>("schema_version"),
        json::field<&T::image_path>("image_path"),
        json::field<&T::image_content_hash>("image_content_hash"),
        json::field<&T::image_width>("image_width"),
        json::field<&T::image_height>("image_height"),
        json::field<&T::freq_min_hz>("freq_min_hz"),
        json::field<&T::freq_max_hz>("freq_max_hz"),
        json::field<&T::y_mapping_mode>("y_mapping_mode"),
        json::field<&T::scale_index>("scale_index"),
        json::field<&T::scale_root>("scale_root"),
        json::field<&T::partial_count>("partial_count"),
        json::field<&T::amplitude_gamma>("amplitude_gamma"),
        json::field<&T::noise_floor>("noise_floor"),
        json::field<&T::green_tilt_amount>("green_tilt_amount"),
        json::field<&T::green_tilt_polarity>("green_tilt_polarity"),
        json::field<&T::blue_width_amount>("blue_width_amount"),
        json::field<&T::blue_width_base>("blue_width_base"),
        json::field<&T::head_a>("head_a"),
        json::field<&T::head_b>("head_b"),
        json::field<&T::head_mix>("head_mix"),
        json::field<&T::amp_attack_ms>("amp_attack_ms"),
        json::field<&T::amp_decay_ms>("amp_decay_ms"),
        json::field<&T::amp_sustain>("amp_sustain"),
        json::field<&T::amp_release_ms>("amp_release_ms"),
        json::field<&T::polyphony>("polyphony"),
        json::field<&T::master_gain>("master_gain"),
    }, json::record_default};
    return r;
}

std::string IrisParams::serialize(const IrisParams& params) {
    return json::write(params, json::Layout::compact);
}

Result<IrisParams> IrisParams::deserialize(std::string_view text) {
    return json::read<IrisParams>(text);
}

}  // namespace plix::model
