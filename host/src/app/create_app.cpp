#include "app/create_app.hpp"

#include "app/plix_app.hpp"
#include "commands/engine_command.hpp"
#include "ui/shell_kit.hpp"
#include "ui/style.hpp"

namespace plix::app {

void apply_look(ui::UiShared& ui) {
    // The dark style is the only theme: it does not follow the desktop. Colours and spacing take
    // effect in the first frame, the fonts at the zoom once the atlas is rebuilt before it.
    ui.fonts.set_zoom(ui::start_zoom);
    ImGui::GetStyle() = ui::dark_style();
}

std::unique_ptr<shell::ShellApp> create_app(ui::UiShared& ui, commands::CommandSender command_tx,
                                            commands::CommandReceiver command_rx) {
    apply_look(ui);
    auto app = std::make_unique<PlixApp>(std::move(command_tx), std::move(command_rx));
    app->windows.detached_windows = make_sdl_window_host(ui);
    return app;
}

shell::MakeWindowStart on_widget_kit(CreateOnKit create) {
    return [create = std::move(create)] {
        auto kit = std::make_unique<ui::ShellKit>();
        ui::UiShared& shared = kit->shared();
        return shell::WindowStart{std::move(kit), [&shared, create] { return create(shared); }};
    };
}

}  // namespace plix::app
