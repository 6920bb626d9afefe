#include "offline_render/freeze_render.hpp"

#include "assets/audio_pool.hpp"
#include "base/log.hpp"
#include "builtin_fx/factory.hpp"
#include "builtin_fx/sequenced_fx.hpp"
#include "commands/areas/sequenced_fx.hpp"
#include "commands/handler_support.hpp"
#include "midi_fx/chain.hpp"
#include "mixbus/midi_stage.hpp"
#include "offline_render/state_wait.hpp"
#include "project_convert/effect_slots.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace plix::freeze_render {

namespace {

// A sequenced effect's audio rows from its stored grid, each with its effect made and set here:
// the render plays the rows the track plays. Its MIDI rows shape the track's notes before the
// instrument: midi_lanes below.
void load_grid(builtin_fx::SequencedFxEditor& editor, const model::SequencedFxGridData& stored, float rate) {
    constexpr std::uint64_t most_steps = 32;
    auto& grid = editor.grid();
    grid.step_count = std::clamp<std::uint64_t>(stored.step_count, 1, most_steps);
    grid.step_length_beats = stored.step_length_beats >= 0.0625 ? std::min(stored.step_length_beats, 4.0) : 0.0625;
    grid.rows.clear();
    editor.row_effects().clear();
    for (const auto& row : stored.rows) {
        if (row.is_midi() || grid.rows.size() >= most_steps) continue;
        const auto kind = builtin_fx::sequenced_row_kind(row.fx_type_str);
        auto fx = builtin_fx::create(kind, rate);
        if (!fx) continue;
        if (!row.base_values.empty()) fx->load_state(nodes::EffectState{kind, row.base_values, false});
        auto copy = row;
        copy.row_step_count = std::min(copy.row_step_count, most_steps);
        copy.grid.resize(static_cast<std::size_t>(copy.row_step_count ? copy.row_step_count : grid.step_count));
        grid.rows.push_back(std::move(copy));
        editor.row_effects().push_back(std::move(fx));
    }
}

// The MIDI rows of the track's sequenced effects, a lane per slot, made, limited and seeded as a
// project's load makes the live ones, so that a frozen row plays and draws as the track does.
std::vector<mixbus::SequencedMidiFx> midi_lanes(const model::Track& track, std::optional<std::uint64_t> project_seed) {
    std::vector<mixbus::SequencedMidiFx> lanes;
    const std::string track_id = track.id.to_string();
    const auto& slots = track.fx_slots;
    for (std::size_t s = 0; s < slots.size() && s < commands::max_sequenced_midi_slots; ++s) {
        if (!slots[s].sequenced_grid || project_convert::has_plugin(slots[s])) continue;
        const auto& stored = *slots[s].sequenced_grid;
        mixbus::SequencedMidiFx lane;
        lane.id = static_cast<std::int64_t>(s);
        lane.step_count = std::clamp<std::uint64_t>(stored.step_count, 1, commands::max_sequenced_steps);
        lane.step_length_beats = stored.step_length_beats >= 0.0625 ? std::min(stored.step_length_beats, 4.0) : 0.0625;
        std::size_t index = 0;  // the row's place among the MIDI rows, which its seed takes
        for (const auto& r : stored.rows) {
            if (!r.is_midi() || !r.midi_fx_type) continue;
            const std::size_t place = index++;
            if (lane.rows.size() >= commands::max_sequenced_midi_rows) break;
            mixbus::SequencedMidiRow row;
            row.effect = midi_fx::create(*r.midi_fx_type);
            if (!row.effect) continue;
            if (project_seed)
                row.effect->seed_random(midi_fx::sequenced_row_seed(*project_seed, track_id, s, place));
            if (!r.base_values.empty()) row.effect->set_params(r.base_values);
            row.base_values = r.base_values;
            row.row_step_count = std::min(r.row_step_count, commands::max_sequenced_steps);
            row.grid.assign(static_cast<std::size_t>(row.row_step_count ? row.row_step_count : lane.step_count), 0);
            const std::size_t cells = std::min<std::size_t>(r.grid.size(), commands::max_sequenced_steps);
            for (std::size_t i = 0; i < cells && i < row.grid.size(); ++i)
                if (r.grid[i].active) row.grid[i] = 1;
            row.bypass = r.bypass;
            row.mute = r.mute;
            row.solo = r.solo;
            lane.rows.push_back(std::move(row));
        }
        if (!lane.rows.empty()) lanes.push_back(std::move(lane));
    }
    return lanes;
}

}  // namespace

