#include "app/update_logic/note_generators.hpp"

#include "model/euclidean_playback.hpp"
#include "sequencing/session/generator_context.hpp"
#include "sequencing/session/note_emission.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace plix::app::note_generators {

namespace {

struct Emitted {
    model::Note note;
    std::size_t channel;
    std::uint8_t choke;
};

model::Note plain_note(double start, double duration, std::uint8_t key, std::uint8_t velocity) {
    model::Note n;
    n.start = start;
    n.duration = duration;
    n.key = key;
    n.velocity = velocity;
    return n;
}

}  // namespace

EuclideanSeed EuclideanSeed::launched_at_start(std::size_t track) {
    return {sequencing::launch_seed(sequencing::default_session_seed, 0.0), track};
}

// Each step is decided as the playback decides it, with the playback's draws, so that a frozen
// or rendered clip holds the notes the live clip played.
std::vector<model::Note> euclidean_to_notes(const model::EuclideanSequencerData& data, double length_beats,
                                            const EuclideanSeed& seed) {
    std::vector<model::Note> out;
    if (!(length_beats > 0) || !std::isfinite(length_beats)) return out;
    const euclidean::Routing routing(data);
    const euclidean::StepSeed step_seed{seed.seed, seed.track};
    std::vector<Emitted> emitted;
    // As the playback's window over [0, length): a note belongs to the clip when it starts inside.
    auto add = [&](std::size_t ci, double start, double duration, std::uint8_t key, std::uint8_t velocity) {
        if (start >= 0.0 && start < length_beats)
            emitted.push_back({plain_note(start, duration, key, velocity), ci, data.channels[ci].choke_group});
    };
    for (std::size_t ci = 0; ci < data.channels.size(); ++ci) {
        if (!euclidean::channel_takes_part(data, ci)) continue;
        const double step = model::step_length_beats(data.channels[ci].step_resolution);
        // As the playback, two steps past the end: swing, nudge and humanize move a step by up to
        // about a step.
        const double count = std::ceil(length_beats / step) + 2.0;
        bool previous = false;
        for (std::uint64_t j = 0; static_cast<double>(j) < count; ++j) {
            euclidean::StepPlay play = euclidean::decide_step(data, routing, ci, j, previous, step_seed);
            if (!play.hit) continue;
            previous = play.plays;
            if (!play.plays) continue;
            if (play.ratchet < 2) {
                add(ci, play.time, play.gate * step, play.key, play.velocity);
                continue;
            }
            // As the playback's ratchet: hits of a sub-step each, min(gate, 0.9) of it long.
            const double sub = step / static_cast<double>(play.ratchet);
            const double length = std::min(play.gate, 0.9) * sub;
            for (std::uint32_t k = 0; k < play.ratchet; ++k) {
                const std::uint8_t velocity =
                    sequencing::ratchet_velocity(play.velocity, k, play.ratchet, play.velocity_curve, play.rng);
                add(ci, play.time + static_cast<double>(k) * sub, length, play.key, velocity);
            }
        }
    }
    // Choke groups: a note cuts the notes of the other channels of its group still sounding at
    // its start. Each group is searched in start order, only as far back as its longest note
    // reaches, so that long clips stay linear rather than quadratic.
    std::map<std::uint8_t, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < emitted.size(); ++i)
        if (emitted[i].choke != 0) groups[emitted[i].choke].push_back(i);
    for (auto& [group, members] : groups) {
        std::stable_sort(members.begin(), members.end(),
                         [&](std::size_t x, std::size_t y) { return emitted[x].note.start < emitted[y].note.start; });
        double longest = 0;
        for (const auto i : members) longest = std::max(longest, emitted[i].note.duration);
        std::vector<std::size_t> order = members;
        std::sort(order.begin(), order.end());  // emission order
        for (const auto ai : order) {
            const double at = emitted[ai].note.start;
            auto it = std::lower_bound(members.begin(), members.end(), at,
                                       [&](std::size_t m, double v) { return emitted[m].note.start < v; });
            while (it != members.begin()) {
                --it;
                auto& b = emitted[*it];
                if (b.note.start < at - longest) break;
                if (b.channel != emitted[ai].channel && at < b.note.start + b.note.duration) b.note.duration = at - b.note.start;
            }
        }
    }
    for (const auto& e : emitted)
        if (e.note.duration > 1e-6) out.push_back(e.note);
    std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.start < y.start; });
    return out;
}

}  // namespace plix::app::note_generators
