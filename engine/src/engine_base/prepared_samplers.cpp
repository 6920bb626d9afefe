#include "engine_base/prepared_samplers.hpp"

#include <algorithm>
#include <utility>

namespace plix::core {

namespace {

// The prepared copy of `slot`'s settings while it still equals them, or null; one an edit has
// made stale leaves for the collector.
template <class F>
void each(PreparedSamplers& list, F&& f) {
    for (auto& p : list.fixed) f(p);
    for (auto& p : list.more) f(p);
}

PreparedSampler* prepared_for(PreparedSamplers& list, uint64_t slot, const model::SamplerData& settings,
                              rt::GarbageSender& gc) {
    PreparedSampler* found = nullptr;
    each(list, [&](PreparedSampler& p) {
        if (found || p.slot != slot) return;
        if (p.settings && *p.settings == settings) {
            found = &p;
            return;
        }
        p.slot.reset();
        (void)rt::retire(gc, std::move(p.settings));
    });
    return found;
}

}  // namespace

void file_prepared(PreparedSamplers& list, PreparedSampler entry, rt::GarbageSender& gc) {
    if (!entry.slot || !entry.settings) {
        (void)rt::retire(gc, std::move(entry.settings));
        return;
    }
    PreparedSampler* same = nullptr;
    PreparedSampler* free = nullptr;
    each(list, [&](PreparedSampler& p) {
        if (!same && p.slot == entry.slot) same = &p;
        if (!free && !p.slot) free = &p;
    });
    PreparedSampler* target = same ? same : free;
    if (!target && list.more.size() < list.more.capacity()) target = &list.more.emplace_back();
    if (!target) {
        // Full: the oldest fixed entry leaves and the others move up, the new one last.
        std::rotate(list.fixed.begin(), list.fixed.begin() + 1, list.fixed.end());
        target = &list.fixed.back();
    }
    (void)rt::retire(gc, std::move(target->settings));
    *target = std::move(entry);
}

void clear_prepared(PreparedSamplers& list, rt::GarbageSender& gc) {
    each(list, [&](PreparedSampler& p) {
        p.slot.reset();
        (void)rt::retire(gc, std::move(p.settings));
    });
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
