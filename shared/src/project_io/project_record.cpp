// File form of the project root.

#include "json/record.hpp"
#include "model/project.hpp"
#include "settings/settings_json.hpp"

namespace plix::model {

const json::Enum<ClipLaunchMode>& json_enum(json::Tag<ClipLaunchMode>) {
    static const json::Enum<ClipLaunchMode> e{"ClipLaunchMode", {
        {ClipLaunchMode::Immediate, "Immediate"},
        {ClipLaunchMode::NextLoop, "NextLoop"},
    }};
    return e;
}

const json::Enum<MeteringMode>& json_enum(json::Tag<MeteringMode>) {
    static const json::Enum<MeteringMode> e{"MeteringMode", {
        {MeteringMode::Peak, "Peak"},
        {MeteringMode::K12, "K12"},
        {MeteringMode::K14, "K14"},
        {MeteringMode::K20, "K20"},
    }};
    return e;
}

const json::Record<Project>& json_record(json::Tag<Project>) {
    using T = Project;
    static const json::Record<T> r{"Project", {
        json::field<&T::name>("name"),
        json::field<&T::bpm>("bpm"),
        json::field<&T::tracks>("tracks"),
        json::field<&T::arrangement_mode>("arrangement_mode"),
        json::field<&T::clip_launch_mode>("clip_launch_mode").or_default(ClipLaunchMode::NextLoop),
        json::field<&T::time_signature>("time_signature").or_type_default(),
        json::field<&T::groove>("groove").or_type_default(),
        json::field<&T::tempo_map>("tempo_map").or_type_default(),
        json::field<&T::time_sig_map>("time_sig_map").or_type_default(),
        json::field<&T::punch_region>("punch_region").or_fill([](T& p) { p.punch_region = default_punch_region(); }),
        json::field<&T::metering_mode>("metering_mode").or_default(MeteringMode::Peak),
        json::field<&T::markers>("markers").or_type_default(),
        json::field<&T::loop_region>("loop_region").or_fill([](T& p) { p.loop_region = default_loop_region(); }),
        json::field<&T::scene_chain>("scene_chain").or_type_default(),
        json::field<&T::scenes>("scenes").or_type_default(),
        json::field<&T::browser_settings>("browser_settings").or_type_default(),
        json::field<&T::key_bindings>("key_bindings").or_type_default(),
        json::field<&T::master_console>("master_console").or_type_default(),
        json::field<&T::master_fx>("master_fx").or_type_default(),
        json::field<&T::master_modulation_rack>("master_modulation_rack").or_type_default(),
        json::field<&T::master_automation>("master_automation").or_type_default(),
        json::field<&T::return_buses>("return_buses").or_type_default(),
        // Files written before the volume was kept play as the window played them: at 0.8.
        json::field<&T::master_volume>("master_volume").or_default(0.8f),
        // Files written before the seed was kept play with the default; a project at the default
        // writes no seed, so it reads back the same in an older build.
        json::field<&T::random_seed>("random_seed")
            .or_default(kDefaultRandomSeed)
            .omit_if([](std::uint64_t s) { return s == kDefaultRandomSeed; }),
        // A project whose panel keeps the window's default writes no height, and reads back the
        // same in an older build.
        json::field<&T::bottom_panel_height>("bottom_panel_height").or_default(std::nullopt).omit_if_none(),
    }};
    return r;
}

}  // namespace plix::model
