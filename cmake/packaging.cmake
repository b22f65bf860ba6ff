# Installation layout and the packages built from it: a .deb on Linux, a .zip
# on Windows.
include(GNUInstallDirs)

# The release: its version is project(VERSION) alone and its date is this;
# the man page, the Debian changelog and the package names follow from both.
set(EOLCONV_RELEASE_DATE 2026-12-14)
set(EOLCONV_MAINTAINER "eolconv maintainers <maintainers@eolconv.invalid>"
    CACHE STRING "Maintainer named in the packages, as: name <address>")

# The Debian changelog wants its date as "Mon, 14 Dec 2026 00:00:00 +0000".
function(eolconv_changelog_date iso out)
  if(NOT iso MATCHES "^([0-9][0-9][0-9][0-9])-0?([1-9][0-9]?)-0?([1-9][0-9]?)$")
    message(FATAL_ERROR "release date ${iso} is not YYYY-MM-DD")
  endif()
  set(year ${CMAKE_MATCH_1})
  set(month ${CMAKE_MATCH_2})
  set(day ${CMAKE_MATCH_3})
  # Day of the week by Sakamoto's method, 0 = Sunday.
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  list(GET months ${index} month_name)
  if(day LESS 10)
    set(day 0${day})
  endif()
  set(${out} "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

if(WIN32)
  # A Windows zip is unpacked and used where it lies: the program, its README
  # and the licence side by side, no man page.
  install(TARGETS eolconv RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
else()
  # The compiler's identification in .comment is of no use to anyone who runs
  # the program.
  add_custom_command(TARGET eolconv POST_BUILD
                     COMMAND ${CMAKE_OBJCOPY} --remove-section .comment $<TARGET_FILE:eolconv>)

  # The copyright file in Debian's machine-readable form, made from LICENSE so
  # that the licence text is written once.
  file(READ LICENSE license)
  if(NOT license MATCHES "Copyright \\(c\\) ([^\n]*)")
    message(FATAL_ERROR "LICENSE has no copyright line")
  endif()
  set(EOLCONV_COPYRIGHT ${CMAKE_MATCH_1})
  string(FIND "${license}" "Permission" start)
  string(SUBSTRING "${license}" ${start} -1 license)
  string(STRIP "${license}" license)
  string(REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " license "${license}")
  set(EOLCONV_LICENSE_TEXT " ${license}")

  eolconv_changelog_date(${EOLCONV_RELEASE_DATE} EOLCONV_CHANGELOG_DATE)
  set(man ${PROJECT_BINARY_DIR}/man/eolconv.1)
  set(doc ${PROJECT_BINARY_DIR}/doc)
  configure_file(man/eolconv.1.in ${man} @ONLY)
  configure_file(packaging/changelog.in ${doc}/changelog @ONLY)
  configure_file(packaging/copyright.in ${doc}/copyright @ONLY)
  # Compressed as Debian wants them; -n leaves out the name and time, so the
  # same sources give the same bytes.
  add_custom_command(OUTPUT ${man}.gz ${doc}/changelog.gz
                     COMMAND gzip -9nkf ${man} ${doc}/changelog
                     DEPENDS ${man} ${doc}/changelog
                     COMMENT "Compressing the man page and the changelog")
  add_custom_target(eolconv_docs ALL DEPENDS ${man}.gz ${doc}/changelog.gz)

  install(TARGETS eolconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md ${doc}/changelog.gz ${doc}/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME eolconv)
set(CPACK_PACKAGE_VENDOR "the eolconv authors")
set(CPACK_PACKAGE_CONTACT ${EOLCONV_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "filter that rewrites line terminators")
# Lines of at most 80 columns, paragraphs apart, as Debian's policy asks.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "eolconv reads standard input and writes standard output, turning every CR LF,"
       "lone CR and lone LF, in any mixture, into the one line terminator chosen on"
       "the command line: -dos (CR LF, the default), -mac (CR) or -unix (LF). Every"
       "other byte passes through unchanged, and the first SUB byte (Ctrl-Z) ends"
       "the run."
       ""
       "It converts a block at a time, with vector instructions where the processor"
       "has them, in constant memory whatever the size of the input or the length of"
       "its lines. The exit status tells whether it stopped at the end of the input,"
       "at a SUB byte, or on a read or write error.")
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
