// The kernel a user forces through the environment, to triage a suspected
// kernel fault.
#include <cstdlib>

#include "kernels/kernel.h"

namespace eolconv {

const char* requested_kernel_name() {
    const char* const name = std::getenv(kernel_variable);  // NOLINT(concurrency-mt-unsafe)
    return name != nullptr && *name != '\0' ? name : nullptr;
}

}  // namespace eolconv
