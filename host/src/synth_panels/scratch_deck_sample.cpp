#include "synth_panels/scratch_deck_sample.hpp"
#include "base/utf8.hpp"

#include "assets/audio_decode.hpp"
#include "assets/audio_pool.hpp"
#include "assets/size_limits.hpp"
#include "base/job_registry.hpp"
#include "rt/channel.hpp"
#include "synths/scratch_deck/scratch_deck.hpp"
#include "ui/app_memory.hpp"
#include "ui/context.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace plix::synth_panels::scratch_deck {

namespace {

using Samples = std::shared_ptr<const std::vector<float>>;

ImGuiID track_key(std::string_view text, const Uuid& track) {
    return ui::memory_id(fmt::format("{}#{}", text, track.to_string()));
}

// The files the decks took since the window last handed them over, by track.
using TakenPaths = std::map<Uuid, std::string>;
ImGuiID taken_paths_id() { return ui::memory_id("scratch_deck_taken_paths"); }
void take_path(const Uuid& track, const std::string& path) {
    ui::memory().persisted_or<TakenPaths>(taken_paths_id(), [] { return TakenPaths{}; })[track] = path;
}

ImGuiID engine_rate_id() { return ui::memory_id("scratch_deck_engine_rate"); }

// The last path component when it is an ordinary name, with invalid UTF-8 shown as U+FFFD.
std::string display_name(const std::string& path) {
    const std::filesystem::path p(path);
    const std::string last = p.filename().string();
    if (last.empty() || last == "." || last == "..") return "(loaded)";
    return utf8::lossy(last);
}

}  // namespace

Result<std::vector<float>> convert_to_rate(std::vector<float> stereo, float from, float to) {
    if (!(to > 0) || from == 0 || std::abs(from - to) < 0.1f) return stereo;
    if (stereo.empty()) return stereo;
    const double ratio = static_cast<double>(from) / static_cast<double>(to);
    if (!(ratio > 0)) return fail("Ratio must be positive");
    if (stereo.size() % 2) return fail("Stereo input must have even number of samples");
    // Both channels' converted length, before either is converted.
    const auto rate_of = [](float r) { return static_cast<std::uint32_t>(std::clamp(std::lround(r), 1L, 4'000'000L)); };
    if (auto size = assets::checked_rate_change(stereo.size() / 2, rate_of(from), rate_of(to), 2, "sample"); !size)
        return std::move(size).take_error();
    std::vector<float> left(stereo.size() / 2), right(stereo.size() / 2);
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = stereo[2 * i], right[i] = stereo[2 * i + 1];
    auto l = assets::AudioPool::resample_to_engine_rate(left, ratio);
    if (!l) return fail(l.error());
    auto r = assets::AudioPool::resample_to_engine_rate(right, ratio);
    if (!r) return fail(r.error());
    const std::size_t m = std::min(l->size(), r->size());
    std::vector<float> out(2 * m);
    for (std::size_t i = 0; i < m; ++i) out[2 * i] = (*l)[i], out[2 * i + 1] = (*r)[i];
    return out;
}

namespace {

// Decoded and brought to the engine's rate; touches nothing of the panels, so any thread may.
Result<std::vector<float>> read_for_deck(const Decoder& decoder, const std::string& path, float rate) {
    auto decoded = decoder ? decoder(path) : assets::audio_decode::decode_file(path);
    if (!decoded) return std::move(decoded).take_error();
    // A deck left at the file's own rate would play at the wrong speed and pitch: a failed
    // conversion is a failed load, and the previous sample stays.
    return convert_to_rate(std::move(decoded->samples), static_cast<float>(decoded->sample_rate), rate);
}

bool install(commands::CommandSender& command_tx, std::uint64_t track, const Uuid& track_id, const std::string& path,
             Result<std::vector<float>> converted) {
    if (!converted) {
        set_sample_name(track_id, fmt::format("(load failed: {})", converted.error()));
        return false;
    }
    const std::string name = display_name(path);
    auto samples = std::make_shared<const std::vector<float>>(std::move(converted.value()));
    auto shared_name = std::make_shared<const std::string>(name);
    set_waveform(track_id, samples);
    (void)command_tx.try_send(commands::cmd::SetScratchDeckSample{samples, shared_name, track});
    set_sample_name(track_id, name);
    take_path(track_id, path);
    return true;
}

struct Read {
    std::uint64_t ticket = 0;
    float rate = 0;
    Result<std::vector<float>> samples = fail("not read");
};

// The loads on jobs, owned by the window's thread but for the channel the jobs answer on.
struct DeckLoads {
    struct Pending {
        std::uint64_t ticket = 0;
        Uuid track_id;
        std::string path;
        std::function<void(bool)> done;
    };
    Decoder decoder;
    std::uint64_t last_ticket = 0;
    std::vector<Pending> pending;
    std::pair<rt::Sender<Read>, rt::Receiver<Read>> read = rt::unbounded<Read>();
};
DeckLoads& deck_loads() {
    static DeckLoads loads;
    return loads;
}

void begin_load(DeckLoads::Pending p) {
    auto& loads = deck_loads();
    p.ticket = ++loads.last_ticket;
    const float rate = engine_sample_rate();
    const bool started = jobs::program_jobs().start(
        "deck-load", [tx = loads.read.first, ticket = p.ticket, path = p.path, rate, decoder = loads.decoder]() mutable {
            (void)tx.send(Read{ticket, rate, read_for_deck(decoder, path, rate)});
        });
    if (!started) {
        set_sample_name(p.track_id, "(load failed: no thread could be started to read the file)");
        if (p.done) p.done(false);
        return;
    }
    loads.pending.push_back(std::move(p));
}

}  // namespace

