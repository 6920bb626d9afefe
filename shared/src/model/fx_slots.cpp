#include "model/fx_slots.hpp"

#include "json/record.hpp"

namespace plix::model {

const json::Variant<SidechainSource>& json_variant(json::Tag<SidechainSource>) {
    using V = json::Variant<SidechainSource>;
    static const V v{"SidechainSource", {
        V::unit<SidechainNone>("None"),
        V::newtype<&SidechainTrack::index>("Track"),
        V::newtype<&SidechainReturnBus::index>("ReturnBus"),
    }};
    return v;
}

// The optional members are left out when empty and may be absent in either form; null reads as
// none for them, but not for the side-chain source.
const json::Record<FxSlotData>& json_record(json::Tag<FxSlotData>) {
    using T = FxSlotData;
    static const json::Record<T> r{"FxSlotData", {
        json::field<&T::fx_type>("fx_type"),
        json::field<&T::bypass>("bypass"),
        json::field<&T::values>("values"),
        json::field<&T::plugin_path>("plugin_path").or_default(std::nullopt).omit_if_none(),
        json::field<&T::sidechain_source>("sidechain_source")
            .or_default(SidechainNone{})
            .omit_if([](const SidechainSource& s) { return std::holds_alternative<SidechainNone>(s); }),
        json::field<&T::sequenced_grid>("sequenced_grid").or_default(std::nullopt).omit_if_none(),
        json::field<&T::ir_path>("ir_path").or_default(std::nullopt).omit_if_none(),
    }};
    return r;
}

}  // namespace plix::model
