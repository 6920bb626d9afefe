#include "engine_base/prepared_samplers.hpp"

#include <algorithm>
#include <utility>

namespace plix::core {

namespace {

// The prepared copy of `slot`'s settings while it still equals them, or null; one an edit has
// made stale leaves for the collector.
PreparedSampler* prepared_for(PreparedSamplers& list, uint64_t slot, const model::SamplerData& settings,
                              rt::GarbageSender& gc) {
    for (auto& p : list) {
        if (p.slot != slot) continue;
        if (p.settings && *p.settings == settings) return &p;
        p.slot.reset();
        (void)rt::retire(gc, std::move(p.settings));
    }
    return nullptr;
}

}  // namespace

void file_prepared(PreparedSamplers& list, PreparedSampler entry, rt::GarbageSender& gc) {
    if (!entry.slot || !entry.settings) {
        (void)rt::retire(gc, std::move(entry.settings));
        return;
    }
    PreparedSampler* target = nullptr;
    for (auto& p : list) {
        if (p.slot == entry.slot) {
            target = &p;
            break;
        }
        if (!p.slot && !target) target = &p;
    }
    if (!target) {
        // Full: the oldest entry leaves and the others move up, the new one last.
        std::rotate(list.begin(), list.begin() + 1, list.end());
        target = &list.back();
    }
    (void)rt::retire(gc, std::move(target->settings));
    *target = std::move(entry);
}

void clear_prepared(PreparedSamplers& list, rt::GarbageSender& gc) {
    for (auto& p : list) {
        p.slot.reset();
        (void)rt::retire(gc, std::move(p.settings));
    }
}

void take_clip_sampler(model::Track& t, uint64_t slot, std::optional<uint64_t> previous, PreparedSamplers* list,
                       rt::GarbageSender& gc) {
    const auto& settings = t.clips[slot].sampler;
    if (t.sampler && *t.sampler == settings) return;
    std::unique_ptr<model::SamplerData> incoming;
    if (auto* p = list ? prepared_for(*list, slot, settings, gc) : nullptr) {
        incoming = std::move(p->settings);
        p->slot.reset();
    } else {
        incoming = std::make_unique<model::SamplerData>(settings);
    }
    if (t.sampler) {
        std::swap(*t.sampler, *incoming);
    } else {
        t.sampler.emplace(std::move(*incoming));
        previous.reset();  // nothing was displaced
    }
    // What the track held is kept only while it still is clip `previous`'s settings.
    if (list && previous && *previous != slot && *previous < t.clips.size() && *incoming == t.clips[*previous].sampler)
        file_prepared(*list, PreparedSampler{previous, std::move(incoming)}, gc);
    else
        (void)rt::retire(gc, std::move(incoming));
}

}  // namespace plix::core
