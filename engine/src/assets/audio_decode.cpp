// File decoding, one module for every caller. The audio pool: libsndfile for the formats it knows
// (WAV, AIFF, FLAC, Ogg, MP3), FFmpeg for AAC/M4A, Matroska and whatever libsndfile refuses, and a
// plain RIFF reader as the last resort when both produce no samples. The whole-file decoding of
// audio_decode.hpp: the same RIFF reader first for names ending in "wav", then the same general
// decoders at 16-bit resolution.

#include "assets/audio_decode.hpp"
#include "assets/audio_pool.hpp"
#include "assets/decode_start.hpp"
#include "assets/size_limits.hpp"

#include "assets/sample_file.hpp"
#include "base/log.hpp"

#include <sndfile.h>

#include "assets/av_library.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <limits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace plix::assets {
namespace {

std::string av_error_text(int err) {
    const av::Library& ff = *av::library();  // called once the libraries are loaded
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    ff.av_strerror(err, buf, sizeof buf);
    return buf;
}

// The most frames of a file at `rate` that `max_seconds` covers, with a little room for the
// converter; no limit without one.
std::uint64_t frame_limit(std::optional<double> max_seconds, double rate) {
    if (!max_seconds) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(std::ceil(std::max(0.0, *max_seconds) * rate)) + 4096;
}

std::optional<Result<DecodedAudio>> read_sndfile(SNDFILE* f, const SF_INFO& info, std::optional<double> max_seconds,
                                                 const std::string& path);

// nullopt when libsndfile cannot open the file at all (the next decoder is tried).
std::optional<Result<DecodedAudio>> decode_with_sndfile(const std::string& path, std::optional<double> max_seconds) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return std::nullopt;
    return read_sndfile(f, info, max_seconds, path);
}

// Bytes in memory as libsndfile's virtual file.
struct MemoryFile {
    std::span<const std::uint8_t> bytes;
    sf_count_t at = 0;
};

sf_count_t memory_length(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }
sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<MemoryFile*>(user);
    const sf_count_t size = static_cast<sf_count_t>(m->bytes.size());
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at : size;
    m->at = std::clamp<sf_count_t>(base + offset, 0, size);
    return m->at;
}
sf_count_t memory_read(void* out, sf_count_t count, void* user) {
    auto* m = static_cast<MemoryFile*>(user);
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, static_cast<sf_count_t>(m->bytes.size()) - m->at);
    if (n > 0) std::memcpy(out, m->bytes.data() + m->at, static_cast<std::size_t>(n));
    m->at += n;
    return n;
}
sf_count_t memory_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t memory_tell(void* user) { return static_cast<MemoryFile*>(user)->at; }

std::optional<Result<DecodedAudio>> read_sndfile(SNDFILE* f, const SF_INFO& info, std::optional<double> max_seconds,
                                                 const std::string& path) {
    if (info.channels <= 0 || static_cast<std::uint32_t>(info.channels) > max_file_channels) {
        sf_close(f);
        return std::nullopt;
    }
    if (info.samplerate <= 0) {
        sf_close(f);
        return Result<DecodedAudio>(fail("No sample rate"));
    }
    DecodedAudio out;
    out.channels = static_cast<uint16_t>(info.channels);
    out.sample_rate = static_cast<uint32_t>(info.samplerate);
    // Reads through a 64 KiB block of float samples; integer samples come scaled by 2^(bits-1).
    const sf_count_t frames_per_read = std::max<sf_count_t>(1, 16384 / info.channels);
    std::vector<float> block(static_cast<size_t>(frames_per_read) * info.channels);
    const std::uint64_t limit = frame_limit(max_seconds, info.samplerate);
    // The header's length is a claim: it is checked before it is reserved, and the samples read
    // are held to the same limit whatever the header said.
    if (info.frames > 0 && static_cast<std::uint64_t>(info.frames) <= limit) {
        if (auto ok = check_asset_size(static_cast<uint64_t>(info.frames), info.channels, path); !ok) {
            sf_close(f);
            return Result<DecodedAudio>(std::move(ok).take_error());
        }
        out.samples.reserve(static_cast<size_t>(info.frames) * info.channels);
    }
    while (out.samples.size() / info.channels < limit) {
        const auto room = limit - out.samples.size() / info.channels;
        const sf_count_t got = sf_readf_float(f, block.data(), static_cast<sf_count_t>(std::min<std::uint64_t>(frames_per_read, room)));
        if (got <= 0) break;
        if (auto ok = check_asset_size(out.samples.size() / info.channels + got, info.channels, path); !ok) {
            sf_close(f);
            return Result<DecodedAudio>(std::move(ok).take_error());
        }
        out.samples.insert(out.samples.end(), block.begin(), block.begin() + got * info.channels);
    }
    sf_close(f);
    return Result<DecodedAudio>(std::move(out));
}

