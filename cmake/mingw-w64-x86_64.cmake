# Cross build for 64-bit Windows with the mingw-w64 compilers (Debian package
# g++-mingw-w64-x86-64). Usage: cmake --preset windows, or
# -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw_prefix x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
