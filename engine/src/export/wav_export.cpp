#include "export/wav_export.hpp"
#include "export/wav_writer.hpp"

#include "base/log.hpp"
#include "builtin_fx/limiter.hpp"

#include <ebur128.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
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
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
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
        return adopt(fd, "wb", path);
    }
    // A file without a name in the folder of `path`, for floats that wait there: it goes with its
    // last handle, however the export ends. Beside the output rather than in the temporary
    // folder, which may be held in memory: the song's audio is what must not be.
    Status open_nameless_beside(const std::string& path) {
        std::filesystem::path folder = std::filesystem::path(path).parent_path();
        if (folder.empty()) folder = ".";
        int fd = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
        if (fd < 0) {
            // A file system without nameless files: a name of its own, taken away at once.
            std::string name = path + ".floats.XXXXXX";
            fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd >= 0) ::unlink(name.c_str());
        }
        if (fd < 0) return fail(fmt::format("cannot create a file beside {}: {}", path, std::strerror(errno)));
        return adopt(fd, "w+b", path);
    }
    bool is_open() const { return f_ != nullptr; }
    bool write(const void* p, std::size_t n) {
        if (std::fwrite(p, 1, n, f_) == n) return true;
        if (error_ == 0) error_ = errno ? errno : EIO;
        return false;
    }
    // Whole items read; fewer at the end or on a failure (then `failed`).
    std::size_t read(void* p, std::size_t size, std::size_t count) {
        const std::size_t got = std::fread(p, size, count, f_);
        if (got < count && std::ferror(f_) && error_ == 0) error_ = errno ? errno : EIO;
        return got;
    }
    bool seek_start() {
        if (std::fseek(f_, 0, SEEK_SET) == 0) return true;
        if (error_ == 0) error_ = errno;
        return false;
    }
    bool failed() const { return error_ != 0; }
    std::string reason() const { return std::strerror(error_ ? error_ : EIO); }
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
    Status adopt(int fd, const char* mode, const std::string& path) {
        f_ = ::fdopen(fd, mode);
        if (!f_) {
            const int error = errno;
            ::close(fd);
            return fail(fmt::format("cannot create {}: {}", path, std::strerror(error)));
        }
        std::setvbuf(f_, nullptr, _IOFBF, write_buffer_bytes);
        return {};
    }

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

// The samples as the data chunk stores them: floats as they are, integers dithered and shaped,
// the generators and error histories going on from one call to the next.
class Encoder {
public:
    Encoder(const Layout& layout, std::uint8_t dither) : layout_(layout), dither_(dither) {
        shapers_[0].lcg = 0xDEADBEEFu;
        shapers_[1].lcg = 0xCAFEBABEu;
        out_.reserve(write_buffer_bytes + 8);
    }

    bool put(std::span<const float> in, File& file) {
        if (layout_.is_float) {
            for (float v : in) {
                std::uint32_t bits;
                std::memcpy(&bits, &v, 4);
                put32(out_, bits);
                if (out_.size() >= write_buffer_bytes && !flush(file)) return false;
            }
            return true;
        }
        const double full = layout_.bits == 16 ? 32767.0 : 8388607.0;
        const double q = 1.0 / full;
        for (float v : in) {
            Shaper& sh = shapers_[count_++ % 2];
            double s = noise_shaping(dither_, sh.e);
            double n = 0.0;
            if (dither_ != 0) {
                const double a = uniform(sh.lcg);
                const double b = uniform(sh.lcg);
                n = (a - b) * q;
            }
            const double y = static_cast<double>(v) - s + n;
            std::int32_t word = 0;
            if (!std::isnan(y)) {
                const double r = std::clamp(std::round(y * full), -(full + 1.0), full);
                word = static_cast<std::int32_t>(r);
            }
            std::memmove(sh.e + 1, sh.e, 4 * sizeof(double));
            sh.e[0] = y - static_cast<double>(word) * q;
            if (std::isnan(sh.e[0])) sh.e[0] = 0.0;
            const auto u = static_cast<std::uint32_t>(word);
            out_.push_back(static_cast<std::uint8_t>(u));
            out_.push_back(static_cast<std::uint8_t>(u >> 8));
            if (layout_.bits == 24) out_.push_back(static_cast<std::uint8_t>(u >> 16));
            if (out_.size() >= write_buffer_bytes && !flush(file)) return false;
        }
        return true;
    }
    // The pad byte of a data chunk of odd length, then what waits.
    bool end(std::uint64_t data_bytes, File& file) {
        if (data_bytes & 1u) out_.push_back(0);
        return flush(file);
    }

private:
    bool flush(File& file) {
        const bool good = file.write(out_.data(), out_.size());
        out_.clear();
        return good;
    }

