// eolconv for JavaScript: the C library compiled to WebAssembly, in two
// modules, one with the simd128 kernel and one with the scalar kernel alone.
// This is the body both entries share: cmake/npm-pack.cmake makes the
// package's eolconv.js (an ES module, which loads a module asynchronously)
// from it and module.mjs, and eolconv.cjs (CommonJS, which compiles one
// synchronously, for require) from it and require.cjs. It holds no import or
// export, so that it reads the same in both.

const styleCodes = { dos: 1, mac: 2, unix: 3 };
const subIsData = 1;
const resultSub = 1;

// Input bytes per call into the module: small enough that the copies in and
// out stay in the CPU's cache, large enough that a call costs nothing.
const chunkBytes = 128 * 1024;

const inNode =
  typeof process === "object" && process !== null && typeof process.versions?.node === "string";

// Checked before anything else, so that an engine without WebAssembly (node
// --jitless, some locked-down browsers) gets this rather than a ReferenceError.
if (typeof WebAssembly !== "object" || WebAssembly === null) {
  throw new Error(
    "eolconv: this JavaScript engine has no WebAssembly (node --jitless turns it off), and eolconv runs in it",
  );
}

// ignoreBOM: a U+FEFF at the start is text like any other.
const decoder = new TextDecoder("utf-8", { ignoreBOM: true });

// A value as an error message names it: `not ${describe(value)}`.
function describe(value) {
  switch (typeof value) {
    case "undefined":
      return "undefined";
    case "string":
      return `the string ${JSON.stringify(value.length > 32 ? `${value.slice(0, 32)}...` : value)}`;
    case "number":
    case "boolean":
      return `${typeof value} ${String(value)}`;
    case "bigint":
      return `the bigint ${String(value)}n`;
    case "symbol":
      return "a symbol";
    case "function":
      return "a function";
    default: {
      if (value === null) {
        return "null";
      }
      const name = Object.getPrototypeOf(value)?.constructor?.name;
      if (typeof name !== "string" || name === "") {
        return "an object";
      }
      return `${/^[AEIOU]/.test(name) ? "an" : "a"} ${name}`;
    }
  }
}

function wrongType(name, wanted, value) {
  return new TypeError(`eolconv: ${name} must be ${wanted}, not ${describe(value)}`);
}

function count(n, noun) {
  return `${n} ${noun}${n === 1 ? "" : "s"}`;
}

function styleCode(style) {
  if (typeof style !== "string") {
    throw wrongType("style", '"dos", "mac" or "unix"', style);
  }
  if (!Object.hasOwn(styleCodes, style)) {
    throw new RangeError(`eolconv: style must be "dos", "mac" or "unix", not ${describe(style)}`);
  }
  return styleCodes[style];
}

// The flags of the options object { sub: "end" | "data" }.
function flagsOf(options) {
  if (options === undefined) {
    return 0;
  }
  if (typeof options !== "object" || options === null) {
    throw wrongType("options", "an object such as { sub: \"data\" }", options);
  }
  const { sub = "end" } = options;
  if (typeof sub !== "string") {
    throw wrongType("options.sub", '"end" or "data"', sub);
  }
  if (sub !== "end" && sub !== "data") {
    throw new RangeError(`eolconv: options.sub must be "end" or "data", not ${describe(sub)}`);
  }
  return sub === "data" ? subIsData : 0;
}

// Whether an ArrayBuffer was detached (transferred): engines before the
// `detached` property tell only by refusing a view of it.
function isDetached(buffer) {
  if (typeof buffer.detached === "boolean") {
    return buffer.detached;
  }
  if (buffer.byteLength !== 0 || buffer instanceof ArrayBuffer === false) {
    return false;
  }
  try {
    new Uint8Array(buffer);
    return false;
  } catch {
    return true;
  }
}

const isSharedBuffer = (value) =>
  typeof SharedArrayBuffer === "function" && value instanceof SharedArrayBuffer;

