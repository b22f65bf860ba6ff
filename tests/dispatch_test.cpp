// The choice of kernel. Run on one CPU it can only check that the choice is
// runnable; the cross tests run it again under CPU models that lack AVX-512
// or AVX2, with EOLCONV_EXPECT_KERNEL naming the kernel each must get.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "kernels/kernel.h"

namespace eolconv::testing {
namespace {

TEST(DispatchTest, BestKernelIsTheFastestThisCpuRuns) {
    const Kernel& best = best_kernel();
    EXPECT_TRUE(best.is_supported()) << best.name << " chosen on a CPU without it";
    // The table is fastest first: nothing before the choice may be runnable.
    for (const Kernel* kernel : all_kernels()) {
        if (kernel == &best) {
            break;
        }
        EXPECT_FALSE(kernel->is_supported()) << kernel->name << " passed over for " << best.name;
    }
    EXPECT_EQ(all_kernels().back(), &scalar_kernel);
    EXPECT_TRUE(scalar_kernel.is_supported());
    if (const char* expected = std::getenv("EOLCONV_EXPECT_KERNEL")) {
        EXPECT_EQ(best.name, std::string_view(expected));
    }
}

TEST(DispatchTest, FindKernelByName) {
    for (const Kernel* kernel : all_kernels()) {
        EXPECT_EQ(find_kernel(kernel->name), kernel) << kernel->name;
    }
    for (const std::string_view unknown : {"", "Scalar", "scalar ", "avx", "none"}) {
        EXPECT_EQ(find_kernel(unknown), nullptr) << "[" << unknown << "]";
    }
}

}  // namespace
}  // namespace eolconv::testing
