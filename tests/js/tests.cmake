# The npm package's tests, over the wasm build in eolconv_wasm_dir (its
# package/ folder and its tarball). Included by the wasm build itself and by
# the test build, which makes that build first (wasm_build). Each is a shell
# script that skips, saying why, where node, npm or chromium is missing.
set(eolconv_js_package ${eolconv_wasm_dir}/package)
set(eolconv_js_tarball ${eolconv_wasm_dir}/eolconv-${PROJECT_VERSION}.tgz)
set(eolconv_js_dir ${PROJECT_SOURCE_DIR}/tests/js)
add_test(NAME js_node COMMAND sh ${eolconv_js_dir}/node_test.sh ${eolconv_js_package})
add_test(NAME js_npm_install
         COMMAND sh ${eolconv_js_dir}/npm_install_test.sh ${eolconv_js_tarball} ${PROJECT_VERSION})
add_test(NAME js_chromium COMMAND sh ${eolconv_js_dir}/chromium_test.sh ${eolconv_js_package})
add_test(NAME js_doc_example
         COMMAND sh ${eolconv_js_dir}/doc_example_test.sh ${eolconv_js_package}
                 ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/javascript.md
                 ${PROJECT_SOURCE_DIR}/js/README.md)
set(eolconv_js_tests js_node js_npm_install js_chromium js_doc_example)
set_tests_properties(${eolconv_js_tests} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
