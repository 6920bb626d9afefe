#pragma once
// The insert-effect interface: built-in effects, the sequenced effect, script effects and
// plug-in inserts. The engine owns each effect of its track, return-bus and master chains and
// calls it on the audio thread, block by block; the user interface never holds one and reaches it
// through engine commands.

#include "nodes/fx_kind.hpp"

#include <algorithm>
#include <any>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plix::nodes {

// An effect's saved state. For most built-in effects values[i] is parameter i; the EQ, the
// multiband dynamics and plug-in inserts keep their own layouts (see each effect).
struct EffectState {
    builtin_fx::FxKind fx_type;
    std::vector<float> values;
    bool bypassed = false;

    bool operator==(const EffectState&) const = default;
};

// One row of an effect's parameter table. `index` is what set_param and get_param take. A "%"
// value is a fraction 0..1. min and max are the control range offered to the user; the clamping
// that set_param applies is the effect's own.
struct ParamDescriptor {
    std::string name;
    std::string unit;
    std::string group;
    std::uint64_t index = 0;
    float min = 0.0f;
    float max = 1.0f;
    float default_value = 0.0f;
};

// An effect's parameter rows and name where they belong to the instance rather than to its type
// (plug-in inserts, scripts), frozen into one shared object when the effect is made. Parameter
// queries answer with a reference to it, so the audio thread copies no names and the answer
// stays whole after the effect goes.
struct EffectParamTable {
    std::string name;
    std::vector<ParamDescriptor> rows;
    // The rows are the plug-in's own list by position (`index` is the position), read with the
    // plug-in parameter queries rather than get_param.
    bool plugin_rows = false;
};
using EffectParamTableRef = std::shared_ptr<const EffectParamTable>;

// Calling order per block, for each effect of a chain: skipped entirely while bypassed (no
// set_transport, no processing), otherwise set_transport, then process_with_sidechain when the
// effect uses a sidechain and the engine has a block for it, else process.
//
// process, process_with_sidechain, set_transport, set_param, get_param, set_value, is_bypassed and
// uses_sidechain run inside the audio callback: they never allocate, lock, free or touch files.
//
// Nothing that answers a command waits on a plug-in from the audio thread. get_state,
// read_state, take_saved_state, load_state, parameters, the plug-in parameter queries and
// open_editor of a plug-in insert are answered from state the node keeps (refreshed by its own
// worker) or handed to that worker, and return at once.
//
// No operation reports an error: bad indexes are ignored or read as 0, values are clamped, short
// state lists change only what they carry. One thread calls an effect at a time; an effect can be
// moved between threads. There is no copy operation: a copy is get_state, the factory and
// load_state.
class EffectNode {
public:
    virtual ~EffectNode() = default;

    // Never reused within the process, unlike the node's address: caches keyed by it cannot hand
    // a new effect what they learnt about a freed one.
    const uint64_t instance_id = next_instance_id();

    // In place on interleaved stereo; the buffer holds at least 2 x frames values. 0 frames only
    // updates what depends on the sample rate.
    virtual void process(std::span<float> buffer, std::size_t frames, float sample_rate) = 0;
    // Clears running state (delay lines, envelopes, filter memories); parameters and the bypass
    // flag stay.
    virtual void reset() = 0;
    virtual EffectState get_state() const = 0;
    // get_state's values written into `out`, as many as fit; answers how many the state has.
    // Allocates and frees nothing, so that the audio thread answers a save's question with it.
    // The default is for a state whose value i is parameter i of the table; an effect that keeps
    // a layout of its own writes that. A plug-in insert writes none: see take_saved_state.
    virtual std::size_t read_state(std::span<float> out) const {
        std::size_t n = 0;
        for (const auto& d : parameters()) n = std::max<std::size_t>(n, d.index + 1);
        for (std::size_t i = 0; i < n && i < out.size(); ++i) out[i] = 0.0f;
        for (const auto& d : parameters())
            if (d.index < out.size()) out[d.index] = get_param(d.index);
        return n;
    }
    // A plug-in insert moves the state its own thread saved last into `out` (empty) and asks it
    // for a fresh one; false when none came since the latest load, or since a change set before
    // the question (which the plug-in takes first, run or not). Allocates and frees nothing.
    // Other effects keep no such state.
    virtual bool take_saved_state(std::vector<uint8_t>& /*out*/) { return false; }
    // True for a plug-in insert that keeps no state at all (it saves nothing): a save has nothing
    // to wait for from it, and its slot keeps the values it has.
    virtual bool keeps_no_state() const { return false; }
    // True for the stand-in of an effect that is not made here, or not yet: it keeps what was
    // loaded into its slot and has no state of its own to give.
    virtual bool stands_in() const { return false; }
    // True when, once its output has stayed far below hearing through a few seconds of silent
    // input, it stays so for as long as its input is silent: the live engine may then leave it
    // unrun, its state as it is, until signal reaches it again. Effects that may sound unbidden
    // (plug-ins, scripts, grains replayed from a buffer) keep the default.
    virtual bool rests_in_silence() const { return false; }
    // Takes the bypass flag first, then the values; does not look at fx_type.
    virtual void load_state(const EffectState& state) = 0;
    virtual std::string_view name() const = 0;
    virtual bool is_bypassed() const = 0;
    virtual void set_bypassed(bool bypassed) = 0;
    // Frames of delay the effect adds to everything it outputs, dry share included; the engine's
    // delay compensation adds the values of a chain's effects that are not bypassed.
    virtual uint32_t latency_samples() const { return 0; }
    virtual bool has_editor() const { return false; }
    virtual void open_editor() {}
    // The effect's parameter table, in index order. Built-in effects share one immutable table
    // per type for the life of the process.
    virtual std::span<const ParamDescriptor> parameters() const { return {}; }

