# Cross build for 32-bit ARM Linux (hard-float, Debian's armhf) with Debian's
# cross compiler (package g++-arm-linux-gnueabihf), tested under qemu-user.
# Usage: cmake --preset armhf, or
# -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(eolconv_cross_triplet arm-linux-gnueabihf)
set(eolconv_cross_multiarch arm-linux-gnueabihf)
set(eolconv_cross_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
