/*
 * Runs an instrument's block in stretches cut at its parameter changes, so that a node applying
 * changes at the start of a call still applies them at their frames. The constructor reserves the
 * four stretch lists, which each stretch refills and hands to the virtual process. Blocks that
 * need no cut, or exceed the reserved room, go to process whole.
 */
#include "nodes/instrument_node.hpp"

#include <fmt/core.h>

#include <algorithm>

namespace plix::nodes {

// Index 0 gives "Aux 1 (3-4)", index 1 "Aux 2 (5-6)".
std::string default_aux_output_name(size_t index) {
    return fmt::format("Aux {} ({}-{})", index + 1, 2 * index + 3, 2 * index + 4);
}

namespace {

constexpr size_t stretch_event_room = 256;
constexpr size_t stretch_change_room = 256;
constexpr size_t stretch_expression_room = 64;
constexpr size_t stretch_controller_room = 256;

using core::change_frame;

}  // namespace

InstrumentNode::InstrumentNode() {
    stretch_events_.reserve(stretch_event_room);
    stretch_changes_.reserve(stretch_change_room);
    stretch_expressions_.reserve(stretch_expression_room);
    stretch_controllers_.reserve(stretch_controller_room);
}

void InstrumentNode::process_at_change_frames(const ProcessArgs& a) {
    const size_t frames = a.buffer.size() / 2;
    bool later = false;
    // A change at frame 0 needs no cut. An empty buffer never sets the flag, so frames - 1 below
    // cannot wrap.
    for (const auto& c : a.param_changes) later = later || (change_frame(c) > 0 && change_frame(c) < frames);
    // The size checks keep push_back within the reserved capacity, so no list allocates on the
    // audio thread.
    if (!later || !split_at_changes() || a.events.size() > stretch_event_room ||
        a.param_changes.size() > stretch_change_room || a.expressions.size() > stretch_expression_room ||
        a.controllers.size() > stretch_controller_room) {
        process(a);
        return;
    }
    // Stretches from one change frame to the next; a change at or past the block's end is the
    // last frame's, as the plug-in formats take it.
    auto frame_of = [frames](uint64_t f) { return std::min<uint64_t>(f, frames - 1); };
    // With 512 frames and changes at 0, 100 and 600, the stretches are 0-100, 100-511 and 511-512.
    uint64_t from = 0;
    while (from < frames) {
        uint64_t to = frames;
        for (const auto& c : a.param_changes) {
            const uint64_t f = frame_of(change_frame(c));
            if (f > from && f < to) to = f;
        }
        const bool last = to == frames;
        // The last stretch also takes items whose offset lies past the block's end, so none is
        // dropped.
        auto inside = [&](uint64_t f) { return f >= from && (f < to || last); };
        stretch_changes_.clear();
        for (const auto& c : a.param_changes)
            if (frame_of(change_frame(c)) == from)
                stretch_changes_.push_back({c.id, c.value, c.word & ~uint64_t{0xFFFFFFFFu}});
        // Each list's items of the piece, their offsets counted from its first frame.
        auto take_piece = [&](const auto& source, auto& piece) {
            piece.clear();
            for (const auto& item : source)
                if (inside(item.offset)) {
                    auto moved = item;
                    moved.offset = item.offset - static_cast<uint32_t>(from);
                    piece.push_back(moved);
                }
        };
        take_piece(a.events, stretch_events_);
        take_piece(a.expressions, stretch_expressions_);
        take_piece(a.controllers, stretch_controllers_);
        process(ProcessArgs{a.buffer.subspan(2 * from, 2 * (to - from)), stretch_events_, stretch_changes_,
                            stretch_expressions_, a.modulated, a.sample_rate, stretch_controllers_});
        from = to;
    }
}

void InstrumentNode::publish_parameters() {
    const auto list = parameters();
    // The table owns copies, since the span from parameters may not outlast the next call on the
    // node.
    parameter_table().publish(std::make_shared<const ParameterTable>(
        ParameterTable{display_name(), std::vector<InstrumentParameter>(list.begin(), list.end())}));
}

}  // namespace plix::nodes
