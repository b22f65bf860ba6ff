# WebAssembly (wasm32) with clang, against Debian's wasi-libc and its libc++
# for wasm32 (apt-get install clang lld wasi-libc libc++-14-dev-wasm32).
# What it builds is the npm package's two modules (cmake/wasm.cmake): they
# call no WASI function, so they run in any engine, not only under WASI.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

find_program(EOLCONV_WASM_CLANG NAMES clang clang-14 REQUIRED)
find_program(EOLCONV_WASM_CLANGXX NAMES clang++ clang++-14 REQUIRED)
set(CMAKE_C_COMPILER ${EOLCONV_WASM_CLANG})
set(CMAKE_CXX_COMPILER ${EOLCONV_WASM_CLANGXX})
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# Debian's clang finds the C library and libc++ for wasm32-wasi under /usr
# by itself; the compiler checks link a module, which needs no entry point.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostartfiles -Wl,--no-entry")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
