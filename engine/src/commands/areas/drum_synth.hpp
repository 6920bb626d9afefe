#pragma once
// Engine commands: commands for the built-in drum synthesizer, handed to its instrument.

#include "commands/areas/common.hpp"
#include "model/drum_pattern.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

// What the drum synthesizer answers for a randomized channel and for a loaded preset, and the
// whole editable state it saves as a preset: the drum synthesizer defines them; the engine only
// carries them between the instrument and the user interface.
class DrumSynthAnswer {
public:
    virtual ~DrumSynthAnswer() = default;
};
class DrumSynthPreset {
public:
    virtual ~DrumSynthPreset() = default;
    // Takes the copy of the pattern that completes the answer (see `DrumPresetReply`).
    virtual void take_pattern(const zirkan::Pattern& pattern) = 0;
};
using DrumSynthAnswerPtr = std::unique_ptr<DrumSynthAnswer>;
using DrumSynthPresetPtr = std::unique_ptr<DrumSynthPreset>;
// The patterns the instrument keeps by clip slot.
using DrumSynthSlotPatterns = std::vector<std::pair<uint64_t, zirkan::Pattern>>;
// The same without copies: the instrument never changes a pattern it holds, it only replaces it,
// so a reply can share the one it plays.
using SharedDrumPattern = std::shared_ptr<const zirkan::Pattern>;
using DrumSynthSlotSnapshot = std::vector<std::pair<uint64_t, SharedDrumPattern>>;
// Clip slots whose patterns the instrument keeps: its storage is reserved for this many keys
// before it reaches the audio thread, and so is every slot-pattern reply.
inline constexpr std::size_t drum_synth_clip_pattern_room = 1024;

// Replies whose copies the audio thread does not make. The instrument hands over shared
// snapshots (and fills storage the asker sent along); the copy the asker receives is made, and
// sent, when the spent command is destroyed, which in the engine happens on the
// garbage-collection thread. A reply left unprepared closes the asker's channel instead.
struct DrumPatternReply {
    rt::ReplySender<zirkan::Pattern> sender;
    SharedDrumPattern snapshot;

    DrumPatternReply() = default;
    DrumPatternReply(rt::ReplySender<zirkan::Pattern>&& s) noexcept : sender(std::move(s)) {}
    DrumPatternReply(DrumPatternReply&&) noexcept = default;
    DrumPatternReply& operator=(DrumPatternReply&& o) noexcept {
        if (this != &o) {
            finish();
            sender = std::move(o.sender);
            snapshot = std::move(o.snapshot);
        }
        return *this;
    }
    ~DrumPatternReply() { finish(); }
    void finish() {
        if (snapshot && sender) sender.send(*snapshot);
        snapshot.reset();
        sender = {};
    }
};

struct DrumSlotPatternsReply {
    rt::ReplySender<DrumSynthSlotPatterns> sender;
    DrumSynthSlotSnapshot snapshot;
    bool ready = false;

    DrumSlotPatternsReply() = default;
    DrumSlotPatternsReply(rt::ReplySender<DrumSynthSlotPatterns>&& s) : sender(std::move(s)) {
        snapshot.reserve(drum_synth_clip_pattern_room);
    }
    DrumSlotPatternsReply(DrumSlotPatternsReply&& o) noexcept
        : sender(std::move(o.sender)), snapshot(std::move(o.snapshot)), ready(std::exchange(o.ready, false)) {}
    DrumSlotPatternsReply& operator=(DrumSlotPatternsReply&& o) noexcept {
        if (this != &o) {
            finish();
            sender = std::move(o.sender);
            snapshot = std::move(o.snapshot);
            ready = std::exchange(o.ready, false);
        }
        return *this;
    }
    ~DrumSlotPatternsReply() { finish(); }
    void finish() {
        if (ready && sender) {
            DrumSynthSlotPatterns out;
            out.reserve(snapshot.size());
            for (const auto& [key, pattern] : snapshot)
                if (pattern) out.emplace_back(key, *pattern);
            sender.send(std::move(out));
        }
        ready = false;
        snapshot.clear();
        sender = {};
    }
};

struct DrumPresetReply {
    rt::ReplySender<DrumSynthPresetPtr> sender;
    // The storage the instrument fills, of the instrument's own type (made by the asker).
    DrumSynthPresetPtr box;
    SharedDrumPattern pattern;
    bool ready = false;

