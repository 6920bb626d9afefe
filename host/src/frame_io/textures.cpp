#include "frame_io/textures.hpp"

#include <algorithm>
#include <utility>

namespace plix::frame_io {

namespace {

// Only the UI thread draws and sets renderers up; a handful of windows at most.
std::vector<std::pair<ImGuiContext*, TextureStore*>>& registry() {
    static std::vector<std::pair<ImGuiContext*, TextureStore*>> r;
    return r;
}

}  // namespace

TextureStore* textures() {
    ImGuiContext* current = ImGui::GetCurrentContext();
    if (!current) return nullptr;
    for (const auto& [context, store] : registry())
        if (context == current) return store;
    return nullptr;
}

void set_textures(ImGuiContext* context, TextureStore* store) {
    auto& r = registry();
    std::erase_if(r, [&](const auto& e) { return e.first == context; });
    if (context && store) r.emplace_back(context, store);
}

}  // namespace plix::frame_io
