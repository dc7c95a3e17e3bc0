// The playlist target's leak report in the fuzz build. Its entries play
// through the sound library, whose messages to and from the audio thread
// sit in libsoundio's ring buffers: mapped memory that the leak checker
// does not scan. Checked after each input, while some are still on their
// way, they would read as lost; at the program's end none is.
extern "C" const char* __lsan_default_suppressions(void) {
    return "leak:baLockedMessage\n"
           "leak:baEnqueueClip\n";
}
