// The shared library that the loader tests open at run time.
extern "C" __attribute__((visibility("default"))) int testLibAdd(int a, int b) { return a + b; }
extern "C" __attribute__((visibility("default"))) const char* testLibName(void) { return "test library"; }
extern "C" __attribute__((visibility("default"))) int prefixed_testLibAdd(int a, int b) { return a * b; }
extern "C" __attribute__((visibility("default"))) const char* prefixed_testLibName(void) { return "prefixed"; }
