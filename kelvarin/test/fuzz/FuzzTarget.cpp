#include "FuzzTarget.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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

void fuzzEnterScratch(void) {
    static bool entered;
    if (entered) return;
    entered = true;
    struct stat st;
    const char* base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0
                           ? "/dev/shm"
                           : getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
    std::string pattern = std::string(base) + "/kvr_fuzz_XXXXXX";
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) {
        perror("fuzz scratch folder");
        abort();
    }
}

void fuzzWriteFile(const char* name, const uint8_t* data, size_t size) {
    FILE* f = fopen(name, "wb");
    if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
        perror(name);
        abort();
    }
}

std::string fuzzText(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}
