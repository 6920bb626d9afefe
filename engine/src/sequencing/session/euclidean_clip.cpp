#include "sequencing/session/euclidean_clip.hpp"

#include "model/euclidean.hpp"
#include "model/euclidean_playback.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace plix::sequencing {

namespace {

using euclidean::channel_count;

struct ChokeMember {
    uint8_t note = 0;
    uint8_t channel = 0;
};

void choke(const model::EuclideanSequencerData& d, size_t c, uint32_t offset, const TrackEvents& out) {
    const uint8_t group = d.channels[c].choke_group;
    if (group == 0) return;
    std::array<ChokeMember, channel_count - 1> members{};
    size_t count = 0;
    for (size_t m = 0; m < channel_count; ++m)
        if (m != c && d.channels[m].choke_group == group)
            members[count++] = {d.channels[m].target_note, static_cast<uint8_t>(d.channels[m].target_midi_channel % 16)};
    if (count == 0) return;
    // The channels are played one after another over the buffer, so a member's note that starts
    // at the choke's frame or later in the buffer may already be held past its end. Only what
    // sounds before the choke is cut (its note-offs come before the note-ons of its frame): the
    // other note keeps its note-off, or it would never end.
    const auto starts_later = [&](uint8_t key) {
        if (!out.events) return false;
        for (const auto& e : *out.events)
            if (e.key == key && e.velocity != 0 && e.offset >= offset) return true;
        return false;
    };
    if (out.held) {
        auto& held = *out.held;
        size_t keep = 0;
        for (size_t h = 0; h < held.size(); ++h) {
            const ChokeMember* hit = nullptr;
            for (size_t m = 0; m < count && !hit; ++m)
                if (members[m].note == held[h].key) hit = &members[m];
            if (hit && starts_later(hit->note)) hit = nullptr;
            if (hit) {
                if (out.events) (void)core::add_block_event(*out.events, core::BlockEvent{hit->note, 0, hit->channel, offset, 0}, out.track);
            } else {
                held[keep++] = held[h];
            }
        }
        held.resize(keep);
    }
    for (size_t m = 0; m < count; ++m)
        if (out.events) (void)core::add_block_event(*out.events, core::BlockEvent{members[m].note, 0, members[m].channel, offset, 0}, out.track);
}

}  // namespace

void render_euclidean_clip(const model::EuclideanSequencerData& d, const ClipWindow& w, const GeneratorContext& ctx,
                           const TrackEvents& out) {
    if (!(w.p1 > w.p0) || w.p1 <= 0.0) return;
    const euclidean::Routing routing(d);
    const euclidean::StepSeed seed{ctx.jitter_seed, ctx.track};

    for (size_t c = 0; c < channel_count; ++c) {
        if (!euclidean::channel_takes_part(d, c)) continue;
        const auto& ch = d.channels[c];
        const double step_length = model::step_length_beats(ch.step_resolution);
        // Margin around the window: swing, nudge and humanize move a step by up to a step or so.
        const double first = std::max(std::floor(w.p0 / step_length) - 2.0, 0.0);
        // A step shorter than a frame still plays at most once per frame of the buffer.
        const double last = std::min(std::ceil(w.p1 / step_length) + 1.0, first + static_cast<double>(w.frames) + 4.0);
        // Pre and NotPre ask what the channel's last hit did, which may lie before the margin:
        // the walk starts far enough back that every buffer gives a step the same answer.
        const double walk_from = euclidean::looks_at_previous_steps(ch)
                                     ? std::max(first - static_cast<double>(euclidean::pre_look_back), 0.0)
                                     : first;
        bool previous_played = false;
        for (double step = walk_from; step <= last; step += 1.0) {
            euclidean::StepPlay play =
                euclidean::decide_step(d, routing, c, static_cast<uint64_t>(step), previous_played, seed);
            if (!play.hit) continue;
            previous_played = play.plays;
            if (!play.plays || step < first) continue;
            const double t = play.time;
            const uint32_t count = play.ratchet;
            if (count < 2 ? !w.contains(t) : (t >= w.p1 || t + step_length <= w.p0)) continue;

            const uint32_t o = w.frame_of(t);
            choke(d, c, o, out);
            const StepNote note{std::span<const uint8_t>(&play.key, 1), static_cast<float>(play.gate), step_length, t,
                                play.velocity, o, 0, true};
            const size_t before = out.event_count();
            if (count < 2) emit_note(note, w, out);
            else emit_ratchet(note, static_cast<uint8_t>(count), play.velocity_curve, w, out, play.rng);
            const uint8_t midi_channel = ch.target_midi_channel % 16;
            if (midi_channel != 0 && out.events)
                for (size_t e = before; e < out.events->size(); ++e) (*out.events)[e].kind = midi_channel;
        }
    }
}

}  // namespace plix::sequencing
