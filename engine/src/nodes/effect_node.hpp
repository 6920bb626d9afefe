#pragma once
// The insert-effect interface: built-in effects, plug-in inserts and script effects. The engine
// owns effects in its track, return-bus and master chains.

#include <any>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plix::nodes {

// What get_state returns and load_state takes. `kind` is the effect kind number of the shared
// model's effect-kind list.
struct EffectState {
    uint32_t kind = 0;
    std::vector<float> values;
    bool enabled = true;

    bool operator==(const EffectState&) const = default;
};

struct EffectParameter {
    std::string name;
    std::string detail;
    uint32_t state_index = 0;
    float min = 0.0f;
    float max = 1.0f;
    float default_value = 0.0f;
};

class EffectNode {
public:
    virtual ~EffectNode() = default;

    // Never reused within the process, unlike the node's address: caches keyed by it cannot hand
    // a new effect what they learnt about a freed one.
    const uint64_t instance_id = next_instance_id();

    // In place on interleaved stereo: `length` values (2 x frames).
    virtual void process(float* buffer, size_t length, size_t frames, float sample_rate) = 0;
    virtual void process_with_sidechain(float* buffer, size_t length, const float* sidechain,
                                        size_t sidechain_length, size_t frames, float sample_rate) {
        (void)sidechain;
        (void)sidechain_length;
        process(buffer, length, frames, sample_rate);
    }
    // Clears tails and delay lines.
    virtual void reset() = 0;
    virtual EffectState get_state() const = 0;
    virtual void load_state(const EffectState& state) = 0;
    virtual std::string_view name() const = 0;
    // True when the effect is bypassed: then it is skipped and its latency is not counted.
    virtual bool is_enabled() const = 0;
    virtual void set_enabled(bool value) = 0;
    virtual uint32_t latency_samples() const { return 0; }
    virtual void open_editor() {}
    virtual std::vector<EffectParameter> parameters() const { return {}; }

    virtual size_t plugin_param_count() const { return 0; }
    virtual std::string plugin_param_name(size_t /*index*/) const { return {}; }
    virtual std::pair<float, float> plugin_param_range(size_t /*index*/) const { return {0.0f, 1.0f}; }
    virtual float plugin_param_default(size_t /*index*/) const { return 0.0f; }
    virtual float plugin_param_value(size_t /*index*/) const { return 0.0f; }

    virtual void set_param(size_t index, float value) = 0;
    virtual float get_param(size_t index) const = 0;
    virtual bool uses_sidechain() const { return false; }
    // Called before each processing call.
    virtual void set_transport(bool /*playing*/, double /*position_beats*/, double /*tempo*/) {}

    // Type test and access to the concrete effect (convolution reverb, sequenced effect).
    template <class T>
    T* as() {
        return dynamic_cast<T*>(this);
    }

private:
    static uint64_t next_instance_id() noexcept {
        static std::atomic<uint64_t> next{1};
        return next.fetch_add(1, std::memory_order_relaxed);
    }
};

using EffectNodePtr = std::unique_ptr<EffectNode>;

}  // namespace plix::nodes
