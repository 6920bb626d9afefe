/*
 * Describes how the settings records look as JSON, one overload per type, picked by the json::Tag
 * argument. Plain records and enums are tables pairing members or values with their names in the
 * file. Key bindings need code of their own, because their maps are keyed by chords and an action
 * may be a bare name or an object. KeyBindings ties the two together: its fields name the codecs,
 * which run the shared chord-map reader and writer with the right value functions.
 */
#include "settings/settings_json.hpp"

#include <algorithm>

namespace plix::settings {

const json::Record<FolderShortcut>& json_record(json::Tag<FolderShortcut>) {
    using T = FolderShortcut;
    // Built on the first call and shared afterwards, so the returned reference stays good while
    // the program runs; the other tables here work the same way.
    static const json::Record<T> r{"FolderShortcut", {
        json::field<&T::label>("label"),
        json::field<&T::path>("path"),
    }};
    return r;
}

const json::Record<PluginScanPath>& json_record(json::Tag<PluginScanPath>) {
    using T = PluginScanPath;
    static const json::Record<T> r{"PluginScanPath", {
        json::field<&T::path>("path"),
        json::field<&T::auto_detected>("auto_detected").or_default(false),
    }};
    return r;
}

const json::Enum<PluginCategory>& json_enum(json::Tag<PluginCategory>) {
    // These strings are what saved files contain, so renaming one stops older files from matching
    // it, while renaming only the enumerator changes nothing on disk.
    static const json::Enum<PluginCategory> e{"PluginCategory", {
        {PluginCategory::Instrument, "Instrument"},
        {PluginCategory::Effect, "Effect"},
        {PluginCategory::Analyzer, "Analyzer"},
        {PluginCategory::Other, "Other"},
    }};
    return e;
}

const json::Enum<BlockReason>& json_enum(json::Tag<BlockReason>) {
    static const json::Enum<BlockReason> e{"BlockReason", {
        {BlockReason::Crashed, "Crashed"},
        {BlockReason::Timeout, "Timeout"},
        {BlockReason::Manual, "Manual"},
    }};
    return e;
}

const json::Record<ScannedPlugin>& json_record(json::Tag<ScannedPlugin>) {
    using T = ScannedPlugin;
    // The fields given a default can be absent from a file; name, path and format are given none.
    static const json::Record<T> r{"ScannedPlugin", {
        json::field<&T::name>("name"),
        json::field<&T::vendor>("vendor").or_default(std::string()),
        json::field<&T::path>("path"),
        json::field<&T::format>("format"),
        json::field<&T::category>("category").or_default(PluginCategory::Other),
        json::field<&T::favorite>("favorite").or_default(false),
    }};
    return r;
}

const json::Record<BlocklistEntry>& json_record(json::Tag<BlocklistEntry>) {
    using T = BlocklistEntry;
    static const json::Record<T> r{"BlocklistEntry", {
        json::field<&T::path>("path"),
        json::field<&T::reason>("reason").or_default(BlockReason::Crashed),
        json::field<&T::added>("added").or_default(0),
    }};
    return r;
}

// A file's members default to empty lists, not to the detected scan folders of a new instance.
const json::Record<BrowserSettings>& json_record(json::Tag<BrowserSettings>) {
    using T = BrowserSettings;
    static const json::Record<T> r{"BrowserSettings", {
        json::field<&T::sample_shortcuts>("sample_shortcuts").or_type_default(),
        json::field<&T::plugin_scan_paths>("plugin_scan_paths").or_type_default(),
        json::field<&T::scanned_plugins>("scanned_plugins").or_type_default(),
        json::field<&T::plugin_blocklist>("plugin_blocklist").or_type_default(),
        json::field<&T::plugin_allowlist>("plugin_allowlist").or_type_default(),
        json::field<&T::last_computer_path>("last_computer_path").or_default(std::nullopt),
        json::field<&T::active_tab>("active_tab").or_default(0),
    }};
    return r;
}

// ---------------------------------------------------------------------------------------------
// Key bindings.

namespace {

using K = ShortcutAction::Kind;

// The list of accepted names for the unknown-action error, built once from the same names the
// writer uses, so the message follows kind_count without a second list to maintain.
const std::string& action_expected() {
    static const std::string s = [] {
        std::vector<std::string_view> names;
        for (std::size_t i = 0; i < ShortcutAction::kind_count; ++i)
            names.push_back(shortcut_action_name(static_cast<K>(i)));
        return json::detail::variant_list(names);
    }();
    return s;
}

// Accepts an action as a bare name or as an object with the name as its member, in_object telling
// which was found. DeviceTab carries a number, as in {"DeviceTab": 2}; the other kinds carry
// nothing. On failure the error is left in the reader and out may already have been changed.
bool read_action(json::Reader& r, ShortcutAction& out) {
    std::string_view name;
    std::string scratch;
    bool in_object = false;
    std::size_t name_end = 0;
    if (!json::detail::read_enum_name(r, name, scratch, in_object, name_end)) return false;
    std::optional<K> kind;
    // Matching goes through shortcut_action_name, as writing does, so a name that was written
    // reads back as the same kind. A kind at or beyond kind_count would not be found.
    for (std::size_t i = 0; i < ShortcutAction::kind_count; ++i)
        if (shortcut_action_name(static_cast<K>(i)) == name) kind = static_cast<K>(i);
    if (!kind) return json::detail::fail_unknown_variant(r, name_end, name, action_expected());
    out = ShortcutAction::of(*kind);
    if (*kind == K::DeviceTab) {
        // A bare "DeviceTab" has no tab number to read, so it is refused rather than given a
        // default tab.
        if (!in_object) return json::detail::fail_variant_shape(r, name_end, json::VariantShape::newtype);
        if (!json::read_value(r, out.tab)) return false;
    } else if (in_object) {
        // Kinds without a payload may still come in object form, but then the value must be null.
        if (!r.read_null()) return false;
    }
    return in_object ? json::detail::end_enum_object(r) : true;
}

// Writes the shortest form read_action accepts: an object for DeviceTab, a bare string for the
// rest, even if the action was read from an object holding null.
void write_action(json::Writer& w, const ShortcutAction& a) {
    if (a.kind == K::DeviceTab) {
        w.begin_object();
        w.key("DeviceTab");
        w.u64(a.tab);
        w.end_object();
    } else {
        w.string(shortcut_action_name(a.kind));
    }
}

// Fills a map from an object whose member names are chord texts, with read_value reading each
// value. The map is emptied first, and a failure part way leaves the members read so far, so a
// caller should use out only after true.
template <class Map, class ReadValue>
bool read_chord_map(json::Reader& r, Map& out, ReadValue read_value) {
    out.clear();
    if (!r.begin_object()) return false;
    bool first = true, done = false;
    std::string scratch;
    for (;;) {
        if (!r.next_member(first, done)) return false;
        if (done) return true;
        std::string_view key_text;
        if (!r.read_key(key_text, scratch)) return false;
        auto chord = parse_key_chord(key_text);
        // The error is placed at the end of the key, before its value is read, so it points at the
        // bad chord text.
        if (!chord) return r.fail_at(r.key_end(), "invalid key combo: " + std::string(key_text));
        typename Map::mapped_type value{};
        if (!read_value(r, value)) return false;
        // When a chord occurs twice, or two spellings parse to the same chord, the later member
        // wins.
        out.insert_or_assign(*chord, std::move(value));
    }
}

// Collects pointers to the values rather than copies, so the map must stay unchanged until the
// writing is done.
template <class Map, class WriteValue>
void write_chord_map(json::Writer& w, const Map& m, WriteValue write_value) {
    std::vector<std::pair<std::string, const typename Map::mapped_type*>> items;
    items.reserve(m.size());
    for (const auto& [chord, value] : m) items.emplace_back(key_chord_text(chord), &value);
    // Texts compare character by character, not by number: "F10" comes before "F2".
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    w.begin_object();
    for (const auto& [text, value] : items) {
        w.key(text);
        write_value(w, *value);
    }
    w.end_object();
}

}  // namespace

bool GlobalBindingsCodec::read(json::Reader& r, GlobalBindings& out) { return read_chord_map(r, out, read_action); }
void GlobalBindingsCodec::write(json::Writer& w, const GlobalBindings& m) { write_chord_map(w, m, write_action); }

// Clip actions are read through their json_variant description, where global actions use the
// hand-written read_action.
bool ClipLaunchBindingsCodec::read(json::Reader& r, ClipLaunchBindings& out) {
    return read_chord_map(r, out, [](json::Reader& rr, ClipAction& a) { return json::read_value(rr, a); });
}
void ClipLaunchBindingsCodec::write(json::Writer& w, const ClipLaunchBindings& m) {
    write_chord_map(w, m, [](json::Writer& ww, const ClipAction& a) { json::write_value(ww, a); });
}

const json::Variant<ClipAction>& json_variant(json::Tag<ClipAction>) {
    using V = json::Variant<ClipAction>;
    static const V v{"ClipAction", {
        V::structure<TriggerClip>("TriggerClip", {
            json::field<&TriggerClip::track_idx>("track_idx"),
            json::field<&TriggerClip::clip_idx>("clip_idx"),
        }),
        V::structure<TriggerScene>("TriggerScene", {json::field<&TriggerScene::scene_idx>("scene_idx")}),
        V::structure<StopTrack>("StopTrack", {json::field<&StopTrack::track_idx>("track_idx")}),
        V::unit<StopAll>("StopAll"),
    }};
    return v;
}

const json::Record<KeyBindings>& json_record(json::Tag<KeyBindings>) {
    using T = KeyBindings;
    // The second template argument hands each map to its codec; neither map is given a default.
    static const json::Record<T> r{"KeyBindings", {
        json::field<&T::global, GlobalBindingsCodec>("global"),
        json::field<&T::clip_launches, ClipLaunchBindingsCodec>("clip_launches"),
    }};
    return r;
}

}  // namespace plix::settings
