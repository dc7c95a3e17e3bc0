// The demo desktop on screen: builds it, plays the scripted input, saves
// the picture as demo-desktop.png beside the program and, unless given
// --once, keeps running the desktop under the real mouse until the window
// is closed. Run under xvfb-run -a without a display.
#include <stdio.h>
#include <string.h>

#include "DemoDesktop.h"
#include "GL/Texture.h"
#include "glfw2.h"
#include "gui/GUI.h"
#include "tk/Input.h"

int main(int argc, char** argv) {
    std::string error;
    if (!demo::demoOpen(&error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    demo::DemoDesktop d;
    demo::demoBuild(&d);
    demo::demoDrive(&d);
    demo::demoPaint(&d);
    const std::string path = demo::demoSelfDir() + "/demo-desktop.png";
    const bool saved = demo::demoSavePng(path, demo::demoReadPixels());
    printf("%s %s\n", saved ? "Saved" : "Could not save", path.c_str());
    const bool once = argc > 1 && strcmp(argv[1], "--once") == 0;
    while (!once && glfwGetWindowParam(GLFW_OPENED)) {
        glfwSwapBuffers();  // polls the events
        int x, y;
        glfwGetMousePos(&x, &y);
        for (int b = 0; b < 3; b++) {
            const bool down = glfwGetMouseButton(GLFW_MOUSE_BUTTON_1 + b) == GLFW_PRESS;
            const bool was = mbState[b] & INPUT_HELD;
            mbState[b] = (uint8_t)((down ? INPUT_HELD : 0) | (down && !was ? INPUT_PRESSED : 0));
        }
        guiMouseUpdate(&d.desktop->component, x, y);
        demo::demoPaint(&d);
    }
    demo::demoDispose(&d);
    demo::demoClose();
    return saved ? 0 : 1;
}
