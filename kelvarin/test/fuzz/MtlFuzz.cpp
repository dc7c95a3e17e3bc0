// MTL material libraries, read from a file as the model loader reads them,
// with their texture names resolved against the texture catalogue.
#include "FuzzTarget.h"
#include "GL/Mtllib.h"

namespace {

void setUp(void) { fuzzEnterScratch(); }

void body(const uint8_t* data, size_t size) {
    fuzzWriteFile("fuzz.mtl", data, size);
    // The library's place in the catalogue: the empty path.
    static const int32_t path[] = {0};
    Mtllib library;
    mtllibInit(&library, path, "fuzz", "fuzz.mtl");
    TRY {
        FINALLY(0, disposeV, &library);
        mtllibGet(&library, "a");
    } END_TRY
}

}  // namespace

extern const FuzzTarget fuzzTarget_mtl = {"mtl", setUp, body, EXC_IO | EXC_FORMAT};
