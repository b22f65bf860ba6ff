// eolconv: rewrites every CR LF, lone CR and lone LF on standard input as the
// terminator of one style, copies all other bytes, and stops at a SUB byte.
#include "core/style.h"
#include "filter.h"
#include "io/io.h"
#include "kernels/kernel.h"

int main(int argc, char** argv) {
    using namespace eolconv;

    io::set_binary_mode(io::stdin_fd);
    io::set_binary_mode(io::stdout_fd);
    io::enlarge_pipe(io::stdout_fd);

    const eol_writer writer = select_style(argc, argv, eol_dos);
    return run_filter(routines_for(best_kernel(), writer), io::stdin_fd, io::stdout_fd);
}
