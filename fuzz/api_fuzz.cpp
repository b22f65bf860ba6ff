// Fuzz target: the C interface's eolconv_convert, through every kernel this
// CPU runs and with the library's own pick, over random data cut at random
// places, in every style, with SUB as an end or as data, into exact, guarded
// or larger room or in place, against the byte-at-a-time reference. Any
// difference or broken promise aborts, and libFuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "api_fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace eolconv;
    const fuzzing::ApiFuzzCase fuzz_case = fuzzing::decode_api_fuzz_case({bytes, size});
    for (const Kernel* kernel : fuzzing::api_fuzz_kernels()) {
        const std::string fault = fuzzing::check_api_fuzz_case(fuzz_case, kernel);
        if (!fault.empty()) {
            const std::string_view name = kernel != nullptr ? kernel->name : "eolconv_convert";
            (void)std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(name.size()), name.data(),
                               fault.c_str());
            std::abort();
        }
    }
    return 0;
}
