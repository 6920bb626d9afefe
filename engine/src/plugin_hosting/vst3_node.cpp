// The VST3 instrument node and its worker on "vst3-gui".
#include "plugin_hosting/vst3_node.hpp"

#include "base/log.hpp"
#include "plugin_hosting/clap_events.hpp"
#include "plugin_hosting/fixed_error.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace plix::vst3 {

namespace {

// A pitch offset that is not a finite number goes as none: a voice tuned by it would sound wrong or not at all.
float pitch_offset(const core::BlockEvent& e) {
    // The event carries the float's bits in an integer field, so they are reinterpreted, not
    // converted: 0x3F000000 reads as 0.5.
    const float v = std::bit_cast<float>(e.value);
    return std::isfinite(v) ? v : 0.0f;
}

// A change packs two things into word: the low 32 bits are the frame offset, and a nonzero upper
// half marks the value as already normalized. Thus 0x100000040 is a normalized value at frame 64,
// and plain 0x40 is an unnormalized one at the same frame.
uint32_t change_offset(const core::ParamChange& c) { return static_cast<uint32_t>(c.word & 0xFFFFFFFFu); }
bool change_normalized(const core::ParamChange& c) { return (c.word >> 32) != 0; }

}  // namespace

// ---- state ----

Result<std::vector<uint8_t>> save_component_state(IComponent* component) {
    Ref<Vst3MemoryStream> stream(new Vst3MemoryStream());
    const tresult r = component->getState(stream.get());
    if (r != kResultOk) return fail(fmt::format("IComponent::getState failed (result: {})", r));
    return stream->bytes();
}

// The component goes first: if it refuses the bytes, the controller is left as it was and the two
// don't drift apart.
Status restore_component_state(IComponent* component, IEditController* controller, bool single_component,
                               const std::vector<uint8_t>& bytes) {
    Ref<Vst3MemoryStream> stream(new Vst3MemoryStream(bytes));
    const tresult r = component->setState(stream.get());
    if (r != kResultOk) return fail(fmt::format("IComponent::setState failed (result: {})", r));
    if (controller && !single_component) {
        // A fresh stream, because the component's reading has moved the position of the first one.
        Ref<Vst3MemoryStream> second(new Vst3MemoryStream(bytes));
        (void)controller->setComponentState(second.get());
    }
    return {};
}

// Without a controller, or with a count of zero or less, the list is empty. Parameters whose info
// cannot be read are skipped, so the list can be shorter than the count.
std::vector<nodes::InstrumentParameter> read_parameters(IEditController* controller) {
    std::vector<nodes::InstrumentParameter> out;
    if (!controller) return out;
    const int32_t n = controller->getParameterCount();
    if (n <= 0) return out;
    out.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, &info) != kResultOk) continue;
        nodes::InstrumentParameter p;
        // This is the plug-in's parameter id, not the position i; the two often differ.
        p.index = info.id;
        p.name = string128_to_string(info.title);
        // VST3 describes a parameter on a scale of 0 to 1, so the plain limits come from
        // converting both ends.
        p.min = controller->normalizedParamToPlain(info.id, 0.0);
        p.max = controller->normalizedParamToPlain(info.id, 1.0);
        p.default_value = controller->normalizedParamToPlain(info.id, info.defaultNormalizedValue);
        // Repacks two VST3 flags into bits of our own: 1 for a list, 2 for read-only, 3 for both.
        // The others are dropped.
        p.flags = ((info.flags & kIsList) ? 1u : 0u) | ((info.flags & kIsReadOnly) ? 2u : 0u);
        out.push_back(std::move(p));
    }
    return out;
}

