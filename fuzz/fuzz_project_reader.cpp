// libFuzzer entry for the project reader: any input either fails to read with a message or
// reads into a project that writes and reads back to the same text. Seeds: the committed project
// goldens, for example
//   build/fuzz/fuzz/fuzz_project_reader build/fuzz/work-project shared/tests/project_io/golden \
//       -dict=fuzz/fuzz_project_reader.dict -max_total_time=600
#include "../shared/tests/project_io/fuzz_project.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::check_project(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
