#pragma once
// The widget kit as the window shell drives it, made for one start of the shell: the state all
// windows share and the main window's toolkit context.

#include "frame_io/widget_kit.hpp"
#include "ui/context.hpp"

namespace plix::ui {

class ShellKit final : public frame_io::WidgetKit {
public:
    ShellKit() = default;
    ShellKit(const ShellKit&) = delete;
    ShellKit& operator=(const ShellKit&) = delete;

    UiShared& shared() { return shared_; }
    WindowContext& window() { return window_; }

    frame_io::KitWindow& main_window() override { return window_; }
    ImVec4 window_fill() const override;
    bool rebuild_fonts_if_needed() override { return shared_.fonts.rebuild_if_needed(); }
    void release_font_upload_copy() override { shared_.fonts.release_upload_copy(); }
    void set_waker(std::function<void()> wake) override { shared_.repaint.set_waker(std::move(wake)); }
    std::optional<Clock::duration> sleep_budget(Clock::time_point now) const override {
        return shared_.repaint.sleep_budget(now);
    }
    bool take_due_repaint(Clock::time_point now) override { return shared_.repaint.take_due(now); }
    void request_repaint_after(Clock::duration delay) override { shared_.repaint.request_repaint_after(delay); }

private:
    // The window's context goes before what it shares with the others.
    UiShared shared_;
    WindowContext window_{shared_};
};

}  // namespace plix::ui
