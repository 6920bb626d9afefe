#pragma once
// Every message the user interface sends to the engine, one variant per command, in a fixed
// declaration order. Each payload is a plain record; what a handler does not move into the
// engine is released with the message after the handler ran. Queries carry the sending end of a
// channel made for that one request.

#include "assets/asset_jobs.hpp"
#include "base/uuid.hpp"
#include "model/arrangement.hpp"
#include "model/automation.hpp"
#include "model/chains.hpp"
#include "model/clip.hpp"
#include "model/drum_pattern.hpp"
#include "model/drum_rack.hpp"
#include "model/effect_names.hpp"
#include "model/euclidean.hpp"
#include "model/fx_slots.hpp"
#include "model/midi_fx_slots.hpp"
#include "model/modulation.hpp"
#include "model/note.hpp"
#include "model/project.hpp"
#include "model/sampler.hpp"
#include "model/step_sequencer.hpp"
#include "model/timing.hpp"
#include "model/track.hpp"
#include "mixbus/effect_ranges.hpp"
#include "nodes/effect_node.hpp"
#include "nodes/instrument_node.hpp"
#include "commands/command_union.hpp"
#include "core/recorder_message.hpp"
#include "rt/channel.hpp"
#include "rt/reply.hpp"

#include <any>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace plix::commands {

// The whole project, boxed: the message stays small and the record is moved into the engine.
using ProjectBox = std::unique_ptr<model::Project>;

struct Empty {};

// One entry of the track, return-bus and master parameter answers.
struct AutomatableParam {
    std::string name;
    std::string group;
    std::string detail;
    std::string detail2;
    model::AutomTarget target;
    float min = 0.0f;
    float max = 1.0f;
    float default_value = 0.0f;
    float value = 0.0f;
};

// Parameter queries answer on an unbounded channel that the user interface polls once per frame.
using ParamListReply = rt::Sender<std::vector<nodes::InstrumentParameter>>;
using AutomatableParamReply = rt::Sender<std::vector<AutomatableParam>>;
// Results that the asset worker defines.
using AssetReply = assets::AssetJobReply;

// Which effect chain a command means.
struct EffectChainTarget {
    enum class Kind : uint8_t { Track = 0, ReturnBus = 1, Master = 2 };
    Kind kind = Kind::Track;
    uint64_t index = 0;
};

// A saved chain travels as a list of these.
struct EffectSlotRecord {
    model::FxKind kind{};
    nodes::EffectState state;
};

// A shared capture list that the requester reserves for the whole capture before arming it.
struct CaptureBuffer {
    std::mutex mutex;
    std::vector<float> samples;
};
using SharedCaptureBuffer = std::shared_ptr<CaptureBuffer>;

// The pattern records of a clip, replaced together.
struct ClipPatternData {
    model::StepSequencerData step_sequencer;
    model::EuclideanSequencerData euclidean_sequencer;
    model::DrumRackData drum_rack;
};

// Modulation rack address: kind 0 track, 1 return bus, 2 master; index of the track or bus.
struct RackLocation {
    uint64_t kind = 0;
    uint64_t index = 0;
};

// Where a modulation route goes: type 0 SynthParam ... 8 ModulatorParam, with the indices it needs.
struct ModRouteTarget {
    uint32_t type = 0;
    uint32_t param_id = 0;
    uint64_t slot = 0;
    uint64_t param = 0;
    uint64_t return_index = 0;
    Uuid modulator;
};

