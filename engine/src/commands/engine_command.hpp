/*
 * Gathers the command records of all areas into one tagged union, CommandVariant, and wraps it in
 * EngineCommand, the single type that a sender queues and an instrument can be handed. A record
 * enters through the converting constructor, and send_whole then offers the finished command to
 * the channel and reports a refusal. On the receiving side the holder is examined by index, by
 * type or by visit, and its payload can be moved out in place. Nothing here is shared between
 * threads or kept between calls: each command owns its one record. The count at the end ties the
 * list to a fixed number, so both have to change together.
 */
#pragma once
// Every message the user interface sends to the engine, one variant per command, in a fixed
// declaration order. Each payload is a plain record; what a handler does not move into the
// engine is released with the message after the handler ran. Queries carry the sending end of a
// channel made for that one request. The records are declared by area (commands/areas/), so that
// a handler includes only its own area; this header gives the whole list.

#include "commands/areas/transport.hpp"
#include "commands/areas/note_clip.hpp"
#include "commands/areas/track_level.hpp"
#include "commands/areas/clip_launch.hpp"
#include "commands/areas/queries.hpp"
#include "commands/areas/project.hpp"
#include "commands/areas/track_setup.hpp"
#include "commands/areas/instrument_state.hpp"
#include "commands/areas/clip_pattern.hpp"
#include "commands/areas/arrangement.hpp"
#include "commands/areas/song.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/recording.hpp"
#include "commands/areas/effect_chain.hpp"
#include "commands/areas/sequenced_fx.hpp"
#include "commands/areas/midi_fx_chain.hpp"
#include "commands/areas/automation.hpp"
#include "commands/areas/clip_slot.hpp"
#include "commands/areas/duplication.hpp"
#include "commands/areas/live_note.hpp"
#include "commands/areas/drum_synth.hpp"
#include "commands/areas/cc_lane.hpp"
#include "commands/areas/modulation_rack.hpp"
#include "commands/areas/tempo_meter.hpp"
#include "commands/command_channel.hpp"
#include "commands/command_union.hpp"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace plix::commands {

