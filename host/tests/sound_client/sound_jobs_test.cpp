// The sound-generation jobs: one message each, what it carries back, the speech-model filter,
// and audio that is kept so that it decodes again.

#include "../support/http_test_server.hpp"
#include "elevenlabs_panel/jobs.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace plix;
using namespace plix::elevenlabs_panel;

namespace {

// The base address is the local test server's, so the jobs' requests go there. The default key is
// enough to count as configured; a test passes its own to get the refusal.
settings::elevenlabs::ElevenLabsSettings keyed(const std::string& base, const std::string& key = "xi-1") {
    settings::elevenlabs::ElevenLabsSettings s;
    s.api_key = key;
    s.base_url = base;
    return s;
}

// One whole MPEG-1 layer III frame (128 kbit/s, 44.1 kHz) that begins with `tag` after its header,
// served as the service serves its sounds.
test::ScriptedAnswer mp3_answer(const std::string& tag) {
    // The tag is joined at run time, so a tag that starts with a hex digit cannot run into the
    // last \x escape.
    std::string frame = "\xFF\xFB\x90\x64" + tag;
    // A frame without padding holds 144 * 128000 / 44100 = 417.9 bytes, rounded down to 417. Zeros
    // fill what the tag leaves over.
    frame.resize(417, '\0');
    test::ScriptedAnswer a;
    a.body = frame;
    a.headers = {{"Content-Type", "audio/mpeg"}};
    return a;
}

}  // namespace

TEST(SoundJobs, ExtensionsByFormat) {
    // The last three rows mark the limits of the match: a cut-off name, a name in capitals and an
    // unlisted codec all fall back to "bin".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"mp3_44100_128", "mp3"}, {"pcm_48000", "wav"}, {"ulaw_8000", "raw"}, {"ul", "bin"}, {"MP3_44100", "bin"}, {"opus_48000", "bin"}};
    for (const auto& [format, extension] : cases) EXPECT_EQ(elevenlabs_panel::audio_extension(format), extension) << format;
}

TEST(SoundJobs, EachJobSendsOneMessageWithWhatItWasGiven) {
    test::HttpTestServer server;
    const auto reply = mp3_answer("bytes");
    server.answer(reply);
    auto [tx, rx] = rt::bounded<view_state::SfxJobResult>(1);
    services::elevenlabs::SoundGenerationRequest request;
    request.text = "rain";
    request.duration_seconds = 3.0f;
    const Uuid track = Uuid::new_v4();
    // The job has sent its message by the time it returns, so the try_recv below needs no wait.
    run_sfx_job(SfxJob{view_state::ClipSlotTarget{track, 5}, std::move(tx), keyed(server.base()), request, "rain"});
    auto message = rx.try_recv();
    ASSERT_TRUE(message);
    EXPECT_EQ(std::get<view_state::ClipSlotTarget>(message->target), (view_state::ClipSlotTarget{track, 5}));
    EXPECT_EQ(message->prompt, "rain");
    EXPECT_EQ(message->request.duration_seconds, 3.0f) << "the history records what was asked";
    // std::get throws if the job sent an error text instead, which fails the test here.
    const auto& audio = std::get<view_state::GeneratedAudio>(message->result);
    EXPECT_EQ(audio.extension, "mp3");
    EXPECT_EQ(std::string(audio.bytes.begin(), audio.bytes.end()), reply.body);

    // Without a key: the error's text, and nothing sent.
    auto [tx2, rx2] = rt::bounded<view_state::TtsJobResult>(1);
    services::elevenlabs::TtsRequest speech;
    speech.text = "Hello";
    // A key of one space counts as no key.
    run_tts_job(TtsJob{view_state::ScratchDeckTarget{track}, std::move(tx2), keyed(server.base(), " "), speech, "Narrator"});
    auto spoken = rx2.try_recv();
    ASSERT_TRUE(spoken);
    EXPECT_EQ(std::get<std::string>(spoken->result), "API key not configured");
    EXPECT_EQ(spoken->voice_name, "Narrator");
    // The one request is the sound job's above; the speech job stopped before it reached the
    // server.
    EXPECT_EQ(server.request_count(), 1u);

    // A receiver dropped meanwhile: the job ends quietly.
    server.answer(200, "late");
    auto [tx3, rx3] = rt::bounded<view_state::IrJobResult>(1);
    { auto gone = std::move(rx3); }
    // The request still goes out, as the count of 2 shows; only the answer has nowhere to go.
    run_ir_job(IrJob{std::move(tx3), {}, keyed(server.base()), request, "hall"});
    EXPECT_EQ(server.request_count(), 2u);
}

TEST(SoundJobs, VoicesAndSpeechModels) {
    test::HttpTestServer server;
    server.answer(200, R"({"voices":[{"voice_id":"v","name":"N"}]})");
    // "eleven_x" is kept although its flag is false, "other" has no flag and is dropped, and "m"
    // is kept for its flag.
    server.answer(200, R"([{"model_id":"eleven_x","name":"a","can_do_text_to_speech":false},{"model_id":"other","name":"b"},{"model_id":"m","name":"c","can_do_text_to_speech":true}])");
    auto both = fetch_voices_and_models(keyed(server.base()));
    ASSERT_TRUE(std::holds_alternative<view_state::VoicesAndModels>(both));
    const auto& lists = std::get<view_state::VoicesAndModels>(both);
    ASSERT_EQ(lists.models.size(), 2u);
    EXPECT_EQ(lists.models[0].model_id, "eleven_x");
    EXPECT_EQ(lists.models[1].model_id, "m");
    // The refused voices decide the result: the model list answers 200, yet the caller gets only
    // the error text.
    server.answer(401, "{}");
    server.answer(200, "[]");
    auto refused = fetch_voices_and_models(keyed(server.base()));
    EXPECT_EQ(std::get<std::string>(refused), "Invalid API key \u2014 check Settings.");
}

// A raw PCM answer is stored as a WAV file that decodes at its rate; other audio stays as sent.
TEST(SoundJobs, RawPcmBecomesARealWavFile) {
    std::vector<std::uint8_t> pcm;
    // The largest sample is 440 * 50 = 22000, which fits in 16 bits. Each goes in low byte first.
    for (int i = 0; i < 441; ++i) {
        const auto v = static_cast<std::int16_t>(i * 50);
        pcm.push_back(static_cast<std::uint8_t>(v));
        pcm.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    const view_state::GeneratedAudio kept = keepable_audio(pcm, "pcm_44100");
    EXPECT_EQ(kept.extension, "wav");
    const auto file = std::filesystem::temp_directory_path() / ("plix-pcm-" + std::to_string(::getpid()) + ".wav");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // sf_open reads the file.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(kept.bytes.data()), static_cast<std::streamsize>(kept.bytes.size()));
    // libsndfile wants the format field zeroed before it opens a file for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.frames, 441);
    std::vector<short> samples(441);
    EXPECT_EQ(sf_read_short(f, samples.data(), 441), 441);
    // Sample 100 is 100 * 50 = 5000 (0x1388); with its bytes swapped it would read as -30701.
    EXPECT_EQ(samples[100], 5000);
    sf_close(f);
    std::filesystem::remove(file);

    // The format name decides, not the content: the same bytes under an mp3 name get no header.
    EXPECT_EQ(keepable_audio(pcm, "mp3_44100_128").bytes, pcm);
    EXPECT_EQ(keepable_audio(pcm, "pcm_fast").extension, "raw") << "no rate, no header: the name says so";
}
