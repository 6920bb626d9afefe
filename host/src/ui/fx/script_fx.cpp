#include "ui/fx/panels.hpp"

#include "script/format.hpp"
#include "ui/painting.hpp"
#include "ui/param_controls.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <sys/stat.h>

#include <map>

namespace plix::fx {

namespace {

// The header as last read, with the file's size and modification time then.
struct CachedHeader {
    std::int64_t size = -1;
    std::int64_t mtime_ns = -1;
    Result<script::ScriptInfo> info = Error{""};
};

}  // namespace

Result<script::ScriptInfo> script_header(const std::string& path) {
    static std::map<std::string, CachedHeader> cache;
    struct stat st {};
    // A FIFO or device would block the interface on its read: only regular files are script files.
    if (::stat(path.c_str(), &st) != 0) return Error{fmt::format("Cannot read '{}': no such file", path)};
    if (!S_ISREG(st.st_mode)) return Error{fmt::format("Cannot read '{}': not a regular file", path)};
    const std::int64_t mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    auto& entry = cache[path];
    // The header is parsed again only when the file changed, not in every frame.
    if (entry.size != st.st_size || entry.mtime_ns != mtime) {
        entry.size = st.st_size;
        entry.mtime_ns = mtime;
        entry.info = script::read_info(path);
    }
    return entry.info;
}

void script_fx_panel(FxPanelArgs& a) {
    ImGui::PushID("script_fx_panel");
    const auto info = script_header(a.slot.plugin_path.value_or(""));
    if (!info.ok()) {
        ui::label_sized(fmt::format("\u26a0 Script error: {}", info.error()), 11, IM_COL32(255, 100, 100, 255));
        ImGui::PopID();
        return;
    }
    for (const auto& p : info->params)
        while (a.slot.values.size() <= p.index) a.slot.values.push_back(0.0f);
    const float z = widgets::panel_zoom();
    if (!info->name.empty()) {
        ui::label_sized(fmt::format("\U0001F4DC {}", info->name), 12, IM_COL32(0xeb, 0xeb, 0xf0, 255));
        if (!info->description.empty()) widgets::caption_label_muted(info->description);
        ImGui::Dummy(ImVec2(0, snap32(2 * z)));
    }
    if (info->params.empty()) {
        widgets::caption_label_muted("No parameters defined");
        ImGui::PopID();
        return;
    }
    FxParamContext ctx = param_context(a);
    const float right = ImGui::GetContentRegionAvail().x + ImGui::GetCursorScreenPos().x;
    for (std::size_t i = 0; i < info->params.size(); ++i) {
        const auto& p = info->params[i];
        ImGui::PushID(static_cast<int>(i));
        widgets::param_knob_cell_fx(ctx, {p.name.c_str(), p.index, false, p.min, p.max}, 26 * z);
        ImGui::PopID();
        // Wraps when the next knob would pass the right edge.
        if (i + 1 < info->params.size() && ImGui::GetItemRectMax().x + 60 * z < right) ImGui::SameLine();
    }
    ImGui::Dummy(ImVec2(0, snap32(2 * z)));
    widgets::caption_label_muted(*a.slot.plugin_path);
    ImGui::PopID();
}

}  // namespace plix::fx
