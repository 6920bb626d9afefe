#include "master_panel/reference_track.hpp"

#include "assets/sample_file.hpp"
#include "base/job_registry.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/transport.hpp"
#include "document/edit_inlet.hpp"
#include "document/record_difference.hpp"
#include "master_panel/section_frame.hpp"
#include "mixbus/loudness.hpp"
#include "mixbus/mix_bus.hpp"
#include "mixbus/signal.hpp"
#include "model/master_console.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace plix::master_panel {

struct ReferenceJobs {
    struct Outcome {
        std::uint64_t generation = 0;
        bool ok = false;
        float lufs = 0.0f;
        std::string message;
    };
    master_panel::ReferenceDecoder decode;
    // Guards everything below: a worker checks that it is still the newest and swaps its track
    // into the player under it, so no older job's swap can follow a newer one's.
    std::mutex mutex;
    std::uint64_t newest = 0;
    std::optional<Outcome> outcome;  // of the newest job
};

namespace {

// "scheme:" before the first slash: a URL or a protocol of the general decoder ("concat:").
bool names_a_protocol(const std::string& path) {
    if (path.find("://") != std::string::npos) return true;
    const auto colon = path.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    const auto slash = path.find('/');
    if (slash != std::string::npos && slash < colon) return false;
    return std::all_of(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(colon), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

void reference_decode_job(std::string path, std::uint64_t generation, std::shared_ptr<ReferenceJobs> jobs,
                          std::shared_ptr<mixbus::ReferencePlayer> player) {
    auto finish = [&](ReferenceJobs::Outcome outcome, std::shared_ptr<const mixbus::ReferenceAsset> asset) {
        std::lock_guard lock(jobs->mutex);
        if (jobs->newest != generation) return;
        if (asset && player) {
            player->position.store(0.0);
            player->asset.publish(std::move(asset));
        }
        outcome.generation = generation;
        jobs->outcome = std::move(outcome);
    };
    auto decoded = jobs->decode(path);
    if (!decoded) return finish({0, false, 0.0f, decoded.error()}, nullptr);
    const std::uint32_t rate = decoded->sample_rate;
    auto stereo = std::move(decoded->samples);
    auto meter = mixbus::LoudnessMeter::create(rate, false, false);
    if (!meter) return finish({0, false, 0.0f, fmt::format("Loudness meter creation failed at {} Hz", rate)}, nullptr);
    const std::size_t frames = stereo.size() / 2;
    for (std::size_t at = 0; at < frames; at += 4096) meter->add_frames(stereo.data() + 2 * at, std::min<std::size_t>(4096, frames - at));
    const double integrated = meter->integrated();
    auto asset = std::make_shared<mixbus::ReferenceAsset>();
    asset->frames = frames;
    asset->sample_rate = rate;
    asset->samples = std::move(stereo);
    const float lufs = std::isfinite(integrated) ? static_cast<float>(integrated) : -std::numeric_limits<float>::infinity();
    finish({0, true, lufs, {}}, std::move(asset));
}

ReferenceJobs& jobs_of(app::MasterConsoleState& console) {
    if (!console.reference_jobs) console.reference_jobs = make_reference_jobs();
    return *console.reference_jobs;
}

std::string file_name(const std::string& path) {
    const auto name = std::filesystem::path(path).filename().string();
    return name.empty() ? "(unknown)" : name;
}

template <class C>
void send(commands::CommandSender* tx, C command) {
    if (tx) (void)tx->try_send(command);
}

// Makes what is heard follow the record's file when it is another than the one last given: what
// was loaded or decoding is outdated and the mix is heard; with no file the player is emptied.
void follow_reference_path(commands::CommandSender* tx, const std::shared_ptr<mixbus::ReferencePlayer>& player,
                           app::MasterConsoleState& console, const model::MasterConsoleSettings& s) {
    if (console.reference_for == s.reference_path) return;
    console.reference_for = s.reference_path;
    if (console.reference_listen) send(tx, commands::cmd::SetReferenceEnabled{false});
    console.reference_listen = false;
    console.reference_loaded = false;
    console.reference_error.reset();
    unload_reference(console, s.reference_path ? nullptr : player.get());
}

// The level the record holds and the gain it makes now.
document::ReferenceLevel level_of(const app::MasterConsoleState& console, const model::MasterConsoleSettings& s) {
    return {s.reference_loudness_match, s.reference_gain_db, reference_gain_db(console, s)};
}

bool ab_button(const char* label, bool selected, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = console_toggle(label, selected, console_green, ImVec2(110, 28), 12.0f);
    ImGui::EndDisabled();
    return clicked;
}

}  // namespace

Status check_reference_path(const std::string& path) {
    if (path.empty()) return fail("No reference file given");
    if (names_a_protocol(path)) return fail(fmt::format("Not a local file: {}", path));
    auto file = assets::SampleFile::open(path);
    if (!file) return std::move(file).take_error();
    if (file->size() > max_reference_bytes)
        return fail(fmt::format("Reference file too large ({} MB, max {} MB)", file->size() >> 20, max_reference_bytes >> 20));
    return {};
}

Result<assets::audio_decode::StereoAudio> decode_reference_file(const std::string& path) {
    if (auto ok = check_reference_path(path); !ok) return std::move(ok).take_error();
    // The file the check opened is the one decoded, whatever the path names by now.
    auto file = assets::SampleFile::open(path);
    if (!file) return std::move(file).take_error();
    if (file->size() > max_reference_bytes) return fail("Reference file too large");
    return assets::audio_decode::decode_file(file->reopen_path());
}

std::shared_ptr<ReferenceJobs> make_reference_jobs(ReferenceDecoder decoder) {
    auto jobs = std::make_shared<ReferenceJobs>();
    jobs->decode = std::move(decoder);
    return jobs;
}

void start_reference_decode(app::MasterConsoleState& console, const std::string& path,
                            std::shared_ptr<mixbus::ReferencePlayer> player) {
    auto& jobs = jobs_of(console);
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(jobs.mutex);
        generation = ++jobs.newest;
        jobs.outcome.reset();
    }
    console.reference_decoding = true;
    console.reference_player_seen = player;
    const bool started = jobs::program_jobs().start(
        "reference-decode", [path, generation, shared = console.reference_jobs, player = std::move(player)]() mutable {
            reference_decode_job(path, generation, shared, std::move(player));
        });
    if (!started) console.reference_decoding = false;
}

std::optional<float> drain_reference_results(app::MasterConsoleState& console, model::MasterConsoleSettings& settings) {
    if (!console.reference_jobs) return std::nullopt;
    std::optional<ReferenceJobs::Outcome> outcome;
    {
        std::lock_guard lock(console.reference_jobs->mutex);
        outcome = std::exchange(console.reference_jobs->outcome, std::nullopt);
    }
    if (!outcome) return std::nullopt;
    console.reference_decoding = false;
    if (!outcome->ok) {
        console.reference_error = outcome->message;
        console.reference_loaded = false;
        return std::nullopt;
    }
    console.reference_loaded = true;
    settings.reference_integrated_lufs =
        std::isfinite(outcome->lufs) ? std::optional<float>(outcome->lufs) : std::nullopt;
    return reference_gain_db(console, settings);
}

void unload_reference(app::MasterConsoleState& console, mixbus::ReferencePlayer* player) {
    auto& jobs = jobs_of(console);
    std::lock_guard lock(jobs.mutex);
    ++jobs.newest;
    jobs.outcome.reset();
    console.reference_decoding = false;
    if (player) player->unload();
}

float reference_gain_db(const app::MasterConsoleState& console, const model::MasterConsoleSettings& s) {
    if (s.reference_loudness_match && console.live_integrated_lufs && s.reference_integrated_lufs &&
        std::isfinite(*console.live_integrated_lufs) && std::isfinite(*s.reference_integrated_lufs))
        return std::clamp(*console.live_integrated_lufs - *s.reference_integrated_lufs, -24.0f, 24.0f);
    return s.reference_gain_db;
}

void reference_section(commands::CommandSender* tx, const document::EditInlet* edits,
                       const std::shared_ptr<mixbus::ReferencePlayer>& player,
                       std::uint64_t project_serial, app::MasterConsoleState& console, model::MasterConsoleSettings& s,
                       const ui::FileChoice& pick_file) {
    // Another project, or a new engine with an empty player: what was loaded or decoding is gone.
    const bool other_project = console.reference_project_serial && *console.reference_project_serial != project_serial;
    const bool other_player = (console.reference_loaded || console.reference_decoding) && player &&
                              console.reference_player_seen.lock() != player;
    if (other_project || other_player) {
        if (console.reference_jobs) {
            std::lock_guard lock(console.reference_jobs->mutex);
            ++console.reference_jobs->newest;
            console.reference_jobs->outcome.reset();
        }
        console.reference_loaded = false;
        console.reference_decoding = false;
        if (other_project) {
            // The mix is heard until the other project's reference has decoded.
            if (console.reference_listen) send(tx, commands::cmd::SetReferenceEnabled{false});
            console.reference_listen = false;
            console.reference_error.reset();
        }
    }
    console.reference_project_serial = project_serial;

    // The record's file is the one heard: another one (a load, an unload, or either taken back or
    // made again) outdates what was loaded or decoding; a file is then decoded anew below, no file
    // empties the player.
    follow_reference_path(tx, player, console, s);

    // 1. The newest job's result.
    if (auto gain = drain_reference_results(console, s)) {
        // A reference loaded again for a new engine plays where the console says.
        if (console.reference_listen) send(tx, commands::cmd::SetReferenceEnabled{true});
        send(tx, commands::cmd::SetReferenceGainDb{*gain});
    }
    // 2. A stored path with nothing loaded, decoding or failed is decoded when an engine runs.
    if (s.reference_path && !console.reference_loaded && !console.reference_decoding && !console.reference_error && player)
        start_reference_decode(console, *s.reference_path, player);

    // Load row.
    ImGui::BeginDisabled(console.reference_decoding);
    const bool load = ui::button("Load\u2026");
    ImGui::EndDisabled();
    if (load) pick_file.open();
    // The chooser answers in a later frame; the file loads in the frame its answer arrives.
    // The file is the project's: the document writes it and tells the engine, one step.
    if (auto chosen = pick_file.taken(); chosen && edits) {
        if (*chosen != s.reference_path)
            edits->apply(document::action::RecordChange{
                {}, {.reference_file = document::ReferenceFile{s.reference_path, s.reference_integrated_lufs}},
                {.reference_file = document::ReferenceFile{*chosen, std::nullopt}}});
        // The same file chosen again (after its decode failed) is decoded again, no step: nothing
        // saved changes.
        console.reference_for.reset();
        follow_reference_path(tx, player, console, s);
        send(tx, commands::cmd::SetReferenceEnabled{false});
        if (player && s.reference_path) start_reference_decode(console, *s.reference_path, player);
    }
    if (console.reference_loaded) {
        ImGui::SameLine();
        const bool unload = ui::button("\u2715");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Unload reference");
        if (unload && edits) {
            edits->apply(document::action::RecordChange{
                {}, {.reference_file = document::ReferenceFile{s.reference_path, s.reference_integrated_lufs}},
                {.reference_file = document::ReferenceFile{}}});
            follow_reference_path(tx, player, console, s);
        }
    }
    if (console.reference_decoding) {
        ImGui::SameLine();
        ui::italic_label("decoding\u2026", 10, console_label);
    }

    // Status. The notes are in the console's readable grey rather than its grid lines' own.
    if (!s.reference_path) {
        ui::label_sized("No reference loaded", 10, console_label);
    } else {
        ui::label_sized(file_name(*s.reference_path), 10, console_secondary);
        if (s.reference_integrated_lufs) ui::mono_label(fmt::format("Ref: {:.1f} LUFS-I", *s.reference_integrated_lufs), 11, console_label);
        if (console.reference_error) ui::label_sized(*console.reference_error, 10, console_red);
    }
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4));

    const bool loaded = console.reference_loaded;
    if (ab_button("A \u2014 Project", !console.reference_listen, loaded)) {
        console.reference_listen = false;
        send(tx, commands::cmd::SetReferenceEnabled{false});
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Listen to your mix");
    ImGui::SameLine();
    if (ab_button("B \u2014 Reference", console.reference_listen, loaded)) {
        console.reference_listen = true;
        send(tx, commands::cmd::SetReferenceEnabled{true});
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Listen to reference track");
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::BeginDisabled(!loaded);
    // The switch and the trim are the project's: the document writes them and gives the engine the
    // gain they make, a click one step, a drag of the trim one step at its release.
    bool match = s.reference_loudness_match;
    if (ImGui::Checkbox("Loudness match", &match) && edits) {
        auto next = s;
        next.reference_loudness_match = match;
        edits->apply(document::action::RecordChange{
            {}, {.reference_level = level_of(console, s)}, {.reference_level = level_of(console, next)}});
    }
    ui::log_last_item("Loudness match");
    ImGui::Checkbox("Blind A/B", &console.blind_ab);
    ui::log_last_item("Blind A/B");
    ui::label("Trim");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 40.0f));
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID press_match = ImGui::GetID("##reference_trim_press_match");
    const ImGuiID press_trim = ImGui::GetID("##reference_trim_press_trim");
    const ImGuiID press_heard = ImGui::GetID("##reference_trim_press_heard");
    float trim = s.reference_gain_db;
    const bool trimmed = ImGui::DragFloat("##reference_trim", &trim, 0.1f, -24.0f, 24.0f, "%.1f dB", ImGuiSliderFlags_AlwaysClamp);
    if (ImGui::IsItemActivated()) {
        const auto at_press = level_of(console, s);
        storage->SetBool(press_match, at_press.loudness_match);
        storage->SetFloat(press_trim, at_press.trim_db);
        storage->SetFloat(press_heard, at_press.heard_db);
    }
    // Editing the trim always ends level matching.
    if (trimmed && edits) {
        trim = std::clamp(trim, -24.0f, 24.0f);
        const document::action::RecordChange change{
            {}, {.reference_level = level_of(console, s)}, {.reference_level = document::ReferenceLevel{false, trim, trim}}};
        if (ImGui::IsItemActive()) edits->live(change);
        else edits->apply(change);
    }
    if (ImGui::IsItemDeactivated() && edits) {
        const document::ReferenceLevel at_press{storage->GetBool(press_match, s.reference_loudness_match),
                                                storage->GetFloat(press_trim, s.reference_gain_db),
                                                storage->GetFloat(press_heard, reference_gain_db(console, s))};
        const auto now = level_of(console, s);
        if (!(at_press == now))
            edits->push(document::action::RecordChange{{}, {.reference_level = at_press}, {.reference_level = now}});
    }
    ui::log_last_item("reference trim");
    ImGui::EndDisabled();
}

}  // namespace plix::master_panel
