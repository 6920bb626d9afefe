#include "engine_base/mixer_buffers.hpp"

#include <algorithm>

namespace plix::core {

namespace {
template <class T>
void extend_lists(std::vector<std::vector<T>>& lists, size_t count, size_t room) {
    while (lists.size() < count) {
        lists.emplace_back();
        lists.back().reserve(room);
    }
}

void zero_to(std::vector<float>& b, size_t n) {
    b.resize(n);
    std::fill(b.begin(), b.end(), 0.0f);
}
}  // namespace

MixerBuffers engine::alloc_mixer_buffers(size_t tracks, size_t block_length) {
    MixerBuffers mb;
    mb.block_length = block_length;
    // Every per-track list has room for the track limit: the records of further tracks are made
    // by the commands' senders and moved in, and the lists themselves never move.
    for (auto* list : {&mb.buffer_a, &mb.buffer_b, &mb.buffer_c, &mb.mono}) list->reserve(max_tracks);
    for (auto* list : {&mb.buffer_b_used, &mb.buffer_c_used, &mb.buffer_a_clear, &mb.midi_record, &mb.mono_used})
        list->reserve(max_tracks);
    for (auto* list : {&mb.gain, &mb.pan, &mb.factor, &mb.track_value}) list->reserve(max_tracks);
    mb.events.reserve(max_tracks);
    mb.raw_events.reserve(max_tracks);
    mb.expressions.reserve(max_tracks);
    mb.params.reserve(max_tracks);
    mb.modulated.reserve(max_tracks);
    mb.controllers.reserve(max_tracks);
    mb.track_latency.reserve(max_tracks);
    for (auto* list : {&mb.buffer_a, &mb.buffer_b, &mb.buffer_c}) list->assign(tracks, std::vector<float>(block_length, 0.0f));
    mb.buffer_b_used.assign(tracks, 0);
    mb.buffer_c_used.assign(tracks, 0);
    mb.buffer_a_clear.assign(tracks, 0);
    mb.gain.assign(tracks, 1.0f);
    mb.pan.assign(tracks, 0.0f);
    mb.factor.assign(tracks, 1.0f);
    extend_lists(mb.events, tracks, block_event_room);
    extend_lists(mb.raw_events, tracks, block_event_room);
    extend_lists(mb.expressions, tracks, expression_room);
    extend_lists(mb.params, tracks, param_change_room);
    extend_lists(mb.modulated, tracks, modulated_param_room);
    extend_lists(mb.controllers, tracks, controller_room);
    mb.master.assign(block_length, 0.0f);
    mb.midi_record.assign(tracks, 0);
    mb.track_value.assign(tracks, 0.0f);
    mb.pending.reserve(core::pending_note_room);
    mb.mono.assign(tracks, std::vector<float>(block_length / 2, 0.0f));
    mb.mono_used.assign(tracks, 0);
    mb.track_latency.assign(tracks, 0);
    return mb;
}

void mixer::process(MixerBuffers& mb, size_t frames, size_t tracks, size_t block_length) {
    const size_t n2 = 2 * frames;
    if (block_length > mb.block_length) mb.block_length = block_length;
    zero_to(mb.master, n2);

    if (mb.gain.size() < tracks) mb.gain.resize(tracks, 1.0f);
    if (mb.pan.size() < tracks) mb.pan.resize(tracks, 0.0f);
    if (mb.factor.size() < tracks) mb.factor.resize(tracks, 1.0f);

    extend_lists(mb.events, tracks, block_event_room);
    extend_lists(mb.raw_events, tracks, block_event_room);
    extend_lists(mb.expressions, tracks, expression_room);
    extend_lists(mb.params, tracks, param_change_room);
    extend_lists(mb.modulated, tracks, modulated_param_room);
    extend_lists(mb.controllers, tracks, controller_room);

    // The buffers of tracks that left stay for the tracks that come: dropping them here would
    // free on the audio thread.
    for (auto* list : {&mb.buffer_a, &mb.buffer_b, &mb.buffer_c})
        while (list->size() < tracks) list->emplace_back(mb.block_length, 0.0f);
    if (mb.buffer_b_used.size() < tracks) mb.buffer_b_used.resize(tracks, 0);
    if (mb.buffer_c_used.size() < tracks) mb.buffer_c_used.resize(tracks, 0);
    if (mb.buffer_a_clear.size() < tracks) mb.buffer_a_clear.resize(tracks, 0);
    if (mb.midi_record.size() < tracks) mb.midi_record.resize(tracks, 0);
    if (mb.track_value.size() < tracks) mb.track_value.resize(tracks, 0.0f);
    if (mb.track_latency.size() < tracks) mb.track_latency.resize(tracks, 0);

    for (size_t i = 0; i < tracks; ++i) {
        mb.events[i].clear();
        mb.raw_events[i].clear();
        mb.expressions[i].clear();
        mb.params[i].clear();
        mb.modulated[i].clear();
        mb.controllers[i].clear();
        if (!mb.buffer_a_clear[i] || mb.buffer_a[i].size() != n2) zero_to(mb.buffer_a[i], n2);
        mb.buffer_a_clear[i] = 0;
        // Buffer B is written only while recording, and read only then: every track has a
        // recorder ring, so clearing each track's copy every buffer would cost a cold fill of
        // every track's buffer, recording or not.
        if (mb.buffer_b_used[i]) {
            zero_to(mb.buffer_b[i], n2);
            mb.buffer_b_used[i] = 0;
        } else {
            mb.buffer_b[i].resize(n2);
        }
        if (mb.buffer_c_used[i]) {
            zero_to(mb.buffer_c[i], n2);
            mb.buffer_c_used[i] = 0;
        } else {
            mb.buffer_c[i].resize(n2);
        }
    }

    // A pan curve stays all zeros until automation writes it and marks it used, so only the curves
    // used in the last buffer need the fill.
    while (mb.mono.size() < tracks) mb.mono.emplace_back();
    if (mb.mono_used.size() < tracks) mb.mono_used.resize(tracks, 0);
    for (size_t i = 0; i < tracks; ++i) {
        if (mb.mono_used[i]) zero_to(mb.mono[i], frames);
        else mb.mono[i].resize(frames);
        mb.mono_used[i] = 0;
    }
}

}  // namespace plix::core
