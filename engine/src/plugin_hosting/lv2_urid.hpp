#pragma once
// The URID table behind urid:map and urid:unmap: one per process, so that a URI has one number
// in every plug-in, UI and in the host's own atom and state code. Numbers start at 1 in order of
// first mapping; entries are never removed and each stored key keeps its address for the life of
// the process, so unmapped strings are read without the lock.

#include <lv2/urid/urid.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plix::plugin_hosting {

class UridTable {
public:
    static UridTable& global();

    // `key` is the URI's bytes followed by one NUL byte (the form every caller maps).
    uint32_t map_key(std::string_view key);
    uint32_t map(std::string_view uri);
    // The stored key of `urid` (a C string), or null for 0 and numbers never given out.
    const char* unmap(uint32_t urid) const;
    // The URI of `urid` without its NUL byte.
    std::optional<std::string> uri_of(uint32_t urid) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<char[]>> keys_;
    std::unordered_map<std::string, uint32_t> ids_;
};

namespace lv2 {
// The map and unmap functions offered to plug-ins and UIs; the handle is a `UridTable`.
LV2_URID urid_map(LV2_URID_Map_Handle handle, const char* uri);
const char* urid_unmap(LV2_URID_Unmap_Handle handle, LV2_URID urid);
}  // namespace lv2

}  // namespace plix::plugin_hosting
