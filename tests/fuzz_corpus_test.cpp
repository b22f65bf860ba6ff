// Replays every input kept in fuzz/corpus, the seeds and any finding of the
// fuzzer once copied there, through every kernel this CPU runs, converted
// whole and as the filter runs it (verbatim prefix first), and counted, so
// that what the fuzzer found once stays found in the normal suite.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/count.h"
#include "core_run.h"
#include "fuzz_case.h"
#include "hex.h"
#include "kernels/kernel.h"
#include "pieces.h"
#include "reference.h"

namespace eolconv::testing {
namespace {

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(FuzzCorpusTest, EveryKeptInputAgreesWithReference) {
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(EOLCONV_FUZZ_CORPUS)) {
        inputs.push_back(entry.path());
    }
    ASSERT_FALSE(inputs.empty()) << "no inputs in " << EOLCONV_FUZZ_CORPUS;
    for (const std::filesystem::path& path : inputs) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<std::uint8_t> bytes = read_file(path);
        const fuzzing::FuzzCase fuzz_case = fuzzing::decode_fuzz_case(bytes);
        const ReferenceRun expected = reference_convert(fuzz_case.data, fuzz_case.style);
        for (const Kernel* kernel : all_kernels()) {
            if (!kernel->is_supported()) {
                continue;
            }
            const StyleRoutines full = routines_for(*kernel, fuzz_case.style);
            for (const StyleRoutines style :
                 {StyleRoutines{full.style, nullptr, full.convert}, full}) {
                SCOPED_TRACE(style.verbatim != nullptr ? "verbatim first" : "converted whole");
                const CoreRun actual = run_checked(style, fuzz_case.data, fuzz_case.cuts);
                EXPECT_EQ(to_hex(actual.out), to_hex(expected.out)) << kernel->name;
                EXPECT_EQ(actual.hit_sub, expected.hit_sub) << kernel->name;
                EXPECT_EQ(actual.sub_offset, expected.sub_offset) << kernel->name;
            }
            const EolCounts counts = count_in_pieces(kernel->count, fuzz_case.data, fuzz_case.cuts);
            EXPECT_EQ((ReferenceCounts{counts.crlf, counts.cr, counts.lf}),
                      reference_count(fuzz_case.data))
                << kernel->name;
        }
    }
}

}  // namespace
}  // namespace eolconv::testing