namespace cmd {

struct Play {};
struct Pause {};
struct Stop {};
struct SetMasterVolume {
    float volume{};
};
struct AddNote {
    uint64_t track{};
    uint64_t clip{};
    model::Note note;
};
struct RemoveNote {
    uint64_t track{};
    uint64_t clip{};
    double start{};
    uint8_t key{};
};
struct UpdateNote {
    uint64_t track{};
    uint64_t clip{};
    double old_start{};
    uint8_t old_key{};
    model::Note note;
};
struct SetTrackMute {
    uint64_t track{};
    bool muted{};
};
struct SetTrackDrumMode {
    uint64_t track{};
    bool drum_mode{};
};
struct SetBpm {
    float bpm{};
};
struct SetInstrumentParam {
    uint64_t track{};
    uint32_t param_id{};
    float value{};
};
struct GetInstrumentParams {
    ParamListReply reply;
    uint64_t track{};
};
struct GetTrackParams {
    AutomatableParamReply reply;
    uint64_t track{};
};
struct GetReturnFxParams {
    AutomatableParamReply reply;
    uint64_t return_bus{};
};
struct GetMasterFxParams {
    AutomatableParamReply reply;
};
struct SimulateInstrumentCrash {
    uint64_t track{};
};
struct LaunchClipNow {
    uint64_t track{};
    uint64_t slot{};
};
struct LaunchClip {
    uint64_t track{};
    uint64_t slot{};
};
struct SetClipLaunchMode {
    model::ClipLaunchMode mode;
};
struct SetClipChain {
    uint64_t track{};
    model::ClipChain chain;
};
struct SetClipFollowAction {
    uint64_t track{};
    uint64_t slot{};
    model::FollowAction action;
};
struct ResetClipChain {
    uint64_t track{};
};
struct SetSceneChain {
    model::SceneChain chain;
};
struct ResetSceneChain {};
struct SetTrackVolume {
    uint64_t track{};
    float volume{};
};
struct SetTrackPan {
    uint64_t track{};
    float pan{};
};
struct LoadProjectState {
    ProjectBox project;
    std::vector<nodes::InstrumentNodePtr> instruments;
};
struct ClearInstruments {};
struct DrainPlugins {
    rt::ReplySender<Empty> reply;
};
struct StopTrack {
    uint64_t track{};
};
struct RemoveTrack {
    uint64_t track{};
};
struct ResetEngine {};
struct OpenInstrumentEditor {
    uint64_t track{};
};
struct SetClipLength {
    uint64_t track{};
    uint64_t slot{};
    double length{};
};
struct AddTrack {
    std::string name;
    std::optional<std::string> plugin_path;
    nodes::InstrumentNodePtr instrument;
    Uuid track_id;
};
struct ReplaceTrackInstrument {
    std::string name;
    std::string plugin_path;
    nodes::InstrumentNodePtr instrument;
    uint64_t track{};
};
struct SetClipPatternData {
    std::unique_ptr<ClipPatternData> patterns;
    uint64_t track{};
    uint64_t slot{};
    model::SequencerMode sequencer_mode;
};
struct GetInstrumentNoteNames {
    rt::ReplySender<nodes::NoteNames> reply;
    uint64_t track{};
};
struct GetLastTouchedParam {
    rt::ReplySender<std::optional<std::pair<uint32_t, float>>> reply;
    uint64_t track{};
};
struct GetInstrumentState {
    rt::ReplySender<std::vector<uint8_t>> reply;
    uint64_t track{};
};
struct LoadInstrumentState {
    std::vector<uint8_t> state;
    uint64_t track{};
};
struct SetScratchDeckGesture {
    std::any gesture;
    uint64_t track{};
};
struct SetScratchDeckSample {
    std::shared_ptr<const std::vector<float>> sample;
    std::shared_ptr<const std::string> name;
    uint64_t track{};
};
struct ResetScratchDeckSample {
    uint64_t track{};
};
struct GetScratchDeckState {
    rt::ReplySender<nodes::SharedUiState> reply;
    uint64_t track{};
};
struct SetImageSynthImage {
    std::any image;
    uint64_t track{};
};
struct ClearImageSynthImage {
    uint64_t track{};
};
struct GetImageSynthState {
    rt::ReplySender<std::pair<nodes::SharedUiState, nodes::SharedUiState>> reply;
    uint64_t track{};
};
struct SetArrangementMode {
    bool arrangement_mode{};
};
struct SetTrackPlaybackSource {
    uint64_t track{};
    model::PlaybackSource source;
};
struct SetTrackRecordMode {
    uint64_t track{};
    model::RecordMode mode;
};
struct SetArrangementClipStart {
    uint64_t track{};
    uint64_t clip{};
    uint64_t start_sample{};
};
struct StretchArrangementClip {
    std::optional<rt::ReplySender<AssetReply>> reply;
    uint64_t track{};
    uint64_t clip{};
    float target_bpm{};
};
struct PitchArrangementClip {
    std::optional<rt::ReplySender<AssetReply>> reply;
    uint64_t track{};
    uint64_t clip{};
    float semitones{};
    bool variant{};
};
struct SplitArrangementClip {
    uint64_t track{};
    uint64_t clip{};
    uint64_t position{};
};
struct ClearArrangementRange {
    uint64_t first_track{};
    uint64_t last_track{};
    uint64_t start{};
    uint64_t end{};
};
struct SetArrangementClips {
    std::vector<model::ArrangementClip> clips;
    uint64_t track{};
};
struct SetArrangementClipBounds {
    uint64_t track{};
    uint64_t clip{};
    uint64_t start{};
    uint64_t length{};
    uint64_t start_offset{};
    uint64_t loop_length{};
};
struct DuplicateArrangementClip {
    uint64_t track{};
    uint64_t clip{};
};
struct DetectArrangementClipWarpMarkers {
    std::optional<rt::ReplySender<std::vector<model::WarpMarker>>> reply;
    uint64_t track{};
    uint64_t clip{};
    float sensitivity{};
};
struct SetArrangementClipWarpMode {
    uint64_t track{};
    uint64_t clip{};
    model::WarpMode mode;
};
struct RemoveArrangementClip {
    uint64_t track{};
    uint64_t clip{};
};
struct AddArrangementClip {
    std::unique_ptr<model::ArrangementClip> clip;
    uint64_t track{};
};
struct ReplaceArrangementClip {
    std::unique_ptr<model::ArrangementClip> clip;
    uint64_t track{};
    uint64_t clip_index{};
};
struct MoveArrangementClip {
    uint64_t source_track{};
    uint64_t clip{};
    uint64_t destination_track{};
    uint64_t new_start{};
};
struct SetArrangementClipFades {
    uint64_t track{};
    uint64_t clip{};
    uint64_t fade_in{};
    uint64_t fade_out{};
    model::FadeCurve curve;
};
struct SetArrangementClipGain {
    uint64_t track{};
    uint64_t clip{};
    float gain{};
};
struct SetArrangementClipMuted {
    uint64_t track{};
    uint64_t clip{};
    bool muted{};
};
struct SetTrackColor {
    uint64_t track{};
    uint8_t r{};
    uint8_t g{};
    uint8_t b{};
};
struct SetClipColor {
    uint64_t track{};
    uint64_t slot{};
    std::optional<std::array<uint8_t, 3>> color;
};
struct SetScene {
    std::string name;
    std::optional<std::array<uint8_t, 3>> color;
    uint64_t scene{};
};
struct SetTrackName {
    std::string name;
    uint64_t track{};
};
struct SetTrackHeight {
    uint64_t track{};
    float height{};
};
struct SetTrackCollapsed {
    uint64_t track{};
    bool collapsed{};
};
struct SetTrackRecordArm {
    uint64_t track{};
    bool armed{};
};
struct SetTrackSolo {
    uint64_t track{};
    bool solo{};
};
struct SetPlayheadPosition {
    uint64_t position{};
};
struct SetLoopRegion {
    double start_beats{};
    double end_beats{};
    bool enabled{};
};
struct AddMarker {
    model::ArrangementMarker marker;
};
struct UpdateMarker {
    model::ArrangementMarker marker;
    uint64_t index{};
};
struct RemoveMarker {
    uint64_t index{};
};
struct MoveTrack {
    uint64_t from{};
    uint64_t to{};
};
struct StartRecording {};
struct StartRecordingAtCycle {};
struct StopRecording {
    core::TakesReply reply;
};
struct StopRecordingAtBoundary {
    core::TakesReply reply;
};
struct AddRecordedArrangementClips {
    std::vector<std::pair<uint64_t, model::ArrangementClip>> clips;
};
struct SetTimeSignature {
    uint8_t numerator{};
    uint8_t denominator{};
};
struct SetGroove {
    model::GrooveTemplate groove;
};
struct SetSwing {
    float amount{};
};
struct SetTrackTrim {
    uint64_t track{};
    float trim{};
};
struct StartExportCapture {
    SharedCaptureBuffer buffer;
    uint64_t start{};
    uint64_t end{};
};
struct StopExportCapture {};
struct StartTrackCapture {
    SharedCaptureBuffer buffer;
    uint64_t track{};
    uint64_t end{};
};
struct StopTrackCapture {};
struct AddTrackEffect {
    model::FxKind kind;
    uint64_t track{};
};
struct AddTrackEffectNode {
    nodes::EffectNodePtr effect;
    uint64_t track{};
    // Set: the node takes the place of the one in this slot (a placeholder standing where a
    // saved plug-in loads), so a restored chain keeps its order.
    std::optional<uint64_t> slot;
    // The node's parameter ranges, read where it was built (see prepared_effect_node).
    mixbus::EffectRangesPtr ranges;
};
struct RemoveTrackEffect {
    uint64_t track{};
    uint64_t slot{};
};
struct SetTrackEffectParam {
    uint64_t track{};
    uint64_t slot{};
    uint64_t param{};
    float value{};
};
struct LoadTrackEffectState {
    nodes::EffectState state;
    uint64_t track{};
    uint64_t slot{};
};
struct SetTrackEffectEnabled {
    uint64_t track{};
    uint64_t slot{};
    bool enabled{};
};
struct SetEffectImpulseResponse {
    EffectChainTarget target;
    std::string name;
    std::shared_ptr<const std::vector<float>> impulse;
    uint64_t slot{};
};
struct ReplaceEffect {
    EffectChainTarget target;
    model::FxKind kind;
    uint64_t slot{};
};
struct MoveTrackEffect {
    uint64_t track{};
    uint64_t from{};
    uint64_t to{};
};
struct SetTrackEffectChain {
    std::vector<EffectSlotRecord> slots;
    uint64_t track{};
};
struct GetTrackEffectStates {
    rt::ReplySender<std::vector<EffectSlotRecord>> reply;
    uint64_t track{};
};
struct SetMasterEffectChain {
    std::vector<EffectSlotRecord> slots;
};
struct SetReturnBusEffectChain {
    std::vector<EffectSlotRecord> slots;
    uint64_t return_bus{};
};
struct AddSequencedFxRow {
    EffectChainTarget target;
    std::string effect_name;
    std::vector<float> values;
    uint64_t slot{};
};
struct RemoveSequencedFxRow {
    EffectChainTarget target;
    uint64_t slot{};
    uint64_t row{};
};
struct SetSequencedFxCellActive {
    EffectChainTarget target;
    uint64_t slot{};
    uint64_t row{};
    uint64_t step{};
    bool active{};
};
struct SetSequencedFxStepCount {
    EffectChainTarget target;
    uint64_t slot{};
    uint64_t count{};
};
struct SetSequencedFxStepLength {
    EffectChainTarget target;
    uint64_t slot{};
    double beats{};
};
struct SetSequencedFxRowBaseValue {
    EffectChainTarget target;
    uint64_t slot{};
    uint64_t row{};
    uint64_t param{};
    float value{};
};
struct SetSequencedFxRowStepCount {
    EffectChainTarget target;
    uint64_t slot{};
    uint64_t row{};
    uint64_t count{};
};
struct SetSequencedFxRowMute {
    EffectChainTarget target;
    uint64_t slot{};
    uint64_t row{};
    bool mute{};
};
struct SetSequencedFxRowSolo {
    EffectChainTarget target;
    uint64_t slot{};
    uint64_t row{};
    bool solo{};
};
struct RotateSequencedFxRow {
    EffectChainTarget target;
    uint64_t slot{};
    uint64_t row{};
    int32_t direction{};
};
struct RandomizeSequencedFxRow {
    EffectChainTarget target;
    uint64_t slot{};
    uint64_t row{};
    float density{};
};
struct RandomizeSequencedFxGrid {
    EffectChainTarget target;
    uint64_t slot{};
    float density{};
};
struct AddSequencedMidiFxRow {
    std::vector<float> values;
    model::MidiFxType fx_type;
    uint64_t track{};
    uint64_t slot{};
};
struct RemoveSequencedMidiRow {
    uint64_t track{};
    uint64_t slot{};
    uint64_t row{};
};
struct SetSequencedMidiStepActive {
    uint64_t track{};
    uint64_t slot{};
    uint64_t row{};
    uint64_t step{};
    bool active{};
};
struct SetSequencedMidiRowParam {
    uint64_t track{};
    uint64_t slot{};
    uint64_t row{};
    uint64_t param{};
    float value{};
};
struct SetSequencedMidiRowStepCount {
    uint64_t track{};
    uint64_t slot{};
    uint64_t row{};
    uint64_t count{};
};
struct SetSequencedMidiRowMute {
    uint64_t track{};
    uint64_t slot{};
    uint64_t row{};
    bool mute{};
};
struct SetSequencedMidiRowSolo {
    uint64_t track{};
    uint64_t slot{};
    uint64_t row{};
    bool solo{};
};
struct RotateSequencedMidiRow {
    uint64_t track{};
    uint64_t slot{};
    uint64_t row{};
    int32_t direction{};
};
struct RandomizeSequencedMidiRow {
    uint64_t track{};
    uint64_t slot{};
    uint64_t row{};
    float density{};
};
struct RandomizeSequencedMidiGrid {
    uint64_t track{};
    uint64_t slot{};
    float density{};
};
struct SetEffectSidechainSource {
    model::SidechainSource source;
    uint64_t track{};
    uint64_t slot{};
};
struct AcquireAnalyzerTap {
    // The analyser's source: kind (track effect, return-bus effect, master), owner and slot.
    uint32_t kind{};
    uint64_t owner{};
    uint64_t slot{};
};
struct ReleaseAnalyzerTap {
    // The analyser's source: kind (track effect, return-bus effect, master), owner and slot.
    uint32_t kind{};
    uint64_t owner{};
    uint64_t slot{};
};
struct OpenTrackEffectEditor {
    uint64_t track{};
    uint64_t slot{};
};
struct OpenReturnBusEffectEditor {
    uint64_t return_bus{};
    uint64_t slot{};
};
struct OpenMasterEffectEditor {
    uint64_t slot{};
};
struct AddMidiEffect {
    model::MidiFxType fx_type;
    uint64_t track{};
};
struct RemoveMidiEffect {
    uint64_t track{};
    uint64_t slot{};
};
struct SetMidiEffectParam {
    uint64_t track{};
    uint64_t slot{};
    uint64_t param{};
    float value{};
};
struct SetMidiEffectBypassed {
    uint64_t track{};
    uint64_t slot{};
    bool bypassed{};
};
struct MoveMidiEffect {
    uint64_t track{};
    uint64_t from{};
    uint64_t to{};
};
struct SetMidiEffectChain {
    std::vector<model::MidiFxSlotData> slots;
    uint64_t track{};
};
struct AddReturnBus {
    rt::ReplySender<uint64_t> reply;
    std::string name;
};
struct RemoveReturnBus {
    uint64_t return_bus{};
};
struct SetTrackSendLevel {
    uint64_t track{};
    uint64_t return_bus{};
    float level{};
};
struct SetTrackSendPreFader {
    uint64_t track{};
    uint64_t return_bus{};
    bool pre_fader{};
};
struct AddReturnBusEffect {
    model::FxKind kind;
    uint64_t return_bus{};
};
struct AddReturnBusEffectNode {
    nodes::EffectNodePtr effect;
    uint64_t return_bus{};
    // Set: the node takes the place of the one in this slot (a placeholder standing where a
    // saved plug-in loads), so a restored chain keeps its order.
    std::optional<uint64_t> slot;
    // The node's parameter ranges, read where it was built (see prepared_effect_node).
    mixbus::EffectRangesPtr ranges;
};
struct RemoveReturnBusEffect {
    uint64_t return_bus{};
    uint64_t slot{};
};
struct SetReturnBusEffectParam {
    uint64_t return_bus{};
    uint64_t slot{};
    uint64_t param{};
    float value{};
};
struct LoadReturnBusEffectState {
    nodes::EffectState state;
    uint64_t return_bus{};
    uint64_t slot{};
};
struct SetReturnBusEffectEnabled {
    uint64_t return_bus{};
    uint64_t slot{};
    bool enabled{};
};
struct MoveReturnBusEffect {
    uint64_t return_bus{};
    uint64_t from{};
    uint64_t to{};
};
struct SetReturnBusLevel {
    uint64_t return_bus{};
    float level{};
};
struct SetMasterGain {
    float gain{};
};
struct AddMasterEffect {
    model::FxKind kind;
};
struct AddMasterEffectNode {
    nodes::EffectNodePtr effect;
    // Set: the node takes the place of the one in this slot (a placeholder standing where a
    // saved plug-in loads), so a restored chain keeps its order.
    std::optional<uint64_t> slot;
    // The node's parameter ranges, read where it was built (see prepared_effect_node).
    mixbus::EffectRangesPtr ranges;
};
struct RemoveMasterEffect {
    uint64_t slot{};
};
struct SetMasterEffectParam {
    uint64_t slot{};
    uint64_t param{};
    float value{};
};
struct LoadMasterEffectState {
    nodes::EffectState state;
    uint64_t slot{};
};
struct SetMasterEffectEnabled {
    uint64_t slot{};
    bool enabled{};
};
struct MoveMasterEffect {
    uint64_t from{};
    uint64_t to{};
};
struct SetListenMode {
    uint8_t mode{};
};
struct SetMonitorDim {
    bool dim{};
};
struct SetMonitorMute {
    bool mute{};
};
struct SetMonitorPolarity {
    bool inverted{};
    uint8_t channel{};
};
struct LoadReference {
    std::string path;
};
struct UnloadReference {};
struct SetReferenceEnabled {
    bool enabled{};
};
struct SetReferenceLoudnessMatch {
    bool enabled{};
};
struct SetReferenceGainDb {
    float gain_db{};
};
struct SetArrangementClipAutomation {
    std::vector<std::pair<double, float>> points;
    uint64_t track{};
    uint64_t clip{};
    uint32_t param_id{};
};
struct RemoveArrangementClipAutomationLane {
    uint64_t track{};
    uint64_t clip{};
    uint32_t param_id{};
};
struct AddArrangementClipAutomationLane {
    model::AutomationLane lane;
    uint64_t track{};
    uint64_t clip{};
};
struct SetTrackAutomationLane {
    model::AutomTarget target;
    std::vector<model::AutomSegment> segments;
    std::optional<std::pair<double, double>> range;
    uint64_t track{};
    uint32_t param_id{};
};
struct SetTrackAutomationSegment {
    model::AutomSegment segment;
    uint64_t track{};
    uint32_t param_id{};
};
struct RemoveTrackAutomationSegment {
    uint64_t track{};
    uint64_t segment_key{};
    uint32_t param_id{};
};
struct RemoveTrackAutomationLane {
    uint64_t track{};
    uint32_t param_id{};
};
struct SetTrackAutomationLaneArmed {
    uint64_t track{};
    uint32_t param_id{};
    bool armed{};
};
struct GetAudioAsset {
    rt::ReplySender<std::any> reply;
    uint32_t asset_id{};
};
struct SetTrackSampler {
    std::unique_ptr<model::SamplerData> sampler;
    uint64_t track{};
};
struct UpdateTrackSampler {
    std::unique_ptr<model::SamplerData> sampler;
    uint64_t track{};
};
struct SetClipSampler {
    std::unique_ptr<model::SamplerData> sampler;
    uint64_t track{};
    uint64_t slot{};
};
struct SetClipType {
    uint64_t track{};
    uint64_t slot{};
    uint8_t clip_type{};
};
struct AddSamplerSlice {
    uint64_t track{};
    uint64_t start_frame{};
};
struct RemoveSamplerSlice {
    uint64_t track{};
    uint64_t slice{};
};
struct MoveSamplerSlice {
    uint64_t track{};
    uint64_t slice{};
    uint64_t start_frame{};
};
struct CopyClip {
    uint64_t track{};
    uint64_t source_slot{};
    uint64_t destination_slot{};
};
struct SetClip {
    std::unique_ptr<model::Clip> clip;
    uint64_t track{};
    uint64_t slot{};
};
struct DuplicateTrack {
    std::vector<model::FxSlotData> fx_slots;
    nodes::InstrumentNodePtr instrument;
    uint64_t source_track{};
};
struct PreviewNote {
    uint64_t track{};
    uint64_t duration_frames{};
    uint8_t pitch{};
    uint8_t velocity{};
};
struct LiveNoteOn {
    uint64_t track{};
    uint8_t pitch{};
    uint8_t velocity{};
};
struct LiveNoteOff {
    uint64_t track{};
    uint8_t pitch{};
};
struct SetDrumSynthPattern {
    std::unique_ptr<zirkan::Pattern> pattern;
    uint64_t track{};
};
struct SelectDrumSynthPatchSet {
    uint64_t track{};
    bool use_set_b{};
};
struct RandomizeDrumSynthChannel {
    rt::ReplySender<std::any> reply;
    uint64_t track{};
    uint64_t channel{};
    uint8_t variation{};
    uint8_t archetype{};
};
struct SetDrumSynthFillMode {
    uint64_t track{};
    bool fill{};
};
struct GetDrumSynthPattern {
    rt::ReplySender<zirkan::Pattern> reply;
    uint64_t track{};
};
struct PlayDrumSynthSlotPattern {
    bool playing{};
    uint64_t slot{};
    uint64_t track{};
    double start_beats{};
};
struct GetDrumSynthSlotPatterns {
    rt::ReplySender<std::any> reply;
    uint64_t track{};
};
struct SetDrumSynthChannelMute {
    uint64_t track{};
    uint64_t channel{};
    bool muted{};
};
struct SetDrumSynthChannelSolo {
    uint64_t track{};
    uint64_t channel{};
    bool solo{};
};
struct GetDrumSynthPreset {
    rt::ReplySender<std::any> reply;
    uint64_t track{};
};
struct LoadDrumSynthPreset {
    rt::ReplySender<std::any> reply;
    std::any preset;
    uint64_t track{};
};
struct AddCcLane {
    uint64_t track{};
    uint64_t slot{};
    uint8_t cc_number{};
};
struct RemoveCcLane {
    uint64_t track{};
    uint64_t slot{};
    uint8_t cc_number{};
};
struct SetCcPoint {
    uint64_t track{};
    uint64_t slot{};
    double time_beats{};
    uint8_t cc_number{};
    uint8_t value{};
};
struct RemoveCcPoint {
    uint64_t track{};
    uint64_t slot{};
    double time_beats{};
    double tolerance{};
    uint8_t cc_number{};
};
struct ClearCcLane {
    uint64_t track{};
    uint64_t slot{};
    uint8_t cc_number{};
};
struct SetCcLaneEnabled {
    uint64_t track{};
    uint64_t slot{};
    uint8_t cc_number{};
    bool enabled{};
};
struct SetCcLaneInterpolation {
    uint64_t track{};
    uint64_t slot{};
    uint8_t cc_number{};
    uint8_t interpolation{};
};
struct AddModulator {
    RackLocation rack;
    model::ModulatorOwner owner;
    std::string name;
    Uuid modulator;
    uint8_t kind{};
};
struct AddScriptModulator {
    RackLocation rack;
    model::ModulatorOwner owner;
    std::string source;
    std::string path;
    Uuid modulator;
};
struct RemoveModulator {
    RackLocation rack;
    Uuid modulator;
};
struct SetModulatorParam {
    RackLocation rack;
    Uuid modulator;
    uint32_t param_id{};
    float value{};
};
struct TriggerModulator {
    RackLocation rack;
    Uuid modulator;
};
struct SetModulatorTable {
    RackLocation rack;
    std::vector<float> table;
    Uuid modulator;
};
struct SetModulatorEnabled {
    RackLocation rack;
    Uuid modulator;
    bool enabled{};
};
struct AddModRouting {
    RackLocation rack;
    ModRouteTarget target;
    Uuid modulator;
    float amount{};
};
struct RemoveModRouting {
    RackLocation rack;
    Uuid modulator;
    uint64_t route{};
};
struct SetModRoutingAmount {
    RackLocation rack;
    Uuid modulator;
    uint64_t route{};
    float amount{};
};
struct SetModRoutingEnabled {
    RackLocation rack;
    Uuid modulator;
    uint64_t route{};
    bool enabled{};
};
struct SetTempoMap {
    std::vector<model::TempoPoint> points;
};
struct SetTimeSignatureMap {
    std::vector<model::TimeSigPoint> points;
};
struct SetPunchRegion {
    model::PunchRegion region;
};
struct SetMeteringMode {
    uint8_t mode{};
};
struct SetTrackIsGroup {
    uint64_t track{};
    bool is_group{};
};
struct SetTrackGroupTarget {
    uint64_t track{};
    std::optional<Uuid> group_target;
};
struct FreezeTrack {
    std::optional<uint64_t> freeze_loop_frames;
    uint64_t track{};
    uint32_t freeze_asset_id{};
};
struct UnfreezeTrack {
    uint64_t track{};
};
struct SetTrackAudioSource {
    model::TrackAudioSource source;
    uint64_t track{};
};
struct SetTrackMidiOutput {
    model::MidiOutputConfig config;
    uint64_t track{};
};
struct GetAuxOutputCount {
    rt::ReplySender<uint64_t> reply;
    uint64_t track{};
};

}  // namespace cmd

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
    cmd::GetTrackEffectStates,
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

struct EngineCommand {
    CommandVariant value;

    EngineCommand() = default;
    template <class C>
        requires(!std::is_same_v<std::decay_t<C>, EngineCommand>)
    EngineCommand(C&& c) : value(std::forward<C>(c)) {}

    size_t index() const { return value.index(); }
    template <class C>
    bool is() const {
        return value.holds<C>();
    }
    template <class C>
    C* get_if() {
        return value.get_if<C>();
    }
    template <class C>
    const C* get_if() const {
        return value.get_if<C>();
    }
    template <class F>
    decltype(auto) visit(F&& f) {
        return value.visit(std::forward<F>(f));
    }
};

inline constexpr size_t engine_command_count = CommandVariant::size;
static_assert(engine_command_count == 233);

using CommandSender = rt::Sender<EngineCommand>;
using CommandReceiver = rt::Receiver<EngineCommand>;

}  // namespace plix::commands
