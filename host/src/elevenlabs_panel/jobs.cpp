/*
 * Turns requests to the speech service into messages the window can poll for. Each job body makes
 * its blocking client calls, folds the outcome into either audio or the error's user text, and
 * sends it once together with the target and request it came from. Both kinds of generated audio
 * pass through `keepable_audio`, which settles the file extension and wraps bare PCM in a WAV
 * header. The result of the send is dropped, so a job whose receiver has been replaced simply
 * finishes.
 */
#include "elevenlabs_panel/jobs.hpp"

#include <charconv>

namespace plix::elevenlabs_panel {

// Only the prefix counts: "mp3_44100_128" gives "mp3" and "pcm_16000" gives "wav".
// `keepable_audio` may still change the answer once it has looked at the rate.
std::string audio_extension(std::string_view f) {
    if (f.size() < 3) return "bin";
    if (f.starts_with("mp3")) return "mp3";
    if (f.starts_with("pcm")) return "wav";
    if (f.starts_with("ulaw")) return "raw";
    return "bin";
}

namespace {

// Low byte first, as RIFF wants, whatever the host's byte order: 44100 (0xAC44) goes out as 44 AC
// 00 00.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Shared by the effect and impulse response jobs, which differ in their target and message type
// but make the same call. A failure comes back as the text alternative of the result.
view_state::JobResult effect_result(const settings::elevenlabs::ElevenLabsSettings& settings,
                        const services::elevenlabs::SoundGenerationRequest& request,
                        const services::elevenlabs::CallOptions& options) {
    auto audio = services::elevenlabs::generate_sound_effect(settings, request, options);
    if (!audio) return audio.error().user_message();
    return keepable_audio(std::move(audio).value(), request.output_format);
}

}  // namespace

view_state::GeneratedAudio keepable_audio(std::vector<std::uint8_t> bytes, const std::string& output_format) {
    view_state::GeneratedAudio out;
    out.extension = audio_extension(output_format);
    // 0 stands for "no usable rate" from here on.
    std::uint32_t rate = 0;
    const bool raw_pcm = output_format.starts_with("pcm_");
    if (raw_pcm) {
        const char* first = output_format.data() + 4;
        const char* last = output_format.data() + output_format.size();
        const auto [ptr, ec] = std::from_chars(first, last, rate);
        // The digits must fill the whole rest of the name: "pcm_16000" gives 16000, while "pcm_",
        // "pcm_16k" and "pcm_0" all end as 0.
        if (ec != std::errc{} || ptr != last || rate == 0) rate = 0;
    }
    // Already a WAV file (a service may wrap it itself): kept as it is.
    const bool has_header = bytes.size() >= 12 && std::equal(bytes.begin(), bytes.begin() + 4, "RIFF") &&
                            std::equal(bytes.begin() + 8, bytes.begin() + 12, "WAVE");
    // The header test comes before the rate test, so a finished WAV keeps its "wav" extension even
    // when the name gives no rate.
    if (!raw_pcm || has_header) {
        out.bytes = std::move(bytes);
        return out;
    }
    if (rate == 0) {
        // A rate the name does not give cannot make a header: the name says what it is.
        out.extension = "raw";
        out.bytes = std::move(bytes);
        return out;
    }
    // Half a 16-bit sample at the end is dropped: 1001 bytes become 1000. An even length also
    // means the data chunk needs no padding byte.
    const std::uint32_t data_bytes = static_cast<std::uint32_t>(bytes.size() & ~std::size_t{1});
    std::vector<std::uint8_t> wav;
    wav.reserve(44 + data_bytes);
    wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8 leading bytes: 4 for "WAVE", 24 for the format chunk and
    // 8 for the data chunk's header make 36.
    put_u32(wav, 36 + data_bytes);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_u32(wav, 16);
    put_u16(wav, 1);  // integer PCM
    put_u16(wav, 1);  // one channel
    put_u32(wav, rate);
    // Bytes per second, two for each mono sample: 44100 gives 88200. The next two fields are the
    // bytes per frame and the bits per sample.
    put_u32(wav, rate * 2);
    put_u16(wav, 2);
    put_u16(wav, 16);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    put_u32(wav, data_bytes);
    wav.insert(wav.end(), bytes.begin(), bytes.begin() + data_bytes);
    out.bytes = std::move(wav);
    out.extension = "wav";
    return out;
}

void run_sfx_job(SfxJob job, const services::elevenlabs::CallOptions& options) {
    view_state::SfxJobResult message{job.target, job.prompt, job.request, effect_result(job.settings, job.request, options)};
    (void)job.tx.try_send(std::move(message));
}

void run_ir_job(IrJob job, const services::elevenlabs::CallOptions& options) {
    view_state::IrJobResult message{job.target, job.prompt, job.request, effect_result(job.settings, job.request, options)};
    (void)job.tx.try_send(std::move(message));
}

void run_tts_job(TtsJob job, const services::elevenlabs::CallOptions& options) {
    auto audio = services::elevenlabs::text_to_speech(job.settings, job.request, options);
    // Both branches are wrapped explicitly because the two sides of the conditional need one
    // common type.
    view_state::JobResult result = audio ? view_state::JobResult(keepable_audio(std::move(audio).value(), job.request.output_format))
                             : view_state::JobResult(audio.error().user_message());
    view_state::TtsJobResult message{job.target,           job.request.text,     job.voice_name, job.request.voice_id,
                         job.request.model_id, job.request.output_format, std::move(result)};
    (void)job.tx.try_send(std::move(message));
}

// Voices and models arrive together or not at all: the first failing call decides the error text,
// and a failed voice call skips the model call.
view_state::VoicesJobResult fetch_voices_and_models(const settings::elevenlabs::ElevenLabsSettings& settings,
                                        const services::elevenlabs::CallOptions& options) {
    auto voices = services::elevenlabs::list_voices(settings, options);
    if (!voices) return voices.error().user_message();
    auto models = services::elevenlabs::list_models(settings, options);
    if (!models) return models.error().user_message();
    view_state::VoicesAndModels out;
    out.voices = std::move(voices).value();
    // A model stays if it reports speech support or its id starts with "eleven_". The others are
    // left out of the list.
    for (auto& m : models.value())
        if (m.can_do_text_to_speech || m.model_id.starts_with("eleven_")) out.models.push_back(std::move(m));
    return out;
}

void run_voices_job(VoicesJob job, const services::elevenlabs::CallOptions& options) {
    (void)job.tx.try_send(fetch_voices_and_models(job.settings, options));
}

}  // namespace plix::elevenlabs_panel
