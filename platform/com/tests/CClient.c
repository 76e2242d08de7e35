/* A plain C client of the test server: it knows nothing of the runtime's headers, only the
 * binary layout (a pointer to a table of C function pointers, QueryInterface/AddRef/Release,
 * the four dispatch slots, then the dual interface's own members from slot 7 on). */

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef int32_t HRESULT_;
typedef struct {
    uint32_t d1;
    uint16_t d2, d3;
    uint8_t d4[8];
} GUID_;
typedef struct Object {
    void** vtbl;
} Object;

typedef HRESULT_ (*GetClassObjectFn)(const GUID_*, const GUID_*, void**);
typedef HRESULT_ (*CanUnloadFn)(void);
typedef uint32_t (*ReleaseFn)(Object*);
typedef HRESULT_ (*CreateInstanceFn)(Object*, Object*, const GUID_*, void**);
typedef HRESULT_ (*AddFn)(Object*, int32_t, int32_t, int32_t*);
typedef HRESULT_ (*SwapFn)(Object*, int32_t*, int32_t*);
typedef HRESULT_ (*GetInt32Fn)(Object*, int32_t*);

static const GUID_ kFactoryIid = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const GUID_ kCalcClsid = {0xD3D7899B, 0x79DD, 0x42AC, {0xBE, 0xAC, 0xB5, 0xE5, 0xE8, 0xB4, 0x4E, 0x98}};
static const GUID_ kCalcIid = {0x1AD6BCF1, 0xCC3C, 0x4155, {0x8C, 0x5D, 0xBC, 0xAA, 0x45, 0xF5, 0xCC, 0x4A}};

static int failures = 0;
#define CHECK(condition)                                                          \
    do {                                                                          \
        if (!(condition)) {                                                       \
            fprintf(stderr, "line %d: check failed: %s\n", __LINE__, #condition); \
            ++failures;                                                           \
        }                                                                         \
    } while (0)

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
    CanUnloadFn canUnload = (CanUnloadFn)dlsym(library, "DllCanUnloadNow");
    CHECK(getClassObject && canUnload && dlsym(library, "DllRegisterServer") && dlsym(library, "DllUnregisterServer"));
    if (!getClassObject || !canUnload) return 1;

    Object* factory = NULL;
    CHECK(getClassObject(&kCalcClsid, &kFactoryIid, (void**)&factory) == 0 && factory);
    if (!factory) return 1;
    Object* calc = NULL;
    CHECK(((CreateInstanceFn)factory->vtbl[3])(factory, NULL, &kCalcIid, (void**)&calc) == 0 && calc);
    ((ReleaseFn)factory->vtbl[2])(factory);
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
    CHECK(((GetInt32Fn)calc->vtbl[12])(calc, &unused) == (HRESULT_)(0x800A0000u | 1234u));

    CHECK(((ReleaseFn)calc->vtbl[2])(calc) == 0);
    CHECK(canUnload() == 0);
    dlclose(library);
    if (failures == 0) printf("C client: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
