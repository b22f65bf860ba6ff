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

const encoder = new TextEncoder();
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

// Whether a string holds no lone surrogate, so that UTF-8 carries it both ways.
const lonelySurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
const isWellFormed =
  typeof String.prototype.isWellFormed === "function"
    ? (text) => text.isWellFormed()
    : (text) => !lonelySurrogate.test(text);

// UTF-8 extended to lone surrogates (three bytes each, as any code point below
// U+10000), for the strings UTF-8 cannot carry. It never makes a CR, LF or
// SUB byte but for those characters, so the conversion works on it unchanged.
function encodeAnyString(text) {
  const out = new Uint8Array(3 * text.length);
  let o = 0;
  for (let i = 0; i < text.length; ++i) {
    const c = text.charCodeAt(i);
    if (c < 0x80) {
      out[o++] = c;
    } else if (c < 0x800) {
      out[o++] = 0xc0 | (c >> 6);
      out[o++] = 0x80 | (c & 0x3f);
    } else {
      const d = i + 1 < text.length ? text.charCodeAt(i + 1) : 0;
      if (c >= 0xd800 && c < 0xdc00 && d >= 0xdc00 && d < 0xe000) {
        const point = 0x10000 + ((c - 0xd800) << 10) + (d - 0xdc00);
        out[o++] = 0xf0 | (point >> 18);
        out[o++] = 0x80 | ((point >> 12) & 0x3f);
        out[o++] = 0x80 | ((point >> 6) & 0x3f);
        out[o++] = 0x80 | (point & 0x3f);
        ++i;
      } else {
        out[o++] = 0xe0 | (c >> 12);
        out[o++] = 0x80 | ((c >> 6) & 0x3f);
        out[o++] = 0x80 | (c & 0x3f);
      }
    }
  }
  return out.subarray(0, o);
}

function decodeAnyString(bytes) {
  const units = new Uint16Array(bytes.length);
  let n = 0;
  for (let i = 0; i < bytes.length; ) {
    const b = bytes[i];
    if (b < 0x80) {
      units[n++] = b;
      i += 1;
    } else if (b < 0xe0) {
      units[n++] = ((b & 0x1f) << 6) | (bytes[i + 1] & 0x3f);
      i += 2;
    } else if (b < 0xf0) {
      units[n++] = ((b & 0x0f) << 12) | ((bytes[i + 1] & 0x3f) << 6) | (bytes[i + 2] & 0x3f);
      i += 3;
    } else {
      const point =
        ((b & 0x07) << 18) |
        ((bytes[i + 1] & 0x3f) << 12) |
        ((bytes[i + 2] & 0x3f) << 6) |
        (bytes[i + 3] & 0x3f);
      units[n++] = 0xd800 + ((point - 0x10000) >> 10);
      units[n++] = 0xdc00 + ((point - 0x10000) & 0x3ff);
      i += 4;
    }
  }
  // In slices: a call takes a bounded number of arguments.
  let text = "";
  for (let k = 0; k < n; k += 8192) {
    text += String.fromCharCode.apply(null, units.subarray(k, Math.min(n, k + 8192)));
  }
  return text;
}

