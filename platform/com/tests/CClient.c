// SPDX-License-Identifier: MIT
/* A plain C client of the test server: it knows nothing of the runtime's headers, only the
 * binary layout (CClient.h: a pointer to a table of C function pointers, QueryInterface/AddRef/Release,
 * the four dispatch slots, then the dual interface's own members from slot 7 on). */

#include "platform/com/tests/CClient.h"

#include <dlfcn.h>

typedef HResult (*AddFn)(Object*, int32_t, int32_t, int32_t*);
typedef HResult (*SwapFn)(Object*, int32_t*, int32_t*);
typedef HResult (*GetInt32Fn)(Object*, int32_t*);

static const Guid kCalcClsid = {0xD3D7899B, 0x79DD, 0x42AC, {0xBE, 0xAC, 0xB5, 0xE5, 0xE8, 0xB4, 0x4E, 0x98}};
static const Guid kCalcIid = {0x1AD6BCF1, 0xCC3C, 0x4155, {0x8C, 0x5D, 0xBC, 0xAA, 0x45, 0xF5, 0xCC, 0x4A}};

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s TESTSERVER\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    GetClassObjectFn getClassObject = (GetClassObjectFn)dlsym(library, "DllGetClassObject");
    PlainFn canUnload = (PlainFn)dlsym(library, "DllCanUnloadNow");
    CHECK(getClassObject && canUnload && dlsym(library, "DllRegisterServer") && dlsym(library, "DllUnregisterServer"));
    if (!getClassObject || !canUnload) return 1;

    Object* factory = NULL;
    CHECK(getClassObject(&kCalcClsid, &kFactoryIid, (void**)&factory) == 0 && factory);
    if (!factory) return 1;
    Object* calc = NULL;
    CHECK(((CreateInstanceFn)factory->vtbl[kCreateInstanceSlot])(factory, NULL, &kCalcIid, (void**)&calc) == 0 && calc);
    ((ReleaseFn)factory->vtbl[kReleaseSlot])(factory);
    if (!calc) return 1;
    CHECK(canUnload() != 0); /* an object is alive */

    /* Slot 9 is Add(A, B) with its result last; slot 10 Swap(byref, byref); slot 12 Broken. */
    int32_t sum = 0;
    CHECK(((AddFn)calc->vtbl[9])(calc, 5, 7, &sum) == 0);
    CHECK(sum == 12);
    int32_t first = 1, second = 2;
    CHECK(((SwapFn)calc->vtbl[10])(calc, &first, &second) == 0);
    CHECK(first == 2 && second == 1);
    int32_t unused = 0;
    CHECK(((GetInt32Fn)calc->vtbl[12])(calc, &unused) == (HResult)(0x800A0000u | 1234u));

    CHECK(((ReleaseFn)calc->vtbl[kReleaseSlot])(calc) == 0);
    CHECK(canUnload() == 0);
    dlclose(library);
    if (failures == 0) printf("C client: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
