// The C interface over the conversion core: argument checks, the caller's
// state, and the loops that fit the kernels to the caller's buffers. A
// kernel wants room for max_output_size of its input, more than the exact
// bound the caller gives, and may not write over input it has yet to read;
// so it is fed prefixes that fit, and the rest goes through a stack buffer.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "api/convert_api.h"
#include "core/convert.h"
#include "core/eol.h"
#include "eolconv.h"
#include "kernels/kernel.h"

#if !defined(EOLCONV_LIBRARY_VERSION_MAJOR) || !defined(EOLCONV_LIBRARY_VERSION_MINOR) || \
    !defined(EOLCONV_LIBRARY_VERSION_PATCH)
#error "the build defines the library's version from project(VERSION)"
#endif
// The header a program is compiled with must describe this library.
static_assert(EOLCONV_LIBRARY_VERSION_MAJOR == EOLCONV_VERSION_MAJOR &&
                  EOLCONV_LIBRARY_VERSION_MINOR == EOLCONV_VERSION_MINOR &&
                  EOLCONV_LIBRARY_VERSION_PATCH == EOLCONV_VERSION_PATCH,
              "include/eolconv.h and project(VERSION) name different versions");

namespace eolconv::api {
namespace {

// opaque[0] holds a check value over the other words, so that a state that
// eolconv_init never set up (zeroed, or garbage) is refused.
constexpr std::uint32_t state_tag = 0x5EA1C0DEU;
constexpr std::uint32_t after_cr_bit = 1;
constexpr std::uint32_t ended_bit = 2;
constexpr unsigned known_flags = EOLCONV_SUB_IS_DATA;

// The input a stack-buffer step takes: small enough for the stack, large
// enough that the kernels run at speed.
constexpr std::size_t stack_step_input = 4096;

struct Stream {
    EolStyle style = EolStyle::crlf;
    unsigned flags = 0;
    bool after_cr = false;
    bool ended = false;
};

constexpr std::uint32_t check_of(std::uint32_t style, std::uint32_t flags, std::uint32_t bits) {
    return state_tag ^ style ^ (flags << 8) ^ (bits << 24);
}

void store(const Stream& stream, eolconv_state& state) {
    const auto style = static_cast<std::uint32_t>(stream.style);
    const std::uint32_t bits =
        (stream.after_cr ? after_cr_bit : 0) | (stream.ended ? ended_bit : 0);
    state.opaque[0] = check_of(style, stream.flags, bits);
    state.opaque[1] = style;
    state.opaque[2] = stream.flags;
    state.opaque[3] = bits;
}

bool load(const eolconv_state& state, Stream& stream) {
    const std::uint32_t style = state.opaque[1];
    const std::uint32_t flags = state.opaque[2];
    const std::uint32_t bits = state.opaque[3];
    if (style > EOLCONV_UNIX || !is_style_code(static_cast<int>(style)) ||
        (flags & ~known_flags) != 0 || (bits & ~(after_cr_bit | ended_bit)) != 0 ||
        state.opaque[0] != check_of(style, flags, bits)) {
        return false;
    }
    stream.style = static_cast<EolStyle>(style);
    stream.flags = flags;
    stream.after_cr = (bits & after_cr_bit) != 0;
    stream.ended = (bits & ended_bit) != 0;
    return true;
}

std::size_t bound(EolStyle style, std::size_t in_size) noexcept {
    if (style == EolStyle::crlf) {
        return in_size > SIZE_MAX / 2 ? SIZE_MAX : 2 * in_size;
    }
    return in_size;
}

std::size_t bound_of_code(int style, std::size_t in_size) noexcept {
    return is_style_code(style) ? bound(static_cast<EolStyle>(style), in_size) : 0;
}

// Whether [in, in + in_size) and [out, out + out_capacity) share a byte,
// from the addresses as numbers: comparing pointers into distinct objects is
// undefined, and the sums could wrap.
bool overlaps(const void* in, std::size_t in_size, const void* out, std::size_t out_capacity) {
    if (in_size == 0 || out_capacity == 0) {
        return false;
    }
    const auto in_at = reinterpret_cast<std::uintptr_t>(in);
    const auto out_at = reinterpret_cast<std::uintptr_t>(out);
    return out_at >= in_at ? out_at - in_at < in_size : in_at - out_at < out_capacity;
}

// The checks every conversion makes after the state's, in the header's
// order of codes; EOLCONV_OK when the call may go on.
int check_buffers(EolStyle style, const void* in, std::size_t in_size, const void* out,
                  std::size_t out_capacity) {
    if ((in == nullptr && in_size != 0) || (out == nullptr && out_capacity != 0)) {
        return EOLCONV_ENULL;
    }
    if (out_capacity < bound(style, in_size)) {
        return EOLCONV_ESPACE;
    }
    const bool in_place_allowed = never_longer(style) && out == in;
    if (!in_place_allowed && overlaps(in, in_size, out, out_capacity)) {
        return EOLCONV_EOVERLAP;
    }
    return EOLCONV_OK;
}

// The input a kernel may be given with `room` bytes of output left.
constexpr std::size_t input_that_fits(std::size_t room) {
    return room > output_slack ? (room - output_slack) / 2 : 0;
}

struct Progress {
    std::size_t consumed = 0;
    std::size_t produced = 0;
    bool ended = false;
};

// Converts in[0, in_size) into out, whose room is at least the bound of the
// input (so every step's output fits what is left of it), carrying `stream`.
// In place, the kernels may not write where they have yet to read: the
// unchanged prefix is left where it is, and the rest goes through the stack
// buffer, whose output never reaches past the input already read.
Progress run(StyleRoutines routines, Stream& stream, const std::uint8_t* in, std::size_t in_size,
             std::uint8_t* out, std::size_t out_capacity) {
    const bool in_place = in == out;
    const bool sub_is_data = (stream.flags & EOLCONV_SUB_IS_DATA) != 0;
    ConvertState state{stream.after_cr};
    Progress done;
    if (in_place && in_size != 0) {
        done.consumed = routines.verbatim(state, {in, in_size});
        done.produced = done.consumed;
    }
    std::array<std::uint8_t, max_output_size(stack_step_input)> buffer;
    while (done.consumed < in_size) {
        const std::size_t left = in_size - done.consumed;
        const std::size_t fits = input_that_fits(out_capacity - done.produced);
        const std::uint8_t* const from = in + done.consumed;
        std::uint8_t* const to = out + done.produced;
        ConvertResult step;
        if (!in_place && fits >= std::min(left, stack_step_input)) {
            step = routines.convert(state, {from, std::min(left, fits)}, to);
        } else {
            step = routines.convert(state, {from, std::min(left, stack_step_input)}, buffer.data());
            std::memcpy(to, buffer.data(), step.produced);
        }
        done.consumed += step.consumed;
        done.produced += step.produced;
        if (step.hit_sub) {
            if (!sub_is_data) {
                done.ended = true;
                break;
            }
            // Plain data: copied, and an LF after it stands alone.
            out[done.produced++] = SUB;
            ++done.consumed;
            state.after_cr = false;
        }
    }
    stream.after_cr = state.after_cr && !done.ended;
    stream.ended = done.ended;
    return done;
}

// The kernel for this CPU, picked on first use. Racing first calls pick the
// same one; an atomic rather than a function-local static, whose guard would
// bring in the C++ runtime.
const Kernel& chosen_kernel() noexcept {
    static std::atomic<const Kernel*> chosen{nullptr};
    const Kernel* kernel = chosen.load(std::memory_order_acquire);
    if (kernel == nullptr) {
        kernel = &best_kernel();
        chosen.store(kernel, std::memory_order_release);
    }
    return *kernel;
}

void report(std::size_t* target, std::size_t value) {
    if (target != nullptr) {
        *target = value;
    }
}

}  // namespace

int convert_with(const Kernel& kernel, eolconv_state* state, const void* in, std::size_t in_size,
                 void* out, std::size_t out_capacity, std::size_t* consumed,
                 std::size_t* produced) noexcept {
    report(consumed, 0);
    report(produced, 0);
    if (state == nullptr) {
        return EOLCONV_ENULL;
    }
    Stream stream;
    if (!load(*state, stream)) {
        return EOLCONV_ESTATE;
    }
    if (const int status = check_buffers(stream.style, in, in_size, out, out_capacity);
        status != EOLCONV_OK) {
        return status;
    }
    if (stream.ended) {
        return EOLCONV_SUB;
    }
    if (in_size == 0) {
        return EOLCONV_OK;
    }
    const Progress done =
        run(routines_for(kernel, stream.style), stream, static_cast<const std::uint8_t*>(in),
            in_size, static_cast<std::uint8_t*>(out), out_capacity);
    store(stream, *state);
    report(consumed, done.consumed);
    report(produced, done.produced);
    return done.ended ? EOLCONV_SUB : EOLCONV_OK;
}

namespace {

int init(eolconv_state* state, int style, unsigned flags) noexcept {
    if (state == nullptr) {
        return EOLCONV_ENULL;
    }
    if (!is_style_code(style)) {
        return EOLCONV_ESTYLE;
    }
    if ((flags & ~known_flags) != 0) {
        return EOLCONV_EFLAGS;
    }
    store(Stream{static_cast<EolStyle>(style), flags, false, false}, *state);
    return EOLCONV_OK;
}

int convert_buffer(int style, unsigned flags, const void* in, std::size_t in_size, void* out,
                   std::size_t out_capacity, std::size_t* produced) noexcept {
    eolconv_state state;
    const int status = init(&state, style, flags);
    if (status != EOLCONV_OK) {
        report(produced, 0);
        return status;
    }
    return convert_with(chosen_kernel(), &state, in, in_size, out, out_capacity, nullptr, produced);
}

const char* message_of(int code) noexcept {
    switch (code) {
        case EOLCONV_OK:
            return "success";
        case EOLCONV_SUB:
            return "the text ended at a SUB byte";
        case EOLCONV_ESTYLE:
            return "unknown style";
        case EOLCONV_EFLAGS:
            return "unknown flag";
        case EOLCONV_ENULL:
            return "null state or buffer";
        case EOLCONV_ESPACE:
            return "output buffer too small";
        case EOLCONV_EOVERLAP:
            return "output overlaps the input";
        case EOLCONV_ESTATE:
            return "state not set up by eolconv_init";
        default:
            return "unknown result code";
    }
}

}  // namespace

}  // namespace eolconv::api

