#pragma once
// A texture store that keeps names and sizes only, for tests that check what a window would put
// on the GPU, and where a picture's textured geometry lands.

#include "frame_io/textures.hpp"
#include "headless_ui.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace plix::ui::test {

class FakeTextures final : public frame_io::TextureStore {
public:
    struct Upload {
        std::string name;
        std::uint32_t width, height;
        std::vector<std::uint8_t> rgba;
    };
    Result<ImTextureID> upload_rgba(std::string_view name, std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba) override {
        uploads.push_back({std::string(name), width, height, std::vector<std::uint8_t>(rgba.begin(), rgba.end())});
        // Past the atlas's identity (1), which the headless frames use.
        return stored[std::string(name)] = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(100 + ++next));
    }
    std::optional<ImTextureID> find(std::string_view name) const override {
        const auto it = stored.find(std::string(name));
        if (it == stored.end()) return std::nullopt;
        return it->second;
    }
    void free_texture(std::string_view name) override { stored.erase(std::string(name)); }
    std::vector<std::string> texture_names() const override {
        std::vector<std::string> out;
        for (const auto& [name, id] : stored) out.push_back(name);
        return out;
    }
    std::uint32_t max_texture_size() const override { return 4096; }

    std::vector<Upload> uploads;
    std::map<std::string, ImTextureID> stored;
    int next = 0;
};

// Registers a fake store for `ui`'s context while it lives.
struct ScopedFakeTextures {
    explicit ScopedFakeTextures(HeadlessUi& ui) : context(ui.window().imgui()) { frame_io::set_textures(context, &store); }
    ~ScopedFakeTextures() { frame_io::set_textures(context, nullptr); }
    FakeTextures store;
    ImGuiContext* context;
};

// The box around every triangle drawn with `texture` in the last frame; `any` is false when none was.
inline Ink textured_box(const HeadlessUi& ui, ImTextureID texture) {
    Ink out;
    for (const DrawnTriangle& t : ui.triangles()) {
        if (t.texture != texture) continue;
        out.any = true;
        for (const ImVec2& p : {t.a, t.b, t.c}) {
            out.drawn_min = ImVec2(std::min(out.drawn_min.x, p.x), std::min(out.drawn_min.y, p.y));
            out.drawn_max = ImVec2(std::max(out.drawn_max.x, p.x), std::max(out.drawn_max.y, p.y));
        }
    }
    return out;
}

}  // namespace plix::ui::test
