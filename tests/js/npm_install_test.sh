#!/bin/sh
# npm_install_test.sh TARBALL VERSION: the npm tarball installed with
# `npm install --offline` into an empty project, holding what it should,
# then imported by name from there and used, from an ES module and from
# CommonJS, and its .wasm files resolved by name as a bundler would.
. "$(dirname "$0")/../dist/common.sh"
need node npm
tarball=$1
version=$2
[ -f "$tarball" ] || fail "no tarball $tarball"
case $(basename "$tarball") in
eolconv-"$version".tgz) ;;
*) fail "the tarball is named $(basename "$tarball"), not eolconv-$version.tgz" ;;
esac

tar -tzf "$tarball" | sort >"$scratch/listed"
printf 'package/%s\n' LICENSE README.md eolconv-scalar.wasm eolconv-simd128.wasm eolconv.d.ts \
    eolconv.d.cts eolconv.js eolconv.cjs package.json | sort | cmp - "$scratch/listed" || { cat "$scratch/listed"; fail "the tarball holds other files"; }

mkdir "$scratch/app"
cd "$scratch/app"
printf '{ "name": "app", "private": true, "type": "module" }\n' >package.json
# No registry and no cache of another user: only the tarball.
npm install --offline --no-audit --no-fund --cache "$scratch/cache" "$tarball" >"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; fail "npm install --offline of the tarball failed"; }
cat >check.mjs <<'CHECK'
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { convert, kernel, load, version } from "eolconv";

const manifest = JSON.parse(readFileSync("node_modules/eolconv/package.json", "utf8"));
assert.equal(version, manifest.version);
assert.equal(version, process.argv[2]);
assert.equal(kernel, "simd128");
assert.equal(convert("one\r\ntwo\rthree\n", "dos"), "one\r\ntwo\r\nthree\r\n");
const scalar = await load({ kernel: "scalar" });
assert.deepEqual(scalar.convert(Uint8Array.of(97, 13, 10, 26, 98)), Uint8Array.of(97, 10));
console.log(`imported eolconv ${version} from node_modules: ${kernel} and ${scalar.kernel} convert`);
CHECK
node check.mjs "$version"
cat >check.cjs <<'CHECK'
const assert = require("node:assert/strict");
const { readFileSync } = require("node:fs");
const { convert, kernel, version } = require("eolconv");

assert.equal(version, process.argv[2]);
assert.equal(kernel, "simd128");
assert.deepEqual(convert(Buffer.from("a\rb\n")), Uint8Array.of(97, 10, 98, 10));
for (const name of ["eolconv-simd128.wasm", "eolconv-scalar.wasm"]) {
  const path = require.resolve(`eolconv/${name}`);
  assert.ok(WebAssembly.validate(readFileSync(path)), path);
}
console.log(`required eolconv ${version} from node_modules, and resolved its .wasm files by name`);
CHECK
node check.cjs "$version"
