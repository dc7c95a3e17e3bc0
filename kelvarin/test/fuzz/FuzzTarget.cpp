/*
 * Runs a target's body on one input and prepares what bodies need: a scratch working directory,
 * input files and message tables. Set-up steps guard against repetition, so targets sharing a
 * process can each call them. Relative names given to fuzzWriteFile land in the scratch folder
 * only after fuzzEnterScratch.
 */
#include "FuzzTarget.h"

#include <stdio.h>
#include <stdlib.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KVRNetMessage.h"

void fuzzRun(const FuzzTarget* target, const uint8_t* data, size_t size) {
    TRY {
        target->body(data, size);
    } CATCH(target->expected) {
        // A refused file: what the reader is for.
    } CATCH(EXC_ANY) {
        fprintf(stderr, "Fuzz target %s: unexpected failure\n", target->name);
        exceptionPrint();
        fflush(stderr);
        abort();
    } END_TRY
}

namespace {

std::string scratch;

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// At a normal exit; a crashing run leaves its folder for a look.
void removeScratch(void) { nftw(scratch.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

}  // namespace

void fuzzEnterScratch(void) {
    if (!scratch.empty()) return;
    struct stat st;
    const char* base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0
                           ? "/dev/shm"
                           : getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
    std::string pattern = std::string(base) + "/kvr_fuzz_XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) {
        perror("fuzz scratch folder");
        abort();
    }
    scratch = pattern;
    atexit(removeScratch);
}

void fuzzWriteFile(const char* name, const uint8_t* data, size_t size) {
    FILE* f = fopen(name, "wb");
    // fclose is checked too, because buffered bytes may fail only when flushed.
    if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
        perror(name);
        abort();
    }
}

std::string fuzzText(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

void fuzzNetTables(void) {
    static Disposable owner;
    if (owner.listeners.capacity) return;
    disposableInitL(LOC, &owner, nullptr);
    kvrNetMessageTablesInit(&owner);
}
