// A WebAssembly module has no environment, and reading one would make it
// import the system interface: its host forces the portable kernel by
// loading the module built without SIMD.
#include "kernels/kernel.h"

namespace eolconv {

const char* requested_kernel_name() {
    return nullptr;
}

}  // namespace eolconv
