#pragma once
// The LV2 tests' peers: the packaged bundles (skipped with a message when a package is absent)
// and the project's own test bundle with its record and hooks.

#include "plix-test.lv2/plix_test_lv2.h"
#include "plugin_hosting/lv2_instance.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace lv2_test {

inline const std::string test_bundle = PLIX_TEST_LV2_BUNDLE;

// The directory of a packaged bundle, or empty when it is not installed.
inline std::string packaged(const std::string& name) {
    for (const char* root : {"/usr/lib/x86_64-linux-gnu/lv2/", "/usr/lib/lv2/", "/usr/local/lib/lv2/"}) {
        const std::string dir = std::string(root) + name;
        if (std::filesystem::exists(dir + "/manifest.ttl")) return dir;
    }
    return {};
}

#define LV2_BUNDLE_OR_SKIP(var, name)                                                          \
    const std::string var = lv2_test::packaged(name);                                          \
    if (var.empty()) GTEST_SKIP() << "LV2 bundle " << name << " is not installed (package missing)"

// The hooks of the test plug-in, through the same (never unloaded) library lilv opened.
inline const plix_lv2_hooks& hooks() {
    static const plix_lv2_hooks* h = [] {
        const std::string lib = test_bundle + "/plix_test_lv2.so";
        void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_NODELETE);
        EXPECT_NE(handle, nullptr) << dlerror();
        auto get = reinterpret_cast<const plix_lv2_hooks* (*)()>(dlsym(handle, "plix_test_lv2_hooks"));
        return get();
    }();
    return *h;
}
inline plix_lv2_record& record() { return *hooks().record(); }
// A field of the record that the plug-in's own threads (worker, UI) write.
inline int shared(const int& field) { return __atomic_load_n(&field, __ATOMIC_ACQUIRE); }

// The limit only bounds a wait for what a loaded machine does late: a condition that holds ends it.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

inline double rms(const std::vector<float>& interleaved, size_t channel, size_t from = 0, size_t to = SIZE_MAX) {
    double sum = 0.0;
    size_t n = 0;
    for (size_t f = from; 2 * f + channel < interleaved.size() && f < to; ++f, ++n)
        sum += double(interleaved[2 * f + channel]) * interleaved[2 * f + channel];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

// Standard output of a command.
inline std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

}  // namespace lv2_test
