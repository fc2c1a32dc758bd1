// In the sanitizer builds, a sanitizer's report ends the command with exit
// status 70 (EX_SOFTWARE, an internal fault), apart from every status the
// commands give themselves (1: the plug-in refused; 2: bad usage or input).
// The sanitizer runtimes look these up when the program starts; elsewhere
// nothing calls them.
extern "C" {

__attribute__((visibility("default"), used)) const char* __asan_default_options() { return "exitcode=70"; }
__attribute__((visibility("default"), used)) const char* __ubsan_default_options() { return "exitcode=70"; }

}  // extern "C"
