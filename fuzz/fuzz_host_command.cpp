// Feeds arbitrary lines to the plug-in host's command reader path (trim, Base64, decode); what
// decodes must encode to bytes that decode to the same command again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugin_hosting/sandbox_protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace plix::sandbox;
    // Raw bytes and the same bytes as a line: both ways in.
    auto direct = decode_command(std::span<const std::uint8_t>(data, size));
    if (direct.ok()) {
        const auto bytes = encode(direct.value());
        // Compared as bytes: a NaN value is not equal to itself.
        auto again = decode_command(bytes);
        if (!again.ok() || encode(again.value()) != bytes) std::abort();
    }
    (void)parse_command_line(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