void append_frame_samples(const AVFrame* frame, std::vector<float>& out) {
    const av::Library& ff = *av::library();  // called once the libraries are loaded
    const int ch = frame->ch_layout.nb_channels;
    const int n = frame->nb_samples;
    const auto fmt = static_cast<AVSampleFormat>(frame->format);
    const bool planar = ff.av_sample_fmt_is_planar(fmt);
    const AVSampleFormat packed = ff.av_get_packed_sample_fmt(fmt);
    out.reserve(out.size() + static_cast<size_t>(n) * ch);
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < ch; ++c) {
            const uint8_t* base = planar ? frame->extended_data[c] : frame->extended_data[0];
            const size_t idx = planar ? static_cast<size_t>(i) : static_cast<size_t>(i) * ch + c;
            float v = 0.0f;
            switch (packed) {
                case AV_SAMPLE_FMT_U8: v = static_cast<float>(base[idx]) / 128.0f - 1.0f; break;
                case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t*>(base)[idx] / 32768.0f; break;
                case AV_SAMPLE_FMT_S32:
                    v = static_cast<float>(reinterpret_cast<const int32_t*>(base)[idx] / 2147483648.0);
                    break;
                case AV_SAMPLE_FMT_S64:
                    v = static_cast<float>(static_cast<double>(reinterpret_cast<const int64_t*>(base)[idx]) /
                                           9223372036854775808.0);
                    break;
                case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float*>(base)[idx]; break;
                case AV_SAMPLE_FMT_DBL: v = static_cast<float>(reinterpret_cast<const double*>(base)[idx]); break;
                default: break;
            }
            out.push_back(v);
        }
    }
}

Result<DecodedAudio> decode_with_ffmpeg(const std::string& path, std::optional<double> max_seconds) {
    const av::Library* library = av::library();
    if (!library) return fail("Cannot open " + path + ": " + av::missing_reason());
    const av::Library& ff = *library;
    AVFormatContext* fmt = nullptr;
    int rc = open_local_input(&fmt, path);
    if (rc < 0) return fail("Cannot open " + path + ": " + av_error_text(rc));
    std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> fmt_guard(&fmt, ff.avformat_close_input);
    rc = ff.avformat_find_stream_info(fmt, nullptr);
    if (rc < 0) return fail("Cannot read " + path + ": " + av_error_text(rc));
    const AVCodec* codec = nullptr;
    const int stream = ff.av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0) return fail("No audio track found");
    const AVCodecParameters* par = fmt->streams[stream]->codecpar;
    if (par->sample_rate <= 0) return fail("No sample rate");
    if (!codec) return fail("No decoder for the audio track of " + path);
    AVCodecContext* dec = ff.avcodec_alloc_context3(codec);
    if (!dec) return fail("Cannot create decoder");
    std::unique_ptr<AVCodecContext*, void (*)(AVCodecContext**)> dec_guard(&dec, ff.avcodec_free_context);
    rc = ff.avcodec_parameters_to_context(dec, par);
    if (rc < 0) return fail("Cannot create decoder: " + av_error_text(rc));
    rc = ff.avcodec_open2(dec, codec, nullptr);
    if (rc < 0) return fail("Cannot open decoder: " + av_error_text(rc));

    DecodedAudio out;
    const int declared = par->ch_layout.nb_channels;
    // The channel count becomes a 16-bit field and sizes every frame: it is held to the bound first.
    if (Status layout = check_file_layout(declared > 0 ? static_cast<std::uint64_t>(declared) : 1,
                                          static_cast<std::uint64_t>(par->sample_rate), path);
        !layout)
        return std::move(layout).take_error();
    out.channels = static_cast<uint16_t>(declared > 0 ? declared : 1);
    out.sample_rate = static_cast<uint32_t>(par->sample_rate);
    const std::uint64_t limit = frame_limit(max_seconds, par->sample_rate);

    AVPacket* pkt = ff.av_packet_alloc();
    AVFrame* frame = ff.av_frame_alloc();
    bool stop = false;
    std::string too_long;
    auto drain = [&] {
        for (;;) {
            const int r = ff.avcodec_receive_frame(dec, frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            if (r == AVERROR_INVALIDDATA) continue;
            if (r < 0) {
                stop = true;
                return;
            }
            // A frame whose layout disagrees with the track's would scramble the interleaving.
            if (frame->ch_layout.nb_channels == out.channels) {
                const uint64_t frames = out.samples.size() / out.channels + static_cast<uint64_t>(frame->nb_samples);
                if (auto ok = check_asset_size(frames, out.channels, path); !ok) {
                    too_long = std::move(ok).take_error().message;
                    stop = true;
                    ff.av_frame_unref(frame);
                    return;
                }
                append_frame_samples(frame, out.samples);
                if (out.samples.size() / out.channels >= limit) {
                    out.samples.resize(static_cast<std::size_t>(limit) * out.channels);
                    stop = true;
                    ff.av_frame_unref(frame);
                    return;
                }
            }
            ff.av_frame_unref(frame);
        }
    };
    while (!stop && ff.av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == stream) {
            const int r = ff.avcodec_send_packet(dec, pkt);
            if (r < 0 && r != AVERROR_INVALIDDATA && r != AVERROR(EAGAIN)) stop = true;
            else drain();
        }
        ff.av_packet_unref(pkt);
    }
    if (!stop) {
        ff.avcodec_send_packet(dec, nullptr);
        drain();
    }
    ff.av_frame_free(&frame);
    ff.av_packet_free(&pkt);
    if (!too_long.empty()) return fail(too_long);
    return out;
}

