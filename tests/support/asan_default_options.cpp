// Defaults of the AddressSanitizer runtime for the programs of a sanitizer
// build; ASAN_OPTIONS adds to them and may override them.
//
// intercept_tls_get_addr=0: the runtime of g++ 12 takes a dynamic TLS block
// that starts 16 bytes into a page for glibc 2.19's layout and reads its size
// from the two words before it. Mesa's drivers allocate such blocks (through
// malloc, so where they land is chance); when one lands there, the leak check
// at exit scans a made-up range and its tracer dies ("Tracer caught signal
// 11", exit 134) after every test has passed. Without the interception the
// leak check scans static TLS only, which holds every thread_local of ours.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif
