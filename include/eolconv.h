/* eolconv: rewrites the line terminators of text in memory.
 *
 * Every CR LF, lone CR and lone LF, in any mixture, becomes the one
 * terminator of the chosen style: CR LF (EOLCONV_DOS), CR (EOLCONV_MAC) or
 * LF (EOLCONV_UNIX). Every other byte is copied unchanged. By default the
 * first SUB byte (Ctrl-Z, 0x1A) ends the text and is not written; with
 * EOLCONV_SUB_IS_DATA it is a byte like any other.
 *
 * A stream is converted in pieces of any size through an eolconv_state that
 * the caller owns: a CR at the end of one piece and an LF at the start of the
 * next are one terminator. eolconv_convert_buffer does a whole buffer at once.
 *
 * eolconv_count counts the terminators of a stream, in pieces too, without
 * converting it: for a report, or to learn whether a text needs converting.
 *
 * The library allocates nothing and keeps no mutable global state but the
 * conversion kernel it picks for the CPU on first use, which is safe from any
 * thread. Calls on distinct states may run at once. A call never aborts and
 * never lets a C++ exception out; a bad argument gives a negative code and
 * writes nothing, to the output or to the state.
 */
#ifndef EOLCONV_H
#define EOLCONV_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(EOLCONV_SHARED)
#if defined(EOLCONV_BUILDING)
#define EOLCONV_API __declspec(dllexport)
#else
#define EOLCONV_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define EOLCONV_API __attribute__((visibility("default")))
#else
#define EOLCONV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this header. eolconv_version() gives the library's. */
#define EOLCONV_VERSION_MAJOR 1
#define EOLCONV_VERSION_MINOR 2
#define EOLCONV_VERSION_PATCH 0
#define EOLCONV_VERSION_STRING "1.2.0"
/* major * 10000 + minor * 100 + patch, as eolconv_version_number() gives. */
#define EOLCONV_VERSION_NUMBER 10200

/* Styles: the terminator written. 0 is no style, so that a zeroed value is
 * refused rather than taken for one. */
enum {
    EOLCONV_DOS = 1,  /* CR LF */
    EOLCONV_MAC = 2,  /* CR */
    EOLCONV_UNIX = 3  /* LF */
};

/* Flags, or-ed together; any other bit is refused. */
enum {
    EOLCONV_SUB_IS_DATA = 1 /* a SUB byte is plain data: copied, never an end */
};

/* Results. The negative ones are errors: nothing was written. */
enum {
    EOLCONV_OK = 0,         /* the whole input was converted */
    EOLCONV_SUB = 1,        /* the text ended at a SUB: see eolconv_convert */
    EOLCONV_ESTYLE = -1,    /* not one of EOLCONV_DOS, EOLCONV_MAC, EOLCONV_UNIX */
    EOLCONV_EFLAGS = -2,    /* a flag bit that is not defined */
    EOLCONV_ENULL = -3,     /* a NULL state, or a NULL buffer of non-zero size */
    EOLCONV_ESPACE = -4,    /* out_capacity is below eolconv_bound() of the input */
    EOLCONV_EOVERLAP = -5,  /* the output overlaps the input, and is not exactly
                               in place with a style that allows it */
    EOLCONV_ESTATE = -6     /* the state was not set up by eolconv_init (or the
                               counts by eolconv_count_init) */
};

/* The state of one stream: whether the last piece ended in a CR, whether the
 * text has ended at a SUB, and the style and flags. Its fields are private;
 * its size (16 bytes) and alignment (4) are part of the ABI. It holds no
 * pointer, so it may be copied, and freed by simply dropping it. */
typedef struct eolconv_state {
    uint32_t opaque[4];
} eolconv_state;

/* Sets up `state` for a new stream in `style` with `flags`.
 * Returns EOLCONV_OK, EOLCONV_ENULL, EOLCONV_ESTYLE or EOLCONV_EFLAGS. */
EOLCONV_API int eolconv_init(eolconv_state* state, int style, unsigned flags);

/* The output room that converting `in_size` bytes in `style` may need, from
 * any state: 2 * in_size for EOLCONV_DOS (SIZE_MAX where that overflows),
 * in_size for EOLCONV_MAC and EOLCONV_UNIX, whose output is never longer
 * than their input. 0 for an unknown style. */
EOLCONV_API size_t eolconv_bound(int style, size_t in_size);

