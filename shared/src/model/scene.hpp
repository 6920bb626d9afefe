#pragma once
// A scene of the clip launcher; a scene chain names it by its position in the project's list.

#include <optional>
#include <string>

#include <array>
#include <cstdint>

namespace plix::json {
template <class T>
struct Tag;
template <class T>
class Record;
template <class E>
class Enum;
}  // namespace plix::json

namespace plix::model {

struct SceneData {
    std::string name;
    std::optional<std::array<std::uint8_t, 3>> color;

    static SceneData make_default() { return {}; }
    bool operator==(const SceneData&) const = default;
};

// File record; the project's `scenes` is a list of them.
const json::Record<SceneData>& json_record(json::Tag<SceneData>);

}  // namespace plix::model