// One instantiated module, with the room it converts in, taken once (its
// memory never grows after, so the views on it stay valid).
function makeEngine(instance) {
  const exports = instance.exports;
  const stateBytes = 16;
  const room = exports.malloc(stateBytes + 8 + 3 * chunkBytes) >>> 0;
  if (room === 0) {
    throw new Error("eolconv: the module has no memory for its buffers");
  }
  const heap = new Uint8Array(exports.memory.buffer);
  const words = new Uint32Array(exports.memory.buffer);
  const statePointer = room;
  const consumedPointer = room + stateBytes;
  const producedPointer = consumedPointer + 4;
  const inPointer = producedPointer + 4;
  const outPointer = inPointer + chunkBytes;
  const cString = (pointer) => {
    const end = heap.indexOf(0, pointer);
    return decoder.decode(heap.subarray(pointer, end));
  };

  return {
    kernel: cString(exports.eolconv_kernel()),
    version: cString(exports.eolconv_version()),

    // A stream state for `code` and `flags`, as 16 bytes the caller keeps.
    init(state, code, flags) {
      const status = exports.eolconv_init(statePointer, code, flags);
      if (status < 0) {
        throw new Error(`eolconv: ${cString(exports.eolconv_strerror(status))}`);
      }
      state.set(heap.subarray(statePointer, statePointer + stateBytes));
    },

    // Converts `input` into `out` from index 0, carrying `state`; `out` must
    // hold the bound of `input`. In place (out and input the same bytes) only
    // for mac and unix, whose output never runs ahead of the input read.
    run(state, code, input, out) {
      heap.set(state, statePointer);
      let consumed = 0;
      let produced = 0;
      let ended = false;
      // Never in place in the module: the C library converts in place
      // through a small stack buffer, which costs more than the room here.
      const to = outPointer;
      do {
        const size = Math.min(chunkBytes, input.length - consumed);
        heap.set(input.subarray(consumed, consumed + size), inPointer);
        const status = exports.eolconv_convert(
          statePointer,
          inPointer,
          size,
          to,
          boundOf(code, size),
          consumedPointer,
          producedPointer,
        );
        if (status < 0) {
          throw new Error(`eolconv: ${cString(exports.eolconv_strerror(status))}`);
        }
        const made = words[producedPointer >>> 2];
        out.set(heap.subarray(to, to + made), produced);
        produced += made;
        consumed += words[consumedPointer >>> 2];
        ended = status === resultSub;
      } while (!ended && consumed < input.length);
      state.set(heap.subarray(statePointer, statePointer + stateBytes));
      return { produced, ended };
    },

    // The same for a string without lone surrogates: encoded to UTF-8 straight
    // into the module's memory a chunk at a time (encodeInto takes whole
    // characters only), and each converted chunk decoded from there.
    runText(state, code, text) {
      heap.set(state, statePointer);
      const room = heap.subarray(inPointer, inPointer + chunkBytes);
      let read = 0;
      let result = "";
      let ended = false;
      do {
        const step = encoder.encodeInto(read === 0 ? text : text.slice(read), room);
        const status = exports.eolconv_convert(
          statePointer,
          inPointer,
          step.written,
          outPointer,
          boundOf(code, step.written),
          consumedPointer,
          producedPointer,
        );
        if (status < 0) {
          throw new Error(`eolconv: ${cString(exports.eolconv_strerror(status))}`);
        }
        const made = words[producedPointer >>> 2];
        if (made !== 0) {
          result += decoder.decode(heap.subarray(outPointer, outPointer + made));
        }
        read += step.read;
        ended = status === resultSub;
      } while (!ended && read < text.length);
      state.set(heap.subarray(statePointer, statePointer + stateBytes));
      return { produced: result, ended };
    },
  };
}

// The conversion of one chunk of bytes or a string with a stream's state;
// `name` is the argument's, for errors.
function convertWith(engine, state, code, data, name) {
  if (typeof data === "string") {
    if (isWellFormed(data)) {
      const { produced, ended } = engine.runText(state, code, data);
      return { result: produced, ended };
    }
    const bytes = encodeAnyString(data);
    const out = newBytes(boundOf(code, bytes.length));
    const { produced, ended } = engine.run(state, code, bytes, out);
    return { result: decodeAnyString(out.subarray(0, produced)), ended };
  }
  const bytes = bytesOf(name, data);
  if (bytes === null) {
    throw wrongType(name, `a string or ${bytesWanted}`, data);
  }
  const out = newBytes(boundOf(code, bytes.length));
  const { produced, ended } = engine.run(state, code, bytes, out);
  return { result: produced === out.length ? out : out.slice(0, produced), ended };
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
    const state = new Uint8Array(16);
    engine.init(state, code, flags);
    return convertWith(engine, state, code, data, "data").result;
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
    const state = new Uint8Array(16);
    engine.init(state, code, flags);
    return engine.run(state, code, input, output).produced;
  }

  // The class behind Converter, which is a function only so that a call
  // without `new` gets this package's error rather than the engine's.
  class StreamConverter {
    #state = new Uint8Array(16);
    #code;
    #style;
    #sub;
    #ended = false;

    constructor(style, options) {
      this.#code = styleCode(style);
      const flags = flagsOf(options);
      engine.init(this.#state, this.#code, flags);
      this.#style = style;
      this.#sub = flags === subIsData ? "data" : "end";
    }

    static #own(object, member) {
      if (typeof object !== "object" || object === null || !(#state in object)) {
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
      const { result, ended } = convertWith(engine, self.#state, self.#code, chunk, "chunk");
      self.#ended = ended;
      return result;
    }

    get ended() {
      return StreamConverter.#own(this, "ended").#ended;
    }

    get style() {
      return StreamConverter.#own(this, "style").#style;
    }

    get sub() {
      return StreamConverter.#own(this, "sub").#sub;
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
