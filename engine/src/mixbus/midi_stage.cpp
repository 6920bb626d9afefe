#include "mixbus/midi_stage.hpp"

#include "mixbus/mix_math.hpp"

#include <algorithm>
#include <cmath>

namespace plix::mixbus {

namespace {

bool before(const core::BlockEvent& x, const core::BlockEvent& y) {
    if (x.offset != y.offset) return x.offset < y.offset;
    return x.velocity == 0 && y.velocity != 0;
}

// Every list below keeps to a fixed room, which the engine reserves for it: the audio thread
// never grows one, and what is dropped past the room is the same in every list a block is
// written to.
void copy_into(BlockEventList& dst, const BlockEventList& src) {
    dst.clear();
    dst.insert(dst.end(), src.begin(), src.begin() + static_cast<std::ptrdiff_t>(std::min(src.size(), core::block_event_room)));
}

template <class List, class It>
void assign_within(List& dst, It from, It to, std::size_t room) {
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(to - from), room);
    dst.assign(from, from + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

void sort_block_events(BlockEventList& events, BlockEventList& scratch) {
    const std::size_t n = events.size();
    if (n < 2) return;
    // Short lists by insertion; so too a list longer than the scratch's room, which is not grown.
    if (n <= 20 || n > scratch.capacity()) {
        for (std::size_t i = 1; i < n; ++i) {
            const core::BlockEvent e = events[i];
            std::size_t j = i;
            while (j > 0 && before(e, events[j - 1])) {
                events[j] = events[j - 1];
                --j;
            }
            events[j] = e;
        }
        return;
    }
    // Bottom-up merge sort: stable, and its only memory is the reused scratch list.
    scratch.resize(n);
    core::BlockEvent* src = events.data();
    core::BlockEvent* dst = scratch.data();
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(lo + 2 * width, n);
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) dst[k++] = before(src[j], src[i]) ? src[j++] : src[i++];
            while (i < mid) dst[k++] = src[i++];
            while (j < hi) dst[k++] = src[j++];
        }
        std::swap(src, dst);
    }
    if (src != events.data()) std::copy(src, src + n, events.data());
    scratch.clear();
}

namespace {

// One part of the block that lies within one step: `events` (offsets from the part's start) are
// replaced by what the rows active on that step make of them. `step_beat` lies inside the step.
void run_step_piece(SequencedMidiFx& fx, nodes::MidiEventList& events, const nodes::TransportInfo& transport,
                    double step_beat, std::uint32_t frames, float sample_rate) {
    fx.a.clear();
    fx.b.clear();
    fx.t.clear();
    const bool any_solo = std::any_of(fx.rows.begin(), fx.rows.end(), [](const auto& r) { return r.solo; });
    auto eligible = [&](const SequencedMidiRow& r) { return !r.mute && !r.bypass && (!any_solo || r.solo); };
    auto step_of = [&](const SequencedMidiRow& r) {
        const std::uint64_t n = r.row_step_count != 0 ? r.row_step_count : fx.step_count;
        return sequenced_step(n, fx.step_length_beats, step_beat);
    };
    auto active_at = [](const SequencedMidiRow& r, std::uint64_t step) {
        return step < r.grid.size() && r.grid[step] != 0;
    };

    // Every play, and the export, runs the rows as a fresh lane does: each row lets go of what it
    // sounds, switches on anew at its first active step and draws from its seed.
    if (fx.restart) {
        fx.restart = false;
        for (auto& row : fx.rows) {
            if (!row.effect) continue;
            if (row.on) row.effect->reset_into(fx.t);
            row.on = false;
            row.last_step = UINT64_MAX;
            row.effect->restart_random();
        }
    }

    for (auto& row : fx.rows) {
        if (!eligible(row) || !row.effect) continue;
        const std::uint64_t step = step_of(row);
        if (step == row.last_step) continue;
        row.last_step = step;
        if (step >= row.grid.size()) {
            if (row.on) {
                row.effect->flush_into(fx.t);
                row.on = false;
            }
        } else if (row.grid[step] != 0) {
            if (!row.on) {
                row.effect->reset_into(fx.t);
                row.effect->set_params(row.base_values);
                row.on = true;
            }
        } else if (row.on) {
            row.effect->flush_into(fx.t);
            row.on = false;
        }
    }

    const nodes::MidiEventList* input = &events;
    nodes::MidiEventList* out = &fx.a;
    nodes::MidiEventList* spare = &fx.b;
    bool processed = false;
    for (auto& row : fx.rows) {
        if (!eligible(row) || !row.effect || !active_at(row, step_of(row))) continue;
        out->clear();
        row.effect->process(*input, *out, transport, frames, sample_rate);
        input = out;
        std::swap(out, spare);
        processed = true;
    }
    if (!processed) {
        assign_within(fx.a, events.begin(), events.end(), nodes::midi_event_room);
        input = &fx.a;
    }
    // Reset and flush events first in the block, then the processed notes, within the room.
    events.clear();
    const std::size_t flushed = std::min(fx.t.size(), nodes::midi_event_room);
    events.insert(events.end(), fx.t.begin(), fx.t.begin() + static_cast<std::ptrdiff_t>(flushed));
    const std::size_t kept = std::min(input->size(), nodes::midi_event_room - events.size());
    events.insert(events.end(), input->begin(), input->begin() + static_cast<std::ptrdiff_t>(kept));
}

// The rows switch on the frame where their step begins, not at the start of the block the step
// begins in, which would move with the block size: the block is run in parts, one per step it
// touches, each with the transport at its own first frame.
void run_sequenced(SequencedMidiFx& fx, nodes::MidiEventList& events, const nodes::TransportInfo& transport,
                   std::uint32_t frames, float sample_rate) {
    fx.current_step = sequenced_step(fx.step_count, fx.step_length_beats, transport.beat);
    if (transport.playing && !fx.was_playing) fx.restart = true;
    fx.was_playing = transport.playing;
    const double step = fx.step_length_beats;
    if (!(step > 0.0) || !(transport.bpm > 0.0) || frames == 0) {
        run_step_piece(fx, events, transport, transport.beat, frames, sample_rate);
        return;
    }
    const double spb = static_cast<double>(sample_rate) * 60.0 / transport.bpm;
    const double start = transport.beat;
    fx.whole.clear();
    std::size_t next = 0;
    std::uint32_t from = 0;
    while (from < frames) {
        const double from_beat = start + from / spb;
        const double boundary = (std::floor(from_beat / step + 1e-9) + 1.0) * step;
        const double f = std::round((boundary - start) * spb);
        const std::uint32_t to = f >= static_cast<double>(frames) ? frames
                                                                  : std::max(from + 1, static_cast<std::uint32_t>(std::max(f, 0.0)));
        fx.piece.clear();
        for (; next < events.size() && (events[next].offset < to || to == frames); ++next) {
            nodes::MidiEvent e = events[next];
            e.offset = e.offset > from ? e.offset - from : 0;
            if (fx.piece.size() < nodes::midi_event_room) fx.piece.push_back(e);
        }
        nodes::TransportInfo part = transport;
        part.beat = from_beat;
        run_step_piece(fx, fx.piece, part, 0.5 * (from_beat + start + to / spb), to - from, sample_rate);
        for (auto e : fx.piece) {
            e.offset += from;
            if (fx.whole.size() < nodes::midi_event_room) fx.whole.push_back(e);
        }
        from = to;
    }
    assign_within(events, fx.whole.begin(), fx.whole.end(), nodes::midi_event_room);
}

}  // namespace

