/* A VST3 module for the scan tests: a factory that also answers as IPluginFactory2, so that the
 * probe reads vendors and sub-categories. Plain C from the binary layout alone. The variable
 * PLIX_PROBE_VST3 picks the class list: unset, every class; "one", one audio class; "controllers",
 * no audio class at all. No instance is ever made. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

typedef int32_t tresult;
enum { kResultOk = 0, kResultFalse = 1, kInvalidArgument = 2, kNoInterface = -1 };

typedef struct class_info {
    uint8_t cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
} class_info;
typedef struct class_info2 {
    uint8_t cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
    uint32_t flags;
    char sub_categories[128];
    char vendor[64];
    char version[64];
    char sdk_version[64];
} class_info2;
/* The caller reads these structures by offset, so padding would shift the fields. The sizes are
   the plain sums: 16 + 4 + 32 + 64 = 116, and with 4 + 128 + 64 + 64 + 64 more, 440. */
_Static_assert(sizeof(class_info) == 116, "PClassInfo");
_Static_assert(sizeof(class_info2) == 440, "PClassInfo2");

typedef struct def {
    const char* category;
    const char* name;
    const char* sub;
    uint8_t last_byte;
} def;
/* The order matters: `GetPluginFactory` picks its shorter lists by position, so the controller has
   to stay first and Probe Synth second. `class_count` below has to follow any change in the number
   of rows. */
static const def all_classes[] = {
    {"Component Controller Class", "Probe Controller", "", 0x10},
    {"Audio Module Class", "Probe Synth", "Instrument|Synth", 0xA1},
    {"Audio Module Class", "Probe Delay", "Fx|Delay", 0xB2},
    {"Audio Module Class", "Probe Meter Fx", "Fx|Analyzer", 0xC3},
    {"Audio Module Class", "Probe Meter", "Analyzer", 0xD4},
};

static const def* classes = all_classes;
static int32_t class_count = 5;

static const uint8_t iid_unknown[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
static const uint8_t iid_factory[16] = {0x7A, 0x4D, 0x81, 0x1C, 0x52, 0x11, 0x4A, 0x1F,
                                        0xAE, 0xD9, 0xD2, 0xEE, 0x0B, 0x43, 0xBF, 0x9F};
static const uint8_t iid_factory2[16] = {0x00, 0x07, 0xB6, 0x50, 0xF2, 0x4B, 0x4C, 0x0B,
                                         0xA4, 0x64, 0xED, 0xB9, 0xF0, 0x0B, 0x2A, 0xBB};

/* Callers reach these functions by position, so their order is part of the binary interface. Each
   interface extends the one before it: the first three entries serve the base, the next four the
   factory, and the last the extended factory. One table can therefore answer for all three ids. */
struct vtbl {
    tresult (*query)(void*, const uint8_t*, void**);
    uint32_t (*add_ref)(void*);
    uint32_t (*release)(void*);
    tresult (*factory_info)(void*, void*);
    int32_t (*count)(void*);
    tresult (*class_info)(void*, int32_t, class_info*);
    tresult (*create)(void*, const uint8_t*, const uint8_t*, void**);
    tresult (*class_info2)(void*, int32_t, class_info2*);
};
/* The table pointer has to be the first member, since callers take the object's first word as the
   address of its functions. */
typedef struct factory {
    const struct vtbl* v;
    int refs;
} factory;
static factory the_factory;

/* `memcmp` gives 0 on a match, so the condition holds only when the id differs from all three
   known ones. A successful query hands out the same object and counts one more reference, which
   the caller gives back through `release`. */
static tresult query(void* s, const uint8_t* id, void** o) {
    if (memcmp(id, iid_unknown, 16) && memcmp(id, iid_factory, 16) && memcmp(id, iid_factory2, 16)) {
        *o = 0;
        return kNoInterface;
    }
    ((factory*)s)->refs++;
    *o = s;
    return kResultOk;
}
static uint32_t add_ref(void* s) { return (uint32_t)++((factory*)s)->refs; }
/* Reaching 0 frees nothing, because the factory is a static object and can be handed out again. */
static uint32_t release(void* s) { return (uint32_t)--((factory*)s)->refs; }
static tresult factory_info(void* s, void* i) { (void)s; (void)i; return kResultFalse; }
static int32_t count(void* s) { (void)s; return class_count; }
static void fill_cid(uint8_t* cid, const def* d) {
    /* Copies the 9 letters and 6 zero bytes; the 16th byte then tells the classes apart. Probe
       Synth ends in 0xA1, which the scan test expects as the final "a1" of its id. */
    memcpy(cid, "PlixProbe\0\0\0\0\0\0", 15);
    cid[15] = d->last_byte;
}
static tresult get_info(void* s, int32_t index, class_info* info) {
    (void)s;
    /* Refuses an index outside the current list before it is used. With "one" selected only index
       0 is valid, and it means Probe Synth because `classes` has been moved on by one row. */
    if (index < 0 || index >= class_count) return kInvalidArgument;
    fill_cid(info->cid, &classes[index]);
    info->cardinality = 0x7FFFFFFF;
    strncpy(info->category, classes[index].category, sizeof info->category - 1);
    strncpy(info->name, classes[index].name, sizeof info->name - 1);
    return kResultOk;
}
static tresult create(void* s, const uint8_t* cid, const uint8_t* iid, void** obj) {
    (void)s; (void)cid; (void)iid;
    *obj = 0;
    return kResultFalse;
}
static tresult get_info2(void* s, int32_t index, class_info2* info) {
    (void)s;
    if (index < 0 || index >= class_count) return kInvalidArgument;
    fill_cid(info->cid, &classes[index]);
    info->cardinality = 0x7FFFFFFF;
    strncpy(info->category, classes[index].category, sizeof info->category - 1);
    strncpy(info->name, classes[index].name, sizeof info->name - 1);
    strncpy(info->sub_categories, classes[index].sub, sizeof info->sub_categories - 1);
    strcpy(info->vendor, "Plix probes");
    return kResultOk;
}
static const struct vtbl table = {query, add_ref, release, factory_info, count, get_info, create, get_info2};

/* The choice is made here, before the caller can ask for the count or a class. "controllers"
   leaves `classes` at the first row and only cuts the count to 1, so just the controller remains;
   a value that is neither word leaves the list as it was. Each call adds a reference for the
   caller. */
EXPORT void* GetPluginFactory(void) {
    const char* mode = getenv("PLIX_PROBE_VST3");
    if (mode && !strcmp(mode, "one")) {
        classes = all_classes + 1;
        class_count = 1;
    } else if (mode && !strcmp(mode, "controllers")) {
        class_count = 1;
    }
    the_factory.v = &table;
    the_factory.refs++;
    return &the_factory;
}
EXPORT _Bool ModuleEntry(void* handle) { (void)handle; return 1; }
EXPORT _Bool ModuleExit(void) { return 1; }
