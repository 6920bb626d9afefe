// The workstation program: logger, X11 thread set-up, the engine command channel, then the
// window shell with each renderer in turn until one runs.

#include "app/create_app.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "commands/engine_command.hpp"
#include "rt/thread.hpp"
#include "shell/renderer.hpp"
#include "shell/session_bus.hpp"
#include "shell/text_locale.hpp"
#include "shell/window_shell.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Several threads may talk to X11 (plug-in editors); the library must know before any
// connection exists. A system without X11 (Wayland only) goes on silently.
void prepare_x11_threads() {
    void* lib = dlopen("libX11.so.6", RTLD_LAZY);
    if (!lib) lib = dlopen("libX11.so", RTLD_LAZY);
    if (!lib) return;
    using InitThreads = int (*)();
    auto init = reinterpret_cast<InitThreads>(dlsym(lib, "XInitThreads"));
    if (!init) return;
    const int status = init();
    plix::log::debug("[main] XInitThreads returned {} before the window shell started", status);
    // The library stays loaded for the life of the process.
}

}  // namespace

int main() {
    using namespace plix;
    // First, while no other thread reads the environment: the window library must not launch a
    // session bus that would outlive the program.
    shell::keep_from_launching_session_bus();
    shell::limit_software_renderer_threads(rt::available_processors());
    // Before the window library starts: it converts the window's title by the character type.
    shell::use_utf8_character_type();
    if (!log::install()) {
        std::fprintf(stderr, "Unable to install global subscriber\n");
        return 101;
    }
    prepare_x11_threads();

    auto [command_tx, command_rx] = rt::unbounded<commands::EngineCommand>();
    std::optional<commands::CommandReceiver> receiver(std::move(command_rx));

    const char* env = std::getenv("PLIX_RENDERER");
    const auto renderers = shell::renderer_list(env && utf8::valid(env) ? env : nullptr);
    std::string last_error;
    for (const auto kind : renderers) {
        const auto name = shell::renderer_name(kind);
        log::info("Trying renderer: {}", name);
        shell::WindowOptions options;
        options.renderer = kind;
        auto create = [&](ui::UiShared& ui) {
            // The receiver goes to the first application built; a later attempt (after a failure
            // that came once an application existed) gets a fresh channel.
            if (!receiver) {
                auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
                command_tx = std::move(tx);
                receiver.emplace(std::move(rx));
            }
            auto rx = std::move(*receiver);
            receiver.reset();
            return app::create_app(ui, command_tx, std::move(rx));
        };
        auto status = shell::run("Plix Host", options, app::on_widget_kit(create));
        if (status) return 0;
        last_error = status.error();
        log::warn("Renderer {} failed: {}. Trying fallback\u2026", name, last_error);
    }
    std::fprintf(stderr, "Error: All renderers failed. Last error: %s\n", last_error.c_str());
    return 1;
}
