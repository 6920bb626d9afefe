#include "document/cc_lane_sends.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace plix::document {

namespace {

namespace cmd = commands::cmd;

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

bool same_lane(const model::MidiCCLane& a, const model::MidiCCLane& b) {
    return a.cc_number == b.cc_number && a.points == b.points && a.enabled == b.enabled && a.interpolation == b.interpolation;
}

// The engine's commands reach the first lane of a number only.
bool has_twins(const std::vector<model::MidiCCLane>& lanes) {
    std::array<bool, 256> seen{};
    for (const auto& l : lanes) {
        if (seen[l.cc_number]) return true;
        seen[l.cc_number] = true;
    }
    return false;
}

model::MidiCCLane* lane_of(std::vector<model::MidiCCLane>& lanes, std::uint8_t cc) {
    const auto it = std::find_if(lanes.begin(), lanes.end(), [cc](const model::MidiCCLane& l) { return l.cc_number == cc; });
    return it == lanes.end() ? nullptr : &*it;
}

bool has_number(const std::vector<model::MidiCCLane>& lanes, std::uint8_t cc) {
    return std::any_of(lanes.begin(), lanes.end(), [cc](const model::MidiCCLane& l) { return l.cc_number == cc; });
}

// The lane the engine makes for an added controller: no points, stepped, switched on.
model::MidiCCLane added_lane(std::uint8_t cc) {
    model::MidiCCLane lane;
    lane.cc_number = cc;
    lane.interpolation = model::CcInterpolation::Step;
    lane.enabled = true;
    return lane;
}

bool follows_to(const std::vector<model::MidiCCPoint>& from, const std::vector<LaneCommand>& commands,
                const std::vector<model::MidiCCPoint>& to, std::uint8_t cc) {
    std::vector<model::MidiCCLane> lanes{added_lane(cc)};
    lanes[0].points = from;
    for (const auto& c : commands) follow(lanes, c);
    return lanes[0].points == to;
}

// The point commands that turn `from` into `to` on the lane of `cc`, appended to `out`; false when
// the engine's rules cannot make `to` from single points (points closer than the rules keep apart,
// or off the grid they snap to).
bool point_commands(std::uint64_t track, std::uint64_t slot, std::uint8_t cc, const std::vector<model::MidiCCPoint>& from,
                    const std::vector<model::MidiCCPoint>& to, std::vector<LaneCommand>& out) {
    if (from == to) return true;
    if (to.empty()) {
        out.emplace_back(cmd::ClearCcLane{track, slot, cc});
        return true;
    }
    // What went is erased where it stood, before what came is set: a point set beside one that is
    // still there would take that one's place.
    const auto sorted_copy = [](const std::vector<model::MidiCCPoint>& points) {
        auto s = points;
        std::sort(s.begin(), s.end(), [](const model::MidiCCPoint& a, const model::MidiCCPoint& b) {
            return a.time_beats != b.time_beats ? a.time_beats < b.time_beats : a.value < b.value;
        });
        return s;
    };
    const auto to_sorted = sorted_copy(to), from_sorted = sorted_copy(from);
    const auto has_time = [](const std::vector<model::MidiCCPoint>& s, double t) {
        const auto it = std::lower_bound(s.begin(), s.end(), t, [](const model::MidiCCPoint& p, double x) { return p.time_beats < x; });
        return it != s.end() && it->time_beats == t;
    };
    const auto has_point = [](const std::vector<model::MidiCCPoint>& s, const model::MidiCCPoint& p) {
        return std::binary_search(s.begin(), s.end(), p, [](const model::MidiCCPoint& a, const model::MidiCCPoint& b) {
            return a.time_beats != b.time_beats ? a.time_beats < b.time_beats : a.value < b.value;
        });
    };
    std::vector<LaneCommand> edits;
    for (const auto& p : from) {
        if (has_time(to_sorted, p.time_beats)) continue;
        edits.emplace_back(cmd::RemoveCcPoint{track, slot, p.time_beats, 0.0, cc});
        if (edits.size() > kLaneBatchLimit) break;
    }
    for (const auto& p : to) {
        if (edits.size() > kLaneBatchLimit) break;
        if (!has_point(from_sorted, p)) edits.emplace_back(cmd::SetCcPoint{track, slot, p.time_beats, cc, p.value});
    }
    if (edits.size() <= kLaneBatchLimit && follows_to(from, edits, to, cc)) {
        out.insert(out.end(), edits.begin(), edits.end());
        return true;
    }
    // Else the lane drawn again from empty, which is exact wherever the points lie on the grid and
    // apart.
    if (to.size() + 1 > kLaneBatchLimit) return false;
    std::vector<LaneCommand> redrawn{cmd::ClearCcLane{track, slot, cc}};
    for (const auto& p : to) redrawn.emplace_back(cmd::SetCcPoint{track, slot, p.time_beats, cc, p.value});
    if (!follows_to(from, redrawn, to, cc)) return false;
    out.insert(out.end(), redrawn.begin(), redrawn.end());
    return true;
}

}  // namespace

