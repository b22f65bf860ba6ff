#!/usr/bin/env node
// The npm package's speed in node, on real text: every file under
// /usr/include concatenated, its CRs and SUBs taken out, in CR LF and in LF,
// repeated to the size asked (64 MiB by default), as bench/run makes its
// include-* corpora. For CR LF -> LF and LF -> CR LF it times, median of the
// rounds, in MB/s of input:
//   copy           Uint8Array.set into a reused buffer: the yardstick
//   simd128        convertInto into a reused buffer, the simd128 module
//   in module      the simd128 module's eolconv_convert on the text already in
//                  its memory, in one call: convertInto without its copies in
//                  and out, what a face with buffers in that memory would reach
//   scalar         the same with the scalar module
//   js loop        a plain JavaScript byte-at-a-time loop into a reused buffer
//   fresh into     convertInto into a new array of bound(style, size) bytes,
//                  as a caller without a buffer of its own would
//   convert(bytes) convert on the bytes (simd128), a new array out
//   str.replace    the text as a string, with one regular expression
//   convert(str)   convert on that string (simd128), a new string out
// and the ratios the package is held to. Every method's output is checked
// against simd128's first.
//
// Then strings by script (--text-size MiB code units, 16 by default): the
// same text as ASCII, with Latin-1 letters (every e an é), in CJK (every
// letter a CJK character), with emoji (every o an astral pair) and as ASCII
// with one lone surrogate, each in CR LF and in LF, converted to every style
// by str.replace(/\r\n?|\n/g, TERMINATOR) and by convert(str), and to unix
// and dos the memory each takes, in a fresh node (the peak resident set
// during the call over the one before it, against the input's size as
// UTF-16; Linux).
//
//   cmake --workflow --preset wasm && node bench/js_bench.mjs [--size MIB] [--text-size MIB]
//       [--rounds N] [--package DIR] [--only bytes|strings]
import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync, unlinkSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const args = process.argv.slice(2);
function option(name, fallback) {
  const at = args.indexOf(name);
  return at >= 0 && at + 1 < args.length ? args[at + 1] : fallback;
}
const size = Number(option("--size", "64")) * 1024 * 1024;
const textSize = Number(option("--text-size", "16")) * 1024 * 1024;
const only = option("--only", "");
const rounds = Number(option("--rounds", "5"));
const packageFolder = option("--package", new URL("../build/wasm/package", import.meta.url).pathname);

const eolconv = await import(pathToFileURL(join(packageFolder, "eolconv.js")).href);
const simd = await eolconv.load({ kernel: "simd128" });
const scalar = await eolconv.load({ kernel: "scalar" });

// Strings by script: the C headers' text in LF, made over.
const scripts = {
  ASCII: (text) => text,
  "Latin-1": (text) => text.replaceAll("e", "é"),
  CJK: (text) => text.replace(/[a-z]/g, (c) => String.fromCharCode(0x4e00 + 97 * c.charCodeAt(0))),
  emoji: (text) => text.replaceAll("o", "😀"),
  "lone surrogate": (text) => `${text.slice(0, text.length >> 1)}\uD800${text.slice(text.length >> 1)}`,
};

const regexes = { dos: "\r\n", mac: "\r", unix: "\n" };

// A string of the text in `file` (LF, Latin-1) made over for `script`, in
// the terminator named `from`, of textSize code units.
function scriptText(file, script, from) {
  const whole = scripts[script](readFileSync(file).toString("latin1"));
  return (from === "LF" ? whole : whole.replaceAll("\n", "\r\n")).slice(0, textSize);
}

// The memory of one conversion, in a node of its own (run by the parent
// with --memory-child, on the text in `file`, as `encoding`): the peak
// resident set during the call over the one before it, in bytes, printed.
// The text is read straight into one string, so that no garbage freed
// before the call leaves pages the call would use again unseen.
const childAt = args.indexOf("--memory-child");
if (childAt >= 0) {
  const [file, encoding, style, method] = args.slice(childAt + 1, childAt + 5);
  const text = readFileSync(file).toString(encoding);
  globalThis.gc();
  writeFileSync("/proc/self/clear_refs", "5");
  const before = process.memoryUsage.rss();
  const result = method === "convert" ? simd.convert(text, style) : text.replace(/\r\n?|\n/g, regexes[style]);
  const peak = Number(/VmHWM:\s*(\d+)/.exec(readFileSync("/proc/self/status", "utf8"))[1]) * 1024;
  process.stdout.write(`${peak - before} ${result.length}\n`);
  process.exit(0);
}

// The memory one conversion takes in a fresh node, or null where it cannot be
// measured.
function memoryOf(text, style, method) {
  const encoding = /[^\0-\xff]/.test(text) ? "utf16le" : "latin1";
  const file = join(tmpdir(), `js_bench-${process.pid}-memory.txt`);
  writeFileSync(file, Buffer.from(text, encoding));
  const run = spawnSync(
    process.execPath,
    ["--expose-gc", process.argv[1], "--package", packageFolder, "--memory-child", file, encoding, style, method],
    { encoding: "utf8" },
  );
  unlinkSync(file);
  const bytes = Number(run.stdout.split(" ")[0]);
  return run.status === 0 && Number.isFinite(bytes) ? bytes : null;
}

