// eolconv: rewrites every CR LF, lone CR and lone LF on standard input as the
// terminator of one style, copies all other bytes, and stops at a SUB byte.
#include "core/style.h"
#include "filter.h"
#include "io/io.h"
#include "kernels/kernel.h"

namespace {

template <typename Char>
int run(int argc, const Char* const* argv) {
    using namespace eolconv;

    io::set_binary_mode(io::stdin_fd);
    io::set_binary_mode(io::stdout_fd);

    const EolStyle style = select_style(argc, argv, EolStyle::crlf);
    return run_filter(routines_for(best_kernel(), style), io::stdin_fd, io::stdout_fd);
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