// The decoders read the checked file through its descriptor's name; their messages name the file.
std::string naming(std::string message, const std::string& source, const std::string& path) {
    for (std::size_t at = message.find(source); at != std::string::npos; at = message.find(source, at + path.size()))
        message.replace(at, source.size(), path);
    return message;
}

uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

namespace {

// What the RIFF reader does with a data chunk longer than the file: the pool refuses such a file,
// the whole-file decoder keeps the samples before the cut.
enum class WavCut { refuse, keep_before };

// The format chunk of a RIFF WAVE file, read up to the data chunk's header.
struct WavFormat {
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    uint32_t data_size = 0;  // as the data chunk claims it
};

// Leaves `in` at the first byte of the data chunk.
Result<WavFormat> read_wav_header(std::istream& in, const std::string& path) {
    unsigned char hdr[12];
    if (!in.read(reinterpret_cast<char*>(hdr), 12) || std::memcmp(hdr, "RIFF", 4) != 0 ||
        std::memcmp(hdr + 8, "WAVE", 4) != 0)
        return fail("Not a RIFF WAVE file: " + path);
    WavFormat out;
    bool have_fmt = false;
    for (;;) {
        unsigned char ch[8];
        if (!in.read(reinterpret_cast<char*>(ch), 8)) return fail("WAV file has no data chunk: " + path);
        const uint32_t size = le32(ch + 4);
        if (std::memcmp(ch, "fmt ", 4) == 0) {
            if (size < 16 || size > 4096) return fail("Bad WAV format chunk: " + path);
            std::vector<unsigned char> f(size + (size & 1));
            if (!in.read(reinterpret_cast<char*>(f.data()), static_cast<std::streamsize>(f.size())))
                return fail("Bad WAV format chunk: " + path);
            out.format = le16(f.data());
            out.channels = le16(f.data() + 2);
            out.rate = le32(f.data() + 4);
            out.bits = le16(f.data() + 14);
            if (out.format == 0xFFFE && size >= 26) out.format = le16(f.data() + 24);
            have_fmt = true;
        } else if (std::memcmp(ch, "data", 4) == 0) {
            if (!have_fmt) return fail("WAV data before format chunk: " + path);
            out.data_size = size;
            return out;
        } else {
            in.seekg(size + (size & 1), std::ios::cur);
            if (!in) return fail("WAV file has no data chunk: " + path);
        }
    }
}

Status check_wav_layout(const WavFormat& f) { return check_file_layout(f.channels, f.rate, "wav"); }

// A RIFF WAVE file whose header claims a layout no decoder here takes fails with the reason; any
// other file (not WAV, or damaged further on) is left to the decoders to judge.
Status refused_wav_layout(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    auto header = read_wav_header(in, path);
    if (!header) return {};
    return check_wav_layout(*header);
}

Result<DecodedAudio> read_wav(const std::string& path, WavCut cut) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("Cannot open " + path);
    auto header = read_wav_header(in, path);
    if (!header) return std::move(header).take_error();
    if (Status layout = check_wav_layout(*header); !layout) return std::move(layout).take_error();
    const auto [format, channels, bits, rate, size] = *header;
    const bool is_float = format == 3;
    if ((is_float && bits != 32) || (!is_float && format != 1) || bits == 0 || bits > 32 || bits % 8 != 0)
        return fail("Unsupported WAV sample format: " + path);
    const uint32_t width = bits / 8;
    // A claim larger than the rest of the file is held to what the file can hold.
    uint64_t claimed = size;
    if (cut == WavCut::keep_before) {
        const auto here = in.tellg();
        in.seekg(0, std::ios::end);
        const auto end = in.tellg();
        in.seekg(here);
        if (here >= 0 && end >= here) claimed = std::min<uint64_t>(claimed, static_cast<uint64_t>(end - here));
    }
    if (auto ok = check_asset_size(claimed / (width * channels), channels, path); !ok) return std::move(ok).take_error();
    DecodedAudio out;
    if (cut == WavCut::keep_before) out.samples.reserve(claimed / width);
    out.channels = channels;
    out.sample_rate = rate;
    // Whole frames, and at least one however wide a frame is; a block of 64 KiB rather than a small
    // stream buffer, as the pool reads its large files through the same loop.
    const std::size_t frame_bytes = std::size_t{width} * channels;
    std::vector<char> buf(std::max<std::size_t>(1, 65536 / frame_bytes) * frame_bytes);
    uint64_t left = size;
    while (left > 0) {
        const std::streamsize want = static_cast<std::streamsize>(std::min<uint64_t>(left, buf.size()));
        in.read(buf.data(), want);
        const std::streamsize got = in.gcount();
        // A data chunk longer than the file is a read error, not a shorter sample.
        if (got < want && cut == WavCut::refuse) return fail("Cannot read WAV samples: " + path);
        left -= static_cast<uint64_t>(got);
        const auto* p = reinterpret_cast<const unsigned char*>(buf.data());
        for (size_t i = 0; i + width <= static_cast<size_t>(got); i += width) {
            if (is_float) {
                float v;
                std::memcpy(&v, p + i, 4);
                out.samples.push_back(v);
            } else if (width == 1) {
                // 8-bit WAV samples are unsigned.
                out.samples.push_back(static_cast<float>(p[i]) / 128.0f - 1.0f);
            } else {
                uint32_t raw = 0;
                for (uint32_t b = 0; b < width; ++b) raw |= uint32_t(p[i + b]) << (8 * b);
                const int shift = 32 - static_cast<int>(bits);
                const int32_t v = static_cast<int32_t>(raw << shift) >> shift;
                out.samples.push_back(static_cast<float>(v) / static_cast<float>(1u << (bits - 1)));
            }
        }
        if (got < want) break;
    }
    return out;
}

}  // namespace