using CommandVariant = CommandUnion<
    cmd::Play,
    cmd::Pause,
    cmd::Stop,
    cmd::SetMasterVolume,
    cmd::AddNote,
    cmd::RemoveNote,
    cmd::UpdateNote,
    cmd::SetTrackMute,
    cmd::SetTrackDrumMode,
    cmd::SetBpm,
    cmd::SetInstrumentParam,
    cmd::GetInstrumentParams,
    cmd::GetTrackParams,
    cmd::GetReturnFxParams,
    cmd::GetMasterFxParams,
    cmd::SimulateInstrumentCrash,
    cmd::LaunchClipNow,
    cmd::LaunchClip,
    cmd::SetClipLaunchMode,
    cmd::SetClipChain,
    cmd::SetClipFollowAction,
    cmd::ResetClipChain,
    cmd::SetSceneChain,
    cmd::ResetSceneChain,
    cmd::SetTrackVolume,
    cmd::SetTrackPan,
    cmd::LoadProjectState,
    cmd::ClearInstruments,
    cmd::DrainPlugins,
    cmd::StopTrack,
    cmd::RemoveTrack,
    cmd::ResetEngine,
    cmd::OpenInstrumentEditor,
    cmd::SetClipLength,
    cmd::AddTrack,
    cmd::ReplaceTrackInstrument,
    cmd::SetClipPatternData,
    cmd::GetInstrumentNoteNames,
    cmd::GetLastTouchedParam,
    cmd::GetInstrumentState,
    cmd::LoadInstrumentState,
    cmd::SetScratchDeckGesture,
    cmd::SetScratchDeckSample,
    cmd::ResetScratchDeckSample,
    cmd::GetScratchDeckState,
    cmd::SetImageSynthImage,
    cmd::ClearImageSynthImage,
    cmd::GetImageSynthState,
    cmd::SetArrangementMode,
    cmd::SetTrackPlaybackSource,
    cmd::SetTrackRecordMode,
    cmd::SetArrangementClipStart,
    cmd::StretchArrangementClip,
    cmd::PitchArrangementClip,
    cmd::SplitArrangementClip,
    cmd::ClearArrangementRange,
    cmd::SetArrangementClips,
    cmd::SetArrangementClipBounds,
    cmd::DuplicateArrangementClip,
    cmd::DetectArrangementClipWarpMarkers,
    cmd::SetArrangementClipWarpMode,
    cmd::RemoveArrangementClip,
    cmd::AddArrangementClip,
    cmd::ReplaceArrangementClip,
    cmd::MoveArrangementClip,
    cmd::SetArrangementClipFades,
    cmd::SetArrangementClipGain,
    cmd::SetArrangementClipMuted,
    cmd::SetTrackColor,
    cmd::SetClipColor,
    cmd::SetScene,
    cmd::SetTrackName,
    cmd::SetTrackHeight,
    cmd::SetTrackCollapsed,
    cmd::SetTrackRecordArm,
    cmd::SetTrackSolo,
    cmd::SetPlayheadPosition,
    cmd::SetLoopRegion,
    cmd::AddMarker,
    cmd::UpdateMarker,
    cmd::RemoveMarker,
    cmd::MoveTrack,
    cmd::StartRecording,
    cmd::StartRecordingAtCycle,
    cmd::StopRecording,
    cmd::StopRecordingAtBoundary,
    cmd::AddRecordedArrangementClips,
    cmd::SetTimeSignature,
    cmd::SetGroove,
    cmd::SetSwing,
    cmd::SetTrackTrim,
    cmd::StartExportCapture,
    cmd::StopExportCapture,
    cmd::StartTrackCapture,
    cmd::StopTrackCapture,
    cmd::AddTrackEffect,
    cmd::AddTrackEffectNode,
    cmd::RemoveTrackEffect,
    cmd::SetTrackEffectParam,
    cmd::LoadTrackEffectState,
    cmd::SetTrackEffectEnabled,
    cmd::SetEffectImpulseResponse,
    cmd::ReplaceEffect,
    cmd::MoveTrackEffect,
    cmd::SetTrackEffectChain,
    cmd::GetEffectStates,
    cmd::SetMasterEffectChain,
    cmd::SetReturnBusEffectChain,
    cmd::AddSequencedFxRow,
    cmd::RemoveSequencedFxRow,
    cmd::SetSequencedFxCellActive,
    cmd::SetSequencedFxStepCount,
    cmd::SetSequencedFxStepLength,
    cmd::SetSequencedFxRowBaseValue,
    cmd::SetSequencedFxRowStepCount,
    cmd::SetSequencedFxRowMute,
    cmd::SetSequencedFxRowSolo,
    cmd::RotateSequencedFxRow,
    cmd::RandomizeSequencedFxRow,
    cmd::RandomizeSequencedFxGrid,
    cmd::AddSequencedMidiFxRow,
    cmd::RemoveSequencedMidiRow,
    cmd::SetSequencedMidiStepActive,
    cmd::SetSequencedMidiRowParam,
    cmd::SetSequencedMidiRowStepCount,
    cmd::SetSequencedMidiRowMute,
    cmd::SetSequencedMidiRowSolo,
    cmd::RotateSequencedMidiRow,
    cmd::RandomizeSequencedMidiRow,
    cmd::RandomizeSequencedMidiGrid,
    // Whole row value lists, row bypass flags and per-step values of sequenced effects.
    cmd::SetSequencedFxRowValues,
    cmd::SetSequencedFxRowBypass,
    cmd::SetSequencedFxCellParams,
    cmd::SetSequencedMidiRowValues,
    cmd::SetSequencedMidiRowBypass,
    cmd::SetEffectSidechainSource,
    cmd::AcquireAnalyzerTap,
    cmd::ReleaseAnalyzerTap,
    cmd::OpenTrackEffectEditor,
    cmd::OpenReturnBusEffectEditor,
    cmd::OpenMasterEffectEditor,
    cmd::AddMidiEffect,
    cmd::RemoveMidiEffect,
    cmd::SetMidiEffectParam,
    cmd::SetMidiEffectBypassed,
    cmd::MoveMidiEffect,
    cmd::SetMidiEffectChain,
    cmd::AddReturnBus,
    cmd::RemoveReturnBus,
    cmd::SetTrackSendLevel,
    cmd::SetTrackSendPreFader,
    cmd::AddReturnBusEffect,
    cmd::AddReturnBusEffectNode,
    cmd::RemoveReturnBusEffect,
    cmd::SetReturnBusEffectParam,
    cmd::LoadReturnBusEffectState,
    cmd::SetReturnBusEffectEnabled,
    cmd::MoveReturnBusEffect,
    cmd::SetReturnBusLevel,
    cmd::SetMasterGain,
    cmd::AddMasterEffect,
    cmd::AddMasterEffectNode,
    cmd::RemoveMasterEffect,
    cmd::SetMasterEffectParam,
    cmd::LoadMasterEffectState,
    cmd::SetMasterEffectEnabled,
    cmd::MoveMasterEffect,
    cmd::ParkMasterEffect,
    cmd::UnparkMasterEffect,
    cmd::SetListenMode,
    cmd::SetMonitorDim,
    cmd::SetMonitorMute,
    cmd::SetMonitorPolarity,
    cmd::LoadReference,
    cmd::UnloadReference,
    cmd::SetReferenceEnabled,
    cmd::SetReferenceLoudnessMatch,
    cmd::SetReferenceGainDb,
    cmd::SetArrangementClipAutomation,
    cmd::RemoveArrangementClipAutomationLane,
    cmd::AddArrangementClipAutomationLane,
    cmd::SetTrackAutomationLane,
    cmd::SetTrackAutomationSegment,
    cmd::RemoveTrackAutomationSegment,
    cmd::RemoveTrackAutomationLane,
    cmd::SetTrackAutomationLaneArmed,
    cmd::SetLaneList,
    cmd::GetAudioAsset,
    cmd::SetTrackSampler,
    cmd::UpdateTrackSampler,
    cmd::SetClipSampler,
    cmd::SetClipType,
    cmd::AddSamplerSlice,
    cmd::RemoveSamplerSlice,
    cmd::MoveSamplerSlice,
    cmd::CopyClip,
    cmd::SetClip,
    cmd::DuplicateTrack,
    cmd::PreviewNote,
    cmd::LiveNoteOn,
    cmd::LiveNoteOff,
    cmd::SetDrumSynthPattern,
    cmd::SelectDrumSynthPatchSet,
    cmd::RandomizeDrumSynthChannel,
    cmd::SetDrumSynthFillMode,
    cmd::GetDrumSynthPattern,
    cmd::PlayDrumSynthSlotPattern,
    cmd::GetDrumSynthSlotPatterns,
    cmd::SetDrumSynthChannelMute,
    cmd::SetDrumSynthChannelSolo,
    cmd::GetDrumSynthPreset,
    cmd::LoadDrumSynthPreset,
    cmd::AddCcLane,
    cmd::RemoveCcLane,
    cmd::SetCcPoint,
    cmd::RemoveCcPoint,
    cmd::ClearCcLane,
    cmd::SetCcLaneEnabled,
    cmd::SetCcLaneInterpolation,
    cmd::AddModulator,
    cmd::AddScriptModulator,
    cmd::RemoveModulator,
    cmd::SetModulatorParam,
    cmd::TriggerModulator,
    cmd::SetModulatorTable,
    cmd::SetModulatorEnabled,
    cmd::AddModRouting,
    cmd::RemoveModRouting,
    cmd::SetModRoutingAmount,
    cmd::SetModRoutingEnabled,
    cmd::SetTempoMap,
    cmd::SetTimeSignatureMap,
    cmd::SetPunchRegion,
    cmd::SetMeteringMode,
    cmd::SetTrackIsGroup,
    cmd::SetTrackGroupTarget,
    cmd::FreezeTrack,
    cmd::UnfreezeTrack,
    cmd::SetTrackAudioSource,
    cmd::SetTrackMidiOutput,
    cmd::GetAuxOutputCount>;

