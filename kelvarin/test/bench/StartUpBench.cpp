// Start-up benchmark, run by hand under the software renderer:
//     xvfb-run -a -s "-screen 0 1280x720x24" build/kelvarin/test/kvr_startup_bench [runs]
// The game's whole start-up in process (as a player "bench" in the build's
// application folder) to its first drawn menu frame, the drawing finished,
// then the shutdown. Prints each start-up step's time, share of the time
// to that frame and the main thread's processor time in it (less than the
// step's time where it waits), the median of the runs, each run in a process
// of its own so that nothing is warm but the file cache; the total; then what the
// start-up leaves until after that frame, so that a gain by putting work
// off shows beside the work put off.
#include <GL/gl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BenchApp.h"
#include "Main.h"
#include "Options.h"
#include "glfw2.h"
#include "RunHandler.h"
#include "menus/TrainMenu.h"

namespace {

double clockSeconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

double now(void) { return clockSeconds(CLOCK_MONOTONIC); }
// The main thread's own processor time: a step's wall time beyond it is a
// wait (for a thread of the start-up, the driver's threads or the machine).
double threadTime(void) { return clockSeconds(CLOCK_THREAD_CPUTIME_ID); }

struct Step {
    std::string title;
    double start, cpu;
};
std::vector<Step> steps;
double firstFrame = 0, firstFrameCpu = 0, finished = 0;

void stepBegins(const char* title) { steps.push_back(Step{title, now(), threadTime()}); }

void firstMenuFrame(void) {
    stepBegins("First menu frame");
    if (runHandler.run == trainMenuRun) runHandler.run(runHandler.context);
    glFinish();
    firstFrame = now();
    firstFrameCpu = threadTime();
    kvrStartUpFinish();
    glFinish();
    finished = now();
    dispose(&mainDisp);
}

// The window the runs ask for: the options' defaults (a file the user
// folder keeps from another run does not count), antialiasing as chosen.
int antialiasing = 0;
bool fullscreen = true;

void requestWindow(void) {
    kvrOptions.antialiasing = antialiasing;
    kvrOptions.fullscreen = fullscreen;
}

void stepBeginsAt(const char* title) {
    // The options are read by now; the window is opened after.
    if (strcmp(title, "Initializing Keys") == 0) requestWindow();
    stepBegins(title);
}

// One start-up in this process; writes "seconds<TAB>title" lines to out.
int runOnce(FILE* out) {
    const double origin = now();
    kvrStartUpStepHook = stepBeginsAt;
    // The game's own log lines go to a scratch file, the figures to out.
    fflush(stdout);
    if (!freopen("/dev/null", "w", stdout)) return 1;
    steps.push_back(Step{"Before the first step", origin, threadTime()});
    int code = benchRunGame(firstMenuFrame);
    kvrStartUpStepHook = nullptr;
    if (code != 0 || firstFrame == 0) return 1;
    // Two lines a step: its wall time, then the main thread's time in it.
    for (size_t i = 0; i < steps.size(); i++) {
        const bool last = i + 1 == steps.size();
        double end = last ? firstFrame : steps[i + 1].start;
        double cpuEnd = last ? firstFrameCpu : steps[i + 1].cpu;
        fprintf(out, "%.9f\t%s\n", end - steps[i].start, steps[i].title.c_str());
        fprintf(out, "%.9f\tCPU %s\n", cpuEnd - steps[i].cpu, steps[i].title.c_str());
    }
    fprintf(out, "%.9f\t%s\n", finished - firstFrame, "REST");
    fprintf(out, "%.9f\t%s\n", firstFrame - origin, "TOTAL");
    return 0;
}

// The floor: a bare program making the same window request (GLFW, the
// game's own window step, one clear, swap and finish), in this process.
int floorOnce(FILE* out) {
    const double origin = now();
    fflush(stdout);
    if (!freopen("/dev/null", "w", stdout)) return 1;
    if (!glfwInit()) return 1;
    exceptionInit();
    requestWindow();
    int code = 0;
    TRY {
        kvrOpenWindow();
        glClear(GL_COLOR_BUFFER_BIT);
        glfwSwapBuffers();
        glFinish();
        fprintf(out, "%.9f\t%s\n", now() - origin, "TOTAL");
    } CATCH(EXC_ANY) {
        exceptionPrint();
        code = 1;
    } END_TRY
    glfwTerminate();
    return code;
}

// Each run in a child process: a start-up happens once per process. The
// lines of every run are gathered by title, in the order of the first run.
bool runChild(int (*once)(FILE*), std::vector<std::string>* titles, std::vector<std::vector<double>>* times) {
    int fd[2];
    if (pipe(fd) != 0) return false;
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        FILE* out = fdopen(fd[1], "w");
        int code = once(out);
        fclose(out);
        _exit(code);
    }
    close(fd[1]);
    FILE* in = fdopen(fd[0], "r");
    char line[512];
    size_t i = 0;
    while (fgets(line, sizeof line, in)) {
        char* tab = strchr(line, '\t');
        if (!tab) continue;
        *tab = 0;
        std::string title = tab + 1;
        if (!title.empty() && title.back() == '\n') title.pop_back();
        if (i >= titles->size()) titles->push_back(title), times->emplace_back();
        if ((*titles)[i] == title) (*times)[i].push_back(atof(line));
        i++;
    }
    fclose(in);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 5;
    if (!benchEnterAppDir()) return 1;
    // The options' antialiasing first, then none: a software renderer pays
    // for multisampling at the window's set-up and in every frame.
    const int defaultSamples = kvrOptions.antialiasing;
    fullscreen = kvrOptions.fullscreen;
    for (int aa : {defaultSamples, 0}) {
        antialiasing = aa;
        std::vector<std::string> titles, floorTitles;
        std::vector<std::vector<double>> times, floorTimes;
        // The game and its floor take turns, so that both meet the same load.
        for (int r = 0; r < runs; r++) {
            if (!runChild(runOnce, &titles, &times) || !runChild(floorOnce, &floorTitles, &floorTimes)) {
                fprintf(stderr, "start-up run %d failed\n", r + 1);
                return 1;
            }
        }
        const double total = times.empty() ? 0 : median(times.back());
        const double floor = floorTimes.empty() ? 0 : median(floorTimes.back());
        printf("antialiasing %d%s: start-up to the first drawn menu frame, median of %d runs: %.1f ms; "
               "bare window floor (GLFW, the same window, clear, swap, finish): %.1f ms; ratio %.2f\n",
               aa, aa == defaultSamples ? " (the default)" : "", runs, total * 1e3, floor * 1e3,
               floor > 0 ? total / floor : 0);
        // The last two lines are the rest of the start-up and the total.
        const double rest = times.size() < 2 ? 0 : median(times[times.size() - 2]);
        printf("  after the first frame, the rest of the start-up: %.1f ms (first frame and rest %.1f ms)\n",
               rest * 1e3, (total + rest) * 1e3);
        printf("      wall  share    main thread\n");
        for (size_t i = 0; i + 1 + 2 < titles.size(); i += 2) {
            double t = median(times[i]), cpu = median(times[i + 1]);
            if (t < 0.0005) continue;  // the steps under half a millisecond
            printf("  %8.1f ms %5.1f %% %8.1f ms  %s\n", t * 1e3, total > 0 ? 100 * t / total : 0, cpu * 1e3,
                   titles[i].c_str());
        }
    }
    return 0;
}