    Layout layout_;
    std::uint8_t dither_;
    Shaper shapers_[2];
    std::uint64_t count_ = 0;
    std::vector<std::uint8_t> out_;
};

// The limiter pass as the audio comes. Its look-ahead delays its output by kDelay frames: the
// input runs on for that many silent frames at the end and the output's first kDelay frames are
// dropped, so the result lines up with the input and its last frames are not cut off. It runs
// chunks of a fixed size counted from the first frame, whatever sizes the audio comes in.
class StreamLimiter {
public:
    using Emit = std::function<bool(std::span<const float>)>;

    StreamLimiter(std::uint32_t sample_rate, std::uint16_t channels, float ceiling_db)
        : stereo_(channels == 2), rate_(static_cast<float>(sample_rate)) {
        using namespace builtin_fx::limiter;
        state_ = LimiterState::with_ceiling(ceiling_db);
        state_.ceiling_db = ceiling_db;
        state_.ceiling_lin = std::pow(10.0f, ceiling_db / 20.0f);
        state_.release_ms = 100.0f;
        state_.knee_db = 0.0f;
        state_.gain = 1.0f;
        state_.attack_coef = 0.0f;
        state_.coef_rate = 48000.0f;
        work_.assign(2 * chunk, 0.0f);
        out_.reserve(2 * chunk);
    }

    // Stereo runs as it is; any other layout runs each sample as its own stereo pair.
    bool push(std::span<const float> samples, const Emit& emit) {
        const std::size_t pairs = stereo_ ? samples.size() / 2 : samples.size();
        for (std::size_t p = 0; p < pairs; ++p) {
            const float l = stereo_ ? samples[2 * p] : samples[p];
            const float r = stereo_ ? samples[2 * p + 1] : samples[p];
            ++in_pairs_;
            if (!take(l, r, emit)) return false;
        }
        return true;
    }
    bool finish(const Emit& emit) {
        if (in_pairs_ == 0) return true;
        for (std::size_t i = 0; i < builtin_fx::limiter::kDelay; ++i)
            if (!take(0.0f, 0.0f, emit)) return false;
        return filled_ == 0 || run(emit);
    }

private:
    static constexpr std::size_t chunk = 256;

    bool take(float l, float r, const Emit& emit) {
        work_[2 * filled_] = l;
        work_[2 * filled_ + 1] = r;
        return ++filled_ < chunk || run(emit);
    }
    bool run(const Emit& emit) {
        builtin_fx::limiter::process(state_, work_.data(), 2 * filled_, filled_, rate_);
        out_.clear();
        for (std::size_t p = 0; p < filled_; ++p, ++processed_) {
            if (processed_ < builtin_fx::limiter::kDelay) continue;
            if (processed_ - builtin_fx::limiter::kDelay >= in_pairs_) break;
            out_.push_back(work_[2 * p]);
            if (stereo_) out_.push_back(work_[2 * p + 1]);
        }
        filled_ = 0;
        return out_.empty() || emit(out_);
    }

    builtin_fx::limiter::LimiterState state_;
    bool stereo_;
    float rate_;
    std::vector<float> work_;
    std::vector<float> out_;
    std::size_t filled_ = 0;
    // Pairs taken in (before the silent run-out), and pairs the limiter has processed.
    std::uint64_t in_pairs_ = 0;
    std::uint64_t processed_ = 0;
};

// The integrated loudness of what it is given, fed as it comes.
class LoudnessMeter {
public:
    explicit LoudnessMeter(const WavExportOptions& o) {
        st_ = ebur128_init(o.channels ? o.channels : 1, o.sample_rate, EBUR128_MODE_I);
    }
    ~LoudnessMeter() {
        if (st_) ebur128_destroy(&st_);
    }
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void add(const float* frames_data, std::size_t frames) {
        if (!st_ || rc_ != EBUR128_SUCCESS || frames == 0) return;
        rc_ = ebur128_add_frames_float(st_, frames_data, frames);
    }
    // The gain that brings it to the target, 1 (with the reason logged) when it cannot be told.
    float gain(float target) const {
        if (!st_) {
            log::warn("[Export] EBU R128 init failed: {} — skipping LUFS normalize", "cannot create the meter");
            return 1.0f;
        }
        if (rc_ != EBUR128_SUCCESS) {
            log::warn("[Export] EBU R128 add_frames failed: {} — skipping LUFS normalize", rc_);
            return 1.0f;
        }
        double measured = 0.0;
        const int rc = ebur128_loudness_global(st_, &measured);
        if (rc != EBUR128_SUCCESS || !std::isfinite(measured)) {
            log::warn("[Export] Integrated LUFS unmeasurable (silent?) — skipping normalize");
            return 1.0f;
        }
        const float m = static_cast<float>(measured);
        const float g = std::pow(10.0f, (target - m) / 20.0f);
        log::info("[Export] LUFS normalize: measured {:.2f} → target {:.2f} (Δ {:+.2f} dB, gain × {:.4f})", m, target,
                  target - m, g);
        return g;
    }

private:
    ebur128_state* st_ = nullptr;
    int rc_ = EBUR128_SUCCESS;
};

