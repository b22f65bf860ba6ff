# Cross build for 64-bit little-endian POWER Linux with Debian's cross compiler
# (package g++-powerpc64le-linux-gnu), tested under qemu-user. Usage: cmake
# --preset ppc64el, or -DCMAKE_TOOLCHAIN_FILE=cmake/powerpc64le-linux-gnu.cmake.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(eolconv_cross_triplet powerpc64le-linux-gnu)
set(eolconv_cross_multiarch powerpc64le-linux-gnu)
set(eolconv_cross_qemu qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
