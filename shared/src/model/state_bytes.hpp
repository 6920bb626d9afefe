#pragma once
// A plug-in's saved state inside a project file: one base64 text, a third larger than the bytes.
// Written as a list of numbers, one to a line, a sampler's 100 MB of samples came to a project
// over a gigabyte. Files written before hold that list, which reads as it always did.

#include "base/base64.hpp"
#include "json/record.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plix::model {

struct StateBytesCodec {
    static bool read(json::Reader& r, std::vector<std::uint8_t>& out) {
        if (r.peek() != json::Kind::string) return json::VectorCodec<json::Codec<std::uint8_t>>::read(r, out);
        std::string_view text;
        std::string scratch;
        if (!r.read_string(text, scratch)) return false;
        auto bytes = base64::decode(text);
        if (!bytes) return r.fail_after("invalid plug-in state: " + bytes.error());
        out = std::move(bytes).value();
        return true;
    }
    static void write(json::Writer& w, const std::vector<std::uint8_t>& v) { w.string(base64::encode(v)); }
};

using OptionalStateBytesCodec = json::OptionalCodec<StateBytesCodec>;

}  // namespace plix::model
