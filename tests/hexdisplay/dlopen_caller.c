/* An outside C program that loads libbytelens.so at run time and displays its standard input. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

typedef int (*bytelens_function)(const char*, int16_t, int16_t, char*);

/* Usage: bytelens_dlopen_caller LIBRARY RECSIZE < input (at most 32767 bytes). Writes the
   display on standard output and the returned count on standard error. */
int main(int argc, char** argv) {
    static char input[32768];
    static char display[12L * 32767 + 5];
    void* library;
    bytelens_function bytelens;
    size_t size;
    int count;

    if (argc != 3) return 2;
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    *(void**)(&bytelens) = dlsym(library, "BYTELENS");
    if (bytelens == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 4;
    }
    size = fread(input, 1, sizeof input - 1, stdin);
    input[size] = '\0';
    count = bytelens(input, (int16_t)size, (int16_t)atoi(argv[2]), display);
    fwrite(display, 1, (size_t)count, stdout);
    fprintf(stderr, "%d", count);
    dlclose(library);
    return display[count] == '\0' ? 0 : 5;
}
