# Cross build for s390x Linux with Debian's cross compiler (package
# g++-s390x-linux-gnu), tested under qemu-user. Usage: cmake --preset s390x, or
# -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(eolconv_cross_triplet s390x-linux-gnu)
set(eolconv_cross_multiarch s390x-linux-gnu)
set(eolconv_cross_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
