/*
 * Turns the commands of a project load into lines of text that a test can compare. Commands come
 * in two ways: send() records one directly, while those sent through job_sender() wait in a queue
 * until send() or lines() drains it. Both ways end in record(), which has describe() build the
 * line and then keeps the project of a LoadProjectState. Nothing here is locked except what the
 * channel itself does, so send() and the reading methods belong on one thread, and jobs should
 * touch only their sender.
 */
#pragma once
// A command sink that writes down every command it is given, in arrival order, as one short line
// each, and then drops the command (so any reply channel closes at once). Commands from load jobs
// travel through a real channel and are taken in before each later command is written down, so
// with jobs run inline the record shows their exact place in the sequence.

#include "commands/engine_command.hpp"
#include "project/command_sink.hpp"

#include <fmt/core.h>

#include <string>
#include <vector>

namespace plix::project::test {

// Lists the effect type numbers of a chain in slot order: types 3 and 7 give "[3,7]", and an empty
// chain gives "[]". Values and bypass are left out, so chains that differ only in those read the
// same.
inline std::string chain_text(const std::vector<commands::EffectSlotRecord>& slots) {
    std::string s = "[";
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i) s += ",";
        s += std::to_string(slots[i].state.fx_type.number());
    }
    return s + "]";
}

// A command holds one kind at a time, so at most one test matches and their order does not matter.
// Tests compare these strings, so changing a format here means changing the expected lines as
// well. Lines carry selected fields only, and commands that differ elsewhere read alike.
inline std::string describe(commands::EngineCommand& c) {
    namespace cmd = commands::cmd;
    // A missing project counts as 0 tracks, which reads the same as a project without tracks.
    if (auto* x = c.get_if<cmd::LoadProjectState>())
        return fmt::format("LoadProjectState tracks={} instruments={}", x->project ? x->project->tracks.size() : 0,
                           x->instruments.size());
    if (auto* x = c.get_if<cmd::SetBpm>()) return fmt::format("SetBpm {}", x->bpm);
    if (auto* x = c.get_if<cmd::SetMasterVolume>()) return fmt::format("SetMasterVolume {}", x->volume);
    if (auto* x = c.get_if<cmd::SetMidiEffectChain>())
        return fmt::format("SetMidiEffectChain track={} slots={}", x->track, x->slots.size());
    if (auto* x = c.get_if<cmd::AddModulator>()) return fmt::format("AddModulator rack={}/{} kind={}", x->rack.kind, x->rack.index, x->kind);
    if (auto* x = c.get_if<cmd::AddScriptModulator>()) return fmt::format("AddScriptModulator rack={}/{} path={}", x->rack.kind, x->rack.index, x->path);
    if (auto* x = c.get_if<cmd::SetModulatorParam>()) return fmt::format("SetModulatorParam {}={}", x->param_id, x->value);
    if (auto* x = c.get_if<cmd::SetModulatorTable>()) return fmt::format("SetModulatorTable n={}", x->table.size());
    if (auto* x = c.get_if<cmd::AddModRouting>()) return fmt::format("AddModRouting type={} amount={}", x->target.type, x->amount);
    if (auto* x = c.get_if<cmd::GetAudioAsset>()) return fmt::format("GetAudioAsset {}", x->asset_id);
    if (auto* x = c.get_if<cmd::SetTrackEffectChain>()) return fmt::format("SetTrackEffectChain track={} {}", x->track, chain_text(x->slots));
    if (auto* x = c.get_if<cmd::SetMasterEffectChain>()) return fmt::format("SetMasterEffectChain {}", chain_text(x->slots));
    if (auto* x = c.get_if<cmd::SetReturnBusEffectChain>()) return fmt::format("SetReturnBusEffectChain bus={} {}", x->return_bus, chain_text(x->slots));
    // A slot without a value prints as "end", while slot 1 prints as "slot=1". A null effect
    // leaves the text after "fx=" empty. The bus and master versions below do not print the
    // effect's name.
    if (auto* x = c.get_if<cmd::AddTrackEffectNode>())
        return fmt::format("AddTrackEffectNode track={} slot={} fx={}", x->track, x->slot ? std::to_string(*x->slot) : "end", x->effect ? x->effect->name() : "");
    if (auto* x = c.get_if<cmd::AddReturnBusEffectNode>())
        return fmt::format("AddReturnBusEffectNode bus={} slot={}", x->return_bus, x->slot ? std::to_string(*x->slot) : "end");
    if (auto* x = c.get_if<cmd::AddMasterEffectNode>())
        return fmt::format("AddMasterEffectNode slot={}", x->slot ? std::to_string(*x->slot) : "end");
    if (auto* x = c.get_if<cmd::GetTrackParams>()) return fmt::format("GetTrackParams track={}", x->track);
    if (auto* x = c.get_if<cmd::SetEffectSidechainSource>()) return fmt::format("SetEffectSidechainSource track={} slot={}", x->track, x->slot);
    if (auto* x = c.get_if<cmd::SetEffectImpulseResponse>())
        return fmt::format("SetEffectImpulseResponse kind={} index={} slot={}", static_cast<int>(x->target.kind), x->target.index, x->slot);
    if (auto* x = c.get_if<cmd::SetSequencedFxStepCount>()) return fmt::format("SetSequencedFxStepCount slot={} count={}", x->slot, x->count);
    if (auto* x = c.get_if<cmd::SetSequencedFxStepLength>()) return fmt::format("SetSequencedFxStepLength slot={} beats={}", x->slot, x->beats);
    // Rows on a track use a short form without the track's index, such as "AddSequencedFxRow
    // slot=1 Name", so equal rows on two tracks give equal lines. Other chains add kind and index
    // before the slot. The prefix "AddSequencedFxRow slot=" therefore picks out track rows alone.
    if (auto* x = c.get_if<cmd::AddSequencedFxRow>()) {
        if (x->target.kind == commands::EffectChainTarget::Kind::Track)
            return fmt::format("AddSequencedFxRow slot={} {}", x->slot, x->effect_name);
        return fmt::format("AddSequencedFxRow kind={} index={} slot={} {}", static_cast<int>(x->target.kind), x->target.index,
                           x->slot, x->effect_name);
    }
    if (auto* x = c.get_if<cmd::SetSequencedFxRowBaseValue>()) return fmt::format("SetSequencedFxRowBaseValue row={} {}={}", x->row, x->param, x->value);
    if (auto* x = c.get_if<cmd::SetSequencedFxCellActive>()) return fmt::format("SetSequencedFxCellActive row={} step={}", x->row, x->step);
    if (auto* x = c.get_if<cmd::AddSequencedMidiFxRow>()) return fmt::format("AddSequencedMidiFxRow slot={}", x->slot);
    if (auto* x = c.get_if<cmd::SetSequencedMidiStepActive>()) return fmt::format("SetSequencedMidiStepActive row={} step={}", x->row, x->step);
    if (auto* x = c.get_if<cmd::SetSequencedFxRowStepCount>()) return fmt::format("SetSequencedFxRowStepCount row={} count={}", x->row, x->count);
    // Null params and an empty list both print n=0.
    if (auto* x = c.get_if<cmd::SetSequencedFxCellParams>())
        return fmt::format("SetSequencedFxCellParams row={} step={} n={}", x->row, x->step, x->params ? x->params->size() : 0);
    // The bypass, mute and solo lines name just the row, so a test can tell from them that the
    // command came and for which row, but no more.
    if (auto* x = c.get_if<cmd::SetSequencedFxRowBypass>()) return fmt::format("SetSequencedFxRowBypass row={}", x->row);
    if (auto* x = c.get_if<cmd::SetSequencedFxRowMute>()) return fmt::format("SetSequencedFxRowMute row={}", x->row);
    if (auto* x = c.get_if<cmd::SetSequencedFxRowSolo>()) return fmt::format("SetSequencedFxRowSolo row={}", x->row);
    if (auto* x = c.get_if<cmd::SetSequencedMidiRowStepCount>()) return fmt::format("SetSequencedMidiRowStepCount row={} count={}", x->row, x->count);
    if (auto* x = c.get_if<cmd::SetSequencedMidiRowBypass>()) return fmt::format("SetSequencedMidiRowBypass row={}", x->row);
    if (auto* x = c.get_if<cmd::SetSequencedMidiRowMute>()) return fmt::format("SetSequencedMidiRowMute row={}", x->row);
    if (auto* x = c.get_if<cmd::SetSequencedMidiRowSolo>()) return fmt::format("SetSequencedMidiRowSolo row={}", x->row);
    if (auto* x = c.get_if<cmd::GetInstrumentNoteNames>()) return fmt::format("GetInstrumentNoteNames track={}", x->track);
    if (auto* x = c.get_if<cmd::GetDrumSynthPattern>()) return fmt::format("GetDrumSynthPattern track={}", x->track);
    if (auto* x = c.get_if<cmd::SetTrackTrim>()) return fmt::format("SetTrackTrim track={} {}", x->track, x->trim);
    if (auto* x = c.get_if<cmd::AddReturnBus>()) return fmt::format("AddReturnBus {}", x->name);
    if (auto* x = c.get_if<cmd::SetReturnBusLevel>()) return fmt::format("SetReturnBusLevel bus={} {}", x->return_bus, x->level);
    if (auto* x = c.get_if<cmd::SetTrackSendLevel>()) return fmt::format("SetTrackSendLevel track={} bus={} {}", x->track, x->return_bus, x->level);
    if (auto* x = c.get_if<cmd::SetTrackSendPreFader>()) return fmt::format("SetTrackSendPreFader track={} bus={}", x->track, x->return_bus);
    if (auto* x = c.get_if<cmd::SetMonitorPolarity>()) return fmt::format("SetMonitorPolarity {} ch={}", x->inverted, x->channel);
    if (auto* x = c.get_if<cmd::SetTempoMap>()) return fmt::format("SetTempoMap n={}", x->points.size());
    if (auto* x = c.get_if<cmd::SetTimeSignatureMap>()) return fmt::format("SetTimeSignatureMap n={}", x->points.size());
    if (c.get_if<cmd::SetPunchRegion>()) return "SetPunchRegion";
    if (auto* x = c.get_if<cmd::SetMeteringMode>()) return fmt::format("SetMeteringMode {}", x->mode);
    if (auto* x = c.get_if<cmd::ReplaceTrackInstrument>()) return fmt::format("ReplaceTrackInstrument track={} {}", x->track, x->plugin_path);
    if (auto* x = c.get_if<cmd::GetInstrumentState>()) return fmt::format("GetInstrumentState track={}", x->track);
    if (auto* x = c.get_if<cmd::SetScratchDeckSample>()) return fmt::format("SetScratchDeckSample track={}", x->track);
    // Kinds without a line of their own still leave one, such as "command#12", so no command
    // vanishes from the order or the count. The number is the command's index and may shift when
    // kinds are added or reordered.
    return fmt::format("command#{}", c.index());
}

