/*
 * Builds the warp slots, clip voices and event buffer at their working sizes, so that filling them
 * within those capacities moves no storage. Stretchers come from one process-wide factory, read
 * while the tables are built, so it has to be installed before that.
 */
#include "engine_base/work_tables.hpp"

namespace plix::core {

StretcherConfig StretcherConfig::for_rate(uint32_t sample_rate) {
    StretcherConfig c;
    // A rate of 0 counts as 1, and both windows then round down to 0.
    uint32_t rate = sample_rate == 0 ? 1 : sample_rate;
    c.sample_rate = rate;
    // Multiplied before dividing, in 64 bits: 44,100 gives 1,764.
    c.long_window = static_cast<uint32_t>(static_cast<uint64_t>(rate) * 40 / 1000);
    c.short_window = static_cast<uint32_t>(static_cast<uint64_t>(rate) * 15 / 1000);
    return c;
}

StretcherConfig StretcherConfig::for_voices() {
    StretcherConfig c = for_rate(48000);
    c.long_window = 1920;
    c.short_window = 720;
    return c;
}

StretcherFactory& stretcher_factory() {
    static StretcherFactory factory;
    return factory;
}

namespace {
std::unique_ptr<TimeStretcher> make_stretcher(const StretcherConfig& c) {
    auto& f = stretcher_factory();
    // Calling an empty std::function would throw, hence the test.
    return f ? f(c) : nullptr;
}
float uniform_pm1(WyRand& rng) {
    return static_cast<float>(static_cast<double>(rng.next_u64() >> 11) * 0x1.0p-53 * 2.0 - 1.0);
}
}  // namespace

std::vector<WarpSlot> engine::alloc_warp_slots(uint32_t sample_rate) {
    std::vector<WarpSlot> slots(warp_slot_count);
    auto config = StretcherConfig::for_rate(sample_rate);
    for (auto& s : slots) {
        s.stretcher = make_stretcher(config);
        s.input.reserve(4096);
        s.work.reserve(32768);
        s.sample_rate = sample_rate;
    }
    return slots;
}

TrackVoices engine::alloc_track_voices(WyRand& rng) {
    TrackVoices t;
    t.voices.resize(voices_per_track);
    auto config = StretcherConfig::for_voices();
    for (auto& v : t.voices) {
        v.stretcher = make_stretcher(config);
        v.input.reserve(4096);
        v.output.reserve(4096);
        v.work.reserve(32768);
        v.scratch.assign(4096, 0.0f);
        // Pan is drawn before pitch: swapping them changes what a given generator state yields.
        v.pan_jitter = uniform_pm1(rng);
        v.pitch_jitter = uniform_pm1(rng);
    }
    return t;
}

EventBuffer engine::alloc_event_buffer() {
    EventBuffer b;
    b.incoming.reserve(128);
    b.order.reserve(64);
    // Each slot starts with 24 default records, not just room for them, so its size does not tell
    // how many are in use.
    b.slots.assign(event_slot_count, std::vector<EventRecord>(24));
    return b;
}

}  // namespace plix::core