// Turns a sample position into nanoseconds: 24000 samples at 48000 Hz give 500000000.
int64_t system_time_ns(int64_t position, double rate) {
    const double ns = static_cast<double>(position) / rate * 1'000'000'000.0;
    // Position 0 at rate 0 divides to a NaN. Converting a NaN or an out-of-range double to an
    // integer is undefined, so these three tests must come before the cast; a nonzero position at
    // rate 0 gives an infinity and is clamped.
    if (std::isnan(ns)) return 0;
    if (ns >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (ns <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(ns);
}

// Keeps raw pointers and owns neither object. The node must call finish before the instance is
// torn down.
Vst3StateWorker::Vst3StateWorker(IComponent* component, IEditController* controller, bool single_component,
                                 std::string path, size_t param_room)
    : component_(component), controller_(controller), single_component_(single_component), path_(std::move(path)) {
    // This room is also the ceiling for a refresh: on_gui_turn stops at the capacity, so the
    // vector is not reallocated there.
    refreshed_values.reserve(param_room);
}

Result<std::vector<uint8_t>> Vst3StateWorker::save() { return save_component_state(component_); }

// Takes no lock, since adopt calls it before the worker is added to the service and the GUI thread
// can reach it. A failed save leaves no good state and the load goes on.
void Vst3StateWorker::save_now() {
    // Read before the save: a change counted while getState runs is then newer than the stamp, not
    // hidden by it.
    const uint32_t stamp = state_.changes();
    auto s = save();
    if (!s.ok()) return;
    state_.set_good(std::move(s.value()), stamp);
    state_.publish(false);
}

// Taking the mutex waits for a turn in progress to end, and later turns return at once. After this
// the worker no longer touches the component or controller.
void Vst3StateWorker::finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
}

// One turn does up to three jobs in a fixed order: apply a pending load, read the parameter values
// it changed, then save. The save thus already contains the loaded state. The lock is held
// throughout, so finish cannot return halfway.
void Vst3StateWorker::on_gui_turn() {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    // Noted before the load is taken, so a load handed over during this turn is not reported as
    // applied at its end.
    const uint32_t generation = state_.load_generation();
    bool changed = false;
    std::vector<uint8_t> bytes;
    if (state_.take_load(bytes)) {
        auto loaded = restore_component_state(component_, controller_, single_component_, bytes);
        // A failed load is logged and owes no new refresh. The save below is requested either way,
        // because the plug-in may have taken part of the bytes.
        if (!loaded.ok()) log::warn("[VST3] state load of '{}' failed: {}", path_, loaded.error());
        else refresh_owed_ = controller_ != nullptr;
        save_requested_.store(true, std::memory_order_release);
    }
    // Values the node has not taken yet (no buffer ran since the last load) are not overwritten
    // under it: the read waits for a turn after it took them.
    if (refresh_owed_ && !values_ready.load(std::memory_order_acquire)) {
        // While values_ready is false the vector belongs to this thread; once it is true it
        // belongs to the node.
        refreshed_values.clear();
        const int32_t n = controller_->getParameterCount();
        for (int32_t i = 0; i < n && refreshed_values.size() < refreshed_values.capacity(); ++i) {
            ParameterInfo info{};
            if (controller_->getParameterInfo(i, &info) != kResultOk) continue;
            const double norm = controller_->getParamNormalized(info.id);
            const double plain = controller_->normalizedParamToPlain(info.id, norm);
            refreshed_values.emplace_back(info.id, static_cast<float>(plain));
        }
        refresh_owed_ = false;
        // The release store pairs with the acquire load in take_refreshed_values, so the node sees
        // the finished list when it sees the flag.
        values_ready.store(true, std::memory_order_release);
    }
    // The request is cleared before the save starts, so one that arrives during it stays set for
    // the next turn.
    if (save_requested_.exchange(false, std::memory_order_acq_rel)) {
        const uint32_t stamp = state_.changes();
        auto fresh = save();
        if (fresh.ok()) {
            state_.set_good(std::move(fresh.value()), stamp);
            changed = true;
        } else if (state_.has_good()) {
            log::warn("[VST3] state save of '{}' failed ({}); keeping the last good state", path_, fresh.error());
            // The old bytes get the new stamp, so the failed save counts as answered by the last
            // good state.
            changed |= state_.restamp_good(stamp);
        }
    }
    if (state_.mark_applied(generation)) changed = true;
    state_.publish(changed);
}

// ---- the node ----

std::unique_ptr<Vst3Node> Vst3Node::adopt(Vst3Instance instance, bool is_effect) {
    auto node = std::unique_ptr<Vst3Node>(new Vst3Node());
    // The instance moves into the node first; the pointers below are then taken from its final
    // place.
    node->inst_ = std::move(instance);
    node->is_effect_ = is_effect;
    auto& inst = node->inst_;
    node->processing_ = inst.processing_active;
    node->parameters_ = read_parameters(inst.controller.get());
    // Takes the larger of the two counts, so a refresh has room for every parameter that either
    // reading found.
    node->worker_ = std::make_shared<Vst3StateWorker>(inst.component.get(), inst.controller.get(),
                                                      inst.single_component, inst.path,
                                                      std::max(inst.param_values.size(), node->parameters_.size()));
    // Saves once before the worker joins the service, so that a first save_state can already find
    // bytes.
    node->worker_->save_now();
    add_vst3_service(inst.host_key, node->worker_);
    // Every output bus is declared stereo; the buffers never move after this.
    node->input_ptrs_ = {inst.input_left.data(), inst.input_right.data()};
    node->input_ = AudioBusBuffers{2, 0, {node->input_ptrs_.data()}};
    // Slot 0 is the main output and slot k uses auxiliary pair k - 1, so bus 2 writes to
    // aux_outputs[1].
    for (size_t k = 0; k < node->outputs_.size(); ++k) {
        auto& ptrs = node->output_ptrs_[k];
        if (k == 0) ptrs = {inst.output_left.data(), inst.output_right.data()};
        else if (k - 1 < inst.aux_outputs.size()) ptrs = {inst.aux_outputs[k - 1].left.data(), inst.aux_outputs[k - 1].right.data()};
        node->outputs_[k] = AudioBusBuffers{2, 0, {ptrs.data()}};
    }
    node->context_.sampleRate = inst.sample_rate;
    return node;
}

Vst3Node::~Vst3Node() {
    // Without a component there is nothing to tear down.
    if (!inst_.component) return;
    log::debug("[VST3 DROP] host_key=0x{:x} '{}'", inst_.host_key, inst_.name);
    // Must precede tear_down: the worker holds raw pointers to the component and controller
    // released there.
    if (worker_) worker_->finish();
    const uint64_t key = inst_.host_key;
    tear_down(inst_);
    log::info("[VST3 DROP] \u2713 Complete host_key=0x{:x}", key);
}

void Vst3Node::process(const nodes::ProcessArgs& args) { render(args.buffer, args.events, args.param_changes); }

void Vst3Node::restart() {
    // Not while a late worker still runs it, nor once the breaker gave it up; a plug-in that has
    // not processed yet is where it started.
    if (!processing_ || (inst_.breaker && inst_.breaker->tripped.load(std::memory_order_acquire))) return;
    // Claims the plug-in as render does. If it is in use the restart is skipped, not waited for.
    if (busy_.exchange(true, std::memory_order_acq_rel)) return;
    (void)inprocess_breaker::watched_call(inst_.breaker, {}, 1, inprocess_breaker::monotonic_ns(), [&] {
        (void)inst_.processor->setProcessing(0);
        (void)inst_.processor->setProcessing(1);
    });
    // The release store makes what was done here visible to the next thread that claims the flag.
    busy_.store(false, std::memory_order_release);
}

// Processes one interleaved stereo buffer in place: for an effect it holds the input on entry, and
// it holds the output on return.
void Vst3Node::render(std::span<float> buffer, std::span<const core::BlockEvent> events,
                      std::span<const core::ParamChange> changes) {
    // Two floats make a frame: 1024 floats are 512 frames.
    const size_t frames = buffer.size() / 2;
    // Only a worker that ran late meets a flush here; its output is not taken. The buffer goes
    // silent rather than into a second call: a plug-in is processed by one thread at a time.
    if (busy_.exchange(true, std::memory_order_acq_rel)) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        return;
    }
    // Clears the flag on every way out of the function, so the plug-in isn't left claimed.
    struct Leave {
        std::atomic<bool>& busy;
        ~Leave() { busy.store(false, std::memory_order_release); }
    } leave{busy_};
    inprocess_breaker::watched_call(inst_.breaker, buffer, frames, inprocess_breaker::monotonic_ns(), [&] {
        if (!processing_) {
            (void)inst_.processor->setProcessing(1);
            // Set whatever the plug-in answered, so the call is not repeated for each buffer.
            processing_ = true;
        }
        // Comes before the chunks, so values the plug-in reports during this buffer overwrite the
        // refreshed ones and not the reverse.
        take_refreshed_values();
        // Reset once per buffer, not per chunk: a change reported in any chunk must survive until
        // the test below.
        plugin_changed_params_ = false;
        // Longer buffers go in chunks of the block size the plug-in was promised: handed more, it
        // may write past the buffers it sized for that block.
        for (size_t start = 0; start < frames; start += max_block_frames)
            run_chunk(buffer, start, std::min<size_t>(max_block_frames, frames - start), events, changes);
        // change_coming covers a parameter change whose flush found the plug-in busy; this buffer
        // is the one expected to have brought it.
        if (!changes.empty() || plugin_changed_params_ || worker_->change_coming()) worker_->note_change();
    });
}