// A second instance of the simd128 module, driven through its C interface,
// with room for the text and its output in its own memory.
const direct = (
  await WebAssembly.instantiate(readFileSync(join(packageFolder, "eolconv-simd128.wasm")), {})
).instance.exports;
const directState = direct.malloc(16 + 8) >>> 0;
const directIn = direct.malloc(size) >>> 0;
const directOut = direct.malloc(2 * size) >>> 0;
if (directState === 0 || directIn === 0 || directOut === 0) {
  throw new Error("js_bench: the simd128 module has no memory for the text");
}
const styleCodes = { dos: 1, unix: 3 };
// Converts the first `length` bytes at directIn to directOut; the count written.
function convertInModule(style, length) {
  direct.eolconv_init(directState, styleCodes[style], 0);
  const consumed = directState + 16;
  const produced = directState + 20;
  direct.eolconv_convert(directState, directIn, length, directOut, 2 * size, consumed, produced);
  return new Uint32Array(direct.memory.buffer, produced, 1)[0];
}

// Whether tasks besides this process wanted a CPU. The kernel counts each
// thread, and node's own (compiling the modules, collecting garbage) are
// often running beside the reader.
function runnableBesides() {
  try {
    const line = readFileSync("/proc/stat", "utf8").split("\n").find((l) => l.startsWith("procs_running"));
    const own = readdirSync("/proc/self/task").filter((id) => {
      const stat = readFileSync(`/proc/self/task/${id}/stat`, "utf8");
      return stat.slice(stat.lastIndexOf(")") + 2).startsWith("R");
    }).length;
    return Math.max(0, Number(line.split(/\s+/)[1]) - Math.max(own, 1));
  } catch {
    return -1;
  }
}

function filesUnder(folder) {
  const found = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) {
      found.push(...filesUnder(path));
    } else if (entry.isFile()) {
      found.push(path);
    }
  }
  return found;
}

function realText(terminator, length = size) {
  const parts = [];
  for (const path of filesUnder("/usr/include").sort()) {
    parts.push(readFileSync(path));
  }
  const lines = Buffer.concat(parts).toString("latin1").replace(/[\r\x1a]/g, "");
  const text = Buffer.from(terminator === "\n" ? lines : lines.replaceAll("\n", terminator), "latin1");
  const out = new Uint8Array(length);
  for (let at = 0; at < length; at += text.length) {
    out.set(text.subarray(0, Math.min(text.length, length - at)), at);
  }
  return out;
}

