// SPDX-License-Identifier: MIT
/* A client in plain C, with no header of the runtime: it loads librandom.so, creates a PRNG
 * through the class factory and calls Rnd through slot 13 of the _PRNG table, as any client of the
 * published binary interface would. Usage: c_client PATH-TO-librandom.so */

#include "platform/com/tests/CClient.h"

#include <dlfcn.h>

static const Guid kClassId = {0xB2AC9C4A, 0x5382, 0x4DF5, {0x85, 0xF3, 0xA1, 0x4E, 0x17, 0x1F, 0xC4, 0x62}};
static const Guid kPrngId = {0xF2570E7B, 0xD5C5, 0x4B31, {0xB1, 0xE2, 0xDD, 0x9F, 0xE0, 0x8C, 0x7E, 0x9C}};

typedef HResult (*RndFn)(Object*, int32_t* lowLimit, int32_t* highLimit, double* result);

enum { kRndSlot = 13 };

static int fail(const char* what, long code) {
    fprintf(stderr, "c_client: %s (%ld)\n", what, code);
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 2) return fail("usage: c_client LIBRARY", 0);
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) return fail(dlerror(), 0);
    GetClassObjectFn getClassObject = (GetClassObjectFn)dlsym(library, "DllGetClassObject");
    PlainFn canUnloadNow = (PlainFn)dlsym(library, "DllCanUnloadNow");
    if (!getClassObject || !canUnloadNow) return fail("entry points missing", 0);

    Object* factory = NULL;
    HResult hr = getClassObject(&kClassId, &kFactoryIid, (void**)&factory);
    if (hr != 0 || !factory) return fail("DllGetClassObject", hr);
    Object* prng = NULL;
    hr = ((CreateInstanceFn)factory->vtbl[kCreateInstanceSlot])(factory, NULL, &kPrngId, (void**)&prng);
    ((ReleaseFn)factory->vtbl[kReleaseSlot])(factory);
    if (hr != 0 || !prng) return fail("CreateInstance", hr);

    int seen[7] = {0};
    for (int i = 0; i < 600; ++i) {
        int32_t low = 1, high = 6;
        double value = -1;
        hr = ((RndFn)prng->vtbl[kRndSlot])(prng, &low, &high, &value);
        if (hr != 0) return fail("Rnd", hr);
        if (low != 1 || high != 6) return fail("Rnd changed its limits", i);
        if (value < 1 || value > 6 || value != (double)(int)value) return fail("Rnd out of range", (long)value);
        seen[(int)value] = 1;
    }
    for (int face = 1; face <= 6; ++face)
        if (!seen[face]) return fail("a face never came out", face);

    ((ReleaseFn)prng->vtbl[kReleaseSlot])(prng);
    hr = canUnloadNow();
    if (hr != 0) return fail("DllCanUnloadNow after the last release", hr);
    dlclose(library);
    puts("c_client: Rnd through slot 13 gave 1..6");
    return 0;
}
