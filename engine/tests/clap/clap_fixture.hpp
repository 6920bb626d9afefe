#pragma once
// The project's CLAP test plug-ins as the tests see them: their library path, the record of
// calls they keep, and small helpers for loading and rendering.

#include "plix_test_record.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace clap_test {

inline const std::string library = PLIX_TEST_CLAP_PATH;

inline std::string plugin_path(const char* id) { return library + "::" + id; }

// The plug-ins' own record, through the same (never unloaded) library the host opens.
inline plix_test_record& record() {
    static plix_test_record* r = [] {
        void* lib = dlopen(PLIX_TEST_CLAP_PATH, RTLD_NOW | RTLD_NODELETE);
        EXPECT_NE(lib, nullptr) << dlerror();
        auto get = reinterpret_cast<plix_test_record* (*)()>(dlsym(lib, "plix_test_record_get"));
        return get();
    }();
    return *r;
}

inline const plix_test_layout* layouts() {
    void* lib = dlopen(PLIX_TEST_CLAP_PATH, RTLD_NOW | RTLD_NODELETE);
    auto get = reinterpret_cast<const plix_test_layout* (*)()>(dlsym(lib, "plix_test_layouts"));
    return get();
}

// A counter of the test plug-in that another thread moves (the plug-in counts atomically).
inline int seen(const int& counter) { return __atomic_load_n(&counter, __ATOMIC_ACQUIRE); }

// The limit only bounds a wait for what a loaded machine does late: a condition that holds ends it.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

inline double rms(const std::vector<float>& interleaved, size_t channel) {
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = channel; i < interleaved.size(); i += 2, ++n) sum += double(interleaved[i]) * interleaved[i];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

}  // namespace clap_test