// The bytes of an ArrayBuffer or of any view of one, or null for anything
// else. A detached buffer is a wrong type of its own: its bytes are gone.
function bytesOf(name, value) {
  let buffer;
  if (ArrayBuffer.isView(value)) {
    buffer = value.buffer;
  } else if (value instanceof ArrayBuffer || isSharedBuffer(value)) {
    buffer = value;
  } else {
    return null;
  }
  if (isDetached(buffer)) {
    throw new TypeError(`eolconv: ${name} is detached (its ArrayBuffer was transferred): it has no bytes to read or write`);
  }
  if (value instanceof Uint8Array) {
    return value;
  }
  return buffer === value ? new Uint8Array(value) : new Uint8Array(buffer, value.byteOffset, value.byteLength);
}

function boundOf(code, size) {
  return code === styleCodes.dos ? 2 * size : size;
}

// A new array of `size` bytes, or a RangeError that says what was asked
// rather than the engine's own words.
function newBytes(size) {
  try {
    return new Uint8Array(size);
  } catch {
    throw new RangeError(`eolconv: no memory for the output (${count(size, "byte")})`);
  }
}

// Node's Buffer, whose string writes and reads copy a string's characters as
// they are stored (one byte or two each); elsewhere strings take a loop.
const NodeBuffer = inNode && typeof Buffer === "function" ? Buffer : null;

// Whether a string holds a character above U+00FF. Strings stored one byte
// per character never do, and the engine answers that without a scan.
const beyondLatin1 = /[^\0-\xff]/;

// Code units per call into the module for strings.
const piece16 = 32 * 1024;
const piece8 = 64 * 1024;

// The output of convert, whose size is known only at the end, gathers here,
// then goes out in one copy (a new array, or a string made in one call):
// pages written for the first time cost more than the copy, so this buffer
// is kept for the next call, until the garbage collector takes it back
// (it is held only weakly).
let scratchRef = null;

function scratchOf(size) {
  let scratch = scratchRef?.deref();
  if (scratch === undefined || scratch.length < size) {
    scratch = newBytes(size);
    scratchRef = typeof WeakRef === "function" ? new WeakRef(scratch) : null;
  }
  return scratch;
}

// A new array of the first `size` bytes of `bytes`. Node's unpooled
// Buffer is not zeroed first, which a typed array's slice may be: a pass
// over new pages, as costly as the copy.
function copyOf(bytes, size) {
  if (NodeBuffer === null || size === 0) {
    return bytes.slice(0, size);
  }
  let copy;
  try {
    copy = NodeBuffer.allocUnsafeSlow(size);
  } catch {
    throw new RangeError(`eolconv: no memory for the output (${count(size, "byte")})`);
  }
  copy.set(bytes.subarray(0, size));
  return new Uint8Array(copy.buffer, copy.byteOffset, size);
}

