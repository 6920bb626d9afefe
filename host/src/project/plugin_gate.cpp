/*
 * Turns a plug-in's trust level into the word that log lines print; an enum value outside the four
 * also reads "Unknown".
 */
#include "project/plugin_gate.hpp"

namespace plix::project {

std::string_view trust_name(settings::PluginTrust trust) {
    switch (trust) {
        case settings::PluginTrust::Builtin: return "Safe";
        case settings::PluginTrust::Trusted: return "Trusted";
        case settings::PluginTrust::Blocked: return "Blocklisted";
        case settings::PluginTrust::Untrusted: return "Unknown";
    }
    return "Unknown";
}

}  // namespace plix::project
