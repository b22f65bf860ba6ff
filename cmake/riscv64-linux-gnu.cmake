# Cross build for 64-bit RISC-V Linux with Debian's cross compiler (package
# g++-riscv64-linux-gnu), tested under qemu-user. Usage: cmake --preset riscv64,
# or -DCMAKE_TOOLCHAIN_FILE=cmake/riscv64-linux-gnu.cmake. Debian 12 has no
# libgtest-dev:riscv64: debian-cross.cmake then builds GoogleTest from the
# source that the googletest package installs.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(eolconv_cross_triplet riscv64-linux-gnu)
set(eolconv_cross_multiarch riscv64-linux-gnu)
set(eolconv_cross_qemu qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