FxChainCursor::FxChainCursor(std::span<const model::FxSlotData> slots, float sample_rate)
    : slots_(slots), rate_(sample_rate) {}

FxChainCursor::~FxChainCursor() = default;

nodes::EffectNodePtr FxChainCursor::plugin_effect(const model::FxSlotData& slot, std::size_t index) {
    const std::string& path = *slot.plugin_path;
    if (!makers_) makers_ = std::make_unique<project_convert::SlotFxMakers>(project_convert::SlotFxMakers::make_default());
    auto made = project_convert::create_slot_fx(*makers_, path, static_cast<double>(rate_));
    if (!made.ok() || !made.value()) {
        log::warn("[Freeze] Cannot load the plug-in effect '{}' of slot {}; left out of the render: {}", path, index,
                  made.ok() ? "no effect" : made.error());
        return nullptr;
    }
    auto fx = std::move(made).value();
    project_convert::restore_slot_state(*fx, path, slot.values, slot.bypass);
    offline_render::await_state(*fx, "[Freeze]", fmt::format("Plug-in effect '{}' of slot {}", path, index));
    return fx;
}

nodes::EffectNodePtr FxChainCursor::next() {
    while (at_ < slots_.size()) {
        const std::size_t index = at_++;
        const auto& slot = slots_[index];
        // A plug-in effect is rendered too: a frozen track without it would not sound as it did.
        if (project_convert::has_plugin(slot)) {
            auto fx = plugin_effect(slot, index);
            if (!fx) continue;
            last_ = index;
            return fx;
        }
        const std::int64_t tag = builtin_fx::kind_from_name(slot.fx_type);
        if (tag < 0) continue;
        const builtin_fx::FxKind kind{static_cast<builtin_fx::FxKind::Tag>(tag)};
        auto fx = builtin_fx::create(kind, rate_);
        if (!fx) continue;
        fx->load_state(nodes::EffectState{kind, slot.values, slot.bypass});
        if (slot.bypass) fx->set_bypassed(true);
        if (slot.sequenced_grid)
            if (auto* editor = fx->as<builtin_fx::SequencedFxEditor>()) load_grid(*editor, *slot.sequenced_grid, rate_);
        last_ = index;
        return fx;
    }
    return nullptr;
}

void sort_events(core::BlockEvent* events, std::size_t count) {
    for (std::size_t i = 1; i < count; ++i) {
        const core::BlockEvent e = events[i];
        std::size_t j = i;
        while (j > 0 && (events[j - 1].offset > e.offset ||
                         (events[j - 1].offset == e.offset && events[j - 1].velocity > e.velocity))) {
            events[j] = events[j - 1];
            --j;
        }
        events[j] = e;
    }
}

}  // namespace plix::freeze_render