// A struct of its own, not an alias, can be declared ahead by name where a header only mentions it
// in a function signature; an alias would need the whole type list there. No copy or move member
// is declared, so whether a command can be copied or only moved follows from CommandVariant.
struct EngineCommand {
    // The whole state of a command. The accessors below pass straight through to it and add no
    // checks of their own.
    CommandVariant value;

    // Has to be asked for: the constructor template below counts as a declared constructor, which
    // suppresses the implicit default one.
    EngineCommand() = default;
    // Not explicit, so a function returning EngineCommand can simply return a record. A record
    // passed with std::move is moved in, an lvalue is copied. The constraint keeps the template
    // away from EngineCommand itself: for a non-const command a, EngineCommand b(a) would deduce C
    // as EngineCommand&, beat the copy constructor and try to build the union from a whole
    // command. It does not test that C is in the list, so std::is_constructible answers true for
    // unrelated types, and one the union refuses fails only in the initialiser.
    template <class C>
        requires(!std::is_same_v<std::decay_t<C>, EngineCommand>)
    EngineCommand(C&& c) : value(std::forward<C>(c)) {}

    // The number comes from the union and its type list; code that means one particular command is
    // better served by is or get_if, which name the type.
    size_t index() const { return value.index(); }
    // C stands in no parameter, so it cannot be deduced and must be written out, as in
    // is<cmd::Play>().
    template <class C>
    bool is() const {
        return value.holds<C>();
    }
    // The pointer is non-const, so a caller can move the payload out of the command. Test it for
    // null before use, and do not keep it beyond the command's life or a new assignment to it.
    template <class C>
    C* get_if() {
        return value.get_if<C>();
    }
    // Chosen for a const command: the record can be read through it, but its payload cannot be
    // moved away.
    template <class C>
    const C* get_if() const {
        return value.get_if<C>();
    }
    // There is no const form, so a const command is read through index, is and get_if. The return
    // type decltype(auto) passes on a reference that value.visit returns; plain auto would turn it
    // into a copy.
    template <class F>
    decltype(auto) visit(F&& f) {
        return value.visit(std::forward<F>(f));
    }
};

// How every area's `send_record` sends: the record becomes the whole command here, in the area's
// own .cpp, and a refused one is released before the call returns.
inline SendRefusal send_whole(CommandSender& tx, EngineCommand command) {
    // The error is read into the return value first; only then does refused go out of scope,
    // together with what it holds. The caller's command was moved from, so trying again means
    // building the record anew.
    if (auto refused = tx.try_send(std::move(command))) return refused->error;
    // An empty result says only that the channel took the command. What the handler makes of it
    // later is not reported here: a scratch deck gesture for a track without an instrument, for
    // example, is accepted and then has no effect.
    return std::nullopt;
}

// Taken from the union, so it follows the list by itself, and as a constant expression it can size
// an array.
inline constexpr size_t engine_command_count = CommandVariant::size;
// A new command needs its record in an area header, a line in the list and this number raised:
// with one more type the count is 242 and every source that includes this header stops compiling.
// Losing a line by accident is caught the same way. Reordering the list, or swapping one record
// for another, leaves 241 and passes unnoticed.
static_assert(engine_command_count == 241);


}  // namespace plix::commands
