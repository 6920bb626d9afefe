#include "commands/tempo_meter_commands.hpp"

#include "base/log.hpp"
#include "commands/handler_support.hpp"

#include <algorithm>
#include <cmath>

namespace plix::commands {

namespace {

// Stable insertion sort: the maps are short, and this allocates nothing.
template <class T, class Key>
void sort_in_place(std::vector<T>& v, Key key) {
    for (size_t i = 1; i < v.size(); ++i)
        for (size_t j = i; j > 0 && key(v[j]) < key(v[j - 1]); --j) std::swap(v[j], v[j - 1]);
}

}  // namespace

size_t sanitize_tempo_map(std::vector<model::TempoPoint>& points) noexcept {
    const size_t before = points.size();
    points.erase(std::remove_if(points.begin(), points.end(),
                                [](const model::TempoPoint& p) {
                                    return !(std::isfinite(p.bpm) && p.bpm > 0.0) || !std::isfinite(p.beat);
                                }),
                 points.end());
    sort_in_place(points, [](const model::TempoPoint& p) { return p.beat; });
    return before - points.size();
}

size_t sanitize_time_signature_map(std::vector<model::TimeSigPoint>& points) noexcept {
    const size_t before = points.size();
    points.erase(std::remove_if(points.begin(), points.end(),
                                [](const model::TimeSigPoint& p) { return p.numerator == 0 || p.denominator == 0; }),
                 points.end());
    sort_in_place(points, [](const model::TimeSigPoint& p) { return p.bar; });
    return before - points.size();
}

cmd::SetTempoMap prepare_tempo_map(std::vector<model::TempoPoint> points) {
    if (const size_t dropped = sanitize_tempo_map(points))
        log::warn("[AudioEngine] Tempo map: dropped {} point(s) without a finite, positive tempo", dropped);
    return cmd::SetTempoMap{std::move(points)};
}

cmd::SetTimeSignatureMap prepare_time_signature_map(std::vector<model::TimeSigPoint> points) {
    if (const size_t dropped = sanitize_time_signature_map(points))
        log::warn("[AudioEngine] Time signature map: dropped {} point(s) with a zero numerator or denominator", dropped);
    return cmd::SetTimeSignatureMap{std::move(points)};
}

// A map that did not come through the preparation is put in order here as well (in place); the
// old map leaves with the message.
void handle(EngineContext& ctx, cmd::SetTempoMap& c) {
    (void)sanitize_tempo_map(c.points);
    exchange_into(ctx.project.tempo_map.points, c.points);
}

void handle(EngineContext& ctx, cmd::SetTimeSignatureMap& c) {
    (void)sanitize_time_signature_map(c.points);
    exchange_into(ctx.project.time_sig_map.points, c.points);
}

void handle(EngineContext& ctx, cmd::SetPunchRegion& c) { ctx.project.punch_region = c.region; }

// A mode past K-20 names no scale; the meters keep the one they have.
void handle(EngineContext& ctx, cmd::SetMeteringMode& c) {
    if (c.mode <= static_cast<uint8_t>(model::MeteringMode::K20))
        ctx.project.metering_mode = static_cast<model::MeteringMode>(c.mode);
}

}  // namespace plix::commands