// The byte loop a JavaScript programmer would write, SUB included.
function jsLoop(input, out, crlf) {
  let o = 0;
  const n = input.length;
  for (let i = 0; i < n; ++i) {
    const b = input[i];
    if (b === 13 || b === 10) {
      if (crlf) {
        out[o++] = 13;
      }
      out[o++] = 10;
      if (b === 13 && input[i + 1] === 10) {
        ++i;
      }
    } else if (b === 26) {
      break;
    } else {
      out[o++] = b;
    }
  }
  return o;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function time(call) {
  call(); // warm-up: compiled, buffers touched
  const seconds = [];
  for (let round = 0; round < rounds; ++round) {
    const start = process.hrtime.bigint();
    call();
    seconds.push(Number(process.hrtime.bigint() - start) / 1e9);
  }
  return median(seconds);
}

const startLoad = loadavg();
const busyAtStart = runnableBesides();
console.log(
  `node ${process.version}, ${size / 1048576} MiB of /usr/include text, median of ${rounds} rounds; ` +
    `load average ${startLoad.map((l) => l.toFixed(2)).join(" ")}, ${busyAtStart} other tasks runnable`,
);

const directions = [
  { name: "CR LF -> LF", terminator: "\r\n", style: "unix", pattern: /\r\n?/g, replacement: "\n" },
  { name: "LF -> CR LF", terminator: "\n", style: "dos", pattern: /\r\n|\r|\n/g, replacement: "\r\n" },
];
const verdicts = [];
for (const { name, terminator, style, pattern, replacement } of only === "strings" ? [] : directions) {
  const input = realText(terminator);
  const text = Buffer.from(input.buffer, input.byteOffset, input.length).toString("latin1");
  const out = new Uint8Array(eolconv.bound(style, input.length));
  const want = out.slice(0, simd.convertInto(input, out, style));
  const crlf = style === "dos";

  const same = (label, bytes) => {
    if (Buffer.compare(Buffer.from(bytes), Buffer.from(want)) !== 0) {
      throw new Error(`js_bench: ${label} gives other output than simd128 (${name})`);
    }
  };
  same("scalar", out.subarray(0, scalar.convertInto(input, out, style)));
  new Uint8Array(direct.memory.buffer).set(input, directIn);
  const made = convertInModule(style, input.length);
  same("in module", new Uint8Array(direct.memory.buffer, directOut, made));
  same("js loop", out.subarray(0, jsLoop(input, out, crlf)));
  same("convert(bytes)", simd.convert(input, style));
  same("str.replace", Buffer.from(text.replace(pattern, replacement), "latin1"));
  same("convert(str)", Buffer.from(simd.convert(text, style), "latin1"));

  const seconds = {
    copy: time(() => out.set(input)),
    simd128: time(() => simd.convertInto(input, out, style)),
    "in module": time(() => convertInModule(style, input.length)),
    scalar: time(() => scalar.convertInto(input, out, style)),
    "js loop": time(() => jsLoop(input, out, crlf)),
    "fresh into": time(() => simd.convertInto(input, new Uint8Array(eolconv.bound(style, input.length)), style)),
    "convert(bytes)": time(() => simd.convert(input, style)),
    "str.replace": time(() => text.replace(pattern, replacement)),
    "convert(str)": time(() => simd.convert(text, style)),
  };
  console.log(`\n${name}`);
  for (const [method, s] of Object.entries(seconds)) {
    console.log(`  ${method.padEnd(14)} ${(input.length / s / 1e6).toFixed(0).padStart(7)} MB/s`);
  }
  const ratio = (a, b) => seconds[b] / seconds[a];
  const hold = (label, value, floor) =>
    verdicts.push(`${name}: ${label} ${value.toFixed(1)}x (>= ${floor}x: ${value >= floor ? "yes" : "NO"})`);
  hold("simd128 / js loop", ratio("simd128", "js loop"), 20);
  hold("simd128 / str.replace", ratio("simd128", "str.replace"), 30);
  hold("convert(str) / str.replace", ratio("convert(str)", "str.replace"), 2);
  hold("convert(bytes) / fresh into", ratio("convert(bytes)", "fresh into"), 0.8);
  hold("scalar / js loop", ratio("scalar", "js loop"), 5);
  verdicts.push(`${name}: in module / js loop ${ratio("in module", "js loop").toFixed(1)}x (no target)`);
}
if (only !== "bytes") {
  const file = join(tmpdir(), `js_bench-${process.pid}.txt`);
  writeFileSync(file, realText("\n", textSize));
  const rows = [];
  for (const script of Object.keys(scripts)) {
    for (const from of ["CR LF", "LF"]) {
      const text = scriptText(file, script, from);
      for (const style of ["unix", "dos", "mac"]) {
        const replace = () => text.replace(/\r\n?|\n/g, regexes[style]);
        const convert = () => simd.convert(text, style);
        if (convert() !== replace()) {
          throw new Error(`js_bench: convert(str) gives other output than str.replace (${script}, ${from} -> ${style})`);
        }
        const [r, c] = [time(replace), time(convert)];
        rows.push({ script, direction: `${from} -> ${style}`, replace: r, convert: c, units: text.length });
        if (style === "unix" || style === "dos") {
          const utf16 = 2 * text.length;
          const [mr, mc] = [memoryOf(text, style, "replace"), memoryOf(text, style, "convert")];
          if (mr !== null && mc !== null) {
            rows.at(-1).memory = `memory ${(mr / utf16).toFixed(2)}x / ${(mc / utf16).toFixed(2)}x`;
            if (mc > 2 * utf16 + 16 * 1048576) {
              verdicts.push(`${script}, ${from} -> ${style}: convert(str) took ${(mc / 1048576).toFixed(0)} MiB, over 2x the input's UTF-16 size: NO`);
            }
          }
        }
      }
    }
  }
  unlinkSync(file);
  console.log(
    `\nstrings of ${textSize / 1048576} Mi code units: M units/s of str.replace / convert(str), and ratio;` +
      " memory (to unix and dos) as the peak over the input's UTF-16 size, replace / convert, each in a fresh node",
  );
  let least = Infinity;
  for (const row of rows) {
    const ratio = row.replace / row.convert;
    least = Math.min(least, ratio);
    console.log(
      `  ${row.script.padEnd(15)} ${row.direction.padEnd(14)} ${(row.units / row.replace / 1e6).toFixed(0).padStart(6)}` +
        ` ${(row.units / row.convert / 1e6).toFixed(0).padStart(6)}  ${ratio.toFixed(2).padStart(5)}x  ${row.memory ?? ""}`,
    );
  }
  verdicts.push(`strings: least convert(str) / str.replace ${least.toFixed(2)}x (>= 2x: ${least >= 2 ? "yes" : "NO"})`);
}

console.log("");
for (const verdict of verdicts) {
  console.log(verdict);
}
const busyAtEnd = runnableBesides();
console.log(
  `load average at the end ${loadavg().map((l) => l.toFixed(2)).join(" ")}, ${busyAtEnd} other tasks runnable` +
    (busyAtStart > 0 || busyAtEnd > 0 ? ": NOT QUIET, figures are rough" : ""),
);
