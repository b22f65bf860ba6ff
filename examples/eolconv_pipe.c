/* eolconv_pipe STYLE: converts standard input to standard output through
 * libeolconv, a piece at a time. STYLE is dos, mac or unix; a SUB byte ends
 * the text, as it does for eolconv itself. Exit status: 0 at the end of
 * the input, 26 at a SUB, 1 on a read, write or library error, 2 on a bad
 * argument. */
#include <eolconv.h>
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

enum { PIECE = 65536 };

static int style_named(const char* name) {
    if (strcmp(name, "dos") == 0) return EOLCONV_DOS;
    if (strcmp(name, "mac") == 0) return EOLCONV_MAC;
    if (strcmp(name, "unix") == 0) return EOLCONV_UNIX;
    return 0;
}

int main(int argc, char** argv) {
    static unsigned char in[PIECE];
    static unsigned char out[2 * PIECE]; /* eolconv_bound(EOLCONV_DOS, PIECE) */
    eolconv_state state;
    const int style = argc == 2 ? style_named(argv[1]) : 0;
    int status;

    if (style == 0) {
        fprintf(stderr, "usage: eolconv_pipe dos|mac|unix\n");
        return 2;
    }
#ifdef _WIN32
    /* Bytes as they are: no newline translation, no end at Ctrl-Z. */
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    status = eolconv_init(&state, style, 0);
    if (status != EOLCONV_OK) {
        fprintf(stderr, "eolconv_pipe: %s\n", eolconv_strerror(status));
        return 1;
    }
    for (;;) {
        size_t consumed = 0;
        size_t produced = 0;
        const size_t got = fread(in, 1, sizeof in, stdin);
        if (got == 0) {
            if (ferror(stdin)) {
                fprintf(stderr, "eolconv_pipe: read error\n");
                return 1;
            }
            return fflush(stdout) == 0 ? 0 : 1;
        }
        status = eolconv_convert(&state, in, got, out, sizeof out, &consumed, &produced);
        if (status < 0) {
            fprintf(stderr, "eolconv_pipe: %s\n", eolconv_strerror(status));
            return 1;
        }
        if (fwrite(out, 1, produced, stdout) != produced) {
            fprintf(stderr, "eolconv_pipe: write error\n");
            return 1;
        }
        if (status == EOLCONV_SUB) {
            /* in[consumed] is the SUB; it and what follows are not written. */
            return fflush(stdout) == 0 ? 26 : 1;
        }
    }
}
