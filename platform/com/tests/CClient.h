// SPDX-License-Identifier: MIT
/* The component runtime's binary interface as a client in plain C sees it, with no header of the
 * runtime: an object is a pointer to a table of C function pointers (QueryInterface, AddRef,
 * Release first), a library serves its classes through DllGetClassObject. Shared by the C clients
 * of the runtime, the random library and the progress bar, each a program of one C file. */

#ifndef KORVID_C_CLIENT_H
#define KORVID_C_CLIENT_H

#include <stdint.h>
#include <stdio.h>

typedef int32_t HResult;
typedef struct {
    uint32_t d1;
    uint16_t d2, d3;
    uint8_t d4[8];
} Guid;
typedef struct Object {
    void* const* vtbl;
} Object;

static const Guid kFactoryIid = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
enum { kReleaseSlot = 2, kCreateInstanceSlot = 3 };

typedef HResult (*GetClassObjectFn)(const Guid*, const Guid*, void**);
typedef HResult (*PlainFn)(void); /* DllCanUnloadNow, DllRegisterServer, DllUnregisterServer */
typedef uint32_t (*ReleaseFn)(Object*);
typedef HResult (*CreateInstanceFn)(Object*, Object*, const Guid*, void**);

/* Counts a failed check and goes on, so that one run reports every failure. */
static int failures __attribute__((unused)) = 0;
#define CHECK(condition)                                                          \
    do {                                                                          \
        if (!(condition)) {                                                       \
            fprintf(stderr, "line %d: check failed: %s\n", __LINE__, #condition); \
            ++failures;                                                           \
        }                                                                         \
    } while (0)

#endif