// Runs frames start to start + n through the plug-in. A buffer of 20000 frames arrives as chunks
// of 8192, 8192 and 3616; event and change offsets count from the buffer's start and are made
// relative to the chunk here.
void Vst3Node::run_chunk(std::span<float> buffer, size_t start, size_t n, std::span<const core::BlockEvent> events,
                         std::span<const core::ParamChange> changes) {
    auto& inst = inst_;
    // Cleared so that a plug-in which leaves a bus unwritten yields silence, not the previous
    // chunk.
    std::fill_n(inst.output_left.begin(), n, 0.0f);
    std::fill_n(inst.output_right.begin(), n, 0.0f);
    // An effect gets its input even if the plug-in reported no input bus.
    const bool has_input = inst.audio_inputs > 0 || is_effect_;
    if (!has_input) {
        std::fill_n(inst.input_left.begin(), n, 0.0f);
        std::fill_n(inst.input_right.begin(), n, 0.0f);
    } else {
        // Splits the interleaved frames into two channels. The copy also serves as the dry signal
        // if an effect's process call fails.
        for (size_t i = 0; i < n; ++i) {
            inst.input_left[i] = buffer[2 * (start + i)];
            inst.input_right[i] = buffer[2 * (start + i) + 1];
        }
    }
    for (auto& aux : inst.aux_outputs) {
        std::fill_n(aux.left.begin(), n, 0.0f);
        std::fill_n(aux.right.begin(), n, 0.0f);
    }

    const size_t end = start + n;
    auto& in_events = *inst.input_events;
    in_events.clear();
    for (const auto& e : events) {
        // Takes events inside this chunk only. In a chunk starting at 8192, an event at 8200 gets
        // sample offset 8.
        if (e.kind == core::block_event_not_a_note || e.offset < start || e.offset >= end) continue;
        Event ev{};
        ev.sampleOffset = static_cast<int32_t>(e.offset - start);
        // The low four bits hold the channel, counted from 0: 0x93 is channel 3.
        const auto channel = static_cast<int16_t>(e.kind & 0x0F);
        // A velocity of zero means note off, as in MIDI.
        if (e.velocity > 0) {
            ev.type = kNoteOnEvent;
            // Velocity is scaled from 0..127 to 0..1, so 64 becomes about 0.504. The -1 is VST3's
            // mark for a note without an id of its own, so note-offs are matched by channel and
            // pitch.
            ev.noteOn = NoteOnEvent{channel, static_cast<int16_t>(e.key), pitch_offset(e), e.velocity / 127.0f, 0, -1};
        } else {
            ev.type = kNoteOffEvent;
            ev.noteOff = NoteOffEvent{channel, static_cast<int16_t>(e.key), 0.0f, -1, 0.0f};
        }
        if (!in_events.add_within_room(ev)) break;  // the first 128 of the chunk
    }
    // The lists are reused for every chunk; anything left in them would be delivered or read a
    // second time.
    inst.output_events->clear();
    inst.input_changes->clear();
    inst.output_changes->clear();
    for (const auto& c : changes) {
        const uint32_t at = change_offset(c);
        // A change beyond the buffer belongs to its last frame, so that it is never lost.
        const bool last_chunk = end * 2 >= buffer.size();
        // In a 512-frame buffer a change at 600 is past the end, but this is the last chunk, so it
        // is kept and the clamp below puts it at frame 511. In an earlier chunk it would wait for
        // a later one.
        if (at < start || (at >= end && !last_chunk)) continue;
        // The processor expects normalized values. Plain ones are converted by the controller;
        // without one the value goes through unchanged.
        const double value = change_normalized(c) || !inst.controller
                                 ? c.value
                                 : inst.controller->plainParamToNormalized(c.id, c.value);
        const auto offset = static_cast<int32_t>(std::min<size_t>(at - start, n - 1));
        (void)inst.input_changes->add_change(c.id, offset, value);
    }

    const auto t = plugin_hosting::read_transport(core::transport_snapshot());
    // Playing only while the transport plays: a plug-in told it plays would run its arpeggios and
    // tempo-synced sequences while the song stands still.
    context_.state = (t.playing ? kPlaying : 0u) | kProjectTimeMusicValid | kTempoValid | kBarPositionValid | kTimeSigValid;
    context_.sampleRate = inst.sample_rate;
    // Both clocks use the count of frames this node has processed, which runs on even when the
    // transport stands still; the musical position below comes from the transport.
    context_.projectTimeSamples = context_.continousTimeSamples = sample_position_;
    context_.systemTime = system_time_ns(sample_position_, inst.sample_rate);
    context_.projectTimeMusic = t.beat_position;
    context_.barPositionMusic = t.bar_start_beat;
    context_.tempo = t.tempo;
    // Numerator in the upper 16 bits and denominator in the lower: 0x00030004 is 3/4.
    context_.timeSigNumerator = static_cast<int32_t>(t.time_signature >> 16);
    context_.timeSigDenominator = static_cast<int32_t>(t.time_signature & 0xFFFF);
    // Advanced after the context is filled, so the plug-in is told the position of the chunk's
    // first frame.
    sample_position_ += static_cast<int64_t>(n);

    ProcessData data = block_data(static_cast<int32_t>(n), has_input);
    const tresult r = inst.processor->process(&data);

    // A failing effect passes its input through so the track stays audible. A failing instrument
    // goes on to the copy below, where the output was cleared beforehand.
    if (r != kResultOk && is_effect_) {
        for (size_t i = 0; i < n; ++i) {
            buffer[2 * (start + i)] = inst.input_left[i];
            buffer[2 * (start + i) + 1] = inst.input_right[i];
        }
        return;
    }
    take_output_changes();
    for (size_t i = 0; i < n; ++i) {
        buffer[2 * (start + i)] = inst.output_left[i];
        buffer[2 * (start + i) + 1] = inst.output_right[i];
    }
}

