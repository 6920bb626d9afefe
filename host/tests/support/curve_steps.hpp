#pragma once
// The scratch deck's queued undo steps, read back as the one slot's curve each of them changes.

#include "document/undo_history.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace plix::app::undo_steps::test {

struct CurveStep {
    Uuid track;
    std::uint8_t slot{};
    std::optional<model::ScratchCurveSpec> before;
    std::optional<model::ScratchCurveSpec> after;
};

inline std::vector<CurveStep> curve_steps(const std::vector<document::action::RecordChange>& queued) {
    std::vector<CurveStep> out;
    for (const auto& q : queued) {
        const auto& b = q.before.scratch_curves;
        const auto& a = q.after.scratch_curves;
        if (b.size() != 1 || a.size() != 1 || b[0].slot != a[0].slot) {
            ADD_FAILURE() << "a curve step names one slot on both sides";
            continue;
        }
        out.push_back({q.track, b[0].slot, b[0].curve, a[0].curve});
    }
    return out;
}

}  // namespace plix::app::undo_steps::test