    DrumPresetReply() = default;
    DrumPresetReply(rt::ReplySender<DrumSynthPresetPtr>&& s, DrumSynthPresetPtr storage = {}) noexcept
        : sender(std::move(s)), box(std::move(storage)) {}
    DrumPresetReply(DrumPresetReply&& o) noexcept
        : sender(std::move(o.sender)), box(std::move(o.box)), pattern(std::move(o.pattern)),
          ready(std::exchange(o.ready, false)) {}
    DrumPresetReply& operator=(DrumPresetReply&& o) noexcept {
        if (this != &o) {
            finish();
            sender = std::move(o.sender);
            box = std::move(o.box);
            pattern = std::move(o.pattern);
            ready = std::exchange(o.ready, false);
        }
        return *this;
    }
    ~DrumPresetReply() { finish(); }
    void finish() {
        if (ready && sender && box) {
            if (pattern) box->take_pattern(*pattern);
            sender.send(std::move(box));
        }
        ready = false;
        pattern.reset();
        box.reset();
        sender = {};
    }
};

namespace cmd {

// The pattern's byte encoding for the active clip is made by the sender
// (`prepare_drum_pattern`), so that the audio thread only swaps it into the clip.
// The instrument keeps the pattern itself (for the active clip as well), so it arrives shared; the
// patterns it replaces leave with the message.
struct SetDrumSynthPattern {
    SharedDrumPattern pattern;
    uint64_t track{};
    std::optional<std::vector<uint8_t>> encoded;
    SharedDrumPattern replaced{};
};
struct SelectDrumSynthPatchSet {
    uint64_t track{};
    bool use_set_b{};
};
struct RandomizeDrumSynthChannel {
    rt::ReplySender<DrumSynthAnswerPtr> reply;
    uint64_t track{};
    uint64_t channel{};
    uint8_t variation{};
    uint8_t archetype{};
    // The answer's storage, of the instrument's own type, made by the asker.
    DrumSynthAnswerPtr answer{};
};
struct SetDrumSynthFillMode {
    uint64_t track{};
    bool fill{};
};
struct GetDrumSynthPattern {
    DrumPatternReply reply;
    uint64_t track{};
};
// The clip a drum-synthesizer track plays in this buffer, sent before the tracks run; named as the
// other drum-synthesizer commands here rather than after the instrument.
struct PlayDrumSynthSlotPattern {
    bool playing{};
    uint64_t slot{};
    uint64_t track{};
    double start_beats{};
    // The pattern the activated clip's pattern replaced, leaving with the message.
    SharedDrumPattern replaced{};
};
struct GetDrumSynthSlotPatterns {
    DrumSlotPatternsReply reply;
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
    DrumPresetReply reply;
    uint64_t track{};
};
struct LoadDrumSynthPreset {
    rt::ReplySender<DrumSynthAnswerPtr> reply;
    DrumSynthPresetPtr preset;
    uint64_t track{};
    DrumSynthAnswerPtr answer{};  // as for RandomizeDrumSynthChannel
};

}  // namespace cmd

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::SetDrumSynthPattern command);
SendRefusal send_record(CommandSender& tx, cmd::SelectDrumSynthPatchSet command);
SendRefusal send_record(CommandSender& tx, cmd::RandomizeDrumSynthChannel command);
SendRefusal send_record(CommandSender& tx, cmd::SetDrumSynthFillMode command);
SendRefusal send_record(CommandSender& tx, cmd::GetDrumSynthPattern command);
SendRefusal send_record(CommandSender& tx, cmd::PlayDrumSynthSlotPattern command);
SendRefusal send_record(CommandSender& tx, cmd::GetDrumSynthSlotPatterns command);
SendRefusal send_record(CommandSender& tx, cmd::SetDrumSynthChannelMute command);
SendRefusal send_record(CommandSender& tx, cmd::SetDrumSynthChannelSolo command);
SendRefusal send_record(CommandSender& tx, cmd::GetDrumSynthPreset command);
SendRefusal send_record(CommandSender& tx, cmd::LoadDrumSynthPreset command);

// Off the audio thread: the command with the pattern's encoding.
cmd::SetDrumSynthPattern prepare_drum_pattern(zirkan::Pattern pattern, uint64_t track);
// The clip length a pattern gives: the longest channel (steps over steps per beat) of those with
// steps, at least a quarter beat.
double drum_pattern_length_beats(const zirkan::Pattern& pattern) noexcept;
}  // namespace plix::commands