// Copies parameter changes made by the plug-in itself into the value cache. Both render and
// flush_changes run it after a successful process call.
void Vst3Node::take_output_changes() {
    auto& inst = inst_;
    auto& out = *inst.output_changes;
    // Set even if no value can be cached, because the plug-in's state has changed and needs
    // saving.
    if (out.getParameterCount() > 0) plugin_changed_params_ = true;
    for (int32_t q = 0; q < out.getParameterCount(); ++q) {
        auto* queue = out.getParameterData(q);
        const int32_t points = queue ? queue->getPointCount() : 0;
        if (points <= 0 || !inst.controller) continue;
        int32_t offset = 0;
        ParamValue v = 0.0;
        // The last point is the value the parameter has at the end of the block; the earlier ones
        // are steps on the way.
        if (queue->getPoint(points - 1, &offset, &v) != kResultOk) continue;
        const ParamID id = queue->getParameterId();
        // Only ids the cache holds: a new entry would allocate on the audio thread.
        if (auto it = inst.param_values.find(id); it != inst.param_values.end())
            it->second = static_cast<float>(inst.controller->normalizedParamToPlain(id, v));
    }
}

// Builds the call data for both a normal chunk and an empty flush. It holds pointers into the
// node, so it is valid for the call and as long as the lists aren't replaced.
ProcessData Vst3Node::block_data(int32_t samples, bool has_input) {
    auto& inst = inst_;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = samples;
    data.numInputs = has_input ? 1 : 0;
    data.inputs = has_input ? &input_ : nullptr;
    // At least one output bus is passed even when the plug-in reports none, and at most 16: 0
    // becomes 1 and 20 becomes 16.
    data.numOutputs = std::clamp(inst.audio_outputs, 1, 16);
    data.outputs = outputs_.data();
    data.inputParameterChanges = inst.input_changes.get();
    data.outputParameterChanges = inst.output_changes.get();
    data.inputEvents = inst.input_events.get();
    data.outputEvents = inst.output_events.get();
    data.processContext = &context_;
    return data;
}

