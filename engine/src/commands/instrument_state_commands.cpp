#include "commands/instrument_state_commands.hpp"

#include "commands/engine_command.hpp"
#include "commands/handler_support.hpp"

namespace plix::commands {

namespace {

// The command goes to the instrument whole; an instrument that does not know it lets it go.
// Without an instrument it leaves with the message.
// What the instrument swapped into the command (the gesture or sample it replaced) leaves the
// audio thread with the spent messages.
template <class C>
void forward(EngineContext& ctx, C& c) {
    auto* instrument = track_instrument(ctx, c.track);
    if (!instrument) return;
    EngineCommand whole(std::move(c));
    instrument->handle_command(std::move(whole));
    if (auto* spent = ctx.links.spent.get()) spent->retire(std::move(whole));
}

}  // namespace

void handle(EngineContext& ctx, cmd::GetInstrumentNoteNames& c) {
    auto* instrument = track_instrument(ctx, c.track);
    // No answer: the sender leaves with the spent message, and the asker sees the channel close
    // once the collector drops it; dropped here, it would free a channel the asker let go of.
    if (!instrument) return;
    (void)reply_now(c.reply, instrument->note_names());
}

void handle(EngineContext& ctx, cmd::GetLastTouchedParam& c) {
    auto* instrument = track_instrument(ctx, c.track);
    (void)reply_now(c.reply, instrument ? instrument->last_touched_param() : std::nullopt);
}

void handle(EngineContext& ctx, cmd::GetInstrumentState& c) {
    std::optional<std::vector<uint8_t>> answer;
    if (auto* instrument = track_instrument(ctx, c.track)) {
        auto saved = instrument->save_state();
        if (saved.ok()) answer = std::move(saved.value());
    }
    (void)reply_now(c.reply, std::move(answer));
}

void handle(EngineContext& ctx, cmd::LoadInstrumentState& c) {
    // A state the instrument rejects leaves it as it was; the error is not reported. A prepared
    // state is swapped in, and the one it replaced leaves with the message.
    auto* instrument = track_instrument(ctx, c.track);
    if (!instrument) return;
    if (c.prepared && instrument->adopt_state(c.prepared)) return;
    (void)instrument->load_state(std::move(c.state));
}

void handle(EngineContext& ctx, cmd::GetScratchDeckState& c) {
    auto* instrument = track_instrument(ctx, c.track);
    (void)reply_now(c.reply, instrument ? instrument->shared_handle_word() : uint64_t{0});
}

void handle(EngineContext& ctx, cmd::GetImageSynthState& c) {
    auto* instrument = track_instrument(ctx, c.track);
    (void)reply_now(c.reply, instrument ? instrument->shared_ui_state() : std::nullopt);
}

void handle(EngineContext& ctx, cmd::SetScratchDeckGesture& c) { forward(ctx, c); }
void handle(EngineContext& ctx, cmd::SetScratchDeckSample& c) { forward(ctx, c); }
void handle(EngineContext& ctx, cmd::ResetScratchDeckSample& c) { forward(ctx, c); }
void handle(EngineContext& ctx, cmd::SetImageSynthImage& c) { forward(ctx, c); }
void handle(EngineContext& ctx, cmd::ClearImageSynthImage& c) { forward(ctx, c); }

}  // namespace plix::commands
