# Installation layout, the Windows .zip made from it with CPack, and the
# release (`dist`: source tarball, Debian package from debian/, .zip).
include(GNUInstallDirs)

# The release: its version is project(VERSION) alone and its date is this;
# the man page, the Debian changelog and the package names follow from both.
set(EOLCONV_RELEASE_DATE 2026-12-15)
set(EOLCONV_MAINTAINER "eolconv maintainers <maintainers@eolconv.invalid>"
    CACHE STRING "Maintainer named in the packages, as: name <address>")

# The release date in seconds since 1970, the default SOURCE_DATE_EPOCH of
# every archive built here, so that two builds of one commit agree.
# Year, month and day of a date written YYYY-MM-DD, without leading zeros.
macro(eolconv_split_date iso year month day)
  if(NOT ${iso} MATCHES "^([0-9][0-9][0-9][0-9])-0?([1-9][0-9]?)-0?([1-9][0-9]?)$")
    message(FATAL_ERROR "release date ${${iso}} is not YYYY-MM-DD")
  endif()
  set(${year} ${CMAKE_MATCH_1})
  set(${month} ${CMAKE_MATCH_2})
  set(${day} ${CMAKE_MATCH_3})
endmacro()

function(eolconv_epoch iso out)
  eolconv_split_date(iso y m d)
  # Days from 1970-01-01 in the proleptic Gregorian calendar, with years
  # starting in March so that the leap day comes last.
  if(m LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
    math(EXPR m "${m} + 9")
  else()
    math(EXPR m "${m} - 3")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR yoe "${y} - ${era} * 400")
  math(EXPR doy "(153 * ${m} + 2) / 5 + ${d} - 1")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
  math(EXPR days "${era} * 146097 + ${doe} - 719468")
  math(EXPR seconds "${days} * 86400")
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()
eolconv_epoch(${EOLCONV_RELEASE_DATE} EOLCONV_RELEASE_EPOCH)

# The Debian changelog wants its date as "Mon, 14 Dec 2026 00:00:00 +0000".
function(eolconv_changelog_date iso out)
  eolconv_split_date(iso year month day)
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
  # A Windows zip is unpacked and used where it lies: the programs, the README
  # and the licence side by side, no man page.
  install(TARGETS eolconv RUNTIME DESTINATION .)
  if(TARGET eolfix)
    install(TARGETS eolfix RUNTIME DESTINATION .)
  endif()
  install(FILES README.md LICENSE DESTINATION .)
  # The licences of the libraries eolfix.exe holds, where it holds them.
  if(EOLCONV_EDITORCONFIG_LICENSE AND EOLCONV_PCRE2_LICENSE)
    install(FILES ${EOLCONV_EDITORCONFIG_LICENSE} DESTINATION licenses RENAME editorconfig.txt)
    install(FILES ${EOLCONV_PCRE2_LICENSE} DESTINATION licenses RENAME pcre2.txt)
  endif()
  # The library beside them, for C programs built with mingw-w64: the DLL,
  # its import library and the header.
  if(TARGET eolconv_shared)
    install(TARGETS eolconv_shared RUNTIME DESTINATION . ARCHIVE DESTINATION .)
    install(FILES include/eolconv.h DESTINATION .)
  endif()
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
  if(TARGET eolfix)
    set(eolfix_man ${PROJECT_BINARY_DIR}/man/eolfix.1)
    configure_file(man/eolfix.1.in ${eolfix_man} @ONLY)
    add_custom_command(OUTPUT ${eolfix_man}.gz COMMAND gzip -9nkf ${eolfix_man}
                       DEPENDS ${eolfix_man} COMMENT "Compressing the man page of eolfix")
    add_custom_target(eolfix_docs ALL DEPENDS ${eolfix_man}.gz)
    add_custom_command(TARGET eolfix POST_BUILD
                       COMMAND ${CMAKE_OBJCOPY} --remove-section .comment $<TARGET_FILE:eolfix>)
    install(TARGETS eolfix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${eolfix_man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()

  install(TARGETS eolconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md ${doc}/changelog.gz ${doc}/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The Windows .zip. The Debian package is made from debian/ alone (the `dist`
# target below), so that there is one way to make it.
if(WIN32)
  set(CPACK_PACKAGE_NAME eolconv)
  set(CPACK_PACKAGE_VENDOR "the eolconv authors")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "filter that rewrites line terminators")
  set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR ZIP)
  # Named after the target: a 32-bit build is no win64.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # Read by cpack when it runs: the release date stands for the time of every
  # file in the archive unless SOURCE_DATE_EPOCH says otherwise.
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackEpoch.cmake)
  file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT [[
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} @EOLCONV_RELEASE_EPOCH@)
endif()
]] @ONLY)
  include(CPack)
endif()

# The release in one command (the workflow preset `dist`): the source tarball,
# the Debian package built from it and the Windows .zip, with SHA256SUMS.
if(NOT WIN32)
  set(EOLCONV_DIST_DIR ${PROJECT_BINARY_DIR}/dist
      CACHE PATH "Folder where the dist target leaves the release")
  # Its builds run make of their own, which must not join this one's jobs.
  add_custom_target(dist
                    COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS
                            --unset=MAKELEVEL
                            sh ${PROJECT_SOURCE_DIR}/packaging/dist.sh ${PROJECT_SOURCE_DIR}
                            ${EOLCONV_DIST_DIR} ${PROJECT_BINARY_DIR}/dist-work ${CMAKE_COMMAND}
                            ${PROJECT_VERSION} ${EOLCONV_RELEASE_EPOCH}
                    USES_TERMINAL VERBATIM)
endif()