    // Parameters of a plug-in insert, by position in the plug-in's own list.
    virtual std::size_t plugin_param_count() const { return 0; }
    virtual std::string plugin_param_name(std::size_t /*index*/) const { return {}; }
    virtual std::pair<float, float> plugin_param_range(std::size_t /*index*/) const { return {0.0f, 1.0f}; }
    virtual float plugin_param_default(std::size_t /*index*/) const { return 0.0f; }
    virtual float plugin_param_value(std::size_t /*index*/) const { return 0.0f; }

    // The sidechain is another interleaved stereo block and may be shorter than this one: a
    // frame whose two key samples are not both inside it is keyed by the effect's own input.
    // Effects that ignore the sidechain call process.
    virtual void process_with_sidechain(std::span<float> buffer, std::span<const float> sidechain, std::size_t frames,
                                        float sample_rate) = 0;
    // Automation and modulation, before the block.
    virtual void set_param(std::size_t index, float value) = 0;
    virtual float get_param(std::size_t index) const = 0;
    // One saved value, by its index in the state's list, set as load_state would set it from
    // get_state's list with that one value replaced (an index past the list changes nothing):
    // what a panel edit does. It runs inside the audio callback and never allocates. The default
    // serves effects whose saved list is their parameter list, loaded value by value through
    // set_param.
    virtual void set_value(std::size_t index, float value) { set_param(index, value); }
    // The saved values by index, with the range a panel offers for each: the parameter table
    // where the two lists coincide. A value edit is held to it before set_value.
    virtual std::span<const ParamDescriptor> value_descriptors() const { return parameters(); }
    virtual bool uses_sidechain() const { return false; }
    virtual void set_transport(bool /*playing*/, double /*beat_position*/, double /*bpm*/) {}
    // True while a state handed to `load_state` has not yet reached a plug-in insert on the
    // plug-in's own thread. Effects that load where they are called never are.
    virtual bool state_pending() const { return false; }

    // Typed access for the few effects that have operations of their own (convolution reverb,
    // sequenced effect): they return a pointer to themselves; all others nothing.
    virtual std::any as_any_mut() { return {}; }
    template <class T>
    T* as() {
        std::any self = as_any_mut();
        T** p = std::any_cast<T*>(&self);
        return p ? *p : nullptr;
    }

    // The table published by an effect whose parameter table or name is its own; null for effects
    // whose table and name live as long as the process (the built-in ones share one per type),
    // which a query may then refer to as they are.
    const EffectParamTableRef& own_parameter_table() const { return own_table_; }

    // Called by whatever makes an effect with a table or name of its own, off the audio thread,
    // once both are known.
    void publish_own_parameters() {
        EffectParamTable t;
        t.name = std::string(name());
        const auto rows = parameters();
        if (!rows.empty()) {
            t.rows.assign(rows.begin(), rows.end());
        } else {
            t.plugin_rows = true;
            for (std::size_t i = 0; i < plugin_param_count(); ++i) {
                const auto [min, max] = plugin_param_range(i);
                t.rows.push_back(ParamDescriptor{plugin_param_name(i), {}, {}, i, min, max, plugin_param_default(i)});
            }
        }
        own_table_ = std::make_shared<const EffectParamTable>(std::move(t));
    }

private:
    EffectParamTableRef own_table_;

    static uint64_t next_instance_id() noexcept {
        static std::atomic<uint64_t> next{1};
        return next.fetch_add(1, std::memory_order_relaxed);
    }
};

using EffectNodePtr = std::unique_ptr<EffectNode>;

// The body of most read_state overrides: `values` written into `out` as far as they fit; their count.
inline std::size_t write_state_values(std::span<float> out, std::initializer_list<float> values) {
    std::size_t i = 0;
    for (float v : values) {
        if (i < out.size()) out[i] = v;
        ++i;
    }
    return values.size();
}

// get_state for an effect whose read_state writes its values: one list says what the state is.
inline EffectState state_read_whole(const EffectNode& fx, builtin_fx::FxKind kind, bool bypassed) {
    EffectState s{std::move(kind), std::vector<float>(fx.read_state({})), bypassed};
    (void)fx.read_state(s.values);
    return s;
}

}  // namespace plix::nodes
