#include "commands/song_commands.hpp"

#include "commands/handler_support.hpp"
#include "model/project.hpp"

namespace plix::commands {

namespace {

// Stable ascending by time, in place: an insertion sort, which allocates nothing. Marker lists
// are short and arrive nearly sorted (one marker changed).
void sort_markers(std::vector<model::ArrangementMarker>& markers) {
    for (size_t i = 1; i < markers.size(); ++i) {
        for (size_t j = i; j > 0 && markers[j].time_beats < markers[j - 1].time_beats; --j)
            std::swap(markers[j], markers[j - 1]);
    }
}

}  // namespace

model::GrooveTemplate mpc_swing_groove(float amount) { return model::mpc_swing(amount); }

cmd::SetSwing prepare_swing_command(float amount) { return cmd::SetSwing{amount, mpc_swing_groove(amount)}; }

void handle(EngineContext& ctx, cmd::SetLoopRegion& c) {
    auto& loop = ctx.project.loop_region;
    loop.start_beats = c.start_beats;
    loop.end_beats = c.end_beats;
    loop.enabled = c.enabled;
}

void handle(EngineContext& ctx, cmd::AddMarker& c) {
    ctx.project.markers.push_back(std::move(c.marker));
    sort_markers(ctx.project.markers);
}

void handle(EngineContext& ctx, cmd::UpdateMarker& c) {
    auto& markers = ctx.project.markers;
    if (c.index < markers.size()) exchange_into(markers[c.index], c.marker);
    sort_markers(markers);
}

void handle(EngineContext& ctx, cmd::RemoveMarker& c) {
    auto& markers = ctx.project.markers;
    if (c.index < markers.size()) markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(c.index));
}

void handle(EngineContext& ctx, cmd::SetGroove& c) { exchange_into(ctx.project.groove, c.groove); }

void handle(EngineContext& ctx, cmd::SetSwing& c) {
    // A command made without its groove is given one here (that allocates on this thread).
    if (c.groove.offsets.size() != 16) c.groove = mpc_swing_groove(c.amount);
    exchange_into(ctx.project.groove, c.groove);
}

}  // namespace plix::commands