/* Converts the next piece of the stream, `in_size` bytes at `in`, into `out`,
 * which must hold eolconv_bound(style, in_size) bytes (out_capacity).
 *
 * Returns EOLCONV_OK when the whole piece was converted (*consumed ==
 * in_size), or EOLCONV_SUB when the text ended at a SUB: in[*consumed] is
 * that SUB, and neither it nor anything after it was written. Once a stream
 * has ended at a SUB, every later call returns EOLCONV_SUB and consumes and
 * writes nothing, until eolconv_init starts a new stream.
 *
 * A CR that ends a piece is written at once, as a whole terminator; an LF
 * that starts the next piece is then dropped as the second half of CR LF.
 * So the pieces may be cut anywhere, and the output does not depend on where.
 *
 * The call changes no byte of `out` from eolconv_bound(style, in_size) on,
 * however large out_capacity is; below that bound it may change bytes past
 * the *produced it writes, which the conversion uses as scratch.
 *
 * `out` may equal `in` (in place) for EOLCONV_MAC and EOLCONV_UNIX; any other
 * overlap of in[0, in_size) and out[0, out_capacity) is refused. `in` and
 * `out` may be NULL when in_size is 0. `consumed` and `produced` may be NULL;
 * where given, they are set on every return, to 0 on an error. */
EOLCONV_API int eolconv_convert(eolconv_state* state, const void* in, size_t in_size, void* out,
                                size_t out_capacity, size_t* consumed, size_t* produced);

/* A whole buffer as one stream: eolconv_init and one eolconv_convert, which
 * changes the same bytes of `out`. On EOLCONV_SUB, *produced is the output
 * for the text before the SUB. */
EOLCONV_API int eolconv_convert_buffer(int style, unsigned flags, const void* in, size_t in_size,
                                       void* out, size_t out_capacity, size_t* produced);

/* Counting: the terminators of a stream, as converting would see them, but
 * with every byte counted: a SUB is data here and ends nothing. The caller
 * owns the counts; pieces of any size are added by eolconv_count, cut
 * anywhere, and eolconv_count_end closes the stream. private_state holds
 * whether the last piece ended in a CR and a check word, so that counts that
 * eolconv_count_init never set up are refused; its size (32 bytes) is part
 * of the ABI. It holds no pointer: it may be copied. */
typedef struct eolconv_counts {
    uint64_t crlf; /* CR LF pairs */
    uint64_t cr;   /* CRs not followed by LF */
    uint64_t lf;   /* LFs not after a CR */
    uint32_t private_state[2]; /* carried between pieces; set by eolconv_count_init */
} eolconv_counts;

/* Zeroes the counts and starts a stream.
 * Returns EOLCONV_OK, or EOLCONV_ENULL for a NULL `counts`. */
EOLCONV_API int eolconv_count_init(eolconv_counts* counts);

/* Adds the next piece of the stream, `in_size` bytes at `in` (NULL when
 * in_size is 0). A CR that ends the piece is in no count yet: the next
 * piece's first byte, or eolconv_count_end, decides what it is.
 * Returns EOLCONV_OK, EOLCONV_ENULL (NULL `counts`, or NULL `in` with a
 * non-zero size) or EOLCONV_ESTATE (counts not set up by eolconv_count_init);
 * on an error the counts are left as they were. */
EOLCONV_API int eolconv_count(eolconv_counts* counts, const void* in, size_t in_size);

/* The stream has ended: a CR left pending by the last piece is counted as a
 * lone CR. The counts then hold the whole stream's; more pieces may follow,
 * counted as a new stream added to them. Returns EOLCONV_OK, EOLCONV_ENULL or
 * EOLCONV_ESTATE. */
EOLCONV_API int eolconv_count_end(eolconv_counts* counts);

/* A short English text for a result code ("unknown style", ...); never NULL. */
EOLCONV_API const char* eolconv_strerror(int code);

/* The conversion kernel picked for this CPU on first use: "avx512", "avx2",
 * "sse2", "neon", "simd128" (the WebAssembly module with SIMD) or "scalar".
 * Every kernel gives the same bytes. To triage a suspected kernel fault,
 * EOLCONV_KERNEL in the environment forces the kernel it names where this CPU
 * runs it; any other value is ignored. */
EOLCONV_API const char* eolconv_kernel(void);

/* The library's version at run time, as EOLCONV_VERSION_STRING and
 * EOLCONV_VERSION_NUMBER give it at compile time. */
EOLCONV_API const char* eolconv_version(void);
EOLCONV_API unsigned long eolconv_version_number(void);

#ifdef __cplusplus
}
#endif

#endif /* EOLCONV_H */
