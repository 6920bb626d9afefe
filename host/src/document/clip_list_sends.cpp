#include "document/clip_list_sends.hpp"
#include "document/engine_send.hpp"

#include "commands/areas/arrangement.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace plix::document {

namespace {

// The clip `was` with the fields the engine hears by their own commands taken from `now`.
model::ArrangementClip with_told_fields(model::ArrangementClip was, const model::ArrangementClip& now) {
    was.start_time = now.start_time;
    was.length = now.length;
    was.start_offset = now.start_offset;
    was.loop_length = now.loop_length;
    was.fade_in_samples = now.fade_in_samples;
    was.fade_out_samples = now.fade_out_samples;
    was.fade_curve = now.fade_curve;
    was.gain = now.gain;
    was.muted = now.muted;
    was.warp_mode = now.warp_mode;
    return was;
}

// The commands that make `was` into `now`, which differ only in the fields `with_told_fields` takes.
void send_fields(commands::CommandSender& tx, std::uint64_t t, std::uint64_t c, const model::ArrangementClip& was,
                 const model::ArrangementClip& now) {
    namespace cmd = commands::cmd;
    if (was.length != now.length || was.start_offset != now.start_offset || was.loop_length != now.loop_length)
        send(tx, cmd::SetArrangementClipBounds{t, c, now.start_time.samples, now.length.samples, now.start_offset.samples,
                                               now.loop_length});
    else if (was.start_time != now.start_time)
        send(tx, cmd::SetArrangementClipStart{t, c, now.start_time.samples});
    if (was.fade_in_samples != now.fade_in_samples || was.fade_out_samples != now.fade_out_samples ||
        was.fade_curve != now.fade_curve)
        send(tx, cmd::SetArrangementClipFades{t, c, now.fade_in_samples, now.fade_out_samples, now.fade_curve});
    if (was.gain != now.gain) send(tx, cmd::SetArrangementClipGain{t, c, now.gain});
    if (was.muted != now.muted) send(tx, cmd::SetArrangementClipMuted{t, c, now.muted});
    if (was.warp_mode != now.warp_mode) send(tx, cmd::SetArrangementClipWarpMode{t, c, now.warp_mode});
}

}  // namespace

void send_clip_list(commands::CommandSender& tx, std::uint64_t t, const std::vector<model::ArrangementClip>& was,
                    const std::vector<model::ArrangementClip>& now) {
    namespace cmd = commands::cmd;
    if (was == now) return;
    const auto whole = [&] { send(tx, cmd::SetArrangementClips{now, t}); };
    // Clips taken out, the others left as they were in their order: each goes, the last first,
    // so that the places of those still to go hold.
    if (now.size() < was.size()) {
        std::vector<std::uint64_t> gone;
        std::size_t k = 0;
        for (std::size_t c = 0; c < was.size(); ++c)
            if (k < now.size() && was[c] == now[k]) ++k;
            else gone.push_back(c);
        if (k != now.size()) {
            whole();
            return;
        }
        for (auto it = gone.rbegin(); it != gone.rend(); ++it) send(tx, cmd::RemoveArrangementClip{t, *it});
        return;
    }
    // The clips there before: each changed one is told what changed of it, and one changed past
    // the fields that have commands of their own goes whole; more than one such, the list goes
    // whole. Then the clips added at the end (a copy, a paste, a drop, a split's right part).
    std::size_t replaced = 0;
    for (std::size_t c = 0; c < was.size(); ++c)
        if (!(was[c] == now[c]) && !(with_told_fields(was[c], now[c]) == now[c])) ++replaced;
    if (replaced > 1) {
        whole();
        return;
    }
    for (std::size_t c = 0; c < was.size(); ++c) {
        if (was[c] == now[c]) continue;
        if (with_told_fields(was[c], now[c]) == now[c]) send_fields(tx, t, c, was[c], now[c]);
        else send(tx, cmd::ReplaceArrangementClip{std::make_unique<model::ArrangementClip>(now[c]), t, c});
    }
    for (std::size_t c = was.size(); c < now.size(); ++c)
        send(tx, cmd::AddArrangementClip{std::make_unique<model::ArrangementClip>(now[c]), t});
}

}  // namespace plix::document
