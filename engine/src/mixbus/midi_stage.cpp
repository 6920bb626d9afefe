#include "mixbus/midi_stage.hpp"

#include "mixbus/mix_math.hpp"

#include <algorithm>

namespace plix::mixbus {

namespace {

bool before(const core::BlockEvent& x, const core::BlockEvent& y) {
    if (x.offset != y.offset) return x.offset < y.offset;
    return x.velocity == 0 && y.velocity != 0;
}

void copy_into(BlockEventList& dst, const BlockEventList& src) {
    dst.clear();
    dst.insert(dst.end(), src.begin(), src.end());
}

}  // namespace

void sort_block_events(BlockEventList& events, BlockEventList& scratch) {
    const std::size_t n = events.size();
    if (n < 2) return;
    if (n <= 20) {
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

const BlockEventList& MidiFxChain::process(const BlockEventList& events, const nodes::MidiTransport& transport,
                                           std::uint32_t frames, float sample_rate) {
    copy_into(a, events);
    BlockEventList* current = &a;
    BlockEventList* other = &b;
    for (auto& node : nodes) {
        if (!node.effect) continue;
        if (node.bypassed) {
            // A bypassed effect still lets go of the notes it holds.
            node.effect->flush_into(*current);
            continue;
        }
        other->clear();
        node.effect->process(*current, *other, transport, frames, sample_rate);
        std::swap(current, other);
    }
    return *current;
}

namespace {

void run_sequenced(SequencedMidiFx& fx, BlockEventList& events, const nodes::MidiTransport& transport,
                   std::uint32_t frames, float sample_rate) {
    fx.a.clear();
    fx.b.clear();
    fx.t.clear();
    const bool any_solo = std::any_of(fx.rows.begin(), fx.rows.end(), [](const auto& r) { return r.solo; });
    auto eligible = [&](const SequencedMidiRow& r) { return !r.mute && !r.bypass && (!any_solo || r.solo); };
    auto step_of = [&](const SequencedMidiRow& r) {
        const std::uint64_t n = r.row_step_count != 0 ? r.row_step_count : fx.step_count;
        return sequenced_step(n, fx.step_length_beats, transport.position_beats);
    };
    auto active_at = [](const SequencedMidiRow& r, std::uint64_t step) {
        return step < r.grid.size() && r.grid[step] != 0;
    };
    fx.current_step = sequenced_step(fx.step_count, fx.step_length_beats, transport.position_beats);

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
                row.effect->set_param(row.base_values);
                row.on = true;
            }
        } else if (row.on) {
            row.effect->flush_into(fx.t);
            row.on = false;
        }
    }

    const BlockEventList* input = &events;
    BlockEventList* out = &fx.a;
    BlockEventList* spare = &fx.b;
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
        copy_into(fx.a, events);
        input = &fx.a;
    }
    // Reset and flush events first in the block, then the processed notes.
    events.clear();
    events.insert(events.end(), fx.t.begin(), fx.t.end());
    events.insert(events.end(), input->begin(), input->end());
}

}  // namespace

void run_midi_stage(BlockEventList& events, BlockEventList& raw, MidiFxChain& chain,
                    std::span<SequencedMidiFx> sequenced, std::span<const MidiFxTarget> overrides,
                    std::size_t track, const nodes::MidiTransport& transport, std::uint32_t frames,
                    float sample_rate, MidiStageScratch& scratch) {
    copy_into(raw, events);

    bool overridden = false;
    for (const auto& o : overrides) {
        if (o.track != track || o.position >= chain.nodes.size()) continue;
        if (!overridden) {
            chain.touched.clear();
            overridden = true;
        }
        auto& node = chain.nodes[o.position];
        if (std::find(chain.touched.begin(), chain.touched.end(), o.position) == chain.touched.end()) {
            node.working_values = node.base_values;  // within capacity after the first time
            chain.touched.push_back(o.position);
        }
        if (o.param < node.working_values.size()) node.working_values[o.param] += o.amount;
    }
    if (overridden)
        for (std::size_t p : chain.touched)
            if (chain.nodes[p].effect) chain.nodes[p].effect->set_param(chain.nodes[p].working_values);

    if (!chain.nodes.empty()) {
        const BlockEventList& result = chain.process(events, transport, frames, sample_rate);
        copy_into(events, result);
    }

    if (overridden)
        for (std::size_t p : chain.touched)
            if (chain.nodes[p].effect) chain.nodes[p].effect->set_param(chain.nodes[p].base_values);

    for (auto& fx : sequenced)
        if (fx.id != -1 && !fx.rows.empty()) run_sequenced(fx, events, transport, frames, sample_rate);

    if (events.size() > 1) sort_block_events(events, scratch.sort);
}

}  // namespace plix::mixbus
