// Whole conversions through both modules: a table of texts in every style and
// SUB mode, as bytes and as strings, then convertInto and the errors.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFile } from "node:fs/promises";
import { describe, test } from "node:test";
import { pathToFileURL } from "node:url";

import { apis, packageFolder, referenceBytes, referenceString, required, styles, subs } from "./support.mjs";

const utf8 = new TextEncoder();

// Each text with what "unix" makes of it (sub "end"); the reference gives
// the other styles.
const cases = [
  ["empty", "", ""],
  ["every terminator", "one\r\ntwo\rthree\nfour", "one\ntwo\nthree\nfour"],
  ["LF CR is two, CR CR LF is two", "a\n\rb\r\r\nc", "a\n\nb\n\nc"],
  ["CR at the very end", "end\r", "end\n"],
  ["SUB ends the text", "kept\r\n\x1adropped\r\n", "kept\n"],
  ["CR before SUB", "a\r\x1a\nb", "a\n"],
  ["non-ASCII", "naïve\r\ncafé\rÅngström\n", "naïve\ncafé\nÅngström\n"],
  ["emoji", "😀\r\n🎉\r", "😀\n🎉\n"],
  ["lone surrogates", "\uD800\r\n\uDC00x\r\uDBFF", "\uD800\n\uDC00x\n\uDBFF"],
  ["byte order mark kept", "\uFEFFbom\r\n", "\uFEFFbom\n"],
  ["NUL and high bytes", "\0\u00ff\r\0", "\0\u00ff\n\0"],
];

// Long enough for the vector blocks, the runs of unchanged text and the
// module's chunks of 128 KiB, with a CR LF across each chunk's edge.
const long = "x".repeat(131071) + "\r\n" + "line\r\n".repeat(5000) + "tail\r";

