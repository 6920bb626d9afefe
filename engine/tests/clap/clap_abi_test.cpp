// The host's declarations of the CLAP binary interface against the test plug-ins' separate
// transcription, compiled by the C compiler: every size and offset the plug-ins list must agree.
#include "clap_fixture.hpp"
#include "plugin_hosting/abi/clap_ext.hpp"

#include <map>

using namespace plix::clap;

// Builds a map from layout name to byte count out of the host's declarations, then walks the
// plug-ins' own list and looks each entry up by name. A lookup catches a name the host lacks or a
// differing number, and the closing count catches a host entry that the plug-ins do not list. A
// structure or field added to one side therefore has to be added to the other under the same name.
TEST(ClapAbi, EverySizeAndOffsetMatchesThePluginsOwnTranscription) {
// The # operator turns the first argument into the key text, so it must be spelled exactly as in
// the plug-ins' list; the second is the host's type.
#define S(cname, type) {#cname, sizeof(type)}
// Adjacent string literals join, so O(t_entry, clap_plugin_entry, init) gives the key
// "t_entry.init". Its value is 16 on a 64-bit build: 12 bytes of version, then 4 of padding before
// the pointer.
#define O(cname, type, field) {#cname "." #field, offsetof(type, field)}
    // A size alone would miss two fields of equal width that changed places; the offsets catch
    // that for the fields named here.
    const std::map<std::string, size_t> host = {
        S(t_version, clap_version_t), S(t_entry, clap_plugin_entry), O(t_entry, clap_plugin_entry, init),
        O(t_entry, clap_plugin_entry, get_factory), S(t_factory, clap_plugin_factory),
        S(t_descriptor, clap_plugin_descriptor), O(t_descriptor, clap_plugin_descriptor, id),
        O(t_descriptor, clap_plugin_descriptor, features), S(t_plugin, clap_plugin), O(t_plugin, clap_plugin, process),
        O(t_plugin, clap_plugin, on_main_thread), S(t_host, clap_host), O(t_host, clap_host, get_extension),
        O(t_host, clap_host, request_callback), S(t_process, clap_process), O(t_process, clap_process, transport),
        O(t_process, clap_process, audio_outputs_count), O(t_process, clap_process, in_events),
        O(t_process, clap_process, out_events), S(t_audio, clap_audio_buffer),
        O(t_audio, clap_audio_buffer, channel_count), O(t_audio, clap_audio_buffer, constant_mask),
        S(t_header, clap_event_header), O(t_header, clap_event_header, type), O(t_header, clap_event_header, flags),
        S(t_note, clap_event_note), O(t_note, clap_event_note, channel), O(t_note, clap_event_note, key),
        O(t_note, clap_event_note, velocity), S(t_expression, clap_event_note_expression),
        O(t_expression, clap_event_note_expression, key), O(t_expression, clap_event_note_expression, value),
        S(t_param_value, clap_event_param_value), O(t_param_value, clap_event_param_value, cookie),
        O(t_param_value, clap_event_param_value, key), O(t_param_value, clap_event_param_value, value),
        S(t_midi, clap_event_midi), O(t_midi, clap_event_midi, data), S(t_gesture, clap_event_param_gesture),
        S(t_transport, clap_event_transport), O(t_transport, clap_event_transport, song_pos_beats),
        O(t_transport, clap_event_transport, bar_start), O(t_transport, clap_event_transport, bar_number),
        O(t_transport, clap_event_transport, tsig_denom), S(t_in_events, clap_input_events),
        O(t_in_events, clap_input_events, get), S(t_out_events, clap_output_events), S(t_istream, clap_istream),
        S(t_ostream, clap_ostream), S(t_param_info, clap_param_info), O(t_param_info, clap_param_info, name),
        O(t_param_info, clap_param_info, module), O(t_param_info, clap_param_info, min_value),
        O(t_param_info, clap_param_info, default_value), S(t_params, clap_plugin_params),
        O(t_params, clap_plugin_params, flush), S(t_state, clap_plugin_state), S(t_latency, clap_plugin_latency),
        S(t_note_name, clap_note_name), O(t_note_name, clap_note_name, key), O(t_note_name, clap_note_name, channel),
        S(t_note_names, clap_plugin_note_name), S(t_port_info, clap_audio_port_info),
        O(t_port_info, clap_audio_port_info, channel_count), O(t_port_info, clap_audio_port_info, port_type),
        O(t_port_info, clap_audio_port_info, in_place_pair), S(t_ports, clap_plugin_audio_ports),
        S(t_window, clap_window), O(t_window, clap_window, x11), S(t_gui, clap_plugin_gui),
        O(t_gui, clap_plugin_gui, set_parent), O(t_gui, clap_plugin_gui, show), O(t_gui, clap_plugin_gui, hide),
        S(t_timer, clap_plugin_timer_support), S(t_host_timer, clap_host_timer_support),
    };
#undef S
#undef O
    size_t compared = 0;
    // The list ends at an entry whose name is null, and compared counts the entries before it.
    for (const plix_test_layout* l = clap_test::layouts(); l->name; ++l, ++compared) {
        auto it = host.find(l->name);
        // Must be fatal: going on would dereference end() in the next check.
        ASSERT_NE(it, host.end()) << l->name << " has no counterpart on the host side";
        // Not fatal, so one run reports every layout that differs.
        EXPECT_EQ(it->second, l->value) << l->name;
    }
    // Every listed name was found above, so with no name listed twice, equal counts leave no host
    // entry unchecked.
    EXPECT_EQ(compared, host.size()) << "both sides list the same facts";
}
