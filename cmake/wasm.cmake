# The npm package: two WebAssembly modules of the C library, one with the
# simd128 kernel and one with the scalar kernel alone (for engines without
# SIMD), the JavaScript face over them (js/), and the tarball npm pack makes
# of it all, build/wasm/eolconv-VERSION.tgz. Each module exports the C
# interface, the conversion of UTF-16 code units for strings, malloc, free and
# its memory, and imports nothing.

# Nothing may throw across the C interface, and nothing here could catch it.
target_compile_options(eolconv_options INTERFACE -fno-exceptions -mbulk-memory)

set(eolconv_wasm_exports eolconv_init eolconv_bound eolconv_convert eolconv_convert_buffer
                         eolconv_count_init eolconv_count eolconv_count_end
                         eolconv_strerror eolconv_kernel eolconv_version eolconv_version_number
                         eolconv_convert_utf16 malloc free)
list(TRANSFORM eolconv_wasm_exports PREPEND "LINKER:--export=")

set(eolconv_kernel_targets)
set(eolconv_simd128_targets)
set(eolconv_wasm_modules)
foreach(kernel simd128 scalar)
  set(module eolconv-${kernel})
  # src/wasm/utf16.cpp: the JavaScript face's strings, as UTF-16 code units.
  add_executable(${module} src/api/eolconv.cpp src/core/stream.cpp src/wasm/utf16.cpp)
  set_target_properties(${module} PROPERTIES SUFFIX .wasm)
  list(APPEND eolconv_kernel_targets ${module})
  list(APPEND eolconv_wasm_modules ${module})
  if(kernel STREQUAL "simd128")
    list(APPEND eolconv_simd128_targets ${module})
  endif()
  target_include_directories(${module} PRIVATE include src)
  target_link_libraries(${module} PRIVATE eolconv_options)
  target_compile_definitions(${module} PRIVATE
                             EOLCONV_LIBRARY_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
                             EOLCONV_LIBRARY_VERSION_MINOR=${PROJECT_VERSION_MINOR}
                             EOLCONV_LIBRARY_VERSION_PATCH=${PROJECT_VERSION_PATCH}
                             EOLCONV_LIBRARY_VERSION_STRING="${PROJECT_VERSION}")
  # A library module: no entry point and no start-up code; only the listed
  # names leave it. No names section or debug data: smaller, and the same
  # bytes from any build folder. The conversion's stack buffer fits the
  # 64 KiB stack many times over.
  target_link_options(${module} PRIVATE -nostartfiles LINKER:--no-entry ${eolconv_wasm_exports}
                      LINKER:--strip-all LINKER:-z,stack-size=65536)
endforeach()
add_subdirectory(src/kernels)

# The package folder and its tarball, remade whenever a file of it changes.
set(eolconv_js_files js/face.js js/module.mjs js/require.cjs js/eolconv.d.ts js/README.md js/package.json.in LICENSE)
list(TRANSFORM eolconv_js_files PREPEND ${PROJECT_SOURCE_DIR}/)
set(eolconv_npm_tarball ${PROJECT_BINARY_DIR}/eolconv-${PROJECT_VERSION}.tgz)
find_program(EOLCONV_NPM npm)
if(NOT EOLCONV_NPM)
  if("$ENV{CI}" STREQUAL "true")
    message(FATAL_ERROR "npm not found, and under CI=true the npm package must be built")
  endif()
  message(WARNING "npm not found: the modules are built, the npm tarball is not (Debian: npm)")
  set(EOLCONV_NPM "")
endif()
add_custom_command(
  OUTPUT ${eolconv_npm_tarball}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
          -DPACKAGE=${PROJECT_BINARY_DIR}/package -DNPM=${EOLCONV_NPM}
          "-DMODULES=$<TARGET_FILE:eolconv-simd128>;$<TARGET_FILE:eolconv-scalar>"
          -DTARBALL=${eolconv_npm_tarball} -P ${PROJECT_SOURCE_DIR}/cmake/npm-pack.cmake
  DEPENDS ${eolconv_js_files} ${eolconv_wasm_modules} ${PROJECT_SOURCE_DIR}/cmake/npm-pack.cmake
  VERBATIM)
add_custom_target(npm_package ALL DEPENDS ${eolconv_npm_tarball})

# The package's tests, run by ctest here; the test build runs them too.
if(EOLCONV_BUILD_TESTS)
  enable_testing()
  set(eolconv_wasm_dir ${PROJECT_BINARY_DIR})
  include(tests/js/tests.cmake)
endif()
