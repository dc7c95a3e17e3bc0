// The library exports exactly its published names: every one can be looked up
// by name, and the dynamic symbol table defines nothing else.
#include "brindle_audio.h"

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <string.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>
#include "TestPaths.h"

namespace {

// Checks a shared library's exports from two sides: through the dynamic loader, and by reading the
// ELF file itself. The test first resolves each name of the published table with dlsym, then
// compares that table plus the Linux extras with the set definedSymbols parses from the same file.
// The loader can only confirm names it is asked for, so the parsed table is what reveals a surplus
// one. A new export therefore needs an entry in one of the two tables, and a published one also a
// new count.
const char* const PUBLISHED[] = {
    // library state, results, utilities
    "baInitialize", "baUninitialize", "baGetVersion", "baSleep", "baIsLittleEndian", "baGetErrorString",
    "baDispatcher", "baMalloc", "baRealloc", "baFree", "baPrint",
    // dispatchers
    "baNewThreadUnsafeDispatcher", "baNewThreadSafeDispatcher",
    // back ends, devices, opening sinks
    "baBackendOrder", "baBackendList", "baDeviceList", "baGetBackendName", "baGetBackendError",
    "baRefreshDeviceList", "baGetDeviceCount", "baGetDefaultDevice", "baGetDeviceName", "baGetDeviceID",
    "baGetDeviceBackend", "baFlushDeviceEventsImpl", "baOpenSink", "baGetSinkError", "baGetSampleRate",
    "baGetSpeakerCount",
    // machines, sinks, message rings, ramps
    "baSinkList", "baNewSink", "baDeleteSink", "baDeleteMachine", "baInitMachine", "baUninitMachine",
    "baInitSource", "baUninitSource", "baInitDestination", "baUninitDestination", "baSourceConnect",
    "baSourceDisconnect", "baSourceActivate", "baSourceDeactivate", "baDestinationPullImpl",
    "baDestinationChangeFunc", "baResetDestinationFunc", "baSendUpMessage", "baSendDownMessage",
    "baFlushUpQueueImpl", "baFlushDownQueueImpl", "baDeferredFree", "baSetGain", "baSetFrequency",
    // sound models
    "baNewMonoSoundModel", "baNewStereoSoundModel",
    // mixer
    "baNewMixer", "baDeleteMixer",
    // sampler and clips
    "baNewSampler", "baDeleteSampler", "baEnqueueClip", "baClearClipQueue", "baGetClipQueueSize",
    "baGetProcessedClips", "baPlay", "baPlayAt", "baPlayReset", "baStop", "baPause", "baResume",
    "baEnsurePlaying", "baGetState", "baSetLooping", "baGetLooping", "baSetLoopStart", "baGetLoopStart",
    "baSetInterpolation", "baGetInterpolation", "baSetChannelMatrix", "baClearChannelMatrix",
    // sample formats, converters, dither
    "baGetSampleFormatName", "baGetSampleSize", "baByteSwap", "baSelectConverter",
    "baInitializeTriangularDitherState", "baGenerate16BitTriangularDither", "baGenerateFloatTriangularDither",
    // DSP
    "baSetDSP", "baSendDSPMessage", "baGetDSPError", "baGetDSPErrorString", "baGetDSPRoutineName",
    "baGetDSPVersion", "baDSPAddResource", "baDSPInterruptCallbacks",
};

// Internal names the Linux build exports as well.
const char* const LINUX_EXTRAS[] = {"baConverters", "baFlushDownQueue", "doSendUpMessage", "doInvokeOnDispatcher",
                                    "mixerDelete"};

// The names the library's dynamic symbol table defines (functions and objects).
std::set<std::string> definedSymbols(const char* path) {
    // Binary mode keeps the bytes as they are on disk, so the offsets stored in the headers can
    // index the buffer directly.
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // A file that can't be opened leaves the buffer empty and ends here too; the caller sees an
    // empty set.
    if (file.size() < sizeof(Elf64_Ehdr))
        return names;
    const Elf64_Ehdr* eh = reinterpret_cast<const Elf64_Ehdr*>(file.data());
    // The structs used below fit 64-bit ELF only, and the section header table must end inside the
    // buffer before it is walked.
    if (memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64 ||
        eh->e_shoff + size_t(eh->e_shnum) * sizeof(Elf64_Shdr) > file.size())
        return names;
    const Elf64_Shdr* sh = reinterpret_cast<const Elf64_Shdr*>(file.data() + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; i++) {
        // For a dynamic symbol section sh_link is the index of its string table, so it has to be a
        // valid section number before it is used.
        if (sh[i].sh_type != SHT_DYNSYM || sh[i].sh_link >= eh->e_shnum)
            continue;
        const Elf64_Shdr& strs = sh[sh[i].sh_link];
        const Elf64_Sym* syms = reinterpret_cast<const Elf64_Sym*>(file.data() + sh[i].sh_offset);
        size_t count = sh[i].sh_size / sizeof(Elf64_Sym);
        for (size_t k = 0; k < count; k++) {
            const Elf64_Sym& sym = syms[k];
            int bind = ELF64_ST_BIND(sym.st_info), type = ELF64_ST_TYPE(sym.st_info);
            // An undefined section index marks an import, which another library provides. Local
            // symbols and kinds such as section or thread-local entries aren't compared.
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
                (type != STT_FUNC && type != STT_OBJECT))
                continue;
            // st_name is a byte offset into the string table, where each name ends with a zero
            // byte.
            std::string name = file.data() + strs.sh_offset + sym.st_name;
            // The address sanitizer's one-definition-rule markers of exported objects.
            if (name.rfind("__odr_asan", 0) == 0)
                continue;
            names.insert(name);
        }
    }
    return names;
}

TEST(Exports, EveryPublishedNameAndNothingElse) {
    // This counts entries and the check on the set counts distinct names: one name listed twice in
    // place of another still gives 94 here but 93 there.
    ASSERT_EQ(std::size(PUBLISHED), 94u);
    // RTLD_NOW binds every function at load, so an unresolved dependency fails here with dlerror's
    // text and not later at a call.
    void* lib = dlopen(BRINDLE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : PUBLISHED)
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    dlclose(lib);
    std::set<std::string> expected(std::begin(PUBLISHED), std::end(PUBLISHED));
    EXPECT_EQ(expected.size(), 94u);
    // The extras join after the size check, which counts published names alone. They are required
    // in the file's table but not looked up through dlsym.
    expected.insert(std::begin(LINUX_EXTRAS), std::end(LINUX_EXTRAS));
    std::set<std::string> defined = definedSymbols(BRINDLE_LIBRARY);
    // With an empty set the surplus loop would pass without checking anything, so a failed parse
    // stops the test here.
    ASSERT_FALSE(defined.empty());
    for (const std::string& name : defined)
        EXPECT_TRUE(expected.count(name)) << "exported but not published: " << name;
    for (const std::string& name : expected)
        EXPECT_TRUE(defined.count(name)) << "not exported: " << name;
}

} // namespace