bool load_sample(commands::CommandSender& command_tx, std::uint64_t track, const Uuid& track_id, const std::string& path) {
    return install(command_tx, track, track_id, path, read_for_deck({}, path, engine_sample_rate()));
}

void start_sample_load(const Uuid& track_id, const std::string& path, std::function<void(bool)> done) {
    begin_load({0, track_id, path, std::move(done)});
}

void finish_sample_loads(commands::CommandSender& command_tx, const TrackPlace& place_of) {
    auto& loads = deck_loads();
    while (auto read = loads.read.second.try_recv()) {
        auto it = std::find_if(loads.pending.begin(), loads.pending.end(),
                               [&](const DeckLoads::Pending& p) { return p.ticket == read->ticket; });
        if (it == loads.pending.end()) continue;
        DeckLoads::Pending p = std::move(*it);
        loads.pending.erase(it);
        // An engine that came back at another rate meanwhile wants the file converted again.
        if (read->samples && std::abs(read->rate - engine_sample_rate()) >= 0.1f) {
            begin_load(std::move(p));
            continue;
        }
        // The track may have moved while the file was read; one that has gone takes nothing.
        const auto track = place_of(p.track_id);
        const bool loaded = track && install(command_tx, *track, p.track_id, p.path, std::move(read->samples));
        if (p.done) p.done(loaded);
    }
}

bool sample_loads_pending() { return !deck_loads().pending.empty(); }

std::optional<std::string> loading_file(const Uuid& track) {
    for (const auto& p : deck_loads().pending)
        if (p.track_id == track) return p.path;
    return std::nullopt;
}

void set_decoder(Decoder decoder) { deck_loads().decoder = std::move(decoder); }

void show_restored_sample(const Uuid& track, const std::string& path, std::shared_ptr<const std::vector<float>> samples) {
    set_sample_name(track, display_name(path));
    if (samples) set_waveform(track, std::move(samples));
}

void show_restored_samples(std::map<Uuid, app::update_logic::RestoredDeckSample>& posted) {
    for (auto& [track, restored] : posted) show_restored_sample(track, restored.path, std::move(restored.samples));
    posted.clear();
}

void hand_over_sample_paths(std::map<Uuid, std::string>& shown) {
    // The decks keep what they took in the window's memory: with no window drawn, none took any.
    if (!ui::has_current_window()) return;
    auto* taken = ui::memory().get_persisted<TakenPaths>(taken_paths_id());
    if (!taken) return;
    for (auto& [track, path] : *taken) shown[track] = std::move(path);
    taken->clear();
}

std::shared_ptr<const std::vector<float>> waveform(const Uuid& track) {
    if (const auto* held = ui::memory().get_temp<Samples>(track_key("scratch_deck_waveform", track))) return *held;
    auto chirp = std::make_shared<const std::vector<float>>(synths::scratch_deck::default_chirp(engine_sample_rate()));
    set_waveform(track, chirp);
    return chirp;
}

void set_waveform(const Uuid& track, std::shared_ptr<const std::vector<float>> samples) {
    ui::memory().insert_temp(track_key("scratch_deck_waveform", track), Samples(std::move(samples)));
}

void forget_sample(const Uuid& track) {
    ui::memory().remove<Samples>(track_key("scratch_deck_waveform", track));
    // Removing the path would let the frame step copy the track's old one back, and the project
    // would load the file again next time: an empty path is what the track then stores.
    take_path(track, "");
}

std::string sample_name(const Uuid& track) {
    const auto* held = ui::memory().get_temp<std::string>(track_key("scratch_deck_sample_name", track));
    return held ? *held : std::string(synths::scratch_deck::default_chirp_name);
}

void set_sample_name(const Uuid& track, const std::string& name) {
    ui::memory().insert_temp(track_key("scratch_deck_sample_name", track), name);
}

float engine_sample_rate() {
    const auto* held = ui::memory().get_temp<float>(engine_rate_id());
    return held ? *held : 48000.0f;
}

void publish_engine_sample_rate(std::optional<float> rate) {
    if (rate) ui::memory().insert_temp(engine_rate_id(), *rate);
    else ui::memory().remove<float>(engine_rate_id());
}

}  // namespace plix::synth_panels::scratch_deck