namespace plix::freeze_render {

namespace {

constexpr std::size_t block_frames = 512;

// f64 to u64, negative giving 0 and values beyond the range the largest.
std::uint64_t saturate(double v) {
    if (!(v > 0)) return 0;
    if (v >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(v);
}

std::uint64_t clip_length(const model::ArrangementClip& c, std::uint64_t tail) {
    return c.length.samples == 0 ? tail : c.length.samples;
}

}  // namespace

std::optional<std::uint64_t> compute_render_range(const model::Track& track, float sample_rate) {
    if (track.arrangement.clips.empty()) {
        log::warn("[Freeze] compute_render_range: track '{}' has no arrangement clips", track.name);
        return std::nullopt;
    }
    const std::uint64_t tail = saturate(2.0 * static_cast<double>(sample_rate));
    std::uint64_t last = 0;
    bool any = false;
    for (const auto& c : track.arrangement.clips) {
        if (c.muted) continue;
        any = true;
        if (c.length.samples == 0)
            log::warn("[Freeze] Clip '{}' has length.samples == 0 \u2014 using 1-bar fallback", c.name);
        const std::uint64_t len = clip_length(c, tail);
        const std::uint64_t end = c.start_time.samples > UINT64_MAX - len ? UINT64_MAX : c.start_time.samples + len;
        last = std::max(last, end);
    }
    if (!any) {
        log::warn("[Freeze] compute_render_range: all clips in '{}' are muted", track.name);
        return std::nullopt;
    }
    const std::uint64_t end = last > UINT64_MAX - tail ? UINT64_MAX : last + tail;
    const double seconds = static_cast<double>(end) / static_cast<double>(sample_rate);
    if (!(seconds <= longest_render_seconds)) {
        log::warn("[Freeze] Render range for '{}' is {:.1f}s, longer than an hour: nothing rendered", track.name, seconds);
        return std::nullopt;
    }
    log::info("[Freeze] Render range for '{}': 0 \u2192 {} samples ({:.1f}s)", track.name, end, seconds);
    return end;
}

void collect_midi_events(const model::Track& track, std::uint64_t block_start, std::uint64_t block_end,
                         double samples_per_beat, std::vector<core::BlockEvent>& events) {
    events.clear();
    for (const auto& c : track.arrangement.clips) {
        if (c.muted || c.source_id != 0 || c.midi_notes.empty()) continue;
        const std::uint64_t start = c.start_time.samples;
        const std::uint64_t end = start + c.length.samples;
        if (!(start < block_end && end > block_start)) continue;
        for (const auto& n : c.midi_notes) {
            const std::uint64_t on = start + saturate(n.start * samples_per_beat);
            const std::uint64_t off = start + saturate((n.start + n.duration) * samples_per_beat);
            if (on >= block_start && on < block_end)
                events.push_back({n.key, n.velocity, 0, static_cast<std::uint32_t>(on - block_start), 0});
            if (off >= block_start && off < block_end)
                events.push_back({n.key, 0, 0, static_cast<std::uint32_t>(off - block_start), 0});
        }
    }
}

std::vector<float> render_track(const model::Track& track, float bpm, float sample_rate, nodes::InstrumentNode* instrument,
                                const assets::AudioPool* pool, std::uint64_t total,
                                std::optional<std::uint64_t> project_seed) {
    std::vector<float> out(static_cast<std::size_t>(total) * 2, 0.0f);
    std::vector<nodes::EffectNodePtr> effects;
    auto cursor = create_fx_chain(track.fx_slots, sample_rate);
    while (auto fx = cursor.next()) effects.push_back(std::move(fx));
    // From the state the live transport's start puts them in: their parameters at their values,
    // not on the way there from the defaults.
    for (auto& fx : effects) fx->reset();
    // The instrument plays what the track's MIDI effects make of its notes, as it does live: an
    // arpeggiated chord freezes to its arpeggio.
    midi_fx::MidiFxChain midi_chain;
    nodes::MidiEventList released;
    if (project_seed) {
        auto entries = midi_fx::make_entries(track.midi_fx, *project_seed, track.id.to_string());
        midi_fx::replace_entries(midi_chain, entries, released);
    } else {
        midi_fx::rebuild_chain(midi_chain, track.midi_fx, released);
    }
    auto midi_rows = midi_lanes(track, project_seed);
    mixbus::MidiStageScratch midi_scratch;
    std::vector<core::BlockEvent> raw_events;
    raw_events.reserve(core::block_event_room);
    std::vector<float> fx_bus(block_frames * 2), synth(block_frames * 2);
    std::vector<core::BlockEvent> events;
    events.reserve(core::block_event_room);
    const double spb = static_cast<double>(sample_rate) * 60.0 / static_cast<double>(bpm);
    // A transport of the render's own, standing at the start with the song's tempo, which the
    // instrument and the plug-in hosts read on this thread in place of the live engine's: a freeze
    // made while the song plays renders as one made while it stands (the notes come from the
    // arrangement above, not from an instrument's own sequencer following a position).
    core::TransportSnapshot own_transport;
    const core::TransportScope scope(&own_transport);
    own_transport.tempo.store(static_cast<double>(bpm), std::memory_order_relaxed);
    for (std::uint64_t block = 0; block < total;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block_frames, total - block));
        const std::uint64_t block_end = block + n;
        const double beat = static_cast<double>(block) / spb;
        std::fill_n(fx_bus.begin(), 2 * n, 0.0f);
        // Audio clips, which the track's effects process as they process its instrument.
        for (const auto& c : track.arrangement.clips) {
            if (c.muted || c.source_id == 0 || !pool) continue;
            const std::uint64_t start = c.start_time.samples, end = start + c.length.samples;
            if (!(start < block_end && end > block)) continue;
            const std::uint32_t id = c.stretch && c.rendered_asset ? *c.rendered_asset : c.source_id;
            const assets::AudioAsset* asset = pool->find(id);
            if (!asset || !asset->samples) continue;
            const auto& data = *asset->samples;
            auto& bus = fx_bus;
            for (std::uint64_t t = std::max(start, block); t < std::min(end, block_end); ++t) {
                std::uint64_t s = c.start_offset.samples + (t - start);
                if (c.loop_length > 0 && s >= c.loop_length) s %= c.loop_length;
                if (s >= asset->frames || 2 * s + 1 >= data.size()) continue;
                bus[2 * (t - block)] += data[2 * s] * c.gain;
                bus[2 * (t - block) + 1] += data[2 * s + 1] * c.gain;
            }
        }
        if (block == 0) {
            // What the render is about to play, once: a freeze that comes out silent can be told
            // from the log (its clips muted, empty, or elsewhere on the timeline).
            log::info("[Render] collect_midi_events: {} arrangement clips, bpm={}, spb={:.1f}",
                      track.arrangement.clips.size(), bpm, spb);
            for (std::size_t i = 0; i < track.arrangement.clips.size(); ++i) {
                const auto& c = track.arrangement.clips[i];
                log::info("[Render]   clip[{}] source_id={} notes={} start={} len={} muted={}", i, c.source_id,
                          c.midi_notes.size(), c.start_time.samples, c.length.samples, c.muted);
            }
        }
        if (instrument) {
            collect_midi_events(track, block, block_end, spb, events);
            // The MIDI stage of the live mix, which also puts the events in time order.
            nodes::TransportInfo transport;
            transport.bpm = static_cast<double>(bpm);
            transport.beat = beat;
            transport.bar_index = static_cast<std::int32_t>(std::min(std::floor(beat / 4.0), 2147483647.0));
            transport.bar_start_beat = 4.0 * static_cast<double>(transport.bar_index);
            transport.playing = true;
            mixbus::run_midi_stage(events, raw_events, midi_chain, midi_rows, {}, 0, transport, static_cast<std::uint32_t>(n),
                                   sample_rate, midi_scratch);
            std::fill_n(synth.begin(), 2 * n, 0.0f);
            instrument->set_block_tempo(bpm);
            nodes::ProcessArgs args;
            args.buffer = std::span<float>(synth.data(), 2 * n);
            args.events = events;
            args.sample_rate = sample_rate;
            instrument->process(args);
            for (std::size_t i = 0; i < 2 * n; ++i) fx_bus[i] += synth[i];
        }
        // The effects hear the transport as they do live: tempo-synced times and sequenced rows
        // follow the render's position.
        for (auto& fx : effects) {
            fx->set_transport(true, beat, static_cast<double>(bpm));
            if (!fx->is_bypassed()) fx->process(std::span<float>(fx_bus.data(), 2 * n), n, sample_rate);
        }
        std::copy_n(fx_bus.begin(), 2 * n, out.begin() + static_cast<std::ptrdiff_t>(2 * block));
        block = block_end;
    }
    return out;
}

}  // namespace plix::freeze_render
