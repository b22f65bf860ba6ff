# eolfix: fixes files and trees in place, on the C library's public
# interface alone (linked statically, as the program links its core), with
# its own platform layer for files and folders.
find_package(Threads REQUIRED)

option(EOLCONV_EDITORCONFIG
       "Build eolfix with EditorConfig support where libeditorconfig is found (OFF: without)" ON)

set(eolfix_sources src/eolfix/main.cpp src/eolfix/options.cpp src/eolfix/walk.cpp
                   src/eolfix/job.cpp src/eolfix/utf16.cpp src/eolfix/editorconfig.cpp
                   src/eolfix/report.cpp)
if(WIN32)
  list(APPEND eolfix_sources src/io/files_windows.cpp)
else()
  list(APPEND eolfix_sources src/io/files_posix.cpp)
endif()
function(eolfix_add_program target)
  add_executable(${target} ${eolfix_sources})
  target_include_directories(${target} PRIVATE src)
  target_link_libraries(${target} PRIVATE eolconv_static eolconv_options Threads::Threads)
  if(NOT MINGW AND NOT EOLCONV_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # As for eolconv: only the C library (and libeditorconfig) loaded at start.
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc LINKER:--as-needed)
  endif()
  if(MINGW)
    # As eolconv.exe: self-contained (the threads library linked in too),
    # wmain for UTF-16 arguments, no link time in the header.
    target_link_options(${target} PRIVATE -static -municode LINKER:--no-insert-timestamp)
    # PathMatchSpecExW, for --include and --exclude.
    target_link_libraries(${target} PRIVATE shlwapi)
  endif()
endfunction()
eolfix_add_program(eolfix)

if(EOLCONV_EDITORCONFIG)
  find_path(EOLCONV_EDITORCONFIG_INCLUDE_DIR editorconfig/editorconfig.h)
  find_library(EOLCONV_EDITORCONFIG_LIBRARY editorconfig)
endif()
if(EOLCONV_EDITORCONFIG AND EOLCONV_EDITORCONFIG_INCLUDE_DIR AND EOLCONV_EDITORCONFIG_LIBRARY)
  message(STATUS "eolfix: with EditorConfig (${EOLCONV_EDITORCONFIG_LIBRARY})")
  target_compile_definitions(eolfix PRIVATE EOLFIX_HAVE_EDITORCONFIG)
  target_include_directories(eolfix PRIVATE ${EOLCONV_EDITORCONFIG_INCLUDE_DIR})
  target_link_libraries(eolfix PRIVATE ${EOLCONV_EDITORCONFIG_LIBRARY})
  set(EOLFIX_WITH_EDITORCONFIG ON)
  if(EOLCONV_BUILD_TESTS)
    # The same program as a machine without the library builds it, for the
    # tests of what it says when it meets a .editorconfig.
    eolfix_add_program(eolfix_without_editorconfig)
  endif()
else()
  if(EOLCONV_EDITORCONFIG)
    set(reason "libeditorconfig not found (Debian: libeditorconfig-dev)")
  else()
    set(reason "EOLCONV_EDITORCONFIG is OFF")
  endif()
  message(STATUS "eolfix: without EditorConfig: ${reason}; it will need --to where a "
                 ".editorconfig applies")
  set(EOLFIX_WITH_EDITORCONFIG OFF)
endif()