// One instantiated module, with the room it converts in, taken once (its
// memory never grows after, so the views on it stay valid).
//
// Each call converts one whole text, after a CR that ended the stream's
// previous text where afterCr is set: an LF that starts this one is then the
// second half of that CR LF and is dropped here. So the module's own state
// starts afresh on each call, bytes and strings alike, and a stream may mix
// them. Each returns whether the text ended at a SUB, and whether it ends
// with a CR, for the next.
function makeEngine(instance) {
  const exports = instance.exports;
  const stateBytes = 16;
  const room = exports.malloc(stateBytes + 8 + 3 * chunkBytes) >>> 0;
  if (room === 0) {
    throw new Error("eolconv: the module has no memory for its buffers");
  }
  const heap = new Uint8Array(exports.memory.buffer);
  const words = new Uint32Array(exports.memory.buffer);
  const units = new Uint16Array(exports.memory.buffer);
  const heapBuffer = NodeBuffer === null ? null : NodeBuffer.from(exports.memory.buffer);
  const statePointer = room;
  const consumedPointer = room + stateBytes;
  const producedPointer = consumedPointer + 4;
  const inPointer = producedPointer + 4;
  const outPointer = inPointer + chunkBytes;
  const cString = (pointer) => {
    const end = heap.indexOf(0, pointer);
    return decoder.decode(heap.subarray(pointer, end));
  };
  const check = (status) => {
    if (status < 0) {
      throw new Error(`eolconv: ${cString(exports.eolconv_strerror(status))}`);
    }
    return status;
  };

  // Converts input[from, ...) into out, from index 0, with the library;
  // the bytes written and whether a SUB ended the text.
  function throughLibrary(code, flags, input, from, out) {
    check(exports.eolconv_init(statePointer, code, flags));
    let consumed = from;
    let produced = 0;
    let status = 0;
    // Never in place in the module: the C library converts in place
    // through a small stack buffer, which costs more than the room here.
    while (consumed < input.length && status !== resultSub) {
      const size = Math.min(chunkBytes, input.length - consumed);
      heap.set(input.subarray(consumed, consumed + size), inPointer);
      status = check(
        exports.eolconv_convert(
          statePointer,
          inPointer,
          size,
          outPointer,
          boundOf(code, size),
          consumedPointer,
          producedPointer,
        ),
      );
      const made = words[producedPointer >>> 2];
      out.set(heap.subarray(outPointer, outPointer + made), produced);
      produced += made;
      consumed += words[consumedPointer >>> 2];
    }
    return { produced, ended: status === resultSub };
  }

  // Strings whose characters all fit a byte: as bytes, through the library,
  // into out; the characters read, the bytes written, whether a SUB ended.
  function latin1Text(code, flags, text, from, out) {
    check(exports.eolconv_init(statePointer, code, flags));
    let read = from;
    let produced = 0;
    let status = 0;
    while (read < text.length && status !== resultSub) {
      const size = heapBuffer.write(text.slice(read, read + piece8), inPointer, "latin1");
      status = check(
        exports.eolconv_convert(statePointer, inPointer, size, outPointer, 2 * size, consumedPointer, producedPointer),
      );
      const made = words[producedPointer >>> 2];
      out.set(heap.subarray(outPointer, outPointer + made), produced);
      produced += made;
      read += words[consumedPointer >>> 2];
    }
    return { read, produced, ended: status === resultSub };
  }

  // Any other string: its UTF-16 code units, through eolconv_convert_utf16,
  // into out (code units); the same results, in code units.
  function utf16Text(code, flags, text, from, out) {
    let read = from;
    let produced = 0;
    let status = 0;
    while (read < text.length && status !== resultSub) {
      // A CR that ended the last piece was a whole terminator.
      if (read > from && text.charCodeAt(read - 1) === 13 && text.charCodeAt(read) === 10) {
        ++read;
        if (read === text.length) {
          break;
        }
      }
      const size = Math.min(piece16, text.length - read);
      if (heapBuffer !== null) {
        heapBuffer.write(text.slice(read, read + size), inPointer, "utf16le");
      } else {
        const first = inPointer >>> 1;
        for (let i = 0; i < size; ++i) {
          units[first + i] = text.charCodeAt(read + i);
        }
      }
      status = check(
        exports.eolconv_convert_utf16(code, flags, inPointer, size, outPointer, consumedPointer, producedPointer),
      );
      const made = words[producedPointer >>> 2];
      out.set(units.subarray(outPointer >>> 1, (outPointer >>> 1) + made), produced);
      produced += made;
      read += words[consumedPointer >>> 2];
    }
    return { read, produced, ended: status === resultSub };
  }

  // A string of the first `length` code units of `array`; a RangeError of
  // this package's where the engine has no string so long.
  function stringOf(array, length) {
    try {
      if (NodeBuffer !== null) {
        const bytes = NodeBuffer.from(array.buffer, array.byteOffset, array.byteLength);
        return array.BYTES_PER_ELEMENT === 1
          ? bytes.toString("latin1", 0, length)
          : bytes.toString("utf16le", 0, 2 * length);
      }
      // In slices: a call takes a bounded number of arguments.
      const pieces = [];
      for (let k = 0; k < length; k += 8192) {
        pieces.push(String.fromCharCode.apply(null, array.subarray(k, Math.min(length, k + 8192))));
      }
      return pieces.join("");
    } catch {
      throw new RangeError(`eolconv: the output (${count(length, "code unit")}) is longer than this engine's strings may be`);
    }
  }

  return {
    kernel: cString(exports.eolconv_kernel()),
    version: cString(exports.eolconv_version()),

    // Converts `input` into `out` from index 0, which must hold the bound
    // of `input`, or, where `out` is null, into a new array of the exact
    // size. In place (out and input the same bytes) only for mac and unix,
    // whose output never runs ahead of the input read.
    bytes(code, flags, input, out, afterCr) {
      const from = afterCr && input.length !== 0 && input[0] === 10 ? 1 : 0;
      const target = out ?? scratchOf(boundOf(code, input.length - from));
      const { produced, ended } = throughLibrary(code, flags, input, from, target);
      const last = input.length - 1;
      return {
        result: out === null ? copyOf(target, produced) : out,
        produced,
        ended,
        afterCr: input.length === 0 ? afterCr && !ended : !ended && last >= from && input[last] === 13,
      };
    },

    // The same for a string, giving a string: every code unit but the
    // terminators kept, lone surrogates too.
    text(code, flags, text, afterCr) {
      const from = afterCr && text.charCodeAt(0) === 10 ? 1 : 0;
      const rest = () => (from === 0 ? text : text.slice(from));
      const carried = (read, ended) =>
        text.length === 0 ? afterCr && !ended : !ended && read > from && text.charCodeAt(read - 1) === 13;
      // A text already in the style comes back as it is (strings are
      // values): making it again would cost a pass over new pages. For
      // unix and mac a search tells; for dos, a conversion that adds nothing.
      const unchanged = (flags & subIsData) !== 0 || text.indexOf("\x1a") < 0;
      if (unchanged && code !== styleCodes.dos && text.indexOf(code === styleCodes.unix ? "\r" : "\n", from) < 0) {
        return { result: rest(), ended: false, afterCr: carried(text.length, false) };
      }
      let done;
      let out;
      if (heapBuffer !== null && !beyondLatin1.test(text)) {
        out = scratchOf(boundOf(code, text.length - from));
        done = latin1Text(code, flags, text, from, out);
      } else {
        const bytes = scratchOf(2 * boundOf(code, text.length - from));
        out = new Uint16Array(bytes.buffer, bytes.byteOffset, bytes.length >>> 1);
        done = utf16Text(code, flags, text, from, out);
      }
      const { read, produced, ended } = done;
      // For dos, only a lone CR or LF changes the length, and each does.
      const same = code === styleCodes.dos && unchanged && !ended && produced === text.length - from;
      return {
        result: same ? rest() : stringOf(out, produced),
        ended,
        afterCr: carried(read, ended),
      };
    },
  };
}

