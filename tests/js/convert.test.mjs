// Whole conversions through both modules: a table of texts in every style and
// SUB mode, as bytes and as strings, then convertInto and the errors.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFile } from "node:fs/promises";
import { describe, test } from "node:test";
import { pathToFileURL } from "node:url";

import { apis, eolconv, packageFolder, referenceBytes, referenceString, styles, subs } from "./support.mjs";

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

for (const api of apis) {
  describe(`${api.kernel} module`, () => {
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

    test("bad arguments: TypeError or RangeError, and nothing written", () => {
      const data = utf8.encode("a\r\nb");
      const out = new Uint8Array(8).fill(7);
      const refused = [
        [() => api.convert(42), TypeError, /data must be/],
        [() => api.convert(null), TypeError, /data must be/],
        [() => api.convert("a", 3), TypeError, /style must be a string/],
        [() => api.convert("a", "DOS"), RangeError, /style must be "dos", "mac" or "unix"/],
        [() => api.convert("a", "unix", "data"), TypeError, /options must be an object/],
        [() => api.convert("a", "unix", { sub: 1 }), TypeError, /sub must be a string/],
        [() => api.convert("a", "unix", { sub: "stop" }), RangeError, /sub must be "end" or "data"/],
        [() => api.convertInto("a\r\n", out), TypeError, /convertInto takes bytes/],
        [() => api.convertInto(data, [0, 0, 0, 0]), TypeError, /out must be/],
        [() => api.convertInto(data, out.subarray(0, 7), "dos"), RangeError, /out holds 7 bytes.*may need 8/],
        [() => api.convertInto(data, out, "bad"), RangeError, /style/],
        [() => new api.Converter("unix", { sub: "?" }), RangeError, /sub/],
        [() => new api.Converter(null), TypeError, /style/],
        [() => new api.Converter().convert(7), TypeError, /data must be/],
        [() => api.bound("dos", -1), TypeError, /size/],
      ];
      for (const [call, type, message] of refused) {
        assert.throws(call, (error) => error instanceof type && message.test(error.message), String(call));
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

test("the default face: simd128 in node unless EOLCONV_KERNEL=scalar; load refuses other kernels", async () => {
  assert.equal(eolconv.kernel, process.env.EOLCONV_KERNEL === "scalar" ? "scalar" : "simd128");
  assert.equal(eolconv.convert("a\r\n"), "a\n");
  await assert.rejects(eolconv.load({ kernel: "avx2" }), RangeError);
  await assert.rejects(eolconv.load({ kernel: 1 }), TypeError);
});

test("each module imports nothing and exports the C interface", async () => {
  const wanted = [
    "eolconv_bound", "eolconv_convert", "eolconv_convert_buffer", "eolconv_count",
    "eolconv_count_end", "eolconv_count_init", "eolconv_init", "eolconv_kernel",
    "eolconv_strerror", "eolconv_version", "eolconv_version_number", "free", "malloc", "memory",
  ];
  for (const kernel of ["simd128", "scalar"]) {
    const module = new WebAssembly.Module(await readFile(`${packageFolder}/eolconv-${kernel}.wasm`));
    assert.deepEqual(WebAssembly.Module.imports(module), [], kernel);
    assert.deepEqual(WebAssembly.Module.exports(module).map((e) => e.name).sort(), wanted, kernel);
  }
});

test("an engine that rejects the simd128 module gets the scalar one; EOLCONV_KERNEL=scalar forces it", async () => {
  const url = pathToFileURL(`${packageFolder}/eolconv.js`).href;
  const validate = WebAssembly.validate;
  WebAssembly.validate = () => false;
  try {
    // A fresh instance of the package's module, which chooses again.
    const fresh = await import(`${url}?without-simd`);
    assert.equal(fresh.kernel, "scalar");
    assert.equal(fresh.convert("a\r\nb", "mac"), "a\rb");
    await assert.rejects(fresh.load({ kernel: "simd128" }), /no WebAssembly SIMD/);
  } finally {
    WebAssembly.validate = validate;
  }
  const script = `import(${JSON.stringify(url)}).then((m) => process.stdout.write(m.kernel))`;
  const forced = execFileSync(process.execPath, ["-e", script], { env: { ...process.env, EOLCONV_KERNEL: "scalar" } });
  assert.equal(forced.toString(), "scalar");
});
