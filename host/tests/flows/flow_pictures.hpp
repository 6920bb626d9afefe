#pragma once
// What the flow tests read from the screenshots of a run: the pixels of an xwd picture, and where
// a widget of that moment stood on the display.

#include "flow_run.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace plix::flows {

// A screenshot as xwd writes it: true-colour pixels of 3 or 4 bytes, compared as they are stored.
struct Shot {
    std::size_t width = 0, height = 0, stride = 0, offset = 0, pixel = 0;
    std::string bytes;
    std::uint32_t at(std::size_t x, std::size_t y) const {
        const std::size_t i = offset + y * stride + pixel * x;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < pixel; ++k) v |= std::uint32_t(std::uint8_t(bytes[i + k])) << (8 * k);
        return v;
    }
};

inline std::optional<Shot> read_xwd(const fs::path& p) {
    Shot s;
    s.bytes = read_file(p);
    if (s.bytes.size() < 100) return std::nullopt;
    auto field = [&](std::size_t n) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v = v << 8 | std::uint8_t(s.bytes[4 * n + k]);
        return v;
    };
    // Pixels of 24 bits are packed in 3 bytes, a line padded beyond them.
    s.width = field(4), s.height = field(5), s.stride = field(12), s.pixel = field(11) / 8;
    s.offset = field(0) + 12 * std::size_t(field(19));
    if ((s.pixel != 3 && s.pixel != 4) || s.stride < s.pixel * s.width || s.offset + s.stride * s.height > s.bytes.size())
        return std::nullopt;
    return s;
}

struct Rect {
    long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Placed {
    std::string label;
    Rect on_display;
};

// The widgets of the picture `name` of the run, where they were on the display.
inline std::vector<Placed> widgets_in_shot(const fs::path& run, const std::string& name) {
    std::istringstream origin(read_file(run / (name + ".origin")));
    long ox = 0, oy = 0;
    origin >> ox >> oy;
    std::vector<Placed> out;
    std::istringstream lines(read_file(run / (name + ".widgets.txt")));
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::istringstream rest(line.substr(tab + 1));
        Rect r;
        rest >> r.x0 >> r.y0 >> r.x1 >> r.y1;
        out.push_back({line.substr(0, tab), Rect{r.x0 + ox, r.y0 + oy, r.x1 + ox, r.y1 + oy}});
    }
    return out;
}

inline bool same_pixels(const Shot& a, const Shot& b, Rect r) {
    for (long y = std::max(0L, r.y0); y < std::min<long>(r.y1, a.height); ++y)
        for (long x = std::max(0L, r.x0); x < std::min<long>(r.x1, a.width); ++x)
            if (a.at(x, y) != b.at(x, y)) return false;
    return true;
}

// Where the widget labelled `label` stood on the display in the picture `name` of the run.
inline std::optional<Rect> widget_in_shot(const fs::path& run, const std::string& name, const std::string& label) {
    for (const auto& w : widgets_in_shot(run, name))
        if (w.label == label) return w.on_display;
    return std::nullopt;
}

// The run's screenshots as PNG files too, to look at with any viewer.
inline void keep_pictures_as_png(const fs::path& run) {
    if (!have("convert") || !fs::is_directory(run)) return;
    for (const auto& e : fs::directory_iterator(run))
        if (e.path().extension() == ".xwd") {
            const std::string png = fs::path(e.path()).replace_extension(".png").string();
            (void)std::system(("convert '" + e.path().string() + "' '" + png + "' 2>/dev/null").c_str());
        }
}

}  // namespace plix::flows