// Strings shorter than this go through the engine's own regular expression,
// which costs less than a call into the module at that size.
const shortText = 256;
const terminatorOf = { [styleCodes.dos]: "\r\n", [styleCodes.mac]: "\r", [styleCodes.unix]: "\n" };
const terminatorPattern = /\r\n?|\n/g;

function shortString(code, flags, text, afterCr) {
  const from = afterCr && text.charCodeAt(0) === 10 ? 1 : 0;
  const sub = (flags & subIsData) === 0 ? text.indexOf("\x1a", from) : -1;
  const end = sub < 0 ? text.length : sub;
  const ended = sub >= 0;
  return {
    result: text.slice(from, end).replace(terminatorPattern, terminatorOf[code]),
    ended,
    afterCr: text.length === 0 ? afterCr : !ended && end > from && text.charCodeAt(end - 1) === 13,
  };
}

// The conversion of one whole text, bytes or a string, after a CR where
// afterCr is set; `name` is the argument's, for errors. Bytes give a new
// array of the exact size.
function convertWith(engine, code, flags, data, afterCr, name) {
  if (typeof data === "string") {
    return data.length < shortText ? shortString(code, flags, data, afterCr) : engine.text(code, flags, data, afterCr);
  }
  const bytes = bytesOf(name, data);
  if (bytes === null) {
    throw wrongType(name, `a string or ${bytesWanted}`, data);
  }
  return engine.bytes(code, flags, bytes, null, afterCr);
}

