#pragma once
// A scene of the clip launcher; a scene chain names it by its position in the project's list.

#include <optional>
#include <string>

#include <array>
#include <cstdint>

namespace plix::model {

struct SceneData {
    std::string name;
    std::optional<std::array<std::uint8_t, 3>> color;

    static SceneData make_default() { return {}; }
    bool operator==(const SceneData&) const = default;
};

}  // namespace plix::model
