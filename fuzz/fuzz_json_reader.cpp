// libFuzzer entry for the JSON reader: any input either reads into a record holding every value
// kind or fails with one positioned message; what reads must write and read back to the same
// text; unknown-key skipping and the nesting limit must hold on arbitrary nesting.
#include "../shared/tests/json/fuzz_document.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::run_one(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
