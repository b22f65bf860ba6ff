// eolconv-kernel NAME [style...]: the filter with a kernel chosen by name, so
// the benchmark can time each kernel the CPU has. For measuring only; the
// program that ships always takes the best kernel itself.
// eolconv-kernel --list prints the kernels this CPU can run, fastest first.
#include <cstdio>
#include <string_view>

#include "core/style.h"
#include "filter.h"
#include "io/io.h"
#include "kernels/kernel.h"

int main(int argc, char** argv) {
    using namespace eolconv;

    if (argc < 2) {
        (void)std::fputs("usage: eolconv-kernel NAME [-dos|-mac|-unix] | --list\n", stderr);
        return 2;
    }
    const std::string_view name = argv[1];
    if (name == "--list") {
        for (const Kernel* kernel : all_kernels()) {
            if (kernel->is_supported()) {
                (void)std::printf("%.*s\n", static_cast<int>(kernel->name.size()),
                                  kernel->name.data());
            }
        }
        return 0;
    }
    const Kernel* const kernel = find_kernel(name);
    if (kernel == nullptr || !kernel->is_supported()) {
        (void)std::fprintf(stderr, "eolconv-kernel: no kernel %s on this CPU\n", argv[1]);
        return 2;
    }

    io::set_binary_mode(io::stdin_fd);
    io::set_binary_mode(io::stdout_fd);
    // The kernel's name stands where the program name would; select_style never looks there.
    const eol_writer writer = select_style(argc - 1, argv + 1, eol_dos);
    return run_filter(routines_for(*kernel, writer), io::stdin_fd, io::stdout_fd);
}
