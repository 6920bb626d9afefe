#include "export/wav_export.hpp"

#include "base/log.hpp"
#include "builtin_fx/limiter.hpp"

#include <ebur128.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

namespace plix::wav_export {

namespace {

constexpr std::size_t write_buffer_bytes = 8192;
constexpr std::uint16_t format_pcm = 1;
constexpr std::uint16_t format_float = 3;
constexpr std::uint16_t format_extensible = 0xFFFE;
// The sub-format GUIDs' common tail after the two-byte format tag.
constexpr std::uint8_t guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

struct Layout {
    std::uint16_t channels = 2;
    std::uint32_t rate = 48000;
    std::uint16_t bits = 32;
    bool is_float = true;
};

Layout layout_of(const WavExportOptions& o) {
    Layout s;
    s.channels = o.channels;
    s.rate = o.sample_rate;
    switch (o.sample_format) {
        case 0: s.bits = 16; s.is_float = false; break;
        case 1: s.bits = 24; s.is_float = false; break;
        default: s.bits = 32; s.is_float = true; break;
    }
    return s;
}

void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_tag(std::vector<std::uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// The header with RIFF and data sizes for `data_bytes`; 16-bit stereo (and mono) gets the plain
// PCM format chunk, everything else the extensible one.
std::vector<std::uint8_t> header(const Layout& s, std::uint32_t data_bytes) {
    const bool extensible = s.bits != 16 || s.channels >= 3;
    const std::uint32_t fmt_size = extensible ? 40 : 16;
    const std::uint16_t block_align = static_cast<std::uint16_t>(s.channels * (s.bits / 8));
    const std::uint32_t pad = data_bytes & 1u;
    std::vector<std::uint8_t> b;
    b.reserve(80);
    put_tag(b, "RIFF");
    put32(b, 4 + 8 + fmt_size + 8 + data_bytes + pad);
    put_tag(b, "WAVE");
    put_tag(b, "fmt ");
    put32(b, fmt_size);
    put16(b, extensible ? format_extensible : (s.is_float ? format_float : format_pcm));
    put16(b, s.channels);
    put32(b, s.rate);
    put32(b, s.rate * block_align);
    put16(b, block_align);
    put16(b, s.bits);
    if (extensible) {
        put16(b, 22);
        put16(b, s.bits);  // valid bits
        const unsigned mask_bits = std::min<unsigned>(s.channels, 18);
        put32(b, mask_bits >= 32 ? 0xFFFFFFFFu : ((1u << mask_bits) - 1u));
        put16(b, s.is_float ? format_float : format_pcm);
        b.insert(b.end(), std::begin(guid_tail), std::end(guid_tail));
    }
    put_tag(b, "data");
    put32(b, data_bytes);
    return b;
}

class File {
public:
    ~File() {
        if (f_) std::fclose(f_);
    }
    // Made anew, never opened through whatever stands at the name: a link planted there (to a
    // file of the user's elsewhere) would have the export written over its target. What a
    // killed export left there is removed first; the name itself, not what it points to.
    Status open(const std::string& path) {
        constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::open(path.c_str(), flags, 0666);
        if (fd < 0 && errno == EEXIST && ::unlink(path.c_str()) == 0) fd = ::open(path.c_str(), flags, 0666);
        if (fd < 0) return fail(fmt::format("cannot create {}: {}", path, std::strerror(errno)));
        f_ = ::fdopen(fd, "wb");
        if (!f_) {
            const int error = errno;
            ::close(fd);
            return fail(fmt::format("cannot create {}: {}", path, std::strerror(error)));
        }
        std::setvbuf(f_, nullptr, _IOFBF, write_buffer_bytes);
        return {};
    }
    bool write(const void* p, std::size_t n) {
        if (std::fwrite(p, 1, n, f_) == n) return true;
        if (error_ == 0) error_ = errno;
        return false;
    }
    bool seek_start() { return std::fseek(f_, 0, SEEK_SET) == 0; }
    // The reason of the first failure (a full disk shows at a write or only at the flush).
    Status close() {
        FILE* f = f_;
        f_ = nullptr;
        if (std::fflush(f) != 0 || std::ferror(f)) {
            if (error_ == 0) error_ = errno;
            std::fclose(f);
            return fail(std::strerror(error_));
        }
        if (std::fclose(f) != 0) return fail(std::strerror(error_ == 0 ? errno : error_));
        if (error_ != 0) return fail(std::strerror(error_));
        return {};
    }

private:
    FILE* f_ = nullptr;
    int error_ = 0;
};

// Each channel's dither generator and error history; fresh for every file.
struct Shaper {
    std::uint32_t lcg = 0;
    double e[5] = {0, 0, 0, 0, 0};
};

double uniform(std::uint32_t& x) {
    x = x * 1103515245u + 12345u;
    return static_cast<double>(x) * (1.0 / 2147483648.0) - 1.0;
}

float measure_gain(std::span<const float> samples, const WavExportOptions& o) {
    const unsigned channels = o.channels ? o.channels : 1;
    ebur128_state* st = ebur128_init(channels, o.sample_rate, EBUR128_MODE_I);
    if (!st) {
        log::warn("[Export] EBU R128 init failed: {} — skipping LUFS normalize", "cannot create the meter");
        return 1.0f;
    }
    const std::size_t frames = samples.size() / channels;
    int rc = ebur128_add_frames_float(st, samples.data(), frames);
    if (rc != EBUR128_SUCCESS) {
        log::warn("[Export] EBU R128 add_frames failed: {} — skipping LUFS normalize", rc);
        ebur128_destroy(&st);
        return 1.0f;
    }
    double measured = 0.0;
    rc = ebur128_loudness_global(st, &measured);
    ebur128_destroy(&st);
    if (rc != EBUR128_SUCCESS || !std::isfinite(measured)) {
        log::warn("[Export] Integrated LUFS unmeasurable (silent?) — skipping normalize");
        return 1.0f;
    }
    const float target = *o.loudness_target;
    const float m = static_cast<float>(measured);
    const float gain = std::pow(10.0f, (target - m) / 20.0f);
    log::info("[Export] LUFS normalize: measured {:.2f} → target {:.2f} (Δ {:+.2f} dB, gain × {:.4f})", m, target,
              target - m, gain);
    return gain;
}

}  // namespace

double noise_shaping(std::uint8_t dither, const double (&e)[5]) {
    switch (dither) {
        case 2: return 0.8 * e[0];
        case 3: return 1.23 * e[0] - 0.56 * e[1] + 0.2 * e[2];
        case 4: return 1.62 * e[0] - 1.26 * e[1] + 0.82 * e[2] - 0.42 * e[3] + 0.12 * e[4];
        default: return 0.0;
    }
}

void limit_peaks(std::span<float> samples, std::uint32_t sample_rate, std::uint16_t channels, float ceiling_db) {
    using namespace builtin_fx::limiter;
    auto state = LimiterState::with_ceiling(ceiling_db);
    state.ceiling_db = ceiling_db;
    state.ceiling_lin = std::pow(10.0f, ceiling_db / 20.0f);
    state.release_ms = 100.0f;
    state.knee_db = 0.0f;
    state.gain = 1.0f;
    state.attack_coef = 0.0f;
    state.coef_rate = 48000.0f;
    // Stereo runs as it is; any other layout runs each sample as its own stereo pair.
    const bool stereo_layout = channels == 2;
    const std::size_t pairs = stereo_layout ? samples.size() / 2 : samples.size();
    if (pairs == 0) return;
    constexpr std::size_t chunk = 256;
    const float rate = static_cast<float>(sample_rate);

    // The look-ahead delays the limiter's output by kDelay frames: the input runs on for that many
    // silent frames and the output's first kDelay frames are dropped, so the result lines up
    // with the input and its last frames are not cut off.
    const std::size_t total = pairs + kDelay;
    std::vector<float> work(2 * total, 0.0f);
    for (std::size_t f = 0; f < pairs; ++f) {
        if (stereo_layout) {
            work[2 * f] = samples[2 * f];
            work[2 * f + 1] = samples[2 * f + 1];
        } else {
            work[2 * f] = work[2 * f + 1] = samples[f];
        }
    }
    for (std::size_t at = 0; at < total; at += chunk) {
        const std::size_t n = std::min(chunk, total - at);
        process(state, work.data() + 2 * at, 2 * n, n, rate);
    }
    for (std::size_t f = 0; f < pairs; ++f) {
        const float* src = work.data() + 2 * (f + kDelay);
        if (stereo_layout) {
            samples[2 * f] = src[0];
            samples[2 * f + 1] = src[1];
        } else {
            samples[f] = src[0];
        }
    }
}

Status write_wav(const std::string& path, std::span<const float> samples, const WavExportOptions& o) {
    const Layout layout = layout_of(o);
    if (layout.channels == 0) return fail("a WAV file needs at least one channel");
    const std::size_t bytes_per_sample = layout.bits / 8;
    const std::uint64_t frames = samples.size() / layout.channels;
    const std::uint64_t data_bytes = frames * layout.channels * bytes_per_sample;
    if (data_bytes + 80 > std::numeric_limits<std::uint32_t>::max())
        return fail("the audio is too long for a WAV file (4 GiB limit)");

    // Level processing on a copy.
    std::vector<float> work;
    const bool processed = (o.loudness_target || o.normalize || o.peak_ceiling) && !samples.empty();
    if (processed) {
        work.assign(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(frames * layout.channels));
        float gain = 1.0f;
        if (o.loudness_target) {
            gain = measure_gain(work, o);
        } else if (o.normalize) {
            float peak = 0.0f;
            for (float v : work) peak = std::max(peak, std::fabs(v));
            gain = 1.0f / std::max(peak, 1e-10f);
        }
        if (gain != 1.0f)
            for (auto& v : work) v *= gain;
        if (o.peak_ceiling) limit_peaks(work, layout.rate, layout.channels, *o.peak_ceiling);
    }
    std::span<const float> in = processed ? std::span<const float>(work) : samples.first(frames * layout.channels);

    // Written beside the target and renamed over it, so a failed export never leaves a torn file
    // under the chosen name.
    const std::string temp = path + ".part";
    File file;
    if (auto st = file.open(temp); !st.ok()) return st;
    auto head = header(layout, static_cast<std::uint32_t>(data_bytes));
    bool good = file.write(head.data(), head.size());

    std::vector<std::uint8_t> out;
    out.reserve(write_buffer_bytes + 8);
    auto flush = [&] {
        good = good && file.write(out.data(), out.size());
        out.clear();
    };
    if (layout.is_float) {
        for (float v : in) {
            std::uint32_t bits;
            std::memcpy(&bits, &v, 4);
            put32(out, bits);
            if (out.size() >= write_buffer_bytes) flush();
        }
    } else {
        const double full = layout.bits == 16 ? 32767.0 : 8388607.0;
        const double q = 1.0 / full;
        Shaper shapers[2];
        shapers[0].lcg = 0xDEADBEEFu;
        shapers[1].lcg = 0xCAFEBABEu;
        for (std::size_t i = 0; i < in.size(); ++i) {
            Shaper& sh = shapers[i % 2];
            double s = noise_shaping(o.dither, sh.e);
            double n = 0.0;
            if (o.dither != 0) {
                const double a = uniform(sh.lcg);
                const double b = uniform(sh.lcg);
                n = (a - b) * q;
            }
            const double y = static_cast<double>(in[i]) - s + n;
            std::int32_t word = 0;
            if (!std::isnan(y)) {
                const double r = std::clamp(std::round(y * full), -(full + 1.0), full);
                word = static_cast<std::int32_t>(r);
            }
            std::memmove(sh.e + 1, sh.e, 4 * sizeof(double));
            sh.e[0] = y - static_cast<double>(word) * q;
            if (std::isnan(sh.e[0])) sh.e[0] = 0.0;
            const auto u = static_cast<std::uint32_t>(word);
            out.push_back(static_cast<std::uint8_t>(u));
            out.push_back(static_cast<std::uint8_t>(u >> 8));
            if (layout.bits == 24) out.push_back(static_cast<std::uint8_t>(u >> 16));
            if (out.size() >= write_buffer_bytes) flush();
        }
    }
    if (data_bytes & 1u) out.push_back(0);
    flush();
    auto closed = file.close();
    if (!good || !closed.ok()) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        return fail(fmt::format("cannot write {}: {}", path, closed.ok() ? std::strerror(EIO) : closed.error()));
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return fail(fmt::format("cannot write {}: {}", path, ec.message()));
    }
    return {};
}

}  // namespace plix::wav_export
