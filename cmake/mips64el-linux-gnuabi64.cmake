# Cross build for 64-bit little-endian MIPS Linux with Debian's cross compiler
# (package g++-mips64el-linux-gnuabi64), tested under qemu-user. Usage: cmake
# --preset mips64el, or
# -DCMAKE_TOOLCHAIN_FILE=cmake/mips64el-linux-gnuabi64.cmake.
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(eolconv_cross_triplet mips64el-linux-gnuabi64)
set(eolconv_cross_multiarch mips64el-linux-gnuabi64)
set(eolconv_cross_qemu qemu-mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
