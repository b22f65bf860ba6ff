/* include/eolconv.h on its own, compiled as C99 and as C++ with warnings as
 * errors: each function is taken with the type it must have, so that a
 * changed declaration fails to compile, as does a header that needs more
 * than itself. */
#include "eolconv.h"
#include "eolconv.h" /* twice: the include guard holds */

#if EOLCONV_VERSION_NUMBER != \
    EOLCONV_VERSION_MAJOR * 10000 + EOLCONV_VERSION_MINOR * 100 + EOLCONV_VERSION_PATCH
#error "EOLCONV_VERSION_NUMBER disagrees with the version parts"
#endif

/* The state's size is part of the ABI. */
typedef char state_is_16_bytes[sizeof(eolconv_state) == 16 ? 1 : -1];
typedef char counts_are_32_bytes[sizeof(eolconv_counts) == 32 ? 1 : -1];

typedef int (*init_fn)(eolconv_state*, int, unsigned);
typedef size_t (*bound_fn)(int, size_t);
typedef int (*convert_fn)(eolconv_state*, const void*, size_t, void*, size_t, size_t*, size_t*);
typedef int (*convert_buffer_fn)(int, unsigned, const void*, size_t, void*, size_t, size_t*);
typedef const char* (*text_fn)(int);
typedef const char* (*name_fn)(void);
typedef unsigned long (*number_fn)(void);
typedef int (*count_init_fn)(eolconv_counts*);
typedef int (*count_fn)(eolconv_counts*, const void*, size_t);

struct declarations {
    init_fn init;
    bound_fn bound;
    convert_fn convert;
    convert_buffer_fn convert_buffer;
    text_fn strerror_text;
    name_fn kernel;
    name_fn version;
    number_fn version_number;
    count_init_fn count_init;
    count_fn count;
    count_init_fn count_end;
    int codes[12];
    const char* version_string;
};

const struct declarations* header_check(void);

const struct declarations* header_check(void) {
    static const struct declarations declared = {
        eolconv_init,
        eolconv_bound,
        eolconv_convert,
        eolconv_convert_buffer,
        eolconv_strerror,
        eolconv_kernel,
        eolconv_version,
        eolconv_version_number,
        eolconv_count_init,
        eolconv_count,
        eolconv_count_end,
        {EOLCONV_OK, EOLCONV_SUB, EOLCONV_ESTYLE, EOLCONV_EFLAGS, EOLCONV_ENULL, EOLCONV_ESPACE,
         EOLCONV_EOVERLAP, EOLCONV_ESTATE, EOLCONV_DOS, EOLCONV_MAC, EOLCONV_UNIX,
         EOLCONV_SUB_IS_DATA},
        EOLCONV_VERSION_STRING};
    return &declared;
}
