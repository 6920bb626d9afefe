// How the engine hears a track's timeline clips change: the fewest, cheapest commands that leave
// its list as the record's, whichever edit, undo or redo changed it.

#include "document/clip_list_sends.hpp"
#include "commands/areas/arrangement.hpp"
#include "commands/engine_command.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plix::document {
namespace {

namespace cmd = commands::cmd;
using Clips = std::vector<model::ArrangementClip>;

// Length is fixed at 1000 samples and the rest comes from the defaults. The split case builds its
// left part from a second call with the same arguments and expects only a bounds command, so two
// such calls must give clips the sender sees as alike.
model::ArrangementClip clip(std::uint64_t start, const char* name) {
    auto c = model::ArrangementClip::make_default();
    c.start_time.samples = start;
    c.length.samples = 1000;
    c.name = name;
    return c;
}

// The engine's list after each command, as its handlers change it, and the commands' kinds.
std::string engine_applies(Clips& list, commands::CommandReceiver& rx) {
    // Each kind is written with a space after it, in the order received, so the result also pins
    // the order of the commands.
    std::string kinds;
    // Looks the clip up afresh for each command, since an add or a remove may move the elements.
    // An index past the end gives null: the list stays as it is, but the kind is still recorded.
    const auto at = [&](std::uint64_t c) { return c < list.size() ? &list[c] : nullptr; };
    while (auto c = rx.try_recv()) {
        if (auto* a = c->get_if<cmd::AddArrangementClip>()) kinds += "add ", list.push_back(*a->clip);
        else if (auto* r = c->get_if<cmd::RemoveArrangementClip>()) {
            // The index is kept in the text because it counts in the list as it stands at that
            // moment. From a, b, c, "remove:2 remove:0" drops c, then a, and leaves b; removing 0
            // first would shift c to index 1.
            kinds += "remove:" + std::to_string(r->clip) + " ";
            if (r->clip < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(r->clip));
        } else if (auto* w = c->get_if<cmd::SetArrangementClips>()) kinds += "whole ", list = w->clips;
        else if (auto* p = c->get_if<cmd::ReplaceArrangementClip>()) {
            kinds += "replace ";
            if (auto* x = at(p->clip_index)) *x = *p->clip;
        } else if (auto* s = c->get_if<cmd::SetArrangementClipStart>()) {
            kinds += "start ";
            // Only the start changes here, so a sender that chose this command for a clip whose
            // fades also differ would fail the final comparison of the lists.
            if (auto* x = at(s->clip)) x->start_time.samples = s->start_sample;
        } else if (auto* b = c->get_if<cmd::SetArrangementClipBounds>()) {
            kinds += "bounds ";
            if (auto* x = at(b->clip)) {
                // These four values travel as one command, which is why a trim that changes start,
                // length and offset is heard as a single "bounds".
                x->start_time.samples = b->start;
                x->length.samples = b->length;
                x->start_offset.samples = b->start_offset;
                x->loop_length = b->loop_length;
            }
        } else if (auto* f = c->get_if<cmd::SetArrangementClipFades>()) {
            kinds += "fades ";
            // Both fades and the curve are overwritten together, so the command must carry the
            // unchanged ones too.
            if (auto* x = at(f->clip)) x->fade_in_samples = f->fade_in, x->fade_out_samples = f->fade_out, x->fade_curve = f->curve;
        } else if (auto* g = c->get_if<cmd::SetArrangementClipGain>()) {
            kinds += "gain ";
            if (auto* x = at(g->clip)) x->gain = g->gain;
        } else if (auto* m = c->get_if<cmd::SetArrangementClipMuted>()) {
            kinds += "muted ";
            if (auto* x = at(m->clip)) x->muted = m->muted;
        } else if (auto* w = c->get_if<cmd::SetArrangementClipWarpMode>()) {
            kinds += "warp ";
            if (auto* x = at(w->clip)) x->warp_mode = w->mode;
        } else {
            // The list is left alone, but the word matches no expected text, so an unforeseen
            // command fails the case.
            kinds += "other ";
        }
    }
    // Drops the last space. With no commands the string is empty, and pop_back on an empty string
    // is undefined.
    if (!kinds.empty()) kinds.pop_back();
    return kinds;
}

TEST(ClipListSends, TheEngineHearsEachChangeByItsCheapestCommandsAndEndsWithTheRecordsList) {
    const Clips two = {clip(0, "a"), clip(5000, "b")};
    const Clips three = {clip(0, "a"), clip(5000, "b"), clip(9000, "c")};
    // Takes the list by value, so the shared lists stay unchanged and calls can be nested to edit
    // two clips.
    const auto with = [](Clips list, std::size_t i, auto change) {
        change(list[i]);
        return list;
    };
    // The expected text fixes where single commands give way to the whole list: two moves stay
    // "start start", while two renames go as "whole". In "replace add", the list b becomes a by
    // the replacement, then b is appended, giving a, b.
    const struct {
        const char* name;
        Clips was, now;
        const char* heard;
    } cases[] = {
        {"nothing changed", two, two, ""},
        {"a clip moved", two, with(two, 1, [](auto& c) { c.start_time.samples = 6000; }), "start"},
        {"a clip trimmed at its start", two,
         with(two, 0, [](auto& c) { c.start_time.samples = 100, c.length.samples = 900, c.start_offset.samples = 100; }), "bounds"},
        {"a clip's loop stretched", two, with(two, 0, [](auto& c) { c.length.samples = 3000, c.loop_length = 1000; }), "bounds"},
        {"a clip's fades and curve", two,
         with(two, 0, [](auto& c) { c.fade_in_samples = 10, c.fade_curve = model::FadeCurve::SCurve; }), "fades"},
        {"a clip's gain, mute and warp mode", two,
         with(two, 1, [](auto& c) { c.gain = 0.5f, c.muted = true, c.warp_mode = model::WarpMode::Beats; }), "gain muted warp"},
        {"a clip moved with its fades", two, with(two, 1, [](auto& c) { c.start_time.samples = 7000, c.fade_out_samples = 5; }),
         "start fades"},
        {"a clip renamed", two, with(two, 1, [](auto& c) { c.name = "B"; }), "replace"},
        {"two clips renamed", two, with(with(two, 0, [](auto& c) { c.name = "A"; }), 1, [](auto& c) { c.name = "B"; }), "whole"},
        {"two clips moved together", two,
         with(with(two, 0, [](auto& c) { c.start_time.samples = 10; }), 1, [](auto& c) { c.start_time.samples = 5010; }),
         "start start"},
        {"a clip added", two, three, "add"},
        {"two clips added", Clips{}, two, "add add"},
        {"a clip taken out of the middle", three, Clips{three[0], three[2]}, "remove:1"},
        {"two clips taken out, the last first", three, Clips{three[1]}, "remove:2 remove:0"},
        {"a clip put back before the others", Clips{three[1], three[2]}, three, "whole"},
        {"a clip put back first of two", Clips{three[1]}, Clips{three[0], three[1]}, "replace add"},
        {"a split: the left part shorter, the right appended", Clips{clip(0, "a")},
         Clips{with(Clips{clip(0, "a")}, 0, [](auto& c) { c.length.samples = 400; })[0],
               with(Clips{clip(400, "a")}, 0, [](auto& c) { c.length.samples = 600, c.start_offset.samples = 400; })[0]},
         "bounds add"},
        {"the clips swapped", two, Clips{two[1], two[0]}, "whole"},
        {"the clips taken out and others put in", two, Clips{clip(1, "x")}, "whole"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The channel holds what is sent until it is drained, so sending and applying can follow
        // each other on one thread.
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        send_clip_list(tx, 0, c.was, c.now);
        // Starts from the old list because the commands may state only the difference.
        Clips engine = c.was;
        // This call also brings the engine's list up to date, so it has to come before the
        // comparison below.
        EXPECT_EQ(engine_applies(engine, rx), c.heard);
        EXPECT_EQ(engine, c.now) << "the engine's list is the record's";
    }
}

}  // namespace
}  // namespace plix::document
