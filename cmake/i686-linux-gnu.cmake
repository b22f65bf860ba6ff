# Cross build for i686 Linux with Debian's cross compiler (package
# g++-i686-linux-gnu), tested under qemu-user. Usage: cmake --preset i686, or
# -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(eolconv_cross_triplet i686-linux-gnu)
set(eolconv_cross_multiarch i386-linux-gnu)
set(eolconv_cross_qemu qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
