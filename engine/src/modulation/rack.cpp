/*
 * Evaluates a set of modulators once per audio block and sums what they send to volume, pan,
 * effect and plugin parameters, and to each other's parameters. evaluate drives it: it settles an
 * order, renders each enabled slot that has routes, and passes the last value of the block through
 * route, which adds it to result_ or to modulator_sums_. Sums aimed at a modulator are applied
 * just before that modulator renders and undone right after, so order decides which ones take
 * effect. Lists are reserved up front and filled only to capacity, so evaluation does not grow
 * them.
 */
#include "modulation/rack.hpp"

#include <algorithm>
#include <cmath>

namespace plix::modulation {

using commands::ModRoute;
using commands::ModRouteTarget;
using commands::ModulatorSlot;
using commands::RouteKind;

namespace {

// Enough for the worst case, in which every route of every modulator has a target of its own.
constexpr std::size_t kRoomForTargets = commands::modulator_room * commands::max_routes_per_modulator;

// FNV-1a over the id's bytes, relying on unsigned wraparound. Sixteen bytes shrink to 32 bits, so
// two ids can share a value: fit for display, not for lookup.
std::uint32_t display_identity(const Uuid& id) {
    std::uint32_t h = 2166136261u;
    for (auto b : id.bytes) h = (h ^ b) * 16777619u;
    return h;
}

// The mix bus's form of a routing's target; none for the targets it does not take.
bool to_routed(const ModRouteTarget& t, mixbus::RoutedAmount& out) {
    switch (commands::route_kind(t)) {
        case RouteKind::SynthParam: out = {mixbus::ModTarget::synth_param, 0, 0, t.param_id, 0.0f}; return true;
        case RouteKind::PluginParam: out = {mixbus::ModTarget::plugin_param, 0, 0, t.param_id, 0.0f}; return true;
        case RouteKind::FxParam: out = {mixbus::ModTarget::fx_param, 0, t.slot, t.param, 0.0f}; return true;
        case RouteKind::MasterFxParam: out = {mixbus::ModTarget::master_fx_param, 0, t.slot, t.param, 0.0f}; return true;
        case RouteKind::ReturnFxParam:
            out = {mixbus::ModTarget::return_fx_param, t.return_index, t.slot, t.param, 0.0f};
            return true;
        case RouteKind::MidiFxParam: out = {mixbus::ModTarget::midi_fx_param, 0, t.slot, t.param, 0.0f}; return true;
        // Volume, pan and modulator parameters are taken by route before it calls this; any other
        // kind is dropped there.
        default: return false;
    }
}

// Leaves the amount out, so routes from several modulators to one parameter merge into a single
// entry.
bool same_target(const mixbus::RoutedAmount& a, const mixbus::RoutedAmount& b) {
    return a.target == b.target && a.bus == b.bus && a.slot == b.slot && a.param == b.param;
}

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

Rack::Rack() { make_room(); }

void Rack::make_room() {
    // Makes repeated calls harmless: once slots_ has its room, the buffer and the other lists are
    // left alone.
    if (slots_.capacity() >= commands::modulator_room) return;
    buffer_ = std::make_unique<float[]>(rack_buffer_frames);
    slots_.reserve(commands::modulator_room);
    result_.amounts.reserve(kRoomForTargets);
    modulator_sums_.reserve(kRoomForTargets);
    // Entries are one-byte slot indices, so modulator_room must not exceed 256.
    order_.reserve(commands::modulator_room);
    saved_bases_.reserve(kRoomForTargets);
    display_.reserve(commands::modulator_room);
}

void Rack::note_on(float strength) {
    for (auto& s : slots_)
        if (s.enabled) s.source.note_on(strength);
}

void Rack::note_off() {
    for (auto& s : slots_)
        if (s.enabled) s.source.note_off();
}

void Rack::set_source_param(ModulatorSlot& slot, std::uint32_t param_id, float value) { slot.source.set_param(param_id, value); }

// Fires at full strength even on a disabled slot, unlike note_on above.
void Rack::trigger(ModulatorSlot& slot) { slot.source.note_on(1.0f); }

// Width of the parameter's range, not its limits: -12 to 12 gives 24. Empty when the source kind
// has no range for that id.
std::optional<double> Rack::modulatable_range(std::size_t kind, std::uint32_t param_id) const {
    const auto r = nodes::ModulatorSource::param_range(kind, param_id);
    if (!r) return std::nullopt;
    return static_cast<double>(r->max) - r->min;
}

// Kahn's ordering in index-order passes: a modulator that feeds another goes first; what a
// cycle leaves unplaced follows in slot order.
void Rack::compute_order() {
    order_.clear();
    const std::size_t n = std::min(slots_.size(), commands::modulator_room);
    std::array<std::uint8_t, commands::modulator_room> in_degree{};
    std::array<bool, commands::modulator_room> placed{};
    const auto index_of = [&](const Uuid& id) -> std::size_t {
        for (std::size_t j = 0; j < n; ++j)
            if (slots_[j].uuid == id) return j;
        // n means "not found", so a route to a modulator that is not in the rack adds no
        // dependency.
        return n;
    };
    for (std::size_t i = 0; i < n; ++i)
        for (const auto& r : slots_[i].routes)
            if (commands::route_kind(r.target) == RouteKind::ModulatorParam) {
                const std::size_t j = index_of(r.target.modulator);
                if (j < n && in_degree[j] < 255) ++in_degree[j];
            }
    // A slot freed during a pass is placed in that pass if its index is still ahead, otherwise in
    // the next. If slot 2 feeds slot 0, the first pass places 1 and 2, the second 0: order 1, 2,
    // 0.
    while (order_.size() < n) {
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (placed[i] || in_degree[i] != 0) continue;
            placed[i] = true;
            any = true;
            order_.push_back(static_cast<std::uint8_t>(i));
            for (const auto& r : slots_[i].routes) {
                if (commands::route_kind(r.target) != RouteKind::ModulatorParam) continue;
                const std::size_t j = index_of(r.target.modulator);
                if (j < n && !placed[j] && in_degree[j] > 0) --in_degree[j];
            }
        }
        // A pass that places nothing means only cycles, and slots fed by them, remain; a modulator
        // routed to itself counts as one. Without this exit the loop would never end.
        if (!any) {
            for (std::size_t i = 0; i < n; ++i)
                if (!placed[i]) order_.push_back(static_cast<std::uint8_t>(i));
            break;
        }
    }
}

// Renders the whole block, in pieces no longer than the buffer, and returns the last frame's value.
float Rack::render(ModulatorSlot& slot, const mixbus::RackInput& in) {
    if (in.frames == 0) return 0.0f;
    auto* sidechain = std::get_if<nodes::SidechainState>(&slot.source);
    float last = 0.0f;
    for (std::size_t start = 0; start < in.frames; start += rack_buffer_frames) {
        const std::size_t m = std::min(rack_buffer_frames, in.frames - start);
        std::size_t fed = 0;
        // Sidechain samples may run out before the block does. Those present are fed and ticked
        // one by one; the rest of the piece comes from render_block.
        if (sidechain && start < in.sidechain.size()) {
            fed = std::min(m, in.sidechain.size() - start);
            for (std::size_t i = 0; i < fed; ++i) {
                sidechain->feed(finite_or_zero(in.sidechain[start + i]));
                buffer_[i] = sidechain->tick(in.sample_rate);
            }
        }
        if (fed < m) {
            // Advances the beat past earlier pieces and the samples already ticked: with start 256
            // and fed 10, it lies 266 samples after the block's position.
            const double beat = in.position_beats + static_cast<double>(start + fed) * in.beats_per_sample;
            slot.source.render_block(std::span<float>(buffer_.get() + fed, m - fed), m - fed, in.playing, in.sample_rate,
                                     in.tempo, beat, in.beats_per_sample);
        }
        last = buffer_[m - 1];
    }
    return last;
}

void Rack::route(const ModRoute& r, float c) {
    switch (commands::route_kind(r.target)) {
        case RouteKind::TrackVolume: result_.volume_offset += c; return;
        case RouteKind::TrackPan: result_.pan_offset += c; return;
        case RouteKind::ModulatorParam: {
            for (auto& [t, v] : modulator_sums_)
                if (t.modulator == r.target.modulator && t.param_id == r.target.param_id) {
                    v += c;
                    return;
                }
            // When the list is full the contribution is dropped, since growing it would allocate.
            if (modulator_sums_.size() < modulator_sums_.capacity()) modulator_sums_.emplace_back(r.target, c);
            return;
        }
        default: break;
    }
    mixbus::RoutedAmount a;
    if (!to_routed(r.target, a)) return;
    for (auto& e : result_.amounts)
        if (same_target(e, a)) {
            e.amount += c;
            return;
        }
    a.amount = c;
    if (result_.amounts.size() < result_.amounts.capacity()) result_.amounts.push_back(a);
}

// The returned reference points at result_, which the next call clears and refills.
const mixbus::RackResult& Rack::evaluate(const mixbus::RackInput& in) {
    result_.amounts.clear();
    result_.volume_offset = 0.0f;
    result_.pan_offset = 0.0f;
    modulator_sums_.clear();
    // The flag must match the current routes: when false, sums for modulators are still gathered
    // but never applied.
    if (has_modulator_routings_) {
        compute_order();
        saved_bases_.clear();
    } else {
        order_.clear();
        for (std::size_t i = 0; i < slots_.size() && i < commands::modulator_room; ++i)
            order_.push_back(static_cast<std::uint8_t>(i));
    }
    for (const std::uint8_t index : order_) {
        auto& s = slots_[index];
        if (s.routes.empty() || !s.enabled) continue;
        const std::size_t first_saved = saved_bases_.size();
        if (has_modulator_routings_) {
            // Holds only what slots earlier in the order have sent in this block. In a cycle
            // between slots 0 and 1, slot 1 feels slot 0, but what slot 1 sends back comes too
            // late and is cleared at the next block.
            for (const auto& [t, d] : modulator_sums_) {
                // Room is checked before the parameter is touched, so no offset is applied without
                // a saved base to return to.
                if (t.modulator != s.uuid || saved_bases_.size() >= saved_bases_.capacity()) continue;
                const float b = s.source.get_param(t.param_id);
                saved_bases_.push_back({index, t.param_id, b});
                s.source.set_param(t.param_id, b + d);
            }
        }
        // A NaN or infinity stops here, before it can reach last_value or the summed offsets.
        const float v = finite_or_zero(render(s, in));
        s.last_value = v;
        for (const auto& r : s.routes) {
            if (!r.enabled) continue;
            // Amount 0.5, value 0.8 and range 100 give an offset of 40.
            const float c = r.amount * v * r.range;
            if (std::fabs(c) > 1e-15f) route(r, c);
        }
        // Puts back the bases saved for this slot, from first_saved on. Otherwise the next block
        // would add its offset to an already shifted value, and the parameter would drift.
        if (has_modulator_routings_)
            for (std::size_t k = first_saved; k < saved_bases_.size(); ++k)
                s.source.set_param(saved_bases_[k].param_id, saved_bases_[k].base);
    }
    publish_display();
    return result_;
}

// Looks at the source type alone, so a disabled or unrouted sidechain slot counts too.
bool Rack::reads_sidechain() const {
    for (const auto& s : slots_)
        if (std::holds_alternative<nodes::SidechainState>(s.source)) return true;
    return false;
}

void Rack::publish_display() {
    display_.clear();
    for (const auto& s : slots_) {
        if (display_.size() >= display_.capacity()) break;
        // A source without a live routing is not evaluated: it sends nothing.
        const bool evaluated = s.enabled && !s.routes.empty();
        // The entry points into slots_, so it is valid only until that slot moves or is removed;
        // publish again after such a change.
        display_.push_back({&s.source, display_identity(s.uuid), evaluated ? s.last_value : 0.0f});
    }
}

}  // namespace plix::modulation

namespace plix::mixbus {

// Uses the default constructor, so the buffer and reserved lists exist before the first evaluate.
std::unique_ptr<ModulationRack> ModulationRack::make_empty() { return std::make_unique<modulation::Rack>(); }

std::unique_ptr<ModulationRack> ModulationRack::make_bare() {
    return std::make_unique<modulation::Rack>(modulation::Rack::Bare{});
}

}  // namespace plix::mixbus
