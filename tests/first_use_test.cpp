// A program linked with the static library whose own constructor converts,
// before any static initializer of the library may have run, gets this CPU's
// fastest kernel, not the portable one for the whole process.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>

#include "eolconv.h"
#include "kernels/kernel.h"

namespace eolconv::testing {
namespace {

// Plain values, set up before any initializer runs: a std::string here
// would be initialized again after the constructor has set it.
const char* kernel_in_constructor = nullptr;
int status_in_constructor = EOLCONV_ESTATE;

// Priority 101, the first a program may take: it runs before every
// initializer of default priority, the library's among them.
[[gnu::constructor(101)]] void convert_before_main() {
    constexpr std::array<char, 5> text = {'a', '\r', '\n', 'b', '\r'};
    std::array<char, 2 * text.size()> out{};
    std::size_t produced = 0;
    status_in_constructor = eolconv_convert_buffer(EOLCONV_UNIX, 0, text.data(), text.size(),
                                                   out.data(), out.size(), &produced);
    kernel_in_constructor = eolconv_kernel();
}

TEST(FirstUseTest, ConstructorThatConvertsGetsTheFastestKernel) {
    EXPECT_EQ(status_in_constructor, EOLCONV_OK);
    ASSERT_NE(kernel_in_constructor, nullptr);
    EXPECT_EQ(std::string(kernel_in_constructor), best_kernel().name);
    EXPECT_EQ(std::string(eolconv_kernel()), best_kernel().name);
}

}  // namespace
}  // namespace eolconv::testing
