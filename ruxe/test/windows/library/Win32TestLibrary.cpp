// The DLL that the loader tests open at run time.
extern "C" __declspec(dllexport) int testLibAdd(int a, int b) { return a + b; }
extern "C" __declspec(dllexport) const char* testLibName(void) { return "test library"; }
extern "C" __declspec(dllexport) int prefixed_testLibAdd(int a, int b) { return a * b; }
extern "C" __declspec(dllexport) const char* prefixed_testLibName(void) { return "prefixed"; }