// The entry points: each passes its arguments to a noexcept function above
// (a C declaration cannot say noexcept; these can throw nothing).
extern "C" {

int eolconv_init(eolconv_state* state, int style, unsigned flags) {
    return eolconv::api::init(state, style, flags);
}

size_t eolconv_bound(int style, size_t in_size) {
    return eolconv::api::bound_of_code(style, in_size);
}

int eolconv_convert(eolconv_state* state, const void* in, size_t in_size, void* out,
                    size_t out_capacity, size_t* consumed, size_t* produced) {
    return eolconv::api::convert_with(eolconv::api::chosen_kernel(), state, in, in_size, out,
                                      out_capacity, consumed, produced);
}

int eolconv_convert_buffer(int style, unsigned flags, const void* in, size_t in_size, void* out,
                           size_t out_capacity, size_t* produced) {
    return eolconv::api::convert_buffer(style, flags, in, in_size, out, out_capacity, produced);
}

const char* eolconv_strerror(int code) {
    return eolconv::api::message_of(code);
}

const char* eolconv_kernel(void) {
    // The names are string literals, so they end in a NUL.
    return eolconv::api::chosen_kernel().name.data();
}

const char* eolconv_version(void) {
    return EOLCONV_LIBRARY_VERSION_STRING;
}

unsigned long eolconv_version_number(void) {
    return EOLCONV_LIBRARY_VERSION_MAJOR * 10000UL + EOLCONV_LIBRARY_VERSION_MINOR * 100UL +
           EOLCONV_LIBRARY_VERSION_PATCH;
}

}  // extern "C"
