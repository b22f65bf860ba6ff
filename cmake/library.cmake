# The C library: the interface of include/eolconv.h over the kernels, as
# libeolconv.so (eolconv.dll with its import library on Windows) and
# libeolconv.a, position-independent so that another shared object (the
# Python module) may take it in. Only the eolconv_* functions are visible
# outside either; the program keeps its own copy of the core, linked in.

# Libraries go to lib/<multiarch> (Debian's layout, which the dynamic
# loader and pkg-config search under /usr and /usr/local alike) unless the
# caller says otherwise.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}
      CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)

set(eolconv_library_properties POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
                               VISIBILITY_INLINES_HIDDEN ON)
set_target_properties(eolconv_kernel_objects PROPERTIES ${eolconv_library_properties})
target_include_directories(eolconv_kernel_objects PRIVATE src include)
target_link_libraries(eolconv_kernel_objects PRIVATE eolconv_options)
# Nothing in the library may throw: no exception can reach a C caller.
target_compile_options(eolconv_kernel_objects PRIVATE -fno-exceptions)

function(eolconv_add_library target type)
  add_library(${target} ${type} src/api/eolconv.cpp $<TARGET_OBJECTS:eolconv_kernel_objects>)
  set_target_properties(${target} PROPERTIES ${eolconv_library_properties} OUTPUT_NAME eolconv)
  target_compile_options(${target} PRIVATE -fno-exceptions)
  # The version the library reports, from project(VERSION); eolconv.cpp
  # checks that the header names the same one.
  target_compile_definitions(${target} PRIVATE
                             EOLCONV_LIBRARY_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
                             EOLCONV_LIBRARY_VERSION_MINOR=${PROJECT_VERSION_MINOR}
                             EOLCONV_LIBRARY_VERSION_PATCH=${PROJECT_VERSION_PATCH}
                             EOLCONV_LIBRARY_VERSION_STRING="${PROJECT_VERSION}")
  target_include_directories(${target}
                             PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
                             PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:eolconv_options>)
endfunction()

eolconv_add_library(eolconv_shared SHARED)
eolconv_add_library(eolconv_static STATIC)
# EOLCONV_SHARED: the header declares the functions for a DLL, exported
# while it is built and imported by its users (a no-op outside Windows).
target_compile_definitions(eolconv_shared PRIVATE EOLCONV_BUILDING PUBLIC EOLCONV_SHARED)
set_target_properties(eolconv_shared PROPERTIES VERSION ${PROJECT_VERSION}
                      SOVERSION ${PROJECT_VERSION_MAJOR} EXPORT_NAME eolconv)
set_target_properties(eolconv_static PROPERTIES EXPORT_NAME eolconv_static)
add_library(eolconv::eolconv ALIAS eolconv_shared)
add_library(eolconv::eolconv_static ALIAS eolconv_static)

if(MINGW)
  # eolconv.dll beside libeolconv.dll.a; no libstdc++, libgcc or winpthread
  # DLL to ship with it, and no link time in its header.
  set_target_properties(eolconv_shared PROPERTIES PREFIX "")
  target_link_options(eolconv_shared PRIVATE -static LINKER:--no-insert-timestamp)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # The version script hides whatever -fvisibility leaves: the C++ runtime
  # linked in, and the symbols of any archive.
  set(map ${PROJECT_SOURCE_DIR}/src/api/eolconv.map)
  target_link_options(eolconv_shared PRIVATE LINKER:--version-script=${map} LINKER:--as-needed)
  set_target_properties(eolconv_shared PROPERTIES LINK_DEPENDS ${map})
  if(NOT EOLCONV_SANITIZE)
    # Only the C library needed at run time, and every symbol resolved.
    target_link_options(eolconv_shared PRIVATE -static-libstdc++ -static-libgcc
                        LINKER:--no-undefined)
  endif()
endif()

if(NOT WIN32)
  install(TARGETS eolconv_shared eolconv_static EXPORT eolconv-targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES include/eolconv.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

  # find_package(eolconv): eolconv::eolconv (shared), eolconv::eolconv_static.
  set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/eolconv)
  install(EXPORT eolconv-targets NAMESPACE eolconv:: DESTINATION ${package_dir})
  include(CMakePackageConfigHelpers)
  file(WRITE ${PROJECT_BINARY_DIR}/eolconv-config.cmake
       "include(\"\${CMAKE_CURRENT_LIST_DIR}/eolconv-targets.cmake\")\n")
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/eolconv-config-version.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/eolconv-config.cmake
                ${PROJECT_BINARY_DIR}/eolconv-config-version.cmake
          DESTINATION ${package_dir})

  # pkg-config: written when installing, as the prefix is known only then
  # (cmake --install --prefix), then installed as a file so that
  # install_manifest.txt lists it.
  set(pc_in ${PROJECT_SOURCE_DIR}/packaging/eolconv.pc.in)
  set(pc ${PROJECT_BINARY_DIR}/pkgconfig/eolconv.pc)
  set(pc_code "set(PROJECT_VERSION ${PROJECT_VERSION})\nset(pc_prefix \"\${CMAKE_INSTALL_PREFIX}\")\n")
  foreach(dir LIBDIR INCLUDEDIR)
    string(TOLOWER ${dir} name)
    if(IS_ABSOLUTE ${CMAKE_INSTALL_${dir}})
      string(APPEND pc_code "set(pc_${name} \"${CMAKE_INSTALL_${dir}}\")\n")
    else()
      string(APPEND pc_code "set(pc_${name} \"\\\${prefix}/${CMAKE_INSTALL_${dir}}\")\n")
    endif()
  endforeach()
  string(APPEND pc_code "configure_file(\"${pc_in}\" \"${pc}\" @ONLY)\n")
  install(CODE "${pc_code}")
  install(FILES ${pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