class RecordingSink final : public CommandSink {
public:
    // Both ends come from a single call, so they are assigned in the body instead of being
    // initialised one by one.
    RecordingSink() {
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        jobs_tx_ = std::move(tx);
        jobs_rx_ = std::move(rx);
    }
    void send(commands::EngineCommand command) override {
        // Draining first puts job commands ahead of the one being sent: if a job queued A and the
        // loader now sends B, the record reads A, B. Recording first would turn them round.
        take_job_commands();
        record(command);
    }
    // Hands out a copy of the sender. What is sent through it stays unrecorded until the next
    // send() or lines().
    commands::CommandSender job_sender() override { return jobs_tx_; }

    // Everything so far, job commands included.
    const std::vector<std::string>& lines() {
        // Picks up commands from jobs that ran after the last send(), which would otherwise be
        // missing. The result refers to the live list, so later calls can add to it and move its
        // elements.
        take_job_commands();
        return lines_;
    }
    // Lines that begin with `prefix`.
    std::vector<std::string> lines_starting(const std::string& prefix) {
        std::vector<std::string> out;
        // rfind from position 0 can match only at the very start. A prefix may cover several
        // kinds: "AddReturnBus" also matches "AddReturnBusEffectNode", and a trailing space
        // narrows it to the one.
        for (const auto& l : lines())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    // The last LoadProjectState's project, kept for inspection.
    std::unique_ptr<model::Project> loaded_project;

private:
    // Never waits: it takes what is queued now, in queue order, and stops when the queue is empty.
    void take_job_commands() {
        while (auto c = jobs_rx_.try_recv()) record(*c);
    }
    void record(commands::EngineCommand& c) {
        // The line must be built before the project is moved out below; afterwards the pointer is
        // null and the line would say tracks=0.
        lines_.push_back(describe(c));
        // Takes ownership, so the project outlives the command. A later LoadProjectState replaces
        // it, and one with a null project clears it.
        if (auto* x = c.get_if<commands::cmd::LoadProjectState>()) loaded_project = std::move(x->project);
    }
    std::vector<std::string> lines_;
    // Keeping a sender of its own holds the channel open for as long as the sink lives, even after
    // the jobs have dropped their copies.
    commands::CommandSender jobs_tx_;
    commands::CommandReceiver jobs_rx_;
};

}  // namespace plix::project::test
