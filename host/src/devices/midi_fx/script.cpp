// A script effect's editor: its declared name and description and one knob per declared
// parameter, or why the script cannot be read.

#include "devices/midi_fx/panels.hpp"
#include "devices/midi_fx/script_header.hpp"

#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <vector>

namespace plix::devices::midi_fx_panels {

namespace {

// What the file looked like when its header was read: a changed size or time reads it again. A
// file that could not be looked at is told by the error of the look.
struct FileMark {
    bool found = false;
    int error = 0;
    std::int64_t size = 0;
    std::int64_t mtime_s = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const FileMark&) const = default;
};

FileMark mark_of(const std::string& path) {
    struct stat st {};
    // stat() looks at the entry only: it never opens the file, so a FIFO cannot hold the frame.
    if (::stat(path.c_str(), &st) != 0) return {false, errno, 0, 0, 0};
    return {true, 0, static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

struct Cached {
    FileMark mark;
    ScriptHeader header;
};

std::map<std::string, Cached>& cache() {
    static std::map<std::string, Cached> entries;
    return entries;
}

std::uint64_t g_reads = 0;

constexpr ImU32 kError = IM_COL32(0xff, 0x64, 0x64, 255);
constexpr ImU32 kMuted = IM_COL32(0x9b, 0xa0, 0xaa, 255);
constexpr ImU32 kGreen = IM_COL32(0x4c, 0xd9, 0x64, 255);

void script_header_row(const script::ScriptInfo& info, const std::string& path) {
    const std::string name = info.name.empty() ? script_stem(path) : info.name;
    ui::label_sized(fmt::format("{} {}", ui::icons::text(ui::icons::scroll), name), 11, kGreen);
    if (!info.description.empty()) {
        ImGui::SameLine();
        ui::label_sized(fmt::format("\u2014 {}", info.description), 9, kMuted);
    }
}

void script_param_knobs(MidiFxParamCtx& ctx, const std::vector<script::ParamDecl>& decls, float z) {
    const float size = 28 * z;
    const float cell = devices::knob_cell_size(size, z).x;
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    for (std::size_t i = 0; i < decls.size(); ++i) {
        const auto& d = decls[i];
        if (i > 0) {
            ImGui::SameLine();
            // The row wraps when the next cell would pass the card's edge.
            if (ImGui::GetCursorScreenPos().x + cell > right) ImGui::NewLine();
        }
        ImGui::PushID(static_cast<int>(i));
        devices::param_knob_cell(ctx, {d.name.c_str(), d.index, false, d.min, d.max}, size);
        ImGui::PopID();
    }
}

}  // namespace

const ScriptHeader& script_header(const std::string& path) {
    const FileMark mark = mark_of(path);
    auto& entries = cache();
    auto it = entries.find(path);
    if (it != entries.end() && it->second.mark == mark) return it->second.header;
    Cached fresh;
    fresh.mark = mark;
    // The reader takes regular files only, opens them without waiting and refuses one above the
    // size limit before reading it; its error is what the card shows.
    ++g_reads;
    if (auto info = script::read_info(path)) fresh.header.info = std::move(*info);
    else fresh.header.error = info.error();
    auto& slot = entries[path];
    slot = std::move(fresh);
    return slot.header;
}

std::uint64_t script_header_reads() { return g_reads; }

void script_midi_fx_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track,
                          std::uint64_t slot_index, const std::string& path) {
    const float z = ui::panel_zoom();
    const ScriptHeader& header = script_header(path);
    if (!header.info) {
        ui::label(fmt::format("\u26a0 Script error: {}", header.error), kError);
        return;
    }
    // A copy: the names label the knobs while the list below grows.
    const script::ScriptInfo info = *header.info;
    ImGui::PushID("script_midi_fx");
    script_header_row(info, path);
    ImGui::Dummy(ImVec2(0, 4));
    if (info.params.empty()) {
        ui::label_sized("No parameters defined", 10, kMuted);
        ImGui::PopID();
        return;
    }
    auto& values = slot.parameters;
    for (const auto& d : info.params) {
        while (values.size() <= d.index) {
            const std::size_t next = values.size();
            float v = 0.0f;
            for (const auto& e : info.params)
                if (e.index == next) {
                    v = e.default_value;
                    break;
                }
            values.push_back(v);
        }
    }
    MidiFxParamCtx ctx{values, tx, slot.fx_type, track, slot_index};
    script_param_knobs(ctx, info.params, z);
    ImGui::PopID();
}

}  // namespace plix::devices::midi_fx_panels
