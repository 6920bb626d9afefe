#include "engine_link/engine_view.hpp"

#include "audio_engine/audio_engine.hpp"
#include "engine_link/engine_link.hpp"

namespace plix::app {

namespace {

const audio_engine::AudioEngine* engine_of(const EngineLink* link) { return link ? link->engine.get() : nullptr; }

}  // namespace

bool EngineView::running() const { return engine_of(link_) != nullptr; }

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

float EngineView::sample_rate() const {
    if (const auto rate = engine_sample_rate()) return static_cast<float>(*rate);
    return static_cast<float>(configured_sample_rate());
}

float EngineView::timeline_sample_rate() const { return link_ ? link_->timeline_sample_rate() : 44100.0f; }

TrackMirror EngineView::track_mirror(const Uuid& track) const {
    return link_ ? link_->track_mirrors.get(track) : TrackMirror{};
}

}  // namespace plix::app