function overlaps(a, b) {
  return (
    a.buffer === b.buffer &&
    a.length !== 0 &&
    b.length !== 0 &&
    a.byteOffset < b.byteOffset + b.length &&
    b.byteOffset < a.byteOffset + a.length
  );
}

const bytesWanted = "a Uint8Array (or another view of an ArrayBuffer) or an ArrayBuffer";

// The whole face over one engine; `nodeStream` is Node's stream module, or
// null elsewhere.
function makeApi(engine, nodeStream) {
  function convert(data, style = "unix", options = undefined) {
    const code = styleCode(style);
    const flags = flagsOf(options);
    return convertWith(engine, code, flags, data, false, "data").result;
  }

  function convertInto(data, out, style = "unix", options = undefined) {
    if (typeof data === "string") {
      throw wrongType("data", `bytes for convertInto (convert takes strings): ${bytesWanted}`, data);
    }
    const input = bytesOf("data", data);
    if (input === null) {
      throw wrongType("data", bytesWanted, data);
    }
    const output = bytesOf("out", out);
    if (output === null) {
      throw wrongType("out", bytesWanted, out);
    }
    const code = styleCode(style);
    const flags = flagsOf(options);
    const needed = boundOf(code, input.length);
    if (output.length < needed) {
      throw new RangeError(
        `eolconv: out holds ${count(output.length, "byte")}, and converting ${count(input.length, "byte")} to "${style}" may need ${needed}`,
      );
    }
    const inPlace =
      code !== styleCodes.dos &&
      output.buffer === input.buffer &&
      output.byteOffset === input.byteOffset;
    if (!inPlace && overlaps(input, output)) {
      throw new RangeError(
        'eolconv: out overlaps data: only "unix" and "mac" convert in place, and only when out starts where data does',
      );
    }
    return engine.bytes(code, flags, input, output, false).produced;
  }

  // The class behind Converter, which is a function only so that a call
  // without `new` gets this package's error rather than the engine's.
  class StreamConverter {
    #code;
    #flags;
    #style;
    #afterCr = false;
    #ended = false;

    constructor(style, options) {
      this.#code = styleCode(style);
      this.#flags = flagsOf(options);
      this.#style = style;
    }

    static #own(object, member) {
      if (typeof object !== "object" || object === null || !(#code in object)) {
        throw new TypeError(`eolconv: Converter's ${member} was used on ${describe(object)}, not on a Converter`);
      }
      return object;
    }

    // The next chunk of the stream: bytes give a Uint8Array, a string a string.
    convert(chunk) {
      const self = StreamConverter.#own(this, "convert");
      if (self.#ended) {
        if (typeof chunk === "string") {
          return "";
        }
        if (bytesOf("chunk", chunk) === null) {
          throw wrongType("chunk", `a string or ${bytesWanted}`, chunk);
        }
        return new Uint8Array(0);
      }
      const { result, ended, afterCr } = convertWith(engine, self.#code, self.#flags, chunk, self.#afterCr, "chunk");
      self.#ended = ended;
      self.#afterCr = afterCr;
      return result;
    }

    get ended() {
      return StreamConverter.#own(this, "ended").#ended;
    }

    get style() {
      return StreamConverter.#own(this, "style").#style;
    }

    get sub() {
      return StreamConverter.#own(this, "sub").#flags === subIsData ? "data" : "end";
    }
  }

  function Converter(style = "unix", options = undefined) {
    if (new.target === undefined) {
      throw new TypeError("eolconv: Converter is a class: call it with new");
    }
    return Reflect.construct(StreamConverter, [style, options], new.target);
  }
  Converter.prototype = StreamConverter.prototype;
  Object.defineProperty(StreamConverter.prototype, "constructor", { value: Converter });

  function transformStream(style = "unix", options = undefined) {
    if (typeof TransformStream !== "function") {
      throw new Error("eolconv: this engine has no TransformStream (WHATWG streams); use Converter");
    }
    const converter = new Converter(style, options);
    return new TransformStream({
      transform(chunk, controller) {
        const converted = converter.convert(chunk);
        if (converted.length !== 0) {
          controller.enqueue(converted);
        }
      },
    });
  }

  function nodeTransform(style = "unix", options = undefined) {
    if (nodeStream === null) {
      throw new Error("eolconv: nodeTransform needs Node's stream module; use transformStream");
    }
    const converter = new Converter(style, options);
    return new nodeStream.Transform({
      transform(chunk, encoding, done) {
        let converted;
        try {
          converted = converter.convert(chunk);
        } catch (error) {
          done(error);
          return;
        }
        if (converted.length !== 0) {
          this.push(converted);
        }
        done();
      },
    });
  }

  function bound(style, size) {
    const code = styleCode(style);
    if (typeof size !== "number") {
      throw wrongType("size", "a number of bytes", size);
    }
    const needed = boundOf(code, size);
    if (!Number.isSafeInteger(size) || size < 0 || !Number.isSafeInteger(needed)) {
      throw new RangeError(`eolconv: size must be a whole number of bytes from 0 to ${Math.floor(Number.MAX_SAFE_INTEGER / (code === styleCodes.dos ? 2 : 1))}, not ${size}`);
    }
    return needed;
  }

  return Object.freeze({
    kernel: engine.kernel,
    version: engine.version,
    convert,
    convertInto,
    Converter,
    transformStream,
    nodeTransform,
    bound,
  });
}

const kernelNames = ["simd128", "scalar"];

// The module asked for: load()'s { kernel } where given ("auto" is the best
// this engine runs), else EOLCONV_KERNEL in Node's environment, read as the
// C library reads it (the exact name; empty is unset), but a name no module
// here has is refused, as the program refuses it: whoever set it is hunting
// a kernel's fault, and a run on another kernel would mislead them.
function kernelRequest(options) {
  if (options !== undefined && (typeof options !== "object" || options === null)) {
    throw wrongType("options", 'an object such as { kernel: "scalar" }', options);
  }
  const kernel = options?.kernel;
  if (kernel !== undefined) {
    if (typeof kernel !== "string") {
      throw wrongType("options.kernel", '"auto", "simd128" or "scalar"', kernel);
    }
    if (kernel !== "auto" && !kernelNames.includes(kernel)) {
      throw new RangeError(`eolconv: options.kernel must be "auto", "simd128" or "scalar", not ${describe(kernel)}`);
    }
    return { kernel, asked: `options.kernel "${kernel}"` };
  }
  const named = inNode ? process.env.EOLCONV_KERNEL : undefined;
  if (named === undefined || named === "") {
    return { kernel: "auto", asked: "" };
  }
  if (!kernelNames.includes(named)) {
    throw new Error(
      `eolconv: EOLCONV_KERNEL=${named.slice(0, 64)}: no such kernel here; the WebAssembly modules are simd128 (where the engine has SIMD) and scalar`,
    );
  }
  return { kernel: named, asked: `EOLCONV_KERNEL=${named}` };
}

function noSimd(asked) {
  return new Error(`eolconv: ${asked}: this engine has no WebAssembly SIMD; it runs scalar`);
}
