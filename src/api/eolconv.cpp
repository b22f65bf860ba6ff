// The C interface over the conversion core: argument checks and the caller's
// state around the stream driver, which the program uses too. The bound the
// caller's output room is checked against is the room the kernels need.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "api/convert_api.h"
#include "core/convert.h"
#include "core/count.h"
#include "core/eol.h"
#include "core/stream.h"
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

// The caller's state, unpacked.
struct CallerState {
    EolStyle style = EolStyle::crlf;
    unsigned flags = 0;
    bool after_cr = false;
    bool ended = false;
};

constexpr std::uint32_t check_of(std::uint32_t style, std::uint32_t flags, std::uint32_t bits) {
    return state_tag ^ style ^ (flags << 8) ^ (bits << 24);
}

void store(const CallerState& stream, eolconv_state& state) {
    const auto style = static_cast<std::uint32_t>(stream.style);
    const std::uint32_t bits =
        (stream.after_cr ? after_cr_bit : 0) | (stream.ended ? ended_bit : 0);
    state.opaque[0] = check_of(style, stream.flags, bits);
    state.opaque[1] = style;
    state.opaque[2] = stream.flags;
    state.opaque[3] = bits;
}

bool load(const eolconv_state& state, CallerState& stream) {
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

// Converts in[0, in_size) into out, whose room is at least the bound of the
// input, carrying `stream`.
PieceResult run(const Kernel& kernel, CallerState& stream, const std::uint8_t* in,
                std::size_t in_size, std::uint8_t* out) {
    eolconv::Stream driven{routines_for(kernel, stream.style), ConvertState{stream.after_cr},
                           (stream.flags & EOLCONV_SUB_IS_DATA) != 0};
    const PieceResult done = convert_piece(driven, {in, in_size}, out,
                                           in == out ? Placement::in_place : Placement::apart);
    stream.after_cr = driven.state.after_cr && !done.ended;
    stream.ended = done.ended;
    return done;
}

// The kernel for this CPU, picked on first use, or the one EOLCONV_KERNEL
// names where this CPU runs it (any other value is ignored). Racing first
// calls pick the same one; an atomic rather than a function-local static,
// whose guard would bring in the C++ runtime.
const Kernel& chosen_kernel() noexcept {
    static std::atomic<const Kernel*> chosen{nullptr};
    const Kernel* kernel = chosen.load(std::memory_order_acquire);
    if (kernel == nullptr) {
        kernel = &requested_or_best_kernel();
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
    CallerState stream;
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
    // The driver writes within the bound of the input, however much room the
    // caller gives: the header promises that no byte from there on changes.
    const PieceResult done = run(kernel, stream, static_cast<const std::uint8_t*>(in), in_size,
                                 static_cast<std::uint8_t*>(out));
    store(stream, *state);
    report(consumed, done.consumed);
    report(produced, done.produced);
    return done.ended ? EOLCONV_SUB : EOLCONV_OK;
}

namespace {

// private_state[0] is whether a CR is pending; private_state[1] checks it,
// so that counts that eolconv_count_init never set up are refused.
constexpr std::uint32_t counts_tag = 0xC0C0A7EDU;

bool load_counts(const eolconv_counts& counts, CountState& state) {
    const std::uint32_t pending = counts.private_state[0];
    if (pending > 1 || counts.private_state[1] != (counts_tag ^ pending)) {
        return false;
    }
    state.counts = {counts.crlf, counts.cr, counts.lf};
    state.pending_cr = pending != 0;
    return true;
}

void store_counts(const CountState& state, eolconv_counts& counts) {
    const std::uint32_t pending = state.pending_cr ? 1 : 0;
    counts.crlf = state.counts.crlf;
    counts.cr = state.counts.cr;
    counts.lf = state.counts.lf;
    counts.private_state[0] = pending;
    counts.private_state[1] = counts_tag ^ pending;
}

}  // namespace

int count_with(const Kernel& kernel, eolconv_counts* counts, const void* in,
               std::size_t in_size) noexcept {
    if (counts == nullptr || (in == nullptr && in_size != 0)) {
        return EOLCONV_ENULL;
    }
    CountState state;
    if (!load_counts(*counts, state)) {
        return EOLCONV_ESTATE;
    }
    kernel.count(state, {static_cast<const std::uint8_t*>(in), in_size});
    store_counts(state, *counts);
    return EOLCONV_OK;
}

namespace {

int count_init(eolconv_counts* counts) noexcept {
    if (counts == nullptr) {
        return EOLCONV_ENULL;
    }
    store_counts(CountState{}, *counts);
    return EOLCONV_OK;
}

int count_end(eolconv_counts* counts) noexcept {
    if (counts == nullptr) {
        return EOLCONV_ENULL;
    }
    CountState state;
    if (!load_counts(*counts, state)) {
        return EOLCONV_ESTATE;
    }
    if (state.pending_cr) {
        ++state.counts.cr;
        state.pending_cr = false;
    }
    store_counts(state, *counts);
    return EOLCONV_OK;
}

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
    store(CallerState{static_cast<EolStyle>(style), flags, false, false}, *state);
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
            return "state not set up by eolconv_init or eolconv_count_init";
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

int eolconv_count_init(eolconv_counts* counts) {
    return eolconv::api::count_init(counts);
}

int eolconv_count(eolconv_counts* counts, const void* in, size_t in_size) {
    return eolconv::api::count_with(eolconv::api::chosen_kernel(), counts, in, in_size);
}

int eolconv_count_end(eolconv_counts* counts) {
    return eolconv::api::count_end(counts);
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
