#pragma once
// What the assistants' system prompts are filled with.

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

namespace plix::services::ai_provider {

inline constexpr std::array<std::string_view, 12> root_names = {"C", "C#", "D", "D#", "E", "F",
                                                                "F#", "G", "G#", "A", "A#", "B"};

// Each "{}" of the template takes the next value, in order; other braces stay as they are.
inline std::string fill(std::string_view line, std::initializer_list<std::string> values) {
    std::string out;
    auto next = values.begin();
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '{' && i + 1 < line.size() && line[i + 1] == '}' && next != values.end()) {
            out += *next++;
            ++i;
        } else {
            out += line[i];
        }
    }
    return out;
}

}  // namespace plix::services::ai_provider
