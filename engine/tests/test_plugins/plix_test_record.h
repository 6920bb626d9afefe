/* What the project's test plug-ins record of the calls a host makes, read by the tests through
 * the exported symbol "plix_test_record". Plain C, shared by the plug-ins and the tests. */
#ifndef PLIX_TEST_RECORD_H
#define PLIX_TEST_RECORD_H

#include <stdint.h>

#define PLIX_TEST_MAX_EVENTS 1024
#define PLIX_TEST_MAX_CALLS 64

typedef struct plix_test_event {
    uint16_t type;
    uint32_t time;
    int32_t key;
    int32_t channel;
    uint32_t id; /* parameter id or expression id */
    double value; /* velocity, parameter value or expression value */
    uint8_t midi[3];
    uint64_t frame; /* the frames the instance had processed before the call, plus `time` */
} plix_test_event;

typedef struct plix_test_record {
    /* settings the tests change before a call */
    int entry_init_fails;
    int show_failures; /* editor: how many of the next show calls answer false */
    uint32_t gui_size_width, gui_size_height; /* editor: what get_size answers (none while both are 0) */
    int state_save_fails;
    int activate_fails; /* activate and start_processing answer false */
    int odd_note_names; /* the note names add one for every key and one of invalid UTF-8 */
    /* counters */
    int entry_init_calls;
    int entry_deinit_calls;
    int plugin_init_calls;
    int destroy_calls;
    int activate_calls;
    uint32_t activate_max_frames;
    int start_calls;
    int stop_calls;
    int deactivate_calls;
    int reset_calls;
    int process_calls;
    uint32_t frame_counts[PLIX_TEST_MAX_CALLS];
    int frame_count_n;
    uint32_t max_frames_seen;
    plix_test_event events[PLIX_TEST_MAX_EVENTS];
    int event_n;
    uint32_t transport_flags;
    double transport_tempo;
    int64_t transport_song_pos_beats;
    uint16_t transport_tsig_num, transport_tsig_denom;
    uint8_t loaded_state[64];
    int loaded_state_n;
    int state_load_calls;
    int state_save_calls;
    int on_main_thread_calls;
    int timer_calls;
    uint32_t timer_id;
    int gui_create_calls, gui_destroy_calls, gui_show_calls, gui_hide_calls, gui_set_parent_calls;
    int gui_set_size_calls;
    unsigned long gui_parent;
    unsigned long gui_child;
    int calls_after_destroy; /* any call into an instance that was destroyed */
    /* set by a test: the slow plug-in's process() goes on past its 150 ms until it is cleared
     * (read and written atomically) */
    int slow_held;
    /* set by a test: the next process() of a gain or synth instance turns its gain to this value
     * and reports it as an output event, as the plug-in's own editor would (cleared when taken) */
    int editor_turn_pending;
    double editor_turn_value;
    /* set by a test: every instance's init() waits until it is cleared, as a plug-in that hangs
     * in its start would (read and written atomically; counted in plugin_init_calls first) */
    int init_held;
    /* pthread_self() of the thread of the latest on_timer and on_main_thread calls */
    unsigned long timer_thread;
    unsigned long main_thread_call_thread;
    /* pthread_self() of the thread of the latest entry init, plug-in init, activate, state save,
     * state load, parameter info and note name calls */
    unsigned long entry_init_thread, plugin_init_thread, activate_thread;
    unsigned long state_save_thread, state_load_thread, param_info_thread, note_name_thread;
} plix_test_record;

/* Sizes and offsets of this transcription of the interface, for the host's tests to compare. */
typedef struct plix_test_layout {
    const char* name;
    uint32_t value;
} plix_test_layout;

#endif