void Vst3Node::flush_param(uint32_t id, float value) {
    // The block that would bring the change may not come: an arrangement track's instrument is not
    // run while the transport is stopped. A call of no samples hands the plug-in its parameter
    // changes without audio; the block brings the same value again.
    const core::ParamChange change{id, static_cast<double>(value), 0};
    // If the plug-in is busy the value isn't sent here; the note tells render that a change is
    // due, so a save still follows.
    if (!flush_changes({&change, 1})) worker_->note_coming_change();
}

// False means the plug-in was in use and nothing was done. True means the attempt was made, even
// if the breaker did not let the call run.
bool Vst3Node::flush_changes(std::span<const core::ParamChange> changes) {
    if (busy_.exchange(true, std::memory_order_acq_rel)) return false;
    auto& inst = inst_;
    const bool ran = inprocess_breaker::watched_call(inst.breaker, {}, 1, inprocess_breaker::monotonic_ns(), [&] {
        if (!processing_) {
            (void)inst.processor->setProcessing(1);
            processing_ = true;
        }
        // Clears the notes of the last block, which would otherwise sound again in this call.
        inst.input_events->clear();
        inst.output_events->clear();
        inst.input_changes->clear();
        inst.output_changes->clear();
        for (const auto& c : changes) {
            const double normalized = change_normalized(c) || !inst.controller
                                          ? c.value
                                          : inst.controller->plainParamToNormalized(c.id, c.value);
            (void)inst.input_changes->add_change(c.id, 0, normalized);
        }
        // With zero samples there are no frames to place changes in, which is why each was added
        // at offset 0.
        ProcessData data = block_data(0, inst.audio_inputs > 0 || is_effect_);
        if (inst.processor->process(&data) == kResultOk) take_output_changes();
    });
    if (ran) worker_->note_change();
    busy_.store(false, std::memory_order_release);
    return true;
}