Result<DecodedAudio> read_wav_file(std::string_view path) { return read_wav(std::string(path), WavCut::refuse); }

namespace {

Result<DecodedAudio> decode_up_to(std::string_view path_view, std::optional<double> max_seconds) {
    const std::string path(path_view);
    auto file = SampleFile::open(path);
    if (!file) return std::move(file).take_error();
    const std::string& source = file->reopen_path();
    if (Status layout = refused_wav_layout(source); !layout) return std::move(layout).take_error();

    std::optional<Result<DecodedAudio>> first = decode_with_sndfile(source, max_seconds);
    Result<DecodedAudio> decoded = first ? std::move(*first) : decode_with_ffmpeg(source, max_seconds);
    if (!decoded) return fail(naming(std::move(decoded).take_error().message, source, path));
    if (!decoded->samples.empty()) return decoded;
    log::warn("[AudioPool] General decoder produced no samples for {}; trying the WAV reader", path);
    auto wav = read_wav_file(source);
    if (!wav) return fail(naming(std::move(wav).take_error().message, source, path));
    if (const auto limit = frame_limit(max_seconds, wav->sample_rate); wav->channels &&
        wav->samples.size() / wav->channels > limit)
        wav->samples.resize(static_cast<std::size_t>(limit) * wav->channels);
    return wav;
}

}  // namespace

Result<DecodedAudio> AudioPool::decode_file(std::string_view path) { return decode_up_to(path, std::nullopt); }

namespace audio_decode {

Result<DecodedAudio> decode_bytes(std::span<const std::uint8_t> bytes) {
    MemoryFile file{bytes, 0};
    SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
    SF_INFO info{};
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (!f) return fail(std::string("decode: ") + sf_strerror(nullptr));
    auto decoded = read_sndfile(f, info, std::nullopt, "(generated audio)");
    if (!decoded) return fail("decode: unsupported channel count");
    return std::move(*decoded);
}

}  // namespace audio_decode

