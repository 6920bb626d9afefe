/*
 * Lets the panels read the engine through its link without holding on to the engine itself. Each
 * call looks the engine up again, so a view follows a restart, and without an engine the getters
 * return null, no value or a fallback. Questions about parameter lists are only queued here;
 * `EngineLink::keep_param_list_asks` later moves them into the mirrors that `param_descriptors`
 * reads.
 */
#include "engine_link/engine_view.hpp"

#include "audio_engine/audio_engine.hpp"
#include "engine_link/engine_link.hpp"

#include <algorithm>

namespace plix::engine_link {

namespace {

// Folds "no link" and "no engine" into one null, so the getters below need a single test.
const audio_engine::AudioEngine* engine_of(const EngineLink* link) { return link ? link->engine.get() : nullptr; }

}  // namespace

// Only addresses are kept, so the link and the list of asks must outlive the view.
EngineView::EngineView(EngineLink& link, std::vector<ParamListAsk>& asks)
    : link_(&link), track_mirrors_(&link.track_mirrors), asks_(&asks) {}

bool EngineView::running() const { return engine_of(link_) != nullptr; }

// A borrowed pointer that does not keep the cells alive: ask again rather than store it across an
// engine restart. The same goes for the other raw pointers below.
core::EngineShared* EngineView::cells() const {
    const auto* e = engine_of(link_);
    return e ? e->cells.get() : nullptr;
}

mixbus::MeterTable* EngineView::track_meters() const {
    const auto* e = engine_of(link_);
    return e ? e->track_meters.get() : nullptr;
}

mixbus::SpectrumTapTable* EngineView::spectrum_taps() const {
    const auto* e = engine_of(link_);
    return e ? e->spectrum_taps.get() : nullptr;
}

const sequencing::SessionFeedback* EngineView::session_feedback() const {
    const auto* e = engine_of(link_);
    return e ? e->session_feedback.get() : nullptr;
}

// Shared ownership, unlike the raw getters: a caller's copy keeps the pool alive even if the
// engine is replaced meanwhile.
std::shared_ptr<assets::SharedAudioPool> EngineView::audio_pool() const {
    const auto* e = engine_of(link_);
    return e ? e->audio_pool : nullptr;
}

std::shared_ptr<mixbus::ReferencePlayer> EngineView::reference_player() const {
    const auto* e = engine_of(link_);
    return e ? e->reference_player : nullptr;
}

std::optional<std::uint32_t> EngineView::engine_sample_rate() const {
    const auto* e = engine_of(link_);
    return e ? std::optional<std::uint32_t>(e->sample_rate) : std::nullopt;
}

std::uint32_t EngineView::configured_sample_rate() const { return link_ ? link_->sample_rate : 48000; }

// Without an engine this falls back to the configured rate, whereas `timeline_sample_rate` falls
// back to 44100: configured at 48000, the two then differ.
float EngineView::sample_rate() const {
    if (const auto rate = engine_sample_rate()) return static_cast<float>(*rate);
    return static_cast<float>(configured_sample_rate());
}

float EngineView::timeline_sample_rate() const { return link_ ? link_->timeline_sample_rate() : 44100.0f; }

const TrackMirror& EngineView::track_mirror(const Uuid& track) const {
    // A lasting empty mirror, so that a reference can be returned even without a link.
    static const TrackMirror none{};
    return link_ ? link_->track_mirrors.get(track) : none;
}

const std::vector<commands::AutomatableParam>& EngineView::param_descriptors(const ParamChain& chain) const {
    static const std::vector<commands::AutomatableParam> none;
    if (!link_) return none;
    switch (chain.kind) {
        case ParamChain::Kind::Track: return link_->track_mirrors.get(chain.id).params.param_descriptors;
        case ParamChain::Kind::ReturnBus: return link_->return_mirrors.get(chain.id).param_descriptors;
        case ParamChain::Kind::Master: break;
    }
    return link_->master_mirror.param_descriptors;
}

bool EngineView::param_list_awaited(const ParamChain& chain) const {
    if (!link_) return false;
    // A queued question counts as awaited before it reaches the mirror, so a second panel in the
    // same frame can see that the list was already asked for. Entries without an answer are
    // requests to forget and do not count.
    if (asks_ && std::any_of(asks_->begin(), asks_->end(), [&](const ParamListAsk& a) { return a.chain == chain && a.answer; }))
        return true;
    switch (chain.kind) {
        case ParamChain::Kind::Track: return link_->track_mirrors.get(chain.id).params.param_descriptors_rx.has_value();
        case ParamChain::Kind::ReturnBus: return link_->return_mirrors.get(chain.id).param_descriptors_rx.has_value();
        case ParamChain::Kind::Master: break;
    }
    return link_->master_mirror.param_descriptors_rx.has_value();
}

// The method is const because it changes the queue and not the view. Without a queue the question
// is dropped.
void EngineView::await_param_list(const ParamChain& chain, rt::Receiver<commands::ParamAnswer> answer, bool keep_list) const {
    if (asks_) asks_->push_back({chain, std::move(answer), keep_list});
}

void EngineView::forget_param_list(const ParamChain& chain) const {
    // With no receiver and `keep_list` false, taking this entry in clears the known list and does
    // nothing else.
    if (asks_) asks_->push_back({chain, std::nullopt, false});
}

// Goes through `of` and not `get` because the caller may write through the pointer. It points into
// the mirror table, so it must not be kept past `forget_mirrors`.
std::optional<zirkan::Pattern>* EngineView::reported_pattern(const Uuid& track) const {
    return track_mirrors_ ? &track_mirrors_->of(track).reported_pattern : nullptr;
}

bool* EngineView::plugin_window_open(const Uuid& track) const {
    return track_mirrors_ ? &track_mirrors_->of(track).plugin_window_open : nullptr;
}

}  // namespace plix::engine_link