// Runs with busy_ held by render. If no list is ready it costs one atomic load and never waits.
void Vst3Node::take_refreshed_values() {
    auto& w = *worker_;
    if (!w.values_ready.load(std::memory_order_acquire)) return;
    for (const auto& [id, v] : w.refreshed_values)
        if (auto it = inst_.param_values.find(id); it != inst_.param_values.end()) it->second = v;
    // Gives the vector back to the worker, so it must come after the last read.
    w.values_ready.store(false, std::memory_order_release);
}

// The cache is updated first, so get_param returns the new value even if the plug-in is busy.
void Vst3Node::set_param(uint32_t id, float value) {
    set_cached_param(id, value);
    flush_param(id, value);
}

void Vst3Node::set_cached_param(uint32_t id, float value) {
    // The cache has every id from the load; an unknown id is not added on the audio thread.
    if (auto it = inst_.param_values.find(id); it != inst_.param_values.end()) it->second = value;
}

// Moves the control in the plug-in's editor and nothing else; the processor gets its value by
// flush_param or with a block.
void Vst3Node::sync_param_to_editor(uint32_t id, float value) {
    if (!inst_.controller) return;
    const double n = inst_.controller->plainParamToNormalized(id, static_cast<double>(value));
    (void)inst_.controller->setParamNormalized(id, n);
}

// An unknown id reads as 0, the same as a parameter that really stands at 0.
float Vst3Node::get_param(uint32_t id) const {
    auto it = inst_.param_values.find(id);
    return it == inst_.param_values.end() ? 0.0f : it->second;
}

void Vst3Node::simulate_crash() { log::warn("[VST3] simulate_crash not supported for in-process plugins"); }

