#pragma once
// JSON descriptions of the settings records (browser settings, key bindings), shared by the
// settings file, the shortcuts file and the project file. Include only from .cpp files: it pulls
// in the record framework.

#include "json/record.hpp"
#include "settings/browser_settings.hpp"
#include "settings/key_bindings.hpp"

namespace plix::settings {

const json::Record<FolderShortcut>& json_record(json::Tag<FolderShortcut>);
const json::Record<PluginScanPath>& json_record(json::Tag<PluginScanPath>);
const json::Record<ScannedPlugin>& json_record(json::Tag<ScannedPlugin>);
const json::Record<BlocklistEntry>& json_record(json::Tag<BlocklistEntry>);
const json::Record<BrowserSettings>& json_record(json::Tag<BrowserSettings>);
const json::Enum<PluginCategory>& json_enum(json::Tag<PluginCategory>);
const json::Enum<BlockReason>& json_enum(json::Tag<BlockReason>);

// Key-binding maps: members named by the key combination's text, written in text order so that
// saving twice gives the same bytes.
struct GlobalBindingsCodec {
    static bool read(json::Reader& r, GlobalBindings& out);
    static void write(json::Writer& w, const GlobalBindings& m);
};
struct ClipLaunchBindingsCodec {
    static bool read(json::Reader& r, ClipLaunchBindings& out);
    static void write(json::Writer& w, const ClipLaunchBindings& m);
};
const json::Variant<ClipAction>& json_variant(json::Tag<ClipAction>);
const json::Record<KeyBindings>& json_record(json::Tag<KeyBindings>);

}  // namespace plix::settings
