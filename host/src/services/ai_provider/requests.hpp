#pragma once
// Structured answers from the four language-model providers, each asked in its own dialect, and
// the readers of the two answer records the assistants use. Every call builds its own HTTP
// client, sends one request and blocks until the answer, a failure or the time-out.

#include "services/ai_provider/answer_records.hpp"
#include "services/ai_provider/errors.hpp"
#include "settings/ai_midi_settings.hpp"
#include "theory/chords.hpp"
#include "services/web/http_client.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::services::ai_provider {

using settings::ai_midi::AiMidiSettings;
using settings::ai_midi::AiProvider;
using settings::ai_midi::ProviderConfig;

inline constexpr int structured_timeout_s = 90;
inline constexpr int image_timeout_s = 90;
inline constexpr int models_timeout_s = 15;
inline constexpr int connection_test_timeout_s = 15;

// What a caller may change about the transport: tests shorten the time-out and bring their own
// certificate authority. The workstation passes none.
struct CallOptions {
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::filesystem::path> ca_file;
    std::size_t max_reply_bytes = web::json_reply_cap;
};

// A client whose time-out covers one request from connecting until its body is read.
AiResult<web::HttpClient> http_client(int timeout_seconds, const CallOptions& options = {});

AiResult<nlohmann::json> generate_structured(const AiMidiSettings& settings, AiProvider provider,
                                             std::string_view system_prompt, std::string_view user_prompt,
                                             std::string_view schema_name, const nlohmann::json& schema,
                                             const CallOptions& options = {});
// OpenAI (`strict_schema` true, the schema sent) and DeepSeek (false: JSON mode alone).
AiResult<nlohmann::json> generate_openai_style(const ProviderConfig& config, std::string_view system_prompt,
                                               std::string_view user_prompt, std::string_view schema_name,
                                               const nlohmann::json& schema, bool strict_schema,
                                               const CallOptions& options = {});

// The schema in Gemini's form: `type` names upper-cased, `additionalProperties` left out, at
// every depth.
nlohmann::json gemini_schema(const nlohmann::json& schema);

// Readers of an answer array; one bad element makes the whole list unreadable, with the reason.
Result<std::vector<AiGeneratedNote>> read_generated_notes(const nlohmann::json& value);
Result<std::vector<theory::AiGeneratedChordStep>> read_generated_chord_steps(const nlohmann::json& value);

// Shared by every request of this client: the key trimmed, the base without trailing "/".
std::string trimmed_key(const ProviderConfig& config);
std::string base_address(const ProviderConfig& config);
// Sends and maps the transport's failure onto `Network`; any status comes back as a reply.
AiResult<web::HttpReply> send_request(const web::HttpClient& client, const web::HttpRequest& request);

}  // namespace plix::services::ai_provider
