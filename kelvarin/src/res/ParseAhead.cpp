// Parsing an asset folder ahead, on a thread of its own.
#include "res/ParseAhead.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

void walk(ParseAhead* ahead, const std::string& absolute, const std::string& path) {
    DIR* dir = opendir(absolute.c_str());
    if (!dir) return;
    const size_t extension = strlen(ahead->extension);
    while (const dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string a = absolute + "/" + name, p = path + "/" + name;
        struct stat st;
        if (stat(a.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            walk(ahead, a, p);
        } else if (S_ISREG(st.st_mode) && name.size() > extension + 1 && name[name.size() - extension - 1] == '.' &&
                   strcasecmp(name.c_str() + name.size() - extension, ahead->extension) == 0) {
            if (void* parsed = ahead->parse(a.c_str(), p.c_str())) ahead->parsed[p] = parsed;
        }
    }
    closedir(dir);
}

void threadProc(void* ahead) {
    auto* a = static_cast<ParseAhead*>(ahead);
    walk(a, a->absolute, a->folder);
}

void join(ParseAhead* ahead) {
    if (ahead->thread >= 0) glfwWaitThread(ahead->thread, GLFW_WAIT);
    ahead->thread = -1;
}

}  // namespace

void parseAheadBegin(ParseAhead* ahead, const char* folder) {
    parseAheadEnd(ahead);
    char absolute[PATH_MAX];
    if (!realpath(folder, absolute)) return;  // the load itself reports the folder
    ahead->absolute = absolute;
    ahead->folder = folder;
    ahead->begun = true;
    ahead->thread = glfwCreateThread(threadProc, ahead);
    if (ahead->thread < 0) ahead->begun = false;
}

void parseAheadEnd(ParseAhead* ahead) {
    join(ahead);
    ahead->begun = false;
    for (auto& entry : ahead->parsed) ahead->drop(entry.second);
    ahead->parsed.clear();
}

void* parseAheadTake(ParseAhead* ahead, const char* path) {
    if (!ahead->begun) return nullptr;
    join(ahead);
    auto it = ahead->parsed.find(path);
    if (it == ahead->parsed.end()) return nullptr;
    void* parsed = it->second;
    ahead->parsed.erase(it);
    return parsed;
}
