/*
 * Keeps the modulation menus' requests, the published modulator lists and the drawer's focus as
 * records in the AppMemory passed in, and turns kinds and script paths into display names.
 * Requests are queued one at a time and taken all at once, while the lists travel the other way,
 * from the frame logic to the menus.
 */
#include "devices/mod_requests.hpp"

#include "base/utf8.hpp"
#include "ui/app_memory.hpp"

#include <array>
#include <filesystem>
#include <memory>
#include <utility>

namespace plix::devices {

namespace {

ImGuiID requests_id() { return ui::memory_id("modulation.requests"); }
ImGuiID lists_id() { return ui::memory_id("modulation.track_lists"); }
ImGuiID focus_id() { return ui::memory_id("modulation.drawer_focus"); }

// Kind 5 is named for what it does rather than after the hardware module it imitates: that name
// is another maker's product.
constexpr std::array<const char*, 14> kind_names = {
    "LFO",      "Macro",    "ADSR",        "Random",       "Step Seq",        "Random Steps",   "Markov",
    "Cellular", "Granular", "Tidal Drift", "Lorenz Chaos", "Orbital Physics", "Chladni Field", "Sidechain Analyzer"};

template <class T>
std::vector<T> take_list(ui::AppMemory& memory, ImGuiID id) {
    // A queue that was never made and a null pointer both count as empty. Otherwise the contents
    // are exchanged for an empty vector, and the shared vector itself stays for later pushes.
    auto* list = memory.get_persisted<std::shared_ptr<std::vector<T>>>(id);
    if (!list || !*list) return {};
    return std::exchange(**list, {});
}

template <class T>
void push_list(ui::AppMemory& memory, ImGuiID id, T value) {
    auto& list = memory.persisted_or<std::shared_ptr<std::vector<T>>>(id, [] { return std::make_shared<std::vector<T>>(); });
    list->push_back(std::move(value));
}

}  // namespace

void ModDrawerFocus::set(ui::AppMemory& memory, const Uuid& track, Uuid modulator) {
    memory.insert_persisted(focus_id(), ModDrawerFocus{track, modulator});
}

std::optional<ModDrawerFocus> ModDrawerFocus::take(ui::AppMemory& memory) {
    auto* f = memory.get_persisted<ModDrawerFocus>(focus_id());
    if (!f) return std::nullopt;
    // Copied before the remove, which ends the stored record that f points to.
    ModDrawerFocus out = *f;
    memory.remove<ModDrawerFocus>(focus_id());
    return out;
}

void queue_modulator_request(ui::AppMemory& memory, ModulatorRequest request) {
    push_list(memory, requests_id(), std::move(request));
}

// Null while nothing has been published, so callers must check.
const TrackModulatorList* published_modulator_lists(ui::AppMemory& memory) {
    return memory.get_persisted<TrackModulatorList>(lists_id());
}

// Kind 13 gives "Sidechain Analyzer"; 14, the script kind, is past the table and gives
// "Modulator".
std::string modulator_kind_name(std::uint8_t kind) { return kind < kind_names.size() ? kind_names[kind] : "Modulator"; }

std::string script_modulator_name(const std::string& path) {
    const std::string last = std::filesystem::path(path).filename().string();
    if (last.empty() || last == "." || last == "..") return "Script";
    const auto dot = last.rfind('.');
    // A leading dot alone ("hidden" files) is part of the name.
    const std::string stem = (dot == std::string::npos || dot == 0) ? last : last.substr(0, dot);
    // "a/wobble.v2.lua" gives "wobble.v2", as only the last dot cuts; a name that is not valid
    // UTF-8 gives "Script".
    return stem.empty() || !utf8::valid(stem) ? "Script" : stem;
}

std::vector<ModulatorRequest> take_modulator_requests(ui::AppMemory& memory) {
    return take_list<ModulatorRequest>(memory, requests_id());
}

void publish_modulator_lists(ui::AppMemory& memory, TrackModulatorList lists) {
    memory.insert_persisted(lists_id(), std::move(lists));
}

}  // namespace plix::devices