bool same_to_engine(const std::vector<model::MidiCCLane>& a, const std::vector<model::MidiCCLane>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_lane);
}

void follow(std::vector<model::MidiCCLane>& lanes, const LaneCommand& command) {
    std::visit(Overloaded{
                   [&](const cmd::AddCcLane& c) {
                       if (!has_number(lanes, c.cc_number)) lanes.push_back(added_lane(c.cc_number));
                   },
                   [&](const cmd::RemoveCcLane& c) {
                       std::erase_if(lanes, [&](const model::MidiCCLane& l) { return l.cc_number == c.cc_number; });
                   },
                   [&](const cmd::SetCcPoint& c) {
                       if (auto* l = lane_of(lanes, c.cc_number)) l->set_point(c.value, c.time_beats);
                   },
                   [&](const cmd::RemoveCcPoint& c) {
                       if (auto* l = lane_of(lanes, c.cc_number)) l->remove_point_near(c.time_beats, c.tolerance);
                   },
                   [&](const cmd::ClearCcLane& c) {
                       if (auto* l = lane_of(lanes, c.cc_number)) l->points.clear();
                   },
                   [&](const cmd::SetCcLaneEnabled& c) {
                       if (auto* l = lane_of(lanes, c.cc_number)) l->enabled = c.enabled;
                   },
                   [&](const cmd::SetCcLaneInterpolation& c) {
                       if (auto* l = lane_of(lanes, c.cc_number))
                           l->interpolation = c.interpolation == 1 ? model::CcInterpolation::Linear : model::CcInterpolation::Step;
                   },
               },
               command);
}

std::optional<std::vector<LaneCommand>> lane_commands(std::uint64_t track, std::uint64_t slot,
                                                      const std::vector<model::MidiCCLane>& engine_holds,
                                                      const std::vector<model::MidiCCLane>& now) {
    std::vector<LaneCommand> out;
    if (same_to_engine(engine_holds, now)) return out;
    if (has_twins(engine_holds) || has_twins(now)) return std::nullopt;
    std::vector<model::MidiCCLane> engine;
    for (const auto& l : engine_holds) {
        if (has_number(now, l.cc_number)) engine.push_back(l);
        else out.emplace_back(cmd::RemoveCcLane{track, slot, l.cc_number});
    }
    // The engine adds a lane after its last: from the first place where the order differs, its
    // lanes are taken out and made again in the order the clip holds them.
    std::size_t same = 0;
    while (same < engine.size() && same < now.size() && engine[same].cc_number == now[same].cc_number) ++same;
    for (std::size_t k = same; k < engine.size(); ++k) out.emplace_back(cmd::RemoveCcLane{track, slot, engine[k].cc_number});
    engine.resize(same);
    for (std::size_t k = 0; k < now.size(); ++k) {
        const auto& lane = now[k];
        if (k >= same) {
            out.emplace_back(cmd::AddCcLane{track, slot, lane.cc_number});
            engine.push_back(added_lane(lane.cc_number));
        }
        const auto& held = engine[k];
        if (held.enabled != lane.enabled) out.emplace_back(cmd::SetCcLaneEnabled{track, slot, lane.cc_number, lane.enabled});
        if (held.interpolation != lane.interpolation)
            out.emplace_back(cmd::SetCcLaneInterpolation{track, slot, lane.cc_number, static_cast<std::uint8_t>(lane.interpolation)});
        if (!point_commands(track, slot, lane.cc_number, held.points, lane.points, out)) return std::nullopt;
        if (out.size() > kLaneBatchLimit) return std::nullopt;
    }
    // What the engine will hold, followed command by command, is the clip's.
    std::vector<model::MidiCCLane> told = engine_holds;
    for (const auto& c : out) follow(told, c);
    if (!same_to_engine(told, now)) return std::nullopt;
    return out;
}

void send_lane_commands(commands::CommandSender& tx, const std::vector<LaneCommand>& commands) {
    // An engine that is gone takes nothing.
    for (const auto& c : commands) std::visit([&](const auto& record) { (void)tx.try_send(record); }, c);
}

}  // namespace plix::document
