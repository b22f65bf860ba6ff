// The conversion loop as first described, kept as a program of its own so the
// benchmark has a yardstick: one byte at a time through buffered stdio, with
// one byte of push-back, 4096-byte buffers, every write unchecked.
#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "core/style.h"

namespace {

constexpr int CR = 0x0D;
constexpr int LF = 0x0A;
constexpr int SUB = 0x1A;
constexpr std::size_t stream_buffer_size = 4096;

using eol_writer = void (*)();

void eol_dos() {
    (void)std::putc(CR, stdout);
    (void)std::putc(LF, stdout);
}

void eol_mac() {
    (void)std::putc(CR, stdout);
}

void eol_unix() {
    (void)std::putc(LF, stdout);
}

// The option words are read by the program's own style selection; this only
// maps its choice onto the byte-at-a-time writers.
eol_writer stdio_writer(eolconv::EolStyle chosen) {
    switch (chosen) {
        case eolconv::EolStyle::cr:
            return eol_mac;
        case eolconv::EolStyle::lf:
            return eol_unix;
        case eolconv::EolStyle::crlf:
            break;
    }
    return eol_dos;
}

int convert(eol_writer write_eol) {
    for (;;) {
        const int c = std::getc(stdin);
        if (c == EOF) {
            return -1;
        }
        if (c == CR) {
            write_eol();
            const int after = std::getc(stdin);
            if (after == EOF) {
                return -1;
            }
            if (after != LF) {
                (void)std::ungetc(after, stdin);
            }
        } else if (c == LF) {
            write_eol();
        } else if (c == SUB) {
            return SUB;
        } else {
            (void)std::putc(c, stdout);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    (void)_setmode(_fileno(stdin), _O_BINARY);
    (void)_setmode(_fileno(stdout), _O_BINARY);
#endif
    (void)std::setvbuf(stdin, nullptr, _IOFBF, stream_buffer_size);
    (void)std::setvbuf(stdout, nullptr, _IOFBF, stream_buffer_size);
    return convert(stdio_writer(eolconv::select_style(argc, argv, eolconv::EolStyle::crlf)));
}
