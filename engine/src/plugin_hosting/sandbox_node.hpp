#pragma once
// An instrument plug-in running in a plix_plugin_host child. The audio thread moves each buffer
// through the shared block and never waits longer than a fraction of the buffer's period; every
// question to the child goes through the node's request thread ("plugin-writer-{}"), one at a
// time, and the node answers from what that thread last learned, so that no caller (the audio
// thread least of all) ever waits on the pipe. The watchdog ("plugin-watchdog-{}") restarts a
// child that died or hung, with its state and parameters.
//
// The sandbox keeps a crashing or hanging plug-in from taking the workstation down; it is no
// security boundary (the child runs with the user's rights).

#include "nodes/instrument_node.hpp"
#include "plugin_hosting/sandbox_block.hpp"
#include "rt/snapshot.hpp"
#include "rt/thread.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::sandbox {

struct SandboxOptions {
    // How long the audio thread waits for a block, in buffer periods. Offline renders and tests
    // that compare sample for sample may allow more; the live default keeps every other track on
    // time whatever the child does.
    double wait_periods = 0.5;
    // The least wait, whatever the buffer's period.
    double least_wait_seconds = 0.0;
};

// The least wait of an offline render: a child on a busy machine always answers within it, and a
// hung one still ends the wait.
inline constexpr double offline_wait_seconds = 10.0;

// What the main thread shows about sandboxed plug-ins that crashed: one entry per plug-in path.
struct SandboxCrash {
    std::string path;
    std::string reason;  // "signal 11 (Segmentation fault)", "exit status 3", "not responding"
    uint32_t restarts = 0;
    bool operator==(const SandboxCrash&) const = default;
};
std::vector<SandboxCrash> sandbox_crashes();
void clear_sandbox_crashes();

struct NodeShared;

class PluginNode final : public nodes::InstrumentNode {
public:
    static Result<std::unique_ptr<PluginNode>> create(const std::string& plugin_path, double sample_rate,
                                                      SandboxOptions options = {});
    ~PluginNode() override;

    void process(const nodes::ProcessArgs& args) override;
    bool split_at_changes() const override { return false; }  // changes go with their frames
    // The next block posted carries the restart, and the child restarts the plug-in before it
    // processes that block: nothing here waits for the child.
    void restart() override { restart_pending_.store(true, std::memory_order_relaxed); }
    void set_param(uint32_t id, float value) override;
    float get_param(uint32_t id) const override;
    // The list the request thread learned last. The view holds that table until the next call, and
    // the request thread frees the tables it replaced once no view holds them.
    std::span<const nodes::InstrumentParameter> parameters() const override;
    // Published by the request thread whenever it learns the list.
    rt::Published<nodes::ParameterTable>& parameter_table() override;
    void simulate_crash() override;
    void open_editor() override;
    nodes::NoteNames note_names() const override;
    std::optional<std::pair<uint32_t, float>> last_touched_param() const override;
    uint64_t latency_samples() const override;
    // The last state the node loaded or the child saved; each call asks for a fresh one.
    Result<std::vector<uint8_t>> save_state() override;
    // Kept as the node's state and handed to the request thread, which sends it.
    Status load_state(std::vector<uint8_t> state) override;
    bool state_pending() const override;
    // The render's own thread calls it before the first block; the audio thread reads the options.
    void render_offline() override;

    // For the tests and the status display.
    bool dead() const;
    uint32_t restarts() const;
    int child_pid() const;
    bool late() const { return late_; }
    uint64_t requests_answered() const;
    // The number of the last block posted; it runs on across restarts of the child.
    uint32_t last_request() const;
    // Blocks whose answer did not come before the call's deadline: each cost the caller its wait.
    // Calls made while the node is late or dead return silence without waiting, and count none.
    uint64_t waits_run_out() const { return waits_run_out_; }
    uint64_t watchdog_rounds() const;
    uint64_t crash_seen_in_round() const;

private:
    PluginNode() = default;
    void post_chunk(const nodes::ProcessArgs& args, size_t start, size_t frames, bool last);

    std::shared_ptr<NodeShared> s_;
    std::optional<rt::NamedThread> writer_, watchdog_;
    mutable rt::SnapshotReader<std::vector<nodes::InstrumentParameter>> params_reader_;
    mutable std::optional<rt::SnapshotReader<std::vector<nodes::InstrumentParameter>>::Guard> params_held_;
    mutable rt::SnapshotReader<nodes::NoteNames> names_reader_;
    mutable rt::SnapshotReader<std::vector<uint8_t>> state_reader_;

    bool late_ = false;
    // Kept until a block carries it: a block not posted (the child late or dead) takes none.
    std::atomic<bool> restart_pending_{false};
    bool change_unconfirmed_ = false;
    uint32_t touched_seen_ = 0;
    uint64_t waits_run_out_ = 0;
    std::optional<std::chrono::steady_clock::time_point> late_since_;
    std::array<WireNote, max_notes> notes_{};
    std::array<WireParam, max_params> params_{};
    std::array<WireExpression, max_expressions> expressions_{};
    std::array<WireController, max_controllers> controllers_{};
};

Result<nodes::InstrumentNodePtr> create_sandboxed_instrument(const std::string& plugin_path, double sample_rate);

}  // namespace plix::sandbox
