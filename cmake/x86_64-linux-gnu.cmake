# x86-64 Linux built as a cross build, so that the tests run under
# qemu-x86_64 and see the CPU model that QEMU_CPU names (Haswell: AVX2 and no
# AVX-512; qemu64: SSE2 alone), as on a user's older CPU. One build serves
# every model. Usage: cmake --preset x86_64, then ctest --preset haswell or
# qemu64; or -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-linux-gnu.cmake.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(eolconv_cross_triplet x86_64-linux-gnu)
set(eolconv_cross_multiarch x86_64-linux-gnu)
set(eolconv_cross_qemu qemu-x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