constexpr std::size_t read_back_frames = 4096;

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
    StreamLimiter limiter(sample_rate, channels, ceiling_db);
    std::size_t at = 0;
    const StreamLimiter::Emit emit = [&](std::span<const float> out) {
        std::copy(out.begin(), out.end(), samples.begin() + static_cast<std::ptrdiff_t>(at));
        at += out.size();
        return true;
    };
    // The output lags the input: each piece is copied out before the output reaches it.
    constexpr std::size_t step = 4096;
    std::vector<float> in;
    for (std::size_t i = 0; i < samples.size(); i += step) {
        const std::size_t n = std::min(step, samples.size() - i);
        in.assign(samples.begin() + static_cast<std::ptrdiff_t>(i), samples.begin() + static_cast<std::ptrdiff_t>(i + n));
        limiter.push(in, emit);
    }
    limiter.finish(emit);
}

struct WavWriter::Parts {
    std::string path;
    std::string temp;
    WavExportOptions options;
    Layout layout;
    // The whole song's level is needed before its first sample is written.
    bool whole_first = false;
    File file;
    File floats;
    std::unique_ptr<LoudnessMeter> meter;
    float peak = 0.0f;
    Encoder encoder;
    std::optional<StreamLimiter> limiter;
    // A frame begun by the last call and not yet complete.
    std::vector<float> partial;
    std::uint64_t frames = 0;
    bool named = false;

    Parts(const std::string& p, const WavExportOptions& o)
        : path(p), temp(p + ".part"), options(o), layout(layout_of(o)), encoder(layout, o.dither) {
        whole_first = o.loudness_target || o.normalize;
        if (o.peak_ceiling) limiter.emplace(layout.rate, layout.channels, *o.peak_ceiling);
        if (o.loudness_target) meter = std::make_unique<LoudnessMeter>(o);
    }
    ~Parts() {
        if (named) return;
        // Closed first: the parts never outlive the writer, whatever ended it.
        if (file.is_open()) (void)file.close();
        std::error_code ec;
        std::filesystem::remove(temp, ec);
    }

    std::uint64_t data_bytes(std::uint64_t f) const { return f * layout.channels * (layout.bits / 8); }

    Status create() {
        if (auto st = file.open(temp); !st.ok()) return st;
        if (whole_first) return floats.open_nameless_beside(path);
        // The sizes are written again at the end, once they are known.
        const auto head = header(layout, 0);
        if (!file.write(head.data(), head.size())) return fail(written_error());
        return {};
    }

    std::string written_error() const {
        return fmt::format("cannot write {}: {}", path, file.failed() ? file.reason() : floats.reason());
    }

    // After the gain: the limiter, then the encoder.
    bool level_and_encode(std::span<const float> samples) {
        if (!limiter) return encoder.put(samples, file);
        return limiter->push(samples, [this](std::span<const float> out) { return encoder.put(out, file); });
    }

    Status whole_frames(std::span<const float> in) {
        const std::size_t count = in.size() / layout.channels;
        if (count == 0) return {};
        if (data_bytes(frames + count) + 80 > std::numeric_limits<std::uint32_t>::max())
            return fail("the audio is too long for a WAV file (4 GiB limit)");
        frames += count;
        if (!whole_first) return level_and_encode(in) ? Status{} : fail(written_error());
        if (meter) meter->add(in.data(), count);
        else
            for (float v : in) peak = std::max(peak, std::fabs(v));
        return floats.write(in.data(), in.size() * sizeof(float)) ? Status{} : fail(written_error());
    }

