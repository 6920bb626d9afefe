#pragma once
// The state of the bowed and blown instruments (violin, reed): their parameter values, saved as a
// record of the instrument's own format through its `Encode` and `Decode`, decoded off the audio
// thread into a `Prepared` (a prepared state holding `params`) that `adopt_state` swaps in.

#include "base/result.hpp"
#include "nodes/instrument_node.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace plix::synths::physical {

template <class Params, class Prepared, auto Encode, auto Decode>
class RecordStateInstrument : public nodes::InstrumentNode {
public:
    std::span<const nodes::InstrumentParameter> parameters() const override { return parameters_; }

    Result<std::vector<uint8_t>> save_state() override { return Encode(params_); }

    Status load_state(std::vector<uint8_t> state) override {
        auto decoded = Decode(state);
        if (!decoded.ok()) return std::move(decoded).take_error();
        params_ = decoded.value();
        return {};
    }

    static Result<nodes::PreparedStatePtr> prepare(std::span<const uint8_t> bytes) {
        auto decoded = Decode(bytes);
        if (!decoded.ok()) return std::move(decoded).take_error();
        auto prepared = std::make_unique<Prepared>();
        prepared->params = decoded.value();
        return nodes::PreparedStatePtr(std::move(prepared));
    }

    bool adopt_state(nodes::PreparedStatePtr& prepared) override {
        auto* s = dynamic_cast<Prepared*>(prepared.get());
        if (s == nullptr) return false;
        std::swap(params_, s->params);
        return true;
    }

    const Params& values() const { return params_; }

protected:
    RecordStateInstrument(std::vector<nodes::InstrumentParameter> parameters, const Params& params)
        : params_(params), parameters_(std::move(parameters)) {}

    Params params_;

private:
    // Built with the node, so that the audio thread reads it without allocating.
    std::vector<nodes::InstrumentParameter> parameters_;
};

}  // namespace plix::synths::physical