Result<DecodedAudio> decode_file_start(std::string_view path, double max_seconds) { return decode_up_to(path, max_seconds); }

namespace audio_decode {
namespace {

// 16-bit resolution: what a decoder giving signed 16-bit samples would give, scaled by 2^-15.
void to_16_bit(std::vector<float>& samples) {
    for (float& v : samples) {
        if (std::isnan(v)) {
            v = 0.0f;
            continue;
        }
        const float scaled = std::clamp(std::nearbyint(v * 32768.0f), -32768.0f, 32767.0f);
        v = scaled * (1.0f / 32768.0f);
    }
}

// The reason of a SampleFile error, without the "cannot open {path}: " that names the file.
std::string open_reason(std::string message, const std::string& path) {
    const std::string prefix = "cannot open " + path + ": ";
    if (message.compare(0, prefix.size(), prefix) == 0) message.erase(0, prefix.size());
    return message;
}

}  // namespace

bool names_wav_file(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    if (name == "..") return false;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name.substr(dot + 1);
    // No character outside ASCII lower-cases to an ASCII letter of "wav", and a byte that is not
    // valid UTF-8 becomes U+FFFD: a comparison of ASCII letters decides it.
    if (ext.size() != 3) return false;
    const char want[] = "wav";
    for (std::size_t i = 0; i < 3; ++i) {
        const unsigned char c = static_cast<unsigned char>(ext[i]);
        if ((c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) != static_cast<unsigned char>(want[i])) return false;
    }
    return true;
}

Result<DecodedAudio> decode_general(const std::string& path) {
    auto file = SampleFile::open(path);
    if (!file) return fail("open: " + open_reason(std::move(file).take_error().message, path));
    const std::string& source = file->reopen_path();
    // Said as the WAV reader says it, whichever decoder would have refused the file.
    if (Status layout = refused_wav_layout(source); !layout) return fail("decode: " + layout.error());
    std::optional<Result<DecodedAudio>> first = decode_with_sndfile(source, std::nullopt);
    Result<DecodedAudio> decoded = first ? std::move(*first) : decode_with_ffmpeg(source, std::nullopt);
    if (!decoded) return fail("decode: " + naming(std::move(decoded).take_error().message, source, path));
    to_16_bit(decoded->samples);
    return decoded;
}

Result<DecodedAudio> decode_interleaved(const std::string& path) {
    if (names_wav_file(path)) {
        if (auto file = SampleFile::open(path)) {
            if (auto wav = read_wav(file->reopen_path(), WavCut::keep_before)) return wav;
        }
    }
    return decode_general(path);
}

Result<StereoAudio> decode_file(const std::string& path) {
    auto decoded = decode_interleaved(path);
    if (!decoded) return std::move(decoded).take_error();
    StereoAudio out;
    out.sample_rate = decoded->sample_rate;
    const std::size_t c = decoded->channels;
    if (c == 0) return out;
    const std::vector<float>& in = decoded->samples;
    const std::size_t frames = in.size() / c;
    out.frames = frames;
    if (c == 2) {
        out.samples = std::move(decoded->samples);
        out.samples.resize(2 * frames);
        return out;
    }
    out.samples.resize(2 * frames);
    const std::size_t h = c / 2;
    for (std::size_t f = 0; f < frames; ++f) {
        const float* frame = in.data() + f * c;
        if (c == 1) {
            out.samples[2 * f] = out.samples[2 * f + 1] = frame[0];
            continue;
        }
        float left = 0.0f, right = 0.0f;
        for (std::size_t i = 0; i < h; ++i) left += frame[i];
        for (std::size_t i = h; i < c; ++i) right += frame[i];
        out.samples[2 * f] = left / static_cast<float>(h);
        out.samples[2 * f + 1] = right / static_cast<float>(c - h);
    }
    return out;
}

std::vector<float> mix_to_mono(std::span<const float> interleaved, std::uint16_t channels) {
    if (channels <= 1) return {interleaved.begin(), interleaved.end()};
    const std::size_t frames = interleaved.size() / channels;
    const float scale = 1.0f / static_cast<float>(channels);
    std::vector<float> out(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < channels; ++i) sum += interleaved[f * channels + i];
        out[f] = sum * scale;
    }
    return out;
}

}  // namespace audio_decode

}  // namespace plix::assets