void Vst3Node::open_editor() {
    log::info("[VST3] open_editor_impl host_key=0x{:x} '{}'", inst_.host_key, inst_.name);
    if (!inst_.controller) {
        log::warn("[VST3] Cannot open editor: no controller (host_key=0x{:x})", inst_.host_key);
        return;
    }
    if (!inst_.gui_sender) inst_.gui_sender = vst3_gui_sender();
    auto sender = *inst_.gui_sender;
    // Makes up for a registration that did not go through at load. It is sent before the open
    // request, which names the instance by its key alone.
    if (!inst_.gui_registered) {
        (void)sender.send(Vst3GuiRequest{Vst3Register{inst_.name, inst_.host_key, inst_.controller.get()}});
        inst_.gui_registered = true;
    }
    (void)sender.send(Vst3GuiRequest{Vst3Open{inst_.host_key}});
}

std::optional<std::pair<uint32_t, float>> Vst3Node::last_touched_param() const {
    const auto& h = *inst_.handler;
    // Zero edits means the id and value hold nothing yet. The acquire load comes first so the two
    // relaxed reads cannot be moved ahead of it.
    if (h.edit_count.load(std::memory_order_acquire) == 0) return std::nullopt;
    const uint32_t id = h.last_id.load(std::memory_order_relaxed);
    double v = h.last_value.load(std::memory_order_relaxed);
    // The controller converts the value to plain units, as in the cache; without one it is
    // returned as stored.
    if (inst_.controller) v = inst_.controller->normalizedParamToPlain(id, v);
    return std::pair{id, static_cast<float>(v)};
}

// Does not call the plug-in. It returns the bytes saved last and asks the worker for a newer save,
// so a change made just now appears in a later call; with no bytes to hand the caller gets "state
// pending" and asks again.
Result<std::vector<uint8_t>> Vst3Node::save_state() {
    std::vector<uint8_t> bytes;
    const bool had = worker_->take_saved(bytes);
    worker_->request_save();
    if (!had) return plugin_hosting::fixed_error("state pending");
    return bytes;
}

Status Vst3Node::load_state(std::vector<uint8_t> state) {
    // Success means handed over, not applied: the GUI thread restores the state on its next turn,
    // and a failure there shows in the log.
    if (!worker_->hand_over_load(std::move(state))) return plugin_hosting::fixed_error("load pending");
    return {};
}

uint64_t Vst3Node::latency_samples() const {
    // A plug-in the breaker gave up is not called again: its last answer stands.
    if (!inst_.breaker || !inst_.breaker->tripped.load(std::memory_order_acquire))
        latency_.store(inst_.processor->getLatencySamples(), std::memory_order_relaxed);
    return latency_.load(std::memory_order_relaxed);
}

size_t Vst3Node::aux_output_count() const {
    // The main output is not counted: three buses give 2, and none gives 0 instead of a wrapped
    // -1.
    return inst_.audio_outputs > 0 ? static_cast<size_t>(inst_.audio_outputs - 1) : 0;
}

// Interleaves one auxiliary pair into destination. The frame count is cut to the shortest of the
// pair, the request and half the destination; the return value counts floats, so 256 frames return
// 512. An unknown index returns 0 and writes nothing.
size_t Vst3Node::copy_aux_output(size_t index, std::span<float> destination, size_t frames) {
    if (index >= inst_.aux_outputs.size()) return 0;
    const auto& pair = inst_.aux_outputs[index];
    const size_t n = std::min({pair.left.size(), frames, destination.size() / 2});
    for (size_t i = 0; i < n; ++i) {
        destination[2 * i] = pair.left[i];
        destination[2 * i + 1] = pair.right[i];
    }
    return 2 * n;
}

// Loads and wraps a plug-in as an instrument, so the node is not treated as an effect. A load
// error is passed on with its text unchanged.
Result<nodes::InstrumentNodePtr> instantiate_instrument(const std::string& plugin_path, double sample_rate) {
    auto loaded = load_instance(plugin_path, sample_rate);
    if (!loaded.ok()) return fail(loaded.error());
    return nodes::InstrumentNodePtr(Vst3Node::adopt(std::move(loaded.value()), false));
}

}  // namespace plix::vst3
