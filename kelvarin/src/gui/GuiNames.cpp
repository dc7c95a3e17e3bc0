#include "gui/GuiNames.h"

#include <stdlib.h>
#include <string.h>

#include "gui/GUI.h"

namespace {

char* lastWritten;  // malloc'd; what the file holds

// A find predicate that answers no and prints every named component.
bool printNamed(Component* c, const void* arg) {
    FILE* out = static_cast<FILE*>(const_cast<void*>(arg));
    const char* name = c->disposable.name;
    if (!name || !strcmp(name, DISPOSABLE_DEFAULT_NAME)) return false;
    const GuiPoint at = componentToGUI(c, GuiPoint{0, 0});
    const double s = guiRoot.uiScale;
    // A line's words are split at blanks: a name of several words is
    // written with underscores.
    char word[64];
    snprintf(word, sizeof word, "%s", name);
    for (char* q = word; *q; q++)
        if (*q == ' ' || *q == '\t' || *q == '\n') *q = '_';
    fprintf(out, "%s %d %d %d %d\n", word, (int)(at.x * s), (int)(at.y * s), (int)(c->w * s), (int)(c->h * s));
    return false;
}

}  // namespace

void guiNamesPrint(FILE* out, Component* root) { root->find(root, printNamed, out); }

void guiNamesWrite(Component* root, void (*more)(FILE* out)) {
    const char* path = getenv("KVR_GUI_NAMES");
    if (!path || !*path) return;
    char* list = nullptr;
    size_t size = 0;
    FILE* m = open_memstream(&list, &size);
    if (!m) return;
    guiNamesPrint(m, root);
    if (more) more(m);
    fclose(m);
    if (lastWritten && !strcmp(lastWritten, list)) {
        free(list);
        return;
    }
    char part[4096];
    snprintf(part, sizeof part, "%s.part", path);
    bool ok = false;
    if (FILE* f = fopen(part, "wb")) {
        ok = fwrite(list, 1, size, f) == size;
        ok = fclose(f) == 0 && ok && rename(part, path) == 0;
        if (!ok) remove(part);
    }
    if (ok) {
        free(lastWritten);
        lastWritten = list;
    } else {
        free(list);
    }
}
