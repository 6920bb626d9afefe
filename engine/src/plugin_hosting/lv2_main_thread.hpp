#pragma once
// The work of an LV2 instrument or insert that the audio thread must not do, done on "shared-gui": state
// saves (answered from copies kept ready, the last good state kept when a save fails), state
// restores (which the plug-in must not see while it runs), and the UI's opening (its rings and
// request). The audio thread only raises requests, copies the control values it owns, and swaps
// in what the other side prepared.

#include "plugin_hosting/lv2_instance.hpp"
#include "plugin_hosting/lv2_state.hpp"
#include "plugin_hosting/shared_gui.hpp"
#include "plugin_hosting/state_hand_over.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plix::plugin_hosting {

class Lv2MainThread final : public MainThreadService {
public:
    // Made on the loader thread before the instance runs; seeds the saved state. An insert's
    // lines carry the insert's tag and wording.
    Lv2MainThread(Lv2Instance& instance, bool insert);
    ~Lv2MainThread() override;
    void on_gui_turn() override;

    // Made and polled by "shared-gui" from now on (the thread is started and has turned once).
    static std::shared_ptr<Lv2MainThread> start(Lv2Instance& instance, bool insert);
    // No call into the instance after it returns (a turn under way is waited for); not on the
    // audio thread.
    void stop();

    // Audio thread. `begin_run` opens a block: false while a restore runs (the block is then
    // silent); otherwise the restored control values, a new UI link and the control values that
    // a request waits for are taken, and `end_run` closes it.
    bool begin_run(Lv2Instance& inst);
    void end_run();
    void request_save(const Lv2Instance& inst);
    // A state the plug-in had before the latest load is never handed out.
    // A question is answered only by a save made from control values at least as new as those
    // of when it was first asked.
    bool take_saved(std::vector<uint8_t>& out) { return state_.take_saved(out, inst_->control_changes); }
    bool hand_over_load(std::vector<uint8_t>&& bytes) { return state_.hand_over_load(std::move(bytes)); }
    // Any thread: a load handed over has not been applied yet.
    bool load_pending() const { return state_.load_pending(); }
    void request_editor(const Lv2Instance& inst);

private:
    static constexpr uint32_t want_save = 1, want_editor = 2;
    static constexpr int idle = 0, running = 1, restoring = 2;

    void take_snapshot(const Lv2Instance& inst);  // audio thread
    void open_editor(Lv2Instance& inst);
    void free_spent_link();
    // True when the prepared restore ran (or failed for good); false to try again next turn.
    bool restore(Lv2Instance& inst);
    void load_failed(const Lv2Instance& inst, const std::string& why) const;

    std::mutex mutex_;  // held by the turn and by `detach`, never by the audio thread
    Lv2Instance* inst_;
    const bool insert_;

    std::atomic<int> gate_{idle};
    std::atomic<uint32_t> wants_{0};
    // audio -> gui: the control values as the audio thread saw them when a request was made.
    std::vector<float> snapshot_;
    uint32_t snapshot_stamp_ = 0;  // the instance's control changes when the snapshot was taken
    std::atomic<bool> snapshot_ready_{false};
    // gui -> audio: control values of a restore, written and read only while holding the gate.
    std::vector<Lv2ControlEntry> restored_controls_;
    std::atomic<bool> controls_ready_{false};
    // gui -> audio: a UI's new link; audio -> gui: the one it replaced.
    std::atomic<Lv2EditorLink*> link_incoming_{nullptr};
    std::atomic<Lv2EditorLink*> link_spent_{nullptr};

    StateHandOver state_;
    std::optional<lv2::PreparedRestore> pending_;  // a restore waiting for the gate
    std::vector<uint8_t> pending_bytes_;
};

}  // namespace plix::plugin_hosting
