// SPDX-License-Identifier: MIT
/* A client in plain C that knows only the binary interface and the registry text: it registers
 * the library, finds the class by its program id in the registry the library wrote, creates the
 * bar through the class factory (refused while no user-interface application runs, then made),
 * sets Min, Max and Value through their vtable slots and by member id through Invoke, reads them
 * back, releases everything and unregisters.
 * Usage: progressbar_cclient REGISTRY-FILE LIBRARY */

#include "platform/com/tests/CClient.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    uint16_t type;
    uint16_t reserved[3];
    union {
        int32_t i32;
        double dbl;
        void* ref;
    } u;
} RawVariant;
typedef struct {
    RawVariant* args;
    int32_t* namedIds;
    uint32_t argCount;
    uint32_t namedCount;
} DispParams;

typedef HResult (*PutInt32Fn)(Object*, int32_t);
typedef HResult (*GetInt32Fn)(Object*, int32_t*);
typedef HResult (*IdsOfNamesFn)(Object*, const Guid*, const char* const*, uint32_t, uint32_t, int32_t*);
typedef HResult (*InvokeFn)(Object*, int32_t, const Guid*, uint32_t, uint16_t, DispParams*, RawVariant*, void*,
                            uint32_t*);

/* The host side of the user-interface application, from the test's small C++ part. */
extern void startApplication(void);
extern void stopApplication(void);

static const Guid kDispatchIid = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const char kProgId[] = "CCRProgressBar.ccrpProgressBar";

enum { kIdsOfNames = 5, kInvoke = 6 };
enum { kGetValue = 7, kPutValue = 8, kGetMin = 9, kPutMin = 10, kGetMax = 11, kPutMax = 12 };
enum { kVarInt32 = 3, kInvokeGet = 2, kInvokePut = 4, kDispidPropertyPut = -3 };

static char* readFile(const char* path) {
    FILE* file = fopen(path, "rb");
    if (!file) return NULL;
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    char* text = malloc((size_t)size + 1);
    size_t got = fread(text, 1, (size_t)size, file);
    text[got] = 0;
    fclose(file);
    return text;
}

/* The quoted value of `key = "..."` in a section's lines, copied into out. */
static int quotedValue(const char* section, const char* end, const char* key, char* out, size_t size) {
    size_t keyLength = strlen(key);
    for (const char* line = section; line && line < end; line = strchr(line, '\n'), line = line ? line + 1 : NULL) {
        if (strncmp(line, key, keyLength) != 0 || strncmp(line + keyLength, " = \"", 4) != 0) continue;
        const char* value = line + keyLength + 4;
        const char* close = strchr(value, '"');
        if (!close || (size_t)(close - value) >= size) return 0;
        memcpy(out, value, (size_t)(close - value));
        out[close - value] = 0;
        return 1;
    }
    return 0;
}

/* Finds the class section of the program id: its class id text and library path. */
static int findProgId(const char* registry, char* clsid, char* library, size_t size) {
    for (const char* section = strstr(registry, "[class {"); section; section = strstr(section + 1, "[class {")) {
        const char* end = strstr(section + 1, "\n[");
        if (!end) end = registry + strlen(registry);
        char progId[128];
        if (!quotedValue(section, end, "progid", progId, sizeof progId) || strcmp(progId, kProgId) != 0) continue;
        const char* close = strchr(section, '}');
        if (!close || (size_t)(close - section - 6) >= size) return 0;
        memcpy(clsid, section + 7, (size_t)(close - section - 6));
        clsid[close - section - 6] = 0;
        return quotedValue(section, end, "library", library, size);
    }
    return 0;
}

static int parseGuid(const char* text, Guid* guid) {
    unsigned int b[8];
    if (sscanf(text, "{%8x-%4hx-%4hx-%2x%2x-%2x%2x%2x%2x%2x%2x}", &guid->d1, &guid->d2, &guid->d3, &b[0], &b[1], &b[2],
               &b[3], &b[4], &b[5], &b[6], &b[7]) != 11)
        return 0;
    for (int i = 0; i < 8; ++i) guid->d4[i] = (uint8_t)b[i];
    return 1;
}

static HResult putByIdOf(Object* bar, const char* name, int32_t value) {
    int32_t id = -1;
    HResult hr = ((IdsOfNamesFn)bar->vtbl[kIdsOfNames])(bar, NULL, &name, 1, 0, &id);
    if (hr != 0) return hr;
    RawVariant arg = {kVarInt32, {0, 0, 0}, {0}};
    arg.u.i32 = value;
    int32_t named = kDispidPropertyPut;
    DispParams params = {&arg, &named, 1, 1};
    return ((InvokeFn)bar->vtbl[kInvoke])(bar, id, NULL, 0, kInvokePut, &params, NULL, NULL, NULL);
}

