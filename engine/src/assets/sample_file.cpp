#include "assets/sample_file.hpp"

#include "assets/size_limits.hpp"
#include "base/file_read.hpp"

#include <sndfile.h>
#include <soxr.h>

#include "assets/av_library.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <utility>

namespace plix::assets {

namespace {

constexpr std::uint64_t mebibyte = 1 << 20;

std::string in_mb(std::uint64_t bytes) { return std::to_string(bytes / mebibyte); }

// Where the decoders reopen an open file: its descriptor's entry, so that what is decoded is the
// file that was checked, not whatever its name points at by then.
std::string reopen_name(int fd, const std::string& path) {
    static const bool have_proc = ::access("/proc/self/fd", F_OK) == 0;
    if (have_proc) return "/proc/self/fd/" + std::to_string(fd);
    // A relative name such as "http://x" stays a name on disk for every decoder.
    return !path.empty() && path[0] == '/' ? path : "./" + path;
}

bool sndfile_reads(int fd) {
    // The library is given a descriptor of its own: it closes the one it is given when the file
    // is not one of its formats, whatever it is told.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return false;
    SF_INFO info{};
    SNDFILE* f = sf_open_fd(own, SFM_READ, &info, SF_TRUE);
    if (!f) return false;
    bool ok = info.channels > 0 && info.samplerate > 0;
    if (ok) {
        std::vector<float> block(static_cast<std::size_t>(info.channels) * 64);
        ok = sf_readf_float(f, block.data(), 64) > 0;
    }
    sf_close(f);
    return ok;
}

// Decodes packets of the best audio track until one frame with samples comes out.
Status ffmpeg_reads(const std::string& name) {
    const av::Library* library = av::library();
    if (!library) return fail(av::missing_reason());
    const av::Library& ff = *library;
    AVFormatContext* fmt = nullptr;
    if (open_local_input(&fmt, name) < 0) return fail("not an audio file");
    std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> fmt_guard(&fmt, ff.avformat_close_input);
    if (ff.avformat_find_stream_info(fmt, nullptr) < 0) return fail("not an audio file");
    const AVCodec* codec = nullptr;
    const int stream = ff.av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec || fmt->streams[stream]->codecpar->sample_rate <= 0) return fail("no audio track");
    AVCodecContext* dec = ff.avcodec_alloc_context3(codec);
    if (!dec) return fail("cannot create a decoder");
    std::unique_ptr<AVCodecContext*, void (*)(AVCodecContext**)> dec_guard(&dec, ff.avcodec_free_context);
    if (ff.avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar) < 0 || ff.avcodec_open2(dec, codec, nullptr) < 0)
        return fail("cannot open a decoder");
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> pkt(ff.av_packet_alloc(), [](AVPacket* p) { av::library()->av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(ff.av_frame_alloc(), [](AVFrame* f) { av::library()->av_frame_free(&f); });
    if (!pkt || !frame) return fail("out of memory");
    for (int packets = 0; packets < 256 && ff.av_read_frame(fmt, pkt.get()) >= 0; ++packets) {
        const bool ours = pkt->stream_index == stream;
        if (ours) (void)ff.avcodec_send_packet(dec, pkt.get());
        ff.av_packet_unref(pkt.get());
        if (!ours) continue;
        while (ff.avcodec_receive_frame(dec, frame.get()) >= 0) {
            const bool has_samples = frame->nb_samples > 0;
            ff.av_frame_unref(frame.get());
            if (has_samples) return {};
        }
    }
    return fail("no audio samples");
}

// Interleaved `channels` (1 or more) down to at most two, in place.
void drop_channels_beyond_two(std::vector<float>& s, std::uint16_t channels) {
    if (channels <= 2) {
        s.resize(s.size() - s.size() % channels);
        return;
    }
    const std::size_t frames = s.size() / channels;
    for (std::size_t f = 0; f < frames; ++f) {
        s[2 * f] = s[f * channels];
        s[2 * f + 1] = s[f * channels + 1];
    }
    s.resize(2 * frames);
    s.shrink_to_fit();
}

// Mono to stereo in place: from the end, so that no sample is overwritten before it is read.
void mono_to_stereo(std::vector<float>& s) {
    const std::size_t n = s.size();
    s.resize(2 * n);
    for (std::size_t i = n; i-- > 0;) {
        const float v = s[i];
        s[2 * i] = v;
        s[2 * i + 1] = v;
    }
}

// The zero-delay, exact-length conversion of the pool (see resample_to_engine_rate), for one or
// two interleaved channels at once, written straight into a buffer of the result's size.
Result<std::vector<float>> resample(std::vector<float> in, unsigned channels, double ratio, std::size_t wanted) {
    soxr_error_t err = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
    soxr_t conv = soxr_create(ratio, 1.0, channels, &err, &io, &q, nullptr);
    if (err) return fail(std::string("Resampler: ") + err);
    std::unique_ptr<soxr, void (*)(soxr_t)> guard(conv, soxr_delete);
    const std::size_t in_frames = in.size() / channels;
    std::vector<float> out((wanted + 4096) * channels, 0.0f);
    std::size_t produced = 0, consumed = 0;
    auto room = [&] {
        if ((out.size() / channels - produced) < 8192) out.resize(out.size() + 16384 * channels, 0.0f);
        return out.size() / channels - produced;
    };
    while (consumed < in_frames) {
        const std::size_t n = std::min<std::size_t>(1024, in_frames - consumed);
        std::size_t idone = 0, odone = 0;
        const std::size_t space = room();
        err = soxr_process(conv, in.data() + consumed * channels, n, &idone, out.data() + produced * channels, space,
                           &odone);
        if (err) return fail(std::string("Resampler: ") + err);
        consumed += idone;
        produced += odone;
    }
    std::vector<float>().swap(in);
    for (;;) {
        std::size_t odone = 0;
        const std::size_t space = room();
        err = soxr_process(conv, nullptr, 0, nullptr, out.data() + produced * channels, space, &odone);
        if (err) return fail(std::string("Resampler: ") + err);
        produced += odone;
        if (odone == 0) break;
    }
    out.resize(wanted * channels, 0.0f);  // pads with silence when the flush gave fewer frames
    return out;
}

// A length computed from a file's rate may be far beyond any integer: compared as a double.
Status length_check(double frames) {
    constexpr double limit = static_cast<double>(max_sample_bytes / (2 * sizeof(float)));
    if (frames <= limit) return {};
    const double mb = frames * 2.0 * sizeof(float) / static_cast<double>(mebibyte);
    return fail("Audio too long (" + (mb < 1e18 ? std::to_string(static_cast<std::uint64_t>(mb)) : std::string("more than 10^18")) +
                " MB of samples, max " + in_mb(max_sample_bytes) + " MB)");
}

}  // namespace

SampleFile::SampleFile(int fd, std::uint64_t size, std::string reopen_path)
    : fd_(fd), size_(size), reopen_path_(std::move(reopen_path)) {}

SampleFile::SampleFile(SampleFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), reopen_path_(std::move(other.reopen_path_)) {}

SampleFile& SampleFile::operator=(SampleFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        reopen_path_ = std::move(other.reopen_path_);
    }
    return *this;
}

