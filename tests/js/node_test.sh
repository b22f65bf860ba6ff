#!/bin/sh
# node_test.sh PACKAGE: the package's unit tests (tests/js/*.test.mjs) with
# node's own runner, against the package folder PACKAGE.
. "$(dirname "$0")/../dist/common.sh"
need node
EOLCONV_JS_PACKAGE=$(cd "$1" && pwd)
export EOLCONV_JS_PACKAGE
cd "$(dirname "$0")"
node --test ./*.test.mjs
