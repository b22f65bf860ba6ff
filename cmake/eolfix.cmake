# eolfix: fixes files and trees in place, on the C library's public
# interface alone (linked statically, as the program links its core), with
# its own platform layer for files and folders.
find_package(Threads REQUIRED)

option(EOLCONV_EDITORCONFIG
       "Build eolfix with EditorConfig support where libeditorconfig is found (OFF: without)" ON)

set(eolfix_sources src/eolfix/main.cpp src/eolfix/options.cpp src/eolfix/walk.cpp
                   src/eolfix/job.cpp src/eolfix/utf16.cpp src/eolfix/editorconfig.cpp
                   src/eolfix/report.cpp src/eolfix/names.cpp)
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
    # UTF-8 as the process's code page (Windows 10 1903 on): libeditorconfig
    # opens .editorconfig files with fopen, whose narrow names would
    # otherwise be read in the legacy code page, and miss a non-ASCII folder.
    target_sources(${target} PRIVATE src/eolfix/windows/eolfix.rc)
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
  if(MINGW)
    # The static library from packaging/mingw-editorconfig.sh: PCRE2 and
    # shlwapi after it, and both licences in the zip.
    find_library(EOLCONV_PCRE2_LIBRARY pcre2-8)
    if(NOT EOLCONV_PCRE2_LIBRARY)
      message(FATAL_ERROR "libeditorconfig for mingw-w64 is there, PCRE2 (pcre2-8) is not")
    endif()
    target_link_libraries(eolfix PRIVATE ${EOLCONV_PCRE2_LIBRARY} shlwapi)
    get_filename_component(libraries ${EOLCONV_EDITORCONFIG_LIBRARY} DIRECTORY)
    set(EOLCONV_EDITORCONFIG_LICENSE ${libraries}/../share/licenses/editorconfig/LICENSE)
    set(EOLCONV_PCRE2_LICENSE ${libraries}/../share/licenses/pcre2/LICENCE)
    if(NOT EXISTS ${EOLCONV_EDITORCONFIG_LICENSE} OR NOT EXISTS ${EOLCONV_PCRE2_LICENSE})
      message(FATAL_ERROR "the licences of libeditorconfig and PCRE2 are not beside them "
                          "(packaging/mingw-editorconfig.sh puts them there)")
    endif()
  endif()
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

