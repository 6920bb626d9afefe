/*
 * Maps a return bus to its JSON form: only the name is required, an absent volume reads as 1.0 and
 * the other keys fall back to their type's default.
 */
#include "model/return_bus.hpp"

#include "json/record.hpp"

namespace plix::model {

const json::Record<ReturnBusData>& json_record(json::Tag<ReturnBusData>) {
    using T = ReturnBusData;
    static const json::Record<T> r{"ReturnBusData", {
        json::field<&T::name>("name"),
        json::field<&T::volume>("volume").or_default(1.0f),
        json::field<&T::fx>("fx").or_type_default(),
        json::field<&T::modulation_rack>("modulation_rack").or_type_default(),
        json::field<&T::automation>("automation").or_type_default(),
    }};
    return r;
}

}  // namespace plix::model
