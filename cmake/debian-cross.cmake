# Shared by the Linux cross toolchain files (cmake/<triplet>.cmake): Debian's
# cross compilers, the multiarch libraries (GoogleTest installed as
# libgtest-dev:<arch>), and qemu-user to run what is built, so that ctest runs
# the suites on the build machine. The including file sets
# eolconv_cross_triplet (the compiler's), eolconv_cross_multiarch (Debian's
# library folder name), eolconv_cross_qemu and CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${eolconv_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${eolconv_cross_triplet}-g++)

# Headers and libraries from the target's sysroot and multiarch folders only;
# programs from the host.
set(CMAKE_LIBRARY_ARCHITECTURE ${eolconv_cross_multiarch})
set(CMAKE_FIND_ROOT_PATH /usr/${eolconv_cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The multiarch folders sit under / (/usr/lib/<multiarch>), not under the sysroot.
list(APPEND CMAKE_FIND_ROOT_PATH /)

# qemu-user runs the programs; -L points it at the target's dynamic loader and
# shared libraries. It does not follow execve, so a test that starts the built
# program starts it through this same command line (see tests/CMakeLists.txt).
find_program(eolconv_cross_qemu_path ${eolconv_cross_qemu})
if(NOT eolconv_cross_qemu_path)
  set(eolconv_cross_qemu_path ${eolconv_cross_qemu})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${eolconv_cross_qemu_path} -L /usr/${eolconv_cross_triplet})

# Debian 12 has no GoogleTest for riscv64 (no libgtest-dev:riscv64). Where the
# target's is missing, the source that Debian's googletest package installs
# is built with this same toolchain, once, in the build folder. The variable
# in the environment keeps that build, and the compiler checks of this
# configure (which read this file again), from starting another.
if(NOT EXISTS /usr/lib/${eolconv_cross_multiarch}/libgtest.a
   AND EXISTS /usr/src/googletest/CMakeLists.txt)
  set(eolconv_googletest ${CMAKE_BINARY_DIR}/googletest)
  if(NOT DEFINED ENV{EOLCONV_BUILDING_GOOGLETEST} AND NOT EXISTS ${eolconv_googletest}/lib/libgtest.a)
    set(ENV{EOLCONV_BUILDING_GOOGLETEST} ${eolconv_googletest})
    message(STATUS "Building GoogleTest for ${eolconv_cross_triplet} in ${eolconv_googletest}")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -S /usr/src/googletest -B ${eolconv_googletest}/build
              -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
              -DCMAKE_C_COMPILER=${eolconv_cross_triplet}-gcc -DCMAKE_BUILD_TYPE=Release
              -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_PREFIX=${eolconv_googletest}
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${eolconv_googletest}/build --target install
                            --parallel
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  list(APPEND CMAKE_PREFIX_PATH ${eolconv_googletest})
endif()
