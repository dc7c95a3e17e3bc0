/*
 * Lists a component tree's named components with their window rectangles and puts the list in the
 * file that KVR_GUI_NAMES names. guiNamesWrite builds the text in memory, where guiNamesPrint
 * walks the tree with a find predicate that prints, and hands the buffer to guiNamesWriteText.
 * That function owns the buffer from then on and compares it with the text last written, so an
 * unchanged list costs no file access.
 */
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

bool guiNamesWriteText(const char* suffix, char* text, size_t size, char** last) {
    const char* path = getenv("KVR_GUI_NAMES");
    if (!path || !*path || !text) {
        free(text);
        return false;
    }
    if (*last && !strcmp(*last, text)) {
        free(text);
        return true;
    }
    char target[4096], part[4112];
    if ((size_t)snprintf(target, sizeof target, "%s%s", path, suffix) >= sizeof target) {
        free(text);
        return false;
    }
    snprintf(part, sizeof part, "%s.part", target);
    bool ok = false;
    if (FILE* f = fopen(part, "wb")) {
        ok = fwrite(text, 1, size, f) == size;
        // fclose stands first so that the file is closed even after a short write; its own result
        // counts too, since buffered bytes may fail only then. The rename comes last, so a reader
        // finds either the old list or the whole new one.
        ok = fclose(f) == 0 && ok && rename(part, target) == 0;
        if (!ok) remove(part);
    }
    if (ok) {
        free(*last);
        *last = text;
    } else {
        free(text);
    }
    return ok;
}

void guiNamesWrite(Component* root, void (*more)(FILE* out)) {
    const char* path = getenv("KVR_GUI_NAMES");
    if (!path || !*path) return;
    char* list = nullptr;
    size_t size = 0;
    FILE* m = open_memstream(&list, &size);
    if (!m) return;
    guiNamesPrint(m, root);
    if (more) more(m);
    // open_memstream makes list and size valid only at a flush or close, so the stream is closed
    // before they are used.
    fclose(m);
    guiNamesWriteText("", list, size, &lastWritten);
}
