// eolconv: rewrites every CR LF, lone CR and lone LF on standard input as the
// terminator of one style, copies all other bytes, and stops at a SUB byte.
#include <array>
#include <cstddef>
#include <cstdio>

#include "core/style.h"
#include "filter.h"
#include "io/io.h"
#include "kernels/kernel.h"

namespace {

// The kernel to run: the fastest, or the one EOLCONV_KERNEL names. A name
// this program cannot run here is refused with one line naming those it can,
// rather than ignored: whoever set it is hunting a kernel's fault, and a run
// on another kernel would mislead them.
const eolconv::Kernel* kernel_to_run() {
    using namespace eolconv;
    const char* const name = requested_kernel_name();
    if (name == nullptr) {
        return &best_kernel();
    }
    const Kernel* const kernel = usable_kernel(name);
    if (kernel == nullptr) {
        std::array<char, 256> message{};
        // A long value is cut short; the names of the kernels always fit.
        auto used = static_cast<std::size_t>(
            std::snprintf(message.data(), message.size(),
                          "%s=%.64s: no such kernel on this CPU; it runs", kernel_variable, name));
        for (const Kernel* known : all_kernels()) {
            if (known->is_supported() && used < message.size()) {
                used += static_cast<std::size_t>(
                    std::snprintf(message.data() + used, message.size() - used, " %.*s",
                                  static_cast<int>(known->name.size()), known->name.data()));
            }
        }
        io::report_error(message.data(), 0);
    }
    return kernel;
}

template <typename Char>
int run(int argc, const Char* const* argv) {
    using namespace eolconv;

    io::set_binary_mode(io::stdin_fd);
    io::set_binary_mode(io::stdout_fd);

    const Kernel* const kernel = kernel_to_run();
    if (kernel == nullptr) {
        return status_unusable_kernel;
    }
    const EolStyle style = select_style(argc, argv, EolStyle::crlf);
    const int status = run_filter(routines_for(*kernel, style), io::stdin_fd, io::stdout_fd);
    return finish_run(status, io::stdout_fd);
}

}  // namespace

#ifdef _WIN32
// Windows holds the command line in UTF-16. Its 8-bit argv passes through the
// code page's "best fit" table, which turns look-alikes such as a full-width
// hyphen or a dotless i into ASCII option words; the wide argv is as typed.
int wmain(int argc, wchar_t** argv) {
    return run(argc, argv);
}
#else
int main(int argc, char** argv) {
    return run(argc, argv);
}
#endif
