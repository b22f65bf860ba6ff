// Shared by the package's tests: the package under test (from
// EOLCONV_JS_PACKAGE), both of its modules, a byte-at-a-time reference and a
// seeded random source.
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

const folder = process.env.EOLCONV_JS_PACKAGE;
if (!folder) {
  throw new Error("EOLCONV_JS_PACKAGE names the package folder under test");
}
export const eolconv = await import(pathToFileURL(`${folder}/eolconv.js`).href);
export const packageFolder = folder;

// Both modules: node 20 validates the simd128 one, so "auto" must pick it.
export const apis = [await eolconv.load({ kernel: "simd128" }), await eolconv.load({ kernel: "scalar" })].map(
  (api) => ({ ...api, label: `${api.kernel} module` }),
);

// The face a browser gets, without Node's Buffer: a fresh instance of the
// ES module, imported while Buffer is hidden (it looks once, on import).
const buffer = globalThis.Buffer;
globalThis.Buffer = undefined;
let withoutBufferFace;
try {
  withoutBufferFace = await import(`${pathToFileURL(`${folder}/eolconv.js`).href}?without-buffer`);
} finally {
  globalThis.Buffer = buffer;
}
export const withoutBuffer = { ...withoutBufferFace, label: "without Buffer" };

// The CommonJS entry, as require("eolconv") gives it.
export const required = { ...createRequire(import.meta.url)(`${folder}/eolconv.cjs`), label: "require()" };

const terminators = { dos: [13, 10], mac: [13], unix: [10] };

// The conversion one unit at a time (bytes, or a string's UTF-16 code units).
export function reference(units, style, sub = "end") {
  const out = [];
  let ended = false;
  for (let i = 0; i < units.length; ++i) {
    const u = units[i];
    if (u === 0x1a && sub === "end") {
      ended = true;
      break;
    }
    if (u === 13 || u === 10) {
      out.push(...terminators[style]);
      if (u === 13 && units[i + 1] === 10) {
        ++i;
      }
    } else {
      out.push(u);
    }
  }
  return { out, ended };
}

// The same for bytes, written straight into a typed array.
export function referenceBytes(bytes, style, sub = "end") {
  const term = terminators[style];
  const out = new Uint8Array(2 * bytes.length);
  let o = 0;
  for (let i = 0; i < bytes.length; ++i) {
    const b = bytes[i];
    if (b === 0x1a && sub === "end") {
      break;
    }
    if (b === 13 || b === 10) {
      out[o++] = term[0];
      if (term.length === 2) {
        out[o++] = term[1];
      }
      if (b === 13 && bytes[i + 1] === 10) {
        ++i;
      }
    } else {
      out[o++] = b;
    }
  }
  return out.slice(0, o);
}

export function referenceString(text, style, sub) {
  const units = Array.from({ length: text.length }, (_, i) => text.charCodeAt(i));
  const out = reference(units, style, sub).out;
  let result = "";
  for (let i = 0; i < out.length; i += 8192) {
    result += String.fromCharCode(...out.slice(i, i + 8192));
  }
  return result;
}

// xorshift32: the same cases from the same seed, printed so that a failure
// can be run again with EOLCONV_SEED.
export function randomSource(name) {
  let seed = Number(process.env.EOLCONV_SEED ?? Math.floor(Math.random() * 0xffffffff)) >>> 0 || 1;
  console.log(`${name}: EOLCONV_SEED=${seed}`);
  return (limit) => {
    seed ^= seed << 13;
    seed >>>= 0;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    seed >>>= 0;
    return seed % limit;
  };
}

// Splits `data` at `cuts` random places (strings or bytes alike).
export function cutAt(data, random, cuts) {
  const places = Array.from({ length: cuts }, () => random(data.length + 1)).sort((a, b) => a - b);
  const pieces = [];
  let from = 0;
  for (const at of places) {
    pieces.push(data.slice(from, at));
    from = at;
  }
  pieces.push(data.slice(from));
  return pieces;
}

export function concatBytes(pieces) {
  const out = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

export const styles = ["dos", "mac", "unix"];
export const subs = ["end", "data"];