void run_midi_stage(BlockEventList& events, BlockEventList& raw, MidiFxChain& chain,
                    std::span<SequencedMidiFx> sequenced, std::span<const MidiFxTarget> overrides,
                    std::size_t track, const nodes::TransportInfo& transport, std::uint32_t frames,
                    float sample_rate, MidiStageScratch& scratch) {
    copy_into(raw, events);
    const bool any_sequenced = std::any_of(sequenced.begin(), sequenced.end(),
                                           [](const SequencedMidiFx& fx) { return fx.id != -1 && !fx.rows.empty(); });
    if (chain.entries.empty() && !any_sequenced) {
        if (events.size() > 1) sort_block_events(events, scratch.sort);
        return;
    }

    // The MIDI effects see notes only, in time order; anything else passes around them.
    if (events.size() > 1) sort_block_events(events, scratch.sort);
    auto& notes = scratch.notes;
    notes.clear();
    scratch.other.clear();
    for (const auto& e : events) {
        if (e.kind == core::block_event_not_a_note) {
            if (scratch.other.size() < MidiStageScratch::other_room) scratch.other.push_back(e);
            else core::count_dropped_block_events(track);
        } else if (notes.size() < core::block_event_room) {
            notes.push_back(nodes::MidiEvent{e.key, e.velocity, 0, e.offset, 0.0f});
        } else {
            core::count_dropped_block_events(track);
        }
    }

    for (const auto& o : overrides)
        if (o.track == track) midi_fx::add_modulation(chain, o.position, o.param, o.amount);
    midi_fx::apply_modulation(chain);
    if (!chain.entries.empty()) {
        const nodes::MidiEventList& result = midi_fx::process_chain(chain, notes, transport, frames, sample_rate);
        if (result.size() > core::block_event_room) core::count_dropped_block_events(track, result.size() - core::block_event_room);
        assign_within(notes, result.begin(), result.end(), core::block_event_room);
    }
    midi_fx::end_modulation(chain);

    for (auto& fx : sequenced)
        if (fx.id != -1 && !fx.rows.empty()) run_sequenced(fx, notes, transport, frames, sample_rate);

    // Back into the track's list within its room, note ends first kept.
    events.clear();
    for (const auto& n : notes) {
        core::BlockEvent e;
        e.key = n.note;
        e.velocity = n.velocity;
        e.offset = n.offset;
        (void)core::add_block_event(events, e, track);
    }
    for (const auto& e : scratch.other) (void)core::add_block_event(events, e, track);
    if (events.size() > 1) sort_block_events(events, scratch.sort);
}

}  // namespace plix::mixbus
