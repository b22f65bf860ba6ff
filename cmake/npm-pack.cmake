# cmake -DSOURCE= -DVERSION= -DPACKAGE= -DNPM= -DMODULES= -DTARBALL= -P npm-pack.cmake
# Lays out the npm package in PACKAGE, with the same file modes whatever the
# umask of the checkout, and packs it with npm into TARBALL (without NPM,
# only the folder is made). npm pack gives every file one fixed time, so the
# same files give the same bytes.
file(REMOVE_RECURSE ${PACKAGE})
set(mode FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY ${SOURCE}/js/eolconv.d.ts ${SOURCE}/js/README.md ${SOURCE}/LICENSE ${MODULES}
     DESTINATION ${PACKAGE} ${mode})
# The two entries share one body: the ES module (eolconv.js) and the
# CommonJS one (eolconv.cjs, for require), each with its own end; the
# declarations serve both.
file(READ ${SOURCE}/js/face.js face)
file(READ ${SOURCE}/js/module.mjs module_end)
file(READ ${SOURCE}/js/require.cjs require_end)
file(WRITE ${PACKAGE}/eolconv.js "${face}\n${module_end}")
file(WRITE ${PACKAGE}/eolconv.cjs "\"use strict\";\n\n${face}\n${require_end}")
file(COPY_FILE ${SOURCE}/js/eolconv.d.ts ${PACKAGE}/eolconv.d.cts)
file(CHMOD ${PACKAGE}/eolconv.js ${PACKAGE}/eolconv.cjs ${PACKAGE}/eolconv.d.cts ${mode})
configure_file(${SOURCE}/js/package.json.in ${PACKAGE}/package.json @ONLY)
file(CHMOD ${PACKAGE}/package.json ${mode})
if(NOT NPM)
  return()
endif()
get_filename_component(destination ${TARBALL} DIRECTORY)
# Its own cache and no network: packing a folder needs neither.
execute_process(COMMAND ${CMAKE_COMMAND} -E env npm_config_cache=${PACKAGE}-npm-cache
                        npm_config_update_notifier=false npm_config_fund=false
                        npm_config_audit=false
                        ${NPM} pack --offline --silent --pack-destination ${destination}
                WORKING_DIRECTORY ${PACKAGE} RESULT_VARIABLE status OUTPUT_VARIABLE packed)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "npm pack failed (${status})")
endif()
string(STRIP "${packed}" packed)
if(NOT "${destination}/${packed}" STREQUAL TARBALL)
  message(FATAL_ERROR "npm pack made ${packed}, not ${TARBALL}")
endif()
