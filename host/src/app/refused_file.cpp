/*
 * Holds a single notice line under one id in the interface's memory: noting a file writes it,
 * clearing removes it, and without a current window the calls do nothing or yield null.
 */
#include "app/refused_file.hpp"

#include "base/utf8.hpp"
#include "ui/context.hpp"

#include <fmt/format.h>

#include <filesystem>

namespace plix::app {

namespace {

ImGuiID refused_file_id() { return ui::memory_id("refused_file_notice"); }

}  // namespace

void note_refused_file(std::string_view path, std::string_view reason) {
    if (!ui::has_current_window()) return;
    // Only the last path component is named: "/a/b/kick.wav" gives "kick.wav".
    const std::string name = utf8::lossy(std::filesystem::path(std::string(path)).filename().string());
    ui::memory().insert_temp(refused_file_id(), fmt::format("Could not load {}: {}", name, reason));
}

void clear_refused_file() {
    if (ui::has_current_window()) ui::memory().remove<std::string>(refused_file_id());
}

const std::string* refused_file_notice() {
    return ui::has_current_window() ? ui::memory().get_temp<std::string>(refused_file_id()) : nullptr;
}

}  // namespace plix::app
