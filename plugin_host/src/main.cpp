// plix_plugin_host: with "--scan <path>" describes one plug-in file and ends; without arguments
// serves one sandboxed plug-in for the workstation over its standard streams and a shared block.
#include "main/host_mode.hpp"
#include "main/scan_mode.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    // Plug-in editors talk to X from several threads; a missing library is no error.
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY);
    if (!x11) x11 = dlopen("libX11.so", RTLD_LAZY);
    if (x11)
        if (auto init = reinterpret_cast<int (*)()>(dlsym(x11, "XInitThreads"))) init();

    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--scan") {
            const std::string path = i + 1 < argc ? argv[i + 1] : "";
            return plix::plugin_host::run_scan_mode(path);
        }
    }
    return plix::plugin_host::run_host_mode();
}
