/* A library that says when it is loaded: it writes the file that QV_CLANG_PLUGIN_MARKER names. The tests
   hand it to libclang in the ways a compiler loads plugins and check that it never ran. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void markLoaded(void)
{
    const char* path = getenv("QV_CLANG_PLUGIN_MARKER");
    if (!path || !*path)
        return;
    FILE* marker = fopen(path, "w");
    if (marker) {
        fputs("loaded\n", marker);
        fclose(marker);
    }
}
