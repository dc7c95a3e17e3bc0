// OVO models as the model loader reads them: parsed, then their primitive
// lists matched to the materials of a small library, as for drawing.
#include <vector>

#include "FuzzTarget.h"
#include "GL/Mtllib.h"
#include "format/OVO.h"
#include "res/ModelLoad.h"

namespace {

Mtllib library;

void setUp(void) {
    fuzzEnterScratch();
    static const char MTL[] = "newmtl a\nKd 1 0 0\nnewmtl b.ds\nKd 0 1 0\nd 0.5\n";
    fuzzWriteFile("fuzz.mtl", reinterpret_cast<const uint8_t*>(MTL), sizeof MTL - 1);
    static const int32_t path[] = {0};
    mtllibInit(&library, path, "fuzz", "fuzz.mtl");
}

void body(const uint8_t* data, size_t size) {
    std::string text = fuzzText(data, size);
    OVO ovo;
    ovoInit(&ovo, text.data());
    TRY {
        FINALLY(0, disposeV, &ovo);
        std::vector<Material*> materials(ovo.primitiveListCount + 1);
        modelMaterialsMatch(materials.data(), &ovo, &library);
    } END_TRY
}

}  // namespace

extern const FuzzTarget fuzzTarget_ovo = {"ovo", setUp, body, EXC_IO | EXC_FORMAT};
