#include "offline_render/freeze_render.hpp"

#include "builtin_fx/factory.hpp"

namespace plix::freeze_render {

nodes::EffectNodePtr FxChainCursor::next() {
    while (at_ < slots_.size()) {
        const std::size_t index = at_++;
        const auto& slot = slots_[index];
        if (slot.plugin_path) continue;
        const std::int64_t tag = builtin_fx::kind_from_name(slot.fx_type);
        if (tag < 0) continue;
        const builtin_fx::FxKind kind{static_cast<builtin_fx::FxKind::Tag>(tag)};
        auto fx = builtin_fx::create(kind, rate_);
        if (!fx) continue;
        fx->load_state(nodes::EffectState{kind, slot.values, slot.bypass});
        if (slot.bypass) fx->set_bypassed(true);
        last_ = index;
        return fx;
    }
    return nullptr;
}

void sort_events(core::BlockEvent* events, std::size_t count) {
    for (std::size_t i = 1; i < count; ++i) {
        const core::BlockEvent e = events[i];
        std::size_t j = i;
        while (j > 0 && (events[j - 1].offset > e.offset ||
                         (events[j - 1].offset == e.offset && events[j - 1].velocity > e.velocity))) {
            events[j] = events[j - 1];
            --j;
        }
        events[j] = e;
    }
}

}  // namespace plix::freeze_render
