// Feeds arbitrary answer bytes and lines to the workstation's side of the plug-in host protocol;
// what decodes must come out of a second encode and decode as the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugin_hosting/sandbox_protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace plix::sandbox;
    auto direct = decode_response(std::span<const std::uint8_t>(data, size));
    if (direct.ok()) {
        const auto bytes = encode(direct.value());
        // Compared as bytes: a NaN value is not equal to itself.
        auto again = decode_response(bytes);
        if (!again.ok() || encode(again.value()) != bytes) std::abort();
    }
    auto line = parse_response_line(std::string_view(reinterpret_cast<const char*>(data), size));
    if (line.ok()) {
        auto again = parse_response_line(frame(line.value()));
        if (!again.ok() || encode(again.value()) != encode(line.value())) std::abort();
    }
    return 0;
}
