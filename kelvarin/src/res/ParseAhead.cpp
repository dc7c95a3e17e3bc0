// Parsing an asset folder ahead, on threads of its own.
#include "res/ParseAhead.h"

#include <dirent.h>
#include <limits.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

// Every worker walks the whole folder (a listing costs little beside the
// parsing) and parses its turns of the matching files.
void walk(ParseAheadWorker* worker, const std::string& absolute, const std::string& path, int* turn) {
    const ParseAhead* ahead = worker->ahead;
    DIR* dir = opendir(absolute.c_str());
    if (!dir) return;
    // The test below wants a dot before the extension and at least one character before the dot:
    // for "ovo", "a.OVO" matches but ".ovo" does not.
    const size_t extension = strlen(ahead->extension);
    while (const dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // Following these two entries would make the recursion endless.
        if (name == "." || name == "..") continue;
        // The first path opens the file; the second, built on the folder's name as given, is the
        // key parseAheadTake searches for.
        std::string a = absolute + "/" + name, p = path + "/" + name;
        struct stat st;
        if (stat(a.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            walk(worker, a, p, turn);
        } else if (S_ISREG(st.st_mode) && name.size() > extension + 1 && name[name.size() - extension - 1] == '.' &&
                   strcasecmp(name.c_str() + name.size() - extension, ahead->extension) == 0) {
            // The turn is counted for files of other workers too, and across subfolders. With
            // three workers, index 1 parses matching files 1, 4, 7 and so on, provided each walk
            // meets the files in the same order.
            if ((*turn)++ % worker->count != worker->index) continue;
            if (void* parsed = ahead->parse(a.c_str(), p.c_str())) worker->parsed[p] = parsed;
        }
    }
    closedir(dir);
}

void threadProc(void* worker) {
    auto* w = static_cast<ParseAheadWorker*>(worker);
    int turn = 0;
    walk(w, w->ahead->absolute, w->ahead->folder, &turn);
}

void join(ParseAhead* ahead) {
    for (ParseAheadWorker& w : ahead->workers) {
        // Once the wait returns, the worker's map can be read without a lock. Resetting the handle
        // to -1 makes further joins return at once.
        if (w.thread >= 0) glfwWaitThread(w.thread, GLFW_WAIT);
        w.thread = -1;
    }
}

}  // namespace

int parseAheadThreads(void) {
    cpu_set_t set;
    int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    // For example, 8 processors give 6, capped to 3; 4 give 2; a single one gives -1, raised to 1.
    int n = cpus - 2;
    return n < 1 ? 1 : n > PARSE_AHEAD_MAX_THREADS ? PARSE_AHEAD_MAX_THREADS : n;
}

void parseAheadBegin(ParseAhead* ahead, const char* folder) {
    // Ends an earlier run first, since its threads use the same worker records.
    parseAheadEnd(ahead);
    char absolute[PATH_MAX];
    if (!realpath(folder, absolute)) return;  // the load itself reports the folder
    ahead->absolute = absolute;
    ahead->folder = folder;
    const int count = parseAheadThreads();
    for (int i = 0; i < count; i++) {
        ParseAheadWorker& w = ahead->workers[i];
        w.ahead = ahead;
        w.index = i;
        w.count = count;
        // The thread may start reading its worker and the folder strings immediately, so they are
        // all set before this.
        w.thread = glfwCreateThread(threadProc, &w);
        // The files of a worker that did not start are the load's.
        if (w.thread >= 0) ahead->begun = true;
    }
}

void parseAheadEnd(ParseAhead* ahead) {
    join(ahead);
    ahead->begun = false;
    for (ParseAheadWorker& w : ahead->workers) {
        for (auto& entry : w.parsed) ahead->drop(entry.second);
        w.parsed.clear();
    }
}

void* parseAheadTake(ParseAhead* ahead, const char* path) {
    if (!ahead->begun) return nullptr;
    join(ahead);
    for (ParseAheadWorker& w : ahead->workers) {
        auto it = w.parsed.find(path);
        if (it == w.parsed.end()) continue;
        void* parsed = it->second;
        // Taken out of the map so that parseAheadEnd does not drop what the caller now owns.
        w.parsed.erase(it);
        return parsed;
    }
    return nullptr;
}
