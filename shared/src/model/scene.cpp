/*
 * Maps a scene to its JSON form: the name is required, while an absent color reads as none.
 */
#include "model/scene.hpp"

#include "json/record.hpp"

namespace plix::model {

const json::Record<SceneData>& json_record(json::Tag<SceneData>) {
    using T = SceneData;
    static const json::Record<T> r{"SceneData", {
        json::field<&T::name>("name"),
        json::field<&T::color>("color").or_default(std::nullopt),
    }};
    return r;
}

}  // namespace plix::model