for (const api of [...apis, required]) {
  describe(api.label, () => {
    test("reports its kernel and the library's version", async () => {
      const manifest = JSON.parse(await readFile(`${packageFolder}/package.json`, "utf8"));
      assert.equal(api.version, manifest.version);
      assert.match(api.kernel, /^(simd128|scalar)$/);
    });

    test("the table, as strings: unix as written, every style as the reference", () => {
      for (const [name, text, unix] of cases) {
        assert.equal(api.convert(text), unix, name);
        for (const style of styles) {
          for (const sub of subs) {
            assert.equal(api.convert(text, style, { sub }), referenceString(text, style, sub), `${name}, ${style}, ${sub}`);
          }
        }
      }
    });

    test("the table, as bytes (UTF-8), Buffer and ArrayBuffer alike", () => {
      for (const [name, text] of cases.filter(([name]) => name !== "lone surrogates")) {
        const bytes = utf8.encode(text);
        for (const style of styles) {
          for (const sub of subs) {
            const want = referenceBytes(bytes, style, sub);
            const got = api.convert(bytes, style, { sub });
            assert.ok(got instanceof Uint8Array, name);
            assert.deepEqual(got, want, `${name}, ${style}, ${sub}`);
            assert.deepEqual(new Uint8Array(api.convert(Buffer.from(bytes), style, { sub })), want, name);
            assert.deepEqual(api.convert(bytes.slice().buffer, style, { sub }), want, name);
          }
        }
      }
    });

    test("a long text across the module's chunks", () => {
      for (const style of styles) {
        assert.equal(api.convert(long, style), referenceString(long, style), style);
        const bytes = utf8.encode(long);
        assert.deepEqual(api.convert(bytes, style), referenceBytes(bytes, style), style);
      }
    });

    test("the input is left as it was", () => {
      const bytes = utf8.encode("a\r\nb\r");
      api.convert(bytes, "unix");
      assert.deepEqual(bytes, utf8.encode("a\r\nb\r"));
    });

    test("convertInto: into a buffer, in place, and the count written", () => {
      const text = utf8.encode("one\r\ntwo\rthree\n\x1arest");
      const out = new Uint8Array(api.bound("dos", text.length));
      const n = api.convertInto(text, out, "dos");
      assert.deepEqual(out.subarray(0, n), referenceBytes(text, "dos"));
      for (const style of ["unix", "mac"]) {
        const buffer = utf8.encode(long);
        const n = api.convertInto(buffer, buffer, style);
        assert.deepEqual(buffer.subarray(0, n), referenceBytes(utf8.encode(long), style), style);
      }
      // The same bytes through another view of them are in place too.
      const buffer = utf8.encode("a\r\nb");
      assert.equal(api.convertInto(buffer, new Uint8Array(buffer.buffer), "unix", { sub: "data" }), 3);
      assert.deepEqual(buffer.subarray(0, 3), utf8.encode("a\nb"));
    });

    test("bad arguments: TypeError for a type, RangeError for a value, each naming it; nothing written", () => {
      const data = utf8.encode("a\r\nb");
      const out = new Uint8Array(8).fill(7);
      const detached = new Uint8Array(8);
      structuredClone(detached.buffer, { transfer: [detached.buffer] });
      const refused = [
        [() => api.convert(42), TypeError, /^data must be a string or a Uint8Array .* not number 42$/],
        [() => api.convert(undefined), TypeError, /^data must be .*, not undefined$/],
        [() => api.convert(null), TypeError, /^data must be .*, not null$/],
        [() => api.convert([13, 10]), TypeError, /^data must be .*, not an Array$/],
        [() => api.convert(detached), TypeError, /^data is detached/],
        [() => api.convert("a", 3), TypeError, /^style must be "dos", "mac" or "unix", not number 3$/],
        [() => api.convert("a", "DOS"), RangeError, /^style must be "dos", "mac" or "unix", not the string "DOS"$/],
        [() => api.convert("a", "unix", "data"), TypeError, /^options must be an object/],
        [() => api.convert("a", "unix", { sub: 1 }), TypeError, /^options.sub must be "end" or "data", not number 1$/],
        [() => api.convert("a", "unix", { sub: "stop" }), RangeError, /^options.sub must be "end" or "data", not the string "stop"$/],
        [() => api.convertInto("a\r\n", out), TypeError, /^data must be bytes for convertInto \(convert takes strings\)/],
        [() => api.convertInto(data, [0, 0, 0, 0]), TypeError, /^out must be .*, not an Array$/],
        [() => api.convertInto(data, detached), TypeError, /^out is detached/],
        [() => api.convertInto(data, out.subarray(0, 7), "dos"), RangeError, /^out holds 7 bytes, and converting 4 bytes to "dos" may need 8$/],
        [() => api.convertInto(data.subarray(0, 1), out.subarray(0, 1), "dos"), RangeError, /^out holds 1 byte, and converting 1 byte to "dos" may need 2$/],
        [() => api.convertInto(data, out, "bad"), RangeError, /^style/],
        [() => new api.Converter("unix", { sub: "?" }), RangeError, /^options.sub/],
        [() => new api.Converter(null), TypeError, /^style .* not null$/],
        [() => api.Converter("unix"), TypeError, /^Converter is a class: call it with new$/],
        [() => new api.Converter().convert(7), TypeError, /^chunk must be a string or .* not number 7$/],
        [() => new api.Converter().convert(detached), TypeError, /^chunk is detached/],
        [() => api.Converter.prototype.convert.call({}, "a"), TypeError, /^Converter's convert was used on an Object, not on a Converter$/],
        [() => Object.getOwnPropertyDescriptor(api.Converter.prototype, "ended").get.call(null), TypeError, /^Converter's ended was used on null/],
        [() => api.bound("dos", -1), RangeError, /^size must be a whole number of bytes from 0 to \d+, not -1$/],
        [() => api.bound("dos", 1.5), RangeError, /^size must be a whole number/],
        [() => api.bound("dos", 2 ** 53), RangeError, /^size must be a whole number/],
        [() => api.bound("unix", "3"), TypeError, /^size must be a number of bytes, not the string "3"$/],
      ];
      for (const [call, type, message] of refused) {
        assert.throws(
          call,
          (error) => error instanceof type && error.message.startsWith("eolconv: ") && message.test(error.message.slice(9)),
          String(call),
        );
      }
      assert.deepEqual(out, new Uint8Array(8).fill(7));
      // Overlap other than exactly in place, and in place for dos.
      const shared = new Uint8Array(64).fill(13);
      const before = shared.slice();
      assert.throws(() => api.convertInto(shared.subarray(0, 16), shared.subarray(8, 40), "unix"), RangeError);
      assert.throws(() => api.convertInto(shared.subarray(0, 16), shared.subarray(0, 32), "dos"), RangeError);
      assert.deepEqual(shared, before);
    });
  });
}

test("each module imports nothing and exports the C interface, and the UTF-16 conversion", async () => {
  const wanted = [
    "eolconv_bound", "eolconv_convert", "eolconv_convert_buffer", "eolconv_convert_utf16", "eolconv_count",
    "eolconv_count_end", "eolconv_count_init", "eolconv_init", "eolconv_kernel",
    "eolconv_strerror", "eolconv_version", "eolconv_version_number", "free", "malloc", "memory",
  ];
  for (const kernel of ["simd128", "scalar"]) {
    const module = new WebAssembly.Module(await readFile(`${packageFolder}/eolconv-${kernel}.wasm`));
    assert.deepEqual(WebAssembly.Module.imports(module), [], kernel);
    assert.deepEqual(WebAssembly.Module.exports(module).map((e) => e.name).sort(), wanted, kernel);
  }
});

// The kernel each entry takes in a fresh node, as "default load() load({kernel: simd128})",
// or the error that stops its import; `noSimd` makes the engine reject SIMD.
function kernelsOf(entry, env, { noSimd = false, flags = [] } = {}) {
  const path = `${packageFolder}/${entry}`;
  const loader = entry.endsWith(".cjs")
    ? `Promise.resolve().then(() => require(${JSON.stringify(path)}))`
    : `import(${JSON.stringify(pathToFileURL(path).href)})`;
  const script = `${noSimd ? "WebAssembly.validate = () => false;" : ""}
    ${loader}.then(async (m) => {
      const picked = await m.load().then((a) => a.kernel, (e) => e.message);
      const simd = await m.load({ kernel: "simd128" }).then((a) => a.kernel, (e) => e.message);
      process.stdout.write([m.kernel, picked, simd].join(" "));
    }, (e) => process.stdout.write(e.constructor.name + " " + e.message));`;
  const environment = { ...process.env };
  delete environment.EOLCONV_KERNEL;
  const output = execFileSync(process.execPath, [...flags, "-e", script], {
    env: { ...environment, ...env },
    stdio: ["ignore", "pipe", "ignore"],
  });
  return output.toString();
}

test("EOLCONV_KERNEL as the library reads it, import and load() alike; other names refused", () => {
  const refused = (name) =>
    `Error eolconv: EOLCONV_KERNEL=${name}: no such kernel here; the WebAssembly modules are simd128 (where the engine has SIMD) and scalar`;
  const cases = [
    [{}, "simd128 simd128 simd128"],
    [{ EOLCONV_KERNEL: "" }, "simd128 simd128 simd128"],
    [{ EOLCONV_KERNEL: "scalar" }, "scalar scalar simd128"],
    [{ EOLCONV_KERNEL: "simd128" }, "simd128 simd128 simd128"],
    [{ EOLCONV_KERNEL: "SCALAR" }, refused("SCALAR")],
    [{ EOLCONV_KERNEL: "avx2" }, refused("avx2")],
    [{ EOLCONV_KERNEL: "bogus" }, refused("bogus")],
  ];
  for (const entry of ["eolconv.js", "eolconv.cjs"]) {
    for (const [env, want] of cases) {
      assert.equal(kernelsOf(entry, env), want, `${entry} ${JSON.stringify(env)}`);
    }
  }
});

test("an engine without SIMD gets the scalar module, and asking for simd128 there is an error", () => {
  for (const entry of ["eolconv.js", "eolconv.cjs"]) {
    const noSimd = "eolconv: options.kernel \"simd128\": this engine has no WebAssembly SIMD; it runs scalar";
    assert.equal(kernelsOf(entry, {}, { noSimd: true }), `scalar scalar ${noSimd}`, entry);
    assert.equal(
      kernelsOf(entry, { EOLCONV_KERNEL: "simd128" }, { noSimd: true }),
      "Error eolconv: EOLCONV_KERNEL=simd128: this engine has no WebAssembly SIMD; it runs scalar",
      entry,
    );
  }
});

test("an engine without WebAssembly: one clear error on import or require", () => {
  for (const entry of ["eolconv.js", "eolconv.cjs"]) {
    assert.match(kernelsOf(entry, {}, { flags: ["--jitless"] }), /^Error eolconv: this JavaScript engine has no WebAssembly/, entry);
  }
});
