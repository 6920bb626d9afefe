/* What the project's VST3 test bundle records of the calls a host makes, read by the tests
 * through the exported function "plix_vst3_record_get". Plain C, shared by the bundle and the
 * tests. */
#ifndef PLIX_TEST_VST3_H
#define PLIX_TEST_VST3_H

#include <stdint.h>

#define PLIX_VST3_MAX_CALLS 256
#define PLIX_VST3_MAX_EVENTS 256
#define PLIX_VST3_MAX_QUEUES 128
#define PLIX_VST3_MAX_BLOCKS 64

/* Calls whose order the tests check. */
enum plix_vst3_call {
    PV_MODULE_ENTRY = 1,
    PV_MODULE_EXIT,
    PV_INITIALIZE_COMPONENT,
    PV_INITIALIZE_CONTROLLER,
    PV_SET_ACTIVE_ON,
    PV_SET_ACTIVE_OFF,
    PV_SET_PROCESSING_ON,
    PV_SET_PROCESSING_OFF,
    PV_TERMINATE_COMPONENT,
    PV_TERMINATE_CONTROLLER,
    PV_FREE_COMPONENT,
    PV_FREE_CONTROLLER,
    PV_SET_COMPONENT_STATE,
    PV_CONNECT,
    PV_NOTIFY,
    PV_SETUP_PROCESSING,
    PV_SET_BUS_ARRANGEMENTS,
};

typedef struct plix_vst3_event {
    uint16_t type;
    int32_t offset;
    int16_t channel;
    int16_t pitch;
    float velocity;
    float tuning;
    int32_t note_id;
} plix_vst3_event;

typedef struct plix_vst3_record {
    /* settings the tests change before a call */
    int module_entry_fails;
    int class_info_fails_at; /* getClassInfo fails for this index + 1 (0: never) */
    int controller_create_fails;
    int duplicate_param_ids;
    int state_save_fails;
    int process_fails;
    int output_buses; /* buses of the multi-output synth; 0 means 3 */
    int set_processing_fails; /* the next this many setProcessing calls answer kResultFalse */
    int32_t extra_latency; /* added to the latency the gain reports, as a plug-in whose latency changes */
    /* the order of the calls that matter */
    int calls[PLIX_VST3_MAX_CALLS];
    int call_n;
    int calls_after_exit;
    int live_objects;
    int module_entry_calls, module_exit_calls;
    int host_name_ok;
    /* processing set-up */
    int32_t max_samples_per_block;
    double sample_rate;
    int32_t arrangement_outputs;
    int too_long_blocks; /* blocks longer than the announced maximum */
    int process_calls;
    int latency_calls;
    int32_t block_sizes[PLIX_VST3_MAX_BLOCKS];
    int block_n;
    int32_t num_inputs, num_outputs;
    /* the last processing call */
    plix_vst3_event events[PLIX_VST3_MAX_EVENTS];
    int event_n;
    uint32_t queue_ids[PLIX_VST3_MAX_QUEUES];
    int queue_points[PLIX_VST3_MAX_QUEUES];
    double queue_last[PLIX_VST3_MAX_QUEUES];
    int queue_n;
    uint32_t context_state;
    int64_t project_time_samples;
    int64_t system_time;
    double tempo, project_time_music, bar_position_music;
    int32_t time_sig_numerator, time_sig_denominator;
    /* state between component and controller */
    uint8_t component_state_seen[64];
    int component_state_n;
    int state_load_calls;
    /* messages */
    char notified_id[32];
    int64_t notified_value;
    int connect_calls;
    /* the editor */
    int view_attached, view_removed, view_freed, timer_calls, fd_calls, frame_resize_ok;
    int frame_resizes; /* resizeView calls answered, counted after frame_resize_ok holds the answer */
    unsigned long view_parent, view_child;
    int view_size_zero; /* getSize reports a zero size */
    int32_t view_resize_w, view_resize_h; /* attached asks the frame for this size (0: not at all) */
} plix_vst3_record;

/* Sizes and offsets of this transcription of the interface, for the host's tests to compare. */
typedef struct plix_vst3_layout {
    const char* name;
    uint32_t value;
} plix_vst3_layout;

#endif
