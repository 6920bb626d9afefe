#pragma once
// What the panels read of the running engine: its shared cells, meters, spectrum taps, session
// feedback, audio pool and reference player, the sample rates, and what the frames learned of its
// tracks and chains; and where a panel leaves a question for a chain's parameter list, which the
// frame logic keeps and answers into the list. Each read answers "none" while
// no engine runs (after a failed start, or between an engine and its replacement), so a panel
// never reaches the engine object itself and cannot depend on how it is built or replaced.
// Cheap to copy: it refers to the link, which outlives every frame's panels, and reads it anew on
// each call, so a view taken before a restart reads the engine that replaced the old one.

#include "engine_link/track_mirror.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace plix::core {
struct EngineShared;
}
namespace plix::assets {
class SharedAudioPool;
}
namespace plix::mixbus {
struct MeterTable;
class SpectrumTapTable;
class ReferencePlayer;
}  // namespace plix::mixbus
namespace plix::sequencing {
struct SessionFeedback;
}

namespace plix::engine_link {

struct EngineLink;

class EngineView {
public:
    // The view of no engine: every read answers none, the rates their fallbacks.
    EngineView() = default;
    EngineView(EngineLink& link, std::vector<ParamListAsk>& asks);

    bool running() const;
    // The engine's shared cells (clip progress, track rooms, modulator values...); null without.
    core::EngineShared* cells() const;
    mixbus::MeterTable* track_meters() const;
    mixbus::SpectrumTapTable* spectrum_taps() const;
    const sequencing::SessionFeedback* session_feedback() const;
    std::shared_ptr<assets::SharedAudioPool> audio_pool() const;
    std::shared_ptr<mixbus::ReferencePlayer> reference_player() const;
    // The rate the running engine was started at; none without one.
    std::optional<std::uint32_t> engine_sample_rate() const;
    // The rate the settings ask the engine for, known with no engine running (48000 by default).
    std::uint32_t configured_sample_rate() const;
    // The running engine's rate, else the configured one.
    float sample_rate() const;
    // The rate the timeline counts clip positions in: the engine's, 44,100 Hz without one.
    float timeline_sample_rate() const;
    // What the engine last told of a track (its playing clip's start, its note light), kept by
    // the link whether or not an engine runs; the defaults for a track it told nothing of.
    const TrackMirror& track_mirror(const Uuid& track) const;
    // A chain's automatable parameters as the engine last listed them; empty when unknown.
    const std::vector<commands::AutomatableParam>& param_descriptors(const ParamChain& chain) const;
    // A list asked for and not answered yet (asked this frame included).
    bool param_list_awaited(const ParamChain& chain) const;
    // Hands the answer to a question the panel sent for the chain's list to the frame logic,
    // which forgets the list meanwhile unless `keep_list`. Dropped by the view of no engine link.
    void await_param_list(const ParamChain& chain, rt::Receiver<commands::ParamAnswer> answer, bool keep_list = false) const;
    // The chain's list is no longer what it holds: forgotten, to be asked for when next shown.
    void forget_param_list(const ParamChain& chain) const;
    // The drum synthesizer's pattern the engine reported for the track after a load, waiting for
    // the track's drum editor, which takes it and leaves none; null for the view of no engine link.
    std::optional<zirkan::Pattern>* reported_pattern(const Uuid& track) const;

    // The flag of the track's plug-in editor window; null for the view of no engine link.
    bool* plugin_window_open(const Uuid& track) const;

private:
    const EngineLink* link_ = nullptr;
    TrackMirrors* track_mirrors_ = nullptr;  // the link's, where an editor takes its pattern
    std::vector<ParamListAsk>* asks_ = nullptr;
};

}  // namespace plix::engine_link