    Status add(std::span<const float> in) {
        const std::size_t channels = layout.channels;
        if (!partial.empty()) {
            const std::size_t need = std::min(channels - partial.size(), in.size());
            partial.insert(partial.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(need));
            in = in.subspan(need);
            if (partial.size() < channels) return {};
            auto st = whole_frames(partial);
            partial.clear();
            if (!st.ok()) return st;
        }
        const std::size_t whole = in.size() / channels * channels;
        if (auto st = whole_frames(in.first(whole)); !st.ok()) return st;
        partial.assign(in.begin() + static_cast<std::ptrdiff_t>(whole), in.end());
        return {};
    }

    // The floats that waited, read back a block at a time, at the whole song's gain.
    bool write_waiting() {
        float gain = 1.0f;
        if (meter) gain = meter->gain(*options.loudness_target);
        else if (options.normalize) gain = 1.0f / std::max(peak, 1e-10f);
        if (!floats.seek_start()) return false;
        std::vector<float> block(read_back_frames * layout.channels);
        for (std::uint64_t left = frames; left > 0;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, read_back_frames));
            const std::size_t got = floats.read(block.data(), sizeof(float) * layout.channels, want);
            if (got != want) return false;
            const std::span<float> part(block.data(), got * layout.channels);
            if (gain != 1.0f)
                for (auto& v : part) v *= gain;
            if (!level_and_encode(part)) return false;
            left -= got;
        }
        return true;
    }

    Status finish() {
        const std::uint64_t bytes = data_bytes(frames);
        bool good = true;
        if (whole_first) {
            const auto head = header(layout, static_cast<std::uint32_t>(bytes));
            good = file.write(head.data(), head.size()) && (frames == 0 || write_waiting());
            if (!good && !file.failed()) return fail(written_error());
        }
        if (good && limiter) good = limiter->finish([this](std::span<const float> out) { return encoder.put(out, file); });
        good = good && encoder.end(bytes, file);
        if (good && !whole_first) {
            const auto head = header(layout, static_cast<std::uint32_t>(bytes));
            good = file.seek_start() && file.write(head.data(), head.size());
        }
        auto closed = file.close();
        if (!good || !closed.ok())
            return fail(fmt::format("cannot write {}: {}", path, closed.ok() ? std::strerror(EIO) : closed.error()));
        std::error_code ec;
        std::filesystem::rename(temp, path, ec);
        if (ec) return fail(fmt::format("cannot write {}: {}", path, ec.message()));
        named = true;
        return {};
    }
};

WavWriter::WavWriter(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
WavWriter::WavWriter(WavWriter&&) noexcept = default;
WavWriter& WavWriter::operator=(WavWriter&&) noexcept = default;
WavWriter::~WavWriter() = default;

Result<WavWriter> WavWriter::open(const std::string& path, const WavExportOptions& options) {
    if (options.channels == 0) return fail("a WAV file needs at least one channel");
    auto parts = std::make_unique<Parts>(path, options);
    if (auto st = parts->create(); !st.ok()) return std::move(st).take_error();
    return WavWriter(std::move(parts));
}

Status WavWriter::add(std::span<const float> samples) {
    if (!parts_) return fail("the WAV writer is closed");
    auto st = parts_->add(samples);
    // A writer that failed once writes nothing more: its parts go now.
    if (!st.ok()) parts_.reset();
    return st;
}

Status WavWriter::restart() {
    if (!parts_) return fail("the WAV writer is closed");
    const std::string path = parts_->path;
    const WavExportOptions options = parts_->options;
    parts_.reset();
    auto fresh = open(path, options);
    if (!fresh.ok()) return std::move(fresh).take_error();
    parts_ = std::move(fresh.value().parts_);
    return {};
}

std::uint64_t WavWriter::frames() const { return parts_ ? parts_->frames : 0; }

Status WavWriter::finish() {
    if (!parts_) return fail("the WAV writer is closed");
    auto st = parts_->finish();
    parts_.reset();
    return st;
}

Status write_wav(const std::string& path, std::span<const float> samples, const WavExportOptions& o) {
    const Layout layout = layout_of(o);
    if (layout.channels == 0) return fail("a WAV file needs at least one channel");
    const std::uint64_t frames = samples.size() / layout.channels;
    if (frames * layout.channels * (layout.bits / 8) + 80 > std::numeric_limits<std::uint32_t>::max())
        return fail("the audio is too long for a WAV file (4 GiB limit)");
    auto writer = WavWriter::open(path, o);
    if (!writer.ok()) return std::move(writer).take_error();
    if (auto st = writer->add(samples); !st.ok()) return st;
    return writer->finish();
}

}  // namespace plix::wav_export
