// Fuzz target: every kernel this CPU runs, over random data cut at random
// places, against the byte-at-a-time reference, both converted whole and as
// the filter runs it (verbatim prefix first). Any difference aborts, and
// libFuzzer keeps the input that caused it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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
    }
    return 0;
}
