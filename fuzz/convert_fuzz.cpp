// Fuzz target: every kernel this CPU runs, over random data cut at random
// places, against the byte-at-a-time reference. Any difference aborts, and
// libFuzzer keeps the input that caused it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz_case.h"
#include "kernels/kernel.h"
#include "reference.h"

namespace {

using namespace eolconv;

struct PiecesRun {
    std::vector<std::uint8_t> out;
    bool hit_sub = false;
    std::size_t sub_offset = 0;
};

[[noreturn]] void fail(const Kernel& kernel, const char* what) {
    (void)std::fprintf(stderr, "kernel %.*s: %s\n", static_cast<int>(kernel.name.size()),
                       kernel.name.data(), what);
    std::abort();
}

// Each piece is copied into a buffer of its own size, and each output buffer
// holds exactly what a kernel may use, so the address sanitizer catches a
// read or write past either. With a verbatim scan, each piece goes as the
// filter sends it: the unchanged prefix as it is, then the rest converted.
PiecesRun run_in_pieces(const Kernel& kernel, StyleRoutines style,
                        std::span<const std::uint8_t> data, const std::vector<std::size_t>& cuts) {
    PiecesRun run;
    ConvertState state;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t stop = i < cuts.size() ? cuts[i] : data.size();
        std::vector<std::uint8_t> piece(data.begin() + static_cast<std::ptrdiff_t>(start),
                                        data.begin() + static_cast<std::ptrdiff_t>(stop));
        if (style.verbatim != nullptr) {
            const std::size_t verbatim = style.verbatim(state, piece);
            if (verbatim > piece.size()) {
                fail(kernel, "verbatim prefix longer than the piece");
            }
            run.out.insert(run.out.end(), piece.begin(),
                           piece.begin() + static_cast<std::ptrdiff_t>(verbatim));
            start += verbatim;
            piece = std::vector<std::uint8_t>(piece.begin() + static_cast<std::ptrdiff_t>(verbatim),
                                              piece.end());
        }
        std::vector<std::uint8_t> out(max_output_size(piece.size()));
        const ConvertResult result = style.convert(state, piece, out.data());
        if (result.produced > 2 * piece.size()) {
            fail(kernel, "produced more than twice the input");
        }
        run.out.insert(run.out.end(), out.begin(),
                       out.begin() + static_cast<std::ptrdiff_t>(result.produced));
        if (result.hit_sub) {
            if (result.consumed >= piece.size() || piece[result.consumed] != SUB) {
                fail(kernel, "hit_sub does not point at a SUB");
            }
            run.hit_sub = true;
            run.sub_offset = start + result.consumed;
            return run;
        }
        if (result.consumed != piece.size()) {
            fail(kernel, "stopped early without a SUB");
        }
        start = stop;
    }
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const fuzzing::FuzzCase fuzz_case = fuzzing::decode_fuzz_case({bytes, size});
    const testing::ReferenceRun expected =
        testing::reference_convert(fuzz_case.data, fuzz_case.writer);
    for (const Kernel* kernel : all_kernels()) {
        if (!kernel->is_supported()) {
            continue;
        }
        // Converted whole, and as the filter does it: verbatim prefix first.
        const StyleRoutines full = routines_for(*kernel, fuzz_case.writer);
        for (const StyleRoutines style : {StyleRoutines{nullptr, full.convert}, full}) {
            const PiecesRun actual = run_in_pieces(*kernel, style, fuzz_case.data, fuzz_case.cuts);
            if (actual.out != expected.out) {
                fail(*kernel, "output differs from the reference");
            }
            if (actual.hit_sub != expected.hit_sub) {
                fail(*kernel, "stop reason differs from the reference");
            }
            if (expected.hit_sub && actual.sub_offset != expected.sub_offset) {
                fail(*kernel, "SUB offset differs from the reference");
            }
        }
    }
    return 0;
}
