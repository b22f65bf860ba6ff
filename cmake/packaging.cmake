# Installation layout and the packages built from it: a .deb on Linux, a .zip
# on Windows.
include(GNUInstallDirs)

if(WIN32)
  # A Windows zip is unpacked and used where it lies: the program and its
  # README side by side, no man page.
  install(TARGETS eolconv RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
else()
  install(TARGETS eolconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES man/eolconv.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME eolconv)
set(CPACK_PACKAGE_VENDOR "eolconv developers")
set(CPACK_PACKAGE_CONTACT "eolconv developers <eolconv@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "filter that rewrites line terminators")
set(CPACK_PACKAGE_DESCRIPTION
    "eolconv reads standard input and writes standard output, turning every CR LF, lone CR and "
    "lone LF into the one terminator chosen with -dos (CR LF), -mac (CR) or -unix (LF). Every "
    "other byte passes through unchanged, and the first SUB byte (Ctrl-Z) ends the run.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends on the libraries the program really links, as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
