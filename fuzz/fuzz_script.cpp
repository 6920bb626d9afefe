// Random script text through the file splitter, lexer, parser, compiler and machine.
#include "script_pipeline.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!plix::script::fuzzing::exercise(text)) std::abort();
    return 0;
}
