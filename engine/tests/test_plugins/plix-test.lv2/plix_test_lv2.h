/* What the project's LV2 test plug-in records of the host's calls, and the hooks the tests use
 * to make it act. Plain C, shared by the plug-in and the tests, read through the exported symbol
 * "plix_test_lv2_record". */
#ifndef PLIX_TEST_LV2_H
#define PLIX_TEST_LV2_H

#include <stdint.h>

#define PLIX_LV2_URI "urn:plix:test:lv2"
#define PLIX_LV2_UI_URI "urn:plix:test:lv2#ui"
#define PLIX_LV2_MAX_EVENTS 512
#define PLIX_LV2_MAX_RUNS 16

enum {
    PLIX_LV2_IN = 0,
    PLIX_LV2_OUT = 1,
    PLIX_LV2_GAIN = 2,
    PLIX_LV2_LATENCY = 3,
    PLIX_LV2_EVENTS = 4,
    PLIX_LV2_TOGGLE = 5,
    PLIX_LV2_RATE = 6,
    PLIX_LV2_FIXED = 7,
    PLIX_LV2_NODEFAULT = 8,
    PLIX_LV2_LEVEL = 9,
    PLIX_LV2_PORTS = 10
};

typedef struct plix_lv2_event {
    int run;          /* which run since the last clear */
    int64_t frames;   /* the event's frame time */
    uint32_t type;    /* the body type URID */
    uint32_t size;
    uint8_t bytes[3]; /* the first MIDI bytes */
} plix_lv2_event;

typedef struct plix_lv2_record {
    int runs;
    uint32_t run_frames[PLIX_LV2_MAX_RUNS];
    int events_n;
    plix_lv2_event events[PLIX_LV2_MAX_EVENTS];
    /* worker */
    int work_calls; /* written by the worker thread: read it with __atomic_load_n */
    uint32_t last_work_size;
    int responses;
    uint32_t last_response_size;
    uint32_t last_response_sum; /* sum of the payload's bytes, each weighted by its position + 1 */
    /* state */
    int state_save_fails; /* set by the tests: save answers LV2_STATE_ERR_UNKNOWN */
    char mode_uri[256]; /* the URI of the URID-typed property after the last restore */
    /* UI: the counters and the resize request cross threads; use the __atomic builtins */
    int ui_instances;
    int ui_cleanups;
    int ui_port_events;
    int ui_resize_width, ui_resize_height; /* asked on the next idle when non-zero */
    unsigned ui_widget_width, ui_widget_height;
    char ui_bundle_path[512];
    /* activation: how often, and how many runs had been made at the last activation */
    int activate_calls;
    int deactivate_calls;
    int runs_at_activate;
} plix_lv2_record;

typedef struct plix_lv2_hooks {
    plix_lv2_record* (*record)(void);
    void (*clear)(void);
    /* calls schedule_work as the plug-in would from its run */
    int (*schedule)(void* instance, uint32_t size, const void* data);
    /* logs one message of each type: Error, Warning, Note, Trace */
    void (*log_all)(void* instance);
    /* sets the URID-typed property to the URID of `uri` */
    void (*set_mode)(void* instance, const char* uri);
} plix_lv2_hooks;

#endif