SampleFile::~SampleFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<SampleFile> SampleFile::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail("cannot open " + path + ": " + system_message(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        const bool is_dir = S_ISDIR(st.st_mode);
        ::close(fd);
        const std::string reason = st.st_mode == 0 ? system_message(err)
                                   : is_dir        ? system_message(EISDIR)
                                                   : std::string("not a regular file");
        return fail("cannot open " + path + ": " + reason);
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > max_sample_bytes) {
        ::close(fd);
        return fail("Audio file too large (" + in_mb(size) + " MB, max " + in_mb(max_sample_bytes) + " MB)");
    }
    return SampleFile(fd, size, reopen_name(fd, path));
}

int open_local_input(AVFormatContext** fmt, const std::string& name) {
    const av::Library* library = av::library();
    if (!library) return AVERROR(ENOSYS);
    const av::Library& ff = *library;
    AVDictionary* options = nullptr;
    ff.av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int rc = ff.avformat_open_input(fmt, name.c_str(), nullptr, &options);
    ff.av_dict_free(&options);
    return rc;
}

Status probe_audio_file(const std::string& path) {
    auto file = SampleFile::open(path);
    if (!file) return std::move(file).take_error();
    if (sndfile_reads(file->fd())) return {};
    return ffmpeg_reads(file->reopen_path());
}

Status check_sample_length(std::uint64_t frames) { return length_check(static_cast<double>(frames)); }

Result<std::vector<float>> stereo_at_rate(DecodedAudio decoded, std::uint32_t engine_rate) {
    const std::uint16_t channels = decoded.channels;
    if (channels == 0) return std::vector<float>{};
    std::vector<float> samples = std::move(decoded.samples);
    drop_channels_beyond_two(samples, channels);
    const unsigned kept = channels == 1 ? 1u : 2u;
    const std::size_t frames = samples.size() / kept;
    if (decoded.sample_rate == engine_rate) {
        if (Status s = check_sample_length(frames); !s) return std::move(s).take_error();
        if (kept == 1) mono_to_stereo(samples);
        return samples;
    }
    if (engine_rate == 0 || decoded.sample_rate == 0) return fail("Ratio must be positive");
    const double ratio = static_cast<double>(decoded.sample_rate) / static_cast<double>(engine_rate);
    const double wanted = std::round(static_cast<double>(frames) / ratio);
    if (Status s = length_check(wanted); !s) return std::move(s).take_error();
    // Within the length a header can still claim a rate no sound file has: a few kilobytes at
    // 1 Hz would be converted into gigabytes, for minutes.
    if (auto size = checked_rate_change(frames, decoded.sample_rate, engine_rate, 2, "audio file"); !size)
        return std::move(size).take_error();
    if (frames == 0) return std::vector<float>{};
    auto out = resample(std::move(samples), kept, ratio, static_cast<std::size_t>(wanted));
    if (!out) return out;
    if (kept == 1) mono_to_stereo(*out);
    return out;
}

}  // namespace plix::assets
