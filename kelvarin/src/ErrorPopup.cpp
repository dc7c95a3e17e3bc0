/*
 * Keeps the latest error text in the scene, cut to 127 characters, counts it and echoes it uncut
 * to standard error.
 */
#include "ErrorPopup.h"

#include <stdio.h>
#include <string.h>

#include "Scene.h"

void errorMessageManagerInit(ErrorMessageManager* m) {
    memset(m, 0, sizeof *m);
    disposableInitL(LOC, &m->disposable, nullptr);
    m->disposable.name = "ErrorMessageManager";
}

void errorMessageShow(const char* text) {
    ErrorMessageManager* m = &scene.errors;
    snprintf(m->text, sizeof m->text, "%s", text);
    m->shown++;
    fprintf(stderr, "%s\n", text);
}
