#pragma once
// The project's VST3 test bundle as the tests see them: its paths, the record of calls it keeps
// (read through the same, never unloaded, module the host opens) and small helpers.

#include "plix_test_vst3.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vst3_test {

inline const std::string bundle = PLIX_TEST_VST3_BUNDLE;
inline const std::string module = PLIX_TEST_VST3_MODULE;

// Class ids of the bundle, as a plug-in reference's selector gives them.
inline std::string location(const std::string& cid_hex) { return bundle + "::" + cid_hex; }
inline std::string cid_of(const char (&ascii)[17]) {
    std::string s;
    static const char* digits = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        const auto b = static_cast<unsigned char>(ascii[i]);
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}
inline std::string synth() { return location(cid_of("PlxTSynth\0\0\0\0\0\0\x01")); }
inline std::string split() { return location("0123456789abcdef0123456789abcdef"); }
inline std::string gain() { return location(cid_of("PlxTGain\0\0\0\0\0\0\0\x03")); }
inline std::string multi() { return location(cid_of("PlxTMulti\0\0\0\0\0\0\x04")); }

inline void* library() {
    static void* lib = [] {
        void* l = dlopen(PLIX_TEST_VST3_MODULE, RTLD_NOW | RTLD_NODELETE);
        EXPECT_NE(l, nullptr) << dlerror();
        return l;
    }();
    return lib;
}

inline plix_vst3_record& record() {
    static plix_vst3_record* r =
        reinterpret_cast<plix_vst3_record* (*)()>(dlsym(library(), "plix_vst3_record_get"))();
    return *r;
}

inline void reset_record() { reinterpret_cast<void (*)()>(dlsym(library(), "plix_vst3_record_reset"))(); }

inline int perform_edit(uint32_t id, double value) {
    return reinterpret_cast<int (*)(uint32_t, double)>(dlsym(library(), "plix_vst3_perform_edit"))(id, value);
}

inline const plix_vst3_layout* layouts() {
    return reinterpret_cast<const plix_vst3_layout* (*)()>(dlsym(library(), "plix_vst3_layouts"))();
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

inline double rms(const std::vector<float>& interleaved, size_t channel, size_t skip_frames = 0) {
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = 2 * skip_frames + channel; i < interleaved.size(); i += 2, ++n) sum += double(interleaved[i]) * interleaved[i];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

}  // namespace vst3_test
