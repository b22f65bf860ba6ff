// Fuzz target: every kernel this CPU runs, over random data cut at random
// places, against the byte-at-a-time reference, both converted whole and as
// the filter runs it (verbatim prefix first), and counted in the same pieces.
// Any difference aborts, and libFuzzer keeps the input that caused it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/count.h"
#include "fuzz_case.h"
#include "kernels/kernel.h"
#include "pieces.h"
#include "reference.h"

namespace {

using namespace eolconv;

[[noreturn]] void fail(const Kernel& kernel, const char* what) {
    (void)std::fprintf(stderr, "kernel %.*s: %s\n", static_cast<int>(kernel.name.size()),
                       kernel.name.data(), what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const fuzzing::FuzzCase fuzz_case = fuzzing::decode_fuzz_case({bytes, size});
    const testing::ReferenceRun expected =
        testing::reference_convert(fuzz_case.data, fuzz_case.style);
    const testing::ReferenceCounts expected_counts = testing::reference_count(fuzz_case.data);
    for (const Kernel* kernel : all_kernels()) {
        if (!kernel->is_supported()) {
            continue;
        }
        const StyleRoutines full = routines_for(*kernel, fuzz_case.style);
        for (const StyleRoutines style : {StyleRoutines{full.style, nullptr, full.convert}, full}) {
            const testing::PiecesRun actual =
                testing::run_in_pieces(style, fuzz_case.data, fuzz_case.cuts);
            if (actual.fault != nullptr) {
                fail(*kernel, actual.fault);
            }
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
        const EolCounts counts =
            testing::count_in_pieces(kernel->count, fuzz_case.data, fuzz_case.cuts);
        if (testing::ReferenceCounts{counts.crlf, counts.cr, counts.lf} != expected_counts) {
            fail(*kernel, "counts differ from the reference");
        }
    }
    return 0;
}
