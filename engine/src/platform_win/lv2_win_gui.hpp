#pragma once
// "lv2-gui-win": the thread that owns every LV2 plug-in UI window on Windows. Nodes send it open
// and close requests; values cross between a UI and its plug-in through two single-producer,
// single-consumer rings.

#include "platform_win/win_channel.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace plix::lv2_gui {

// One control value: port index, then the value.
struct ControlValue {
    uint32_t port = 0;
    float value = 0.0f;
};
static_assert(sizeof(ControlValue) == 8);

namespace detail {
struct ControlRing {
    explicit ControlRing(size_t capacity) : slots(capacity < 1 ? 1 : capacity) {}
    std::vector<ControlValue> slots;
    std::atomic<size_t> write{0};  // both count modulo 2 * capacity
    std::atomic<size_t> read{0};
};
}  // namespace detail

class RingProducer {
public:
    explicit RingProducer(std::shared_ptr<detail::ControlRing> r) : r_(std::move(r)) {}
    bool push(ControlValue v);  // false (dropped) when full
private:
    std::shared_ptr<detail::ControlRing> r_;
};
class RingConsumer {
public:
    explicit RingConsumer(std::shared_ptr<detail::ControlRing> r) : r_(std::move(r)) {}
    std::optional<ControlValue> pop();
    void discard_all();

private:
    std::shared_ptr<detail::ControlRing> r_;
};
std::pair<RingProducer, RingConsumer> make_control_ring(size_t capacity);

struct Lv2UiOpenRequest {
    std::string ui_uri;
    std::string ui_module_path;
    std::string ui_bundle_path;
    std::string plugin_uri;
    std::string name;
    std::vector<ControlValue> initial_values;
    std::unique_ptr<RingProducer> ui_to_plugin;
    std::unique_ptr<RingConsumer> plugin_to_ui;
    uint64_t key = 0;
    void* instance = nullptr;
    double sample_rate = 48000.0;
};

struct Lv2UiAck {};
struct OpenUi {
    std::unique_ptr<Lv2UiOpenRequest> request;
};
struct CloseUi {
    uint64_t key = 0;
    std::optional<win32::Sender<Lv2UiAck>> ack;
};
// What a node still had to release after a CloseUi that was not acknowledged in time: it runs on
// the thread after that close.
struct ReleaseAfterClose {
    std::function<void()> job;
};
using Lv2UiRequest = std::variant<OpenUi, CloseUi, ReleaseAfterClose>;

inline constexpr unsigned loop_pause_ms = 16;

// The sender of the thread's channel, starting "lv2-gui-win" on first use.
win32::Sender<Lv2UiRequest> lv2_ui_sender();

// A node's end: CloseUi for `key`, waiting at most `wait` for the acknowledgement; then
// `release` (the plug-in instance the UI was handed, the node's ring ends) runs. When the thread
// has not answered in time the UI may still be using them: `release` then runs there, after the
// close, instead of freeing them under it.
void close_ui_and_release(uint64_t key, std::function<void()> release,
                          std::chrono::milliseconds wait = std::chrono::seconds(3));

// The host window of an open UI (HWND), null when there is none. For tests and diagnostics.
void* lv2_ui_window(uint64_t key);

}  // namespace plix::lv2_gui
