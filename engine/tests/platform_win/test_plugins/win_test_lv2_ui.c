/* The project's own LV2 UI module for Windows: 70 descriptors, of which "urn:plix:ui:main" makes a
   400x300 child window, "urn:plix:ui:nowidget" none, and "urn:plix:ui:far" sits at index 65.
   Events go to the exported function "plix_test_trace" of the program, when it has one. */
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Exports LV2 UI descriptors that share one instantiate, cleanup and port_event, so the URI the
   host picks decides whether a window is made. instantiate fills a single static record and points
   last at it; the exported write and resize controls call the host through last until cleanup
   clears it. A new instantiate wipes what the one before it stored. */
static void trace(const char* event) {
    typedef void (*trace_fn)(const char*);
    trace_fn f = (trace_fn)(void*)GetProcAddress(GetModuleHandleW(NULL), "plix_test_trace");
    if (f) f(event);
}

typedef struct {
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    /* NULL when the host passed no resize feature; plix_lv2_resize then answers -1. */
    const LV2UI_Resize* resize;
    HWND child;
} ui;
static ui* last;

static LRESULT CALLBACK child_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

static LV2UI_Handle instantiate(const LV2UI_Descriptor* d, const char* plugin_uri, const char* bundle,
                                LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                                const LV2_Feature* const* features) {
    (void)plugin_uri;
    static ui the_ui;
    ui* u = &the_ui;
    /* The record is static, so without this a resize feature or window from an earlier run would
       still be there. */
    memset(u, 0, sizeof *u);
    u->write = write;
    u->controller = controller;
    HWND parent = NULL;
    /* The array ends at a null pointer and may itself be null. The parent can stand anywhere in
       it, so the whole list is read before a window is made. */
    for (int i = 0; features && features[i]; ++i) {
        if (strcmp(features[i]->URI, LV2_UI__parent) == 0) parent = (HWND)features[i]->data;
        if (strcmp(features[i]->URI, LV2_UI__resize) == 0) u->resize = features[i]->data;
    }
    char line[600];
    snprintf(line, sizeof line, "bundle %s", bundle);
    trace(line);
    /* The features in the order given, by the last part of their URIs, and the sample rate. */
    char list[600] = "features";
    for (int i = 0; features && features[i]; ++i) {
        const char* uri = features[i]->URI;
        /* A URI ending in "ui#parent" gives "parent"; one without a # is cut after its last slash. */
        const char* tail = strrchr(uri, '#') ? strrchr(uri, '#') + 1 : strrchr(uri, '/') + 1;
        /* strncat's limit leaves out the terminator, hence the -1; a list that grows too long is
           cut at the buffer's end. */
        strncat(list, " ", sizeof list - strlen(list) - 1);
        strncat(list, tail, sizeof list - strlen(list) - 1);
        if (strcmp(uri, LV2_OPTIONS__options) == 0) {
            const LV2_Options_Option* o = features[i]->data;
            /* Reads just the first option, so the host has to put the sample rate there as a
               4-byte float; 48000 is traced as "rate 48000". */
            if (o && o->size == 4 && o->value) {
                char rate[64];
                snprintf(rate, sizeof rate, "rate %g", (double)*(const float*)o->value);
                trace(rate);
            }
        }
    }
    trace(list);
    /* The other URIs, and this one without a parent, get a NULL widget but still a valid handle. */
    if (strcmp(d->URI, "urn:plix:ui:main") == 0 && parent) {
        WNDCLASSEXW wc = {0};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = child_proc;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.lpszClassName = L"PlixWinTestLv2View";
        RegisterClassExW(&wc);
        u->child = CreateWindowExW(0, L"PlixWinTestLv2View", L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, parent, NULL,
                                   GetModuleHandleW(NULL), NULL);
        *widget = u->child;
    } else {
        *widget = NULL;
    }
    last = u;
    return u;
}
static void cleanup(LV2UI_Handle h) {
    (void)h;
    const char* delay = getenv("PLIX_TEST_LV2_CLEANUP_DELAY_MS");
    /* During the delay last is still set, so the write and resize controls keep working until it
       ends. */
    if (delay) Sleep((DWORD)atoi(delay));
    last = NULL;
    trace("ui cleanup");
}
static void port_event(LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    (void)h;
    /* Only 4-byte values in format 0 are read as floats: 0.5 on port 3 is traced as "port 3=0.5".
       Others are dropped without a trace. */
    if (size != 4 || format != 0) return;
    char line[64];
    snprintf(line, sizeof line, "port %u=%g", port, (double)*(const float*)buffer);
    trace(line);
}

/* The idle function asks to be hidden while PLIX_TEST_LV2_IDLE_HIDE is set. */
static int idle(LV2UI_Handle h) {
    (void)h;
    const char* v = getenv("PLIX_TEST_LV2_IDLE_HIDE");
    /* Only the first character counts, so "0" and an unset variable both keep the UI going. */
    return v && *v == '1';
}
static const LV2UI_Idle_Interface idle_interface = {idle};
static const void* extension_data(const char* uri) {
    return strcmp(uri, LV2_UI__idleInterface) == 0 ? &idle_interface : NULL;
}

static LV2UI_Descriptor descriptors[70];

__declspec(dllexport) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    /* NULL from index 70 on ends a host's enumeration. */
    if (index >= 70) return NULL;
    for (uint32_t i = 0; i < 70; ++i) {
        /* The table is refilled with the same values at each call, so pointers handed out earlier
           stay valid. */
        descriptors[i].URI = i == 0 ? "urn:plix:ui:main" : i == 1 ? "urn:plix:ui:nowidget" : i == 65 ? "urn:plix:ui:far"
                                                                                               : "urn:plix:ui:filler";
        descriptors[i].instantiate = instantiate;
        descriptors[i].cleanup = cleanup;
        descriptors[i].port_event = port_event;
        descriptors[i].extension_data = i == 0 ? extension_data : NULL;
    }
    return &descriptors[index];
}

/* Test controls: the UI's own calls of the host's write and resize. */
__declspec(dllexport) void plix_lv2_write(uint32_t port, float value, uint32_t size, uint32_t format) {
    /* The host gets the address of this function's own parameter and has to read it before write
       returns. */
    if (last && last->write) last->write(last->controller, port, size, format, &value);
}
__declspec(dllexport) int plix_lv2_resize(int w, int h) {
    return last && last->resize ? last->resize->ui_resize(last->resize->handle, w, h) : -1;
}
