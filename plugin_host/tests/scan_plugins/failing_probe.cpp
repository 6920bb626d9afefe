// A CLAP file whose entry fails while scan mode probes it: PLIX_PROBE_FAILURE=abort ends the
// process with a signal, =throw raises a C++ exception that nothing catches, =print writes to
// standard output and then describes one plug-in. Exported by hand: only "clap_entry".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

struct Version {
    uint32_t major, minor, revision;
};
struct Descriptor {
    Version clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;
};
struct Factory {
    uint32_t (*get_plugin_count)(const Factory*);
    const Descriptor* (*get_plugin_descriptor)(const Factory*, uint32_t);
    const void* (*create_plugin)(const Factory*, const void*, const char*);
};
struct Entry {
    Version clap_version;
    bool (*init)(const char*);
    void (*deinit)();
    const void* (*get_factory)(const char*);
};

const char* const features[] = {"audio-effect", nullptr};
const Descriptor descriptor{{1, 2, 2}, "plix.probe.printer", "Probe \"Printer\"", "Plix tests", "", "", "", "0.1.0",
                            "", features};
uint32_t count(const Factory*) { return 1; }
const Descriptor* get(const Factory*, uint32_t i) { return i == 0 ? &descriptor : nullptr; }
const Factory factory{count, get, nullptr};

bool init(const char*) {
    const char* mode = std::getenv("PLIX_PROBE_FAILURE");
    if (mode && !std::strcmp(mode, "abort")) std::abort();
    if (mode && !std::strcmp(mode, "throw")) throw std::runtime_error("probe failure on purpose");
    std::printf("probe printer: init\n");
    std::fflush(stdout);
    return true;
}
void deinit() {}
const void* get_factory(const char* id) { return std::strcmp(id, "clap.plugin-factory") == 0 ? &factory : nullptr; }

}  // namespace

extern "C" __attribute__((visibility("default"))) const Entry clap_entry{{1, 2, 2}, init, deinit, get_factory};
