# Cross build for aarch64 Linux with Debian's cross compiler (package
# g++-aarch64-linux-gnu), tested under qemu-user. Usage: cmake --preset aarch64, or
# -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(eolconv_cross_triplet aarch64-linux-gnu)
set(eolconv_cross_multiarch aarch64-linux-gnu)
set(eolconv_cross_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