static int32_t getByIdOf(Object* bar, const char* name) {
    int32_t id = -1;
    if (((IdsOfNamesFn)bar->vtbl[kIdsOfNames])(bar, NULL, &name, 1, 0, &id) != 0) return -12345;
    RawVariant result = {0, {0, 0, 0}, {0}};
    DispParams none = {NULL, NULL, 0, 0};
    if (((InvokeFn)bar->vtbl[kInvoke])(bar, id, NULL, 0, kInvokeGet, &none, &result, NULL, NULL) != 0) return -12345;
    return result.type == kVarInt32 ? result.u.i32 : -12345;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s REGISTRY-FILE LIBRARY\n", argv[0]);
        return 2;
    }
    remove(argv[1]);
    setenv("KORVID_REGISTRY", argv[1], 1);

    void* library = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "cannot load %s: %s\n", argv[2], dlerror());
        return 1;
    }
    PlainFn registerServer = (PlainFn)dlsym(library, "DllRegisterServer");
    PlainFn unregisterServer = (PlainFn)dlsym(library, "DllUnregisterServer");
    if (!registerServer || !unregisterServer) return 1;
    CHECK(registerServer() == 0);

    char* registry = readFile(argv[1]);
    char clsidText[64], libraryPath[4096];
    Guid clsid;
    if (!registry || !findProgId(registry, clsidText, libraryPath, sizeof libraryPath) ||
        !parseGuid(clsidText, &clsid)) {
        fprintf(stderr, "%s is not registered in %s\n", kProgId, argv[1]);
        return 1;
    }
    free(registry);

    void* server = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
    if (!server) return 1;
    GetClassObjectFn getClassObject = (GetClassObjectFn)dlsym(server, "DllGetClassObject");
    PlainFn canUnloadNow = (PlainFn)dlsym(server, "DllCanUnloadNow");
    if (!getClassObject || !canUnloadNow) return 1;
    Object* factory = NULL;
    CHECK(getClassObject(&clsid, &kFactoryIid, (void**)&factory) == 0 && factory);
    if (!factory) return 1;

    /* A control needs the host's user-interface application: refused cleanly without one. */
    Object* bar = NULL;
    HResult refused =
        ((CreateInstanceFn)factory->vtbl[kCreateInstanceSlot])(factory, NULL, &kDispatchIid, (void**)&bar);
    CHECK(refused < 0 && bar == NULL);

    startApplication();
    CHECK(((CreateInstanceFn)factory->vtbl[kCreateInstanceSlot])(factory, NULL, &kDispatchIid, (void**)&bar) == 0 &&
          bar);
    ((ReleaseFn)factory->vtbl[kReleaseSlot])(factory);
    if (!bar) return 1;

    /* Value first, then Min above the current Max of 100, then Max: every step is accepted. */
    CHECK(((PutInt32Fn)bar->vtbl[kPutValue])(bar, 1370) == 0);
    CHECK(((PutInt32Fn)bar->vtbl[kPutMin])(bar, 1000) == 0);
    CHECK(((PutInt32Fn)bar->vtbl[kPutMax])(bar, 2000) == 0);
    int32_t value = 0, min = 0, max = 0;
    CHECK(((GetInt32Fn)bar->vtbl[kGetValue])(bar, &value) == 0 && value == 1370);
    CHECK(((GetInt32Fn)bar->vtbl[kGetMin])(bar, &min) == 0 && min == 1000);
    CHECK(((GetInt32Fn)bar->vtbl[kGetMax])(bar, &max) == 0 && max == 2000);

    /* Late bound, as the front end does it: by member id looked up by name. */
    CHECK(putByIdOf(bar, "Min", -200) == 0);
    CHECK(putByIdOf(bar, "Max", -100) == 0);
    CHECK(putByIdOf(bar, "Value", -150) == 0);
    CHECK(getByIdOf(bar, "Value") == -150);
    CHECK(getByIdOf(bar, "Min") == -200);
    CHECK(getByIdOf(bar, "max") == -100); /* names without regard to case */
    CHECK(putByIdOf(bar, "NoSuchMember", 1) != 0);
    CHECK(putByIdOf(bar, "AutoCaption", 7) != 0); /* no such caption mode */

    CHECK(canUnloadNow() != 0);
    CHECK(((ReleaseFn)bar->vtbl[kReleaseSlot])(bar) == 0);
    CHECK(canUnloadNow() == 0);
    stopApplication();

    CHECK(unregisterServer() == 0);
    registry = readFile(argv[1]);
    CHECK(registry && strstr(registry, kProgId) == NULL);
    free(registry);
    dlclose(server);
    dlclose(library);
    if (failures) return 1;
    puts("progressbar_cclient: created by program id, Min/Max/Value through slots and Invoke");
    return 0;
}
