// eolconv for JavaScript: the C library compiled to WebAssembly, in two
// modules, one with the simd128 kernel and one with the scalar kernel alone.
// This file loads one of them and gives it a JavaScript face: buffers go into
// the module's memory in chunks, are converted there, and are copied out.

const styleCodes = { dos: 1, mac: 2, unix: 3 };
const subIsData = 1;
const resultSub = 1;

// Input bytes per call into the module: small enough that the copies in and
// out stay in the CPU's cache, large enough that a call costs nothing.
const chunkBytes = 128 * 1024;

const moduleUrls = {
  simd128: new URL("./eolconv-simd128.wasm", import.meta.url),
  scalar: new URL("./eolconv-scalar.wasm", import.meta.url),
};

const inNode =
  typeof process === "object" && process !== null && typeof process.versions?.node === "string";

const encoder = new TextEncoder();
// ignoreBOM: a U+FEFF at the start is text like any other.
const decoder = new TextDecoder("utf-8", { ignoreBOM: true });

async function moduleBytes(url) {
  if (inNode && url.protocol === "file:") {
    const { readFile } = await import(/* webpackIgnore: true */ "node:fs/promises");
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) {
    throw new Error(`eolconv: cannot load ${url}: HTTP ${response.status}`);
  }
  return response.arrayBuffer();
}

function describe(value) {
  if (value === null) {
    return "null";
  }
  if (typeof value === "object" || typeof value === "function") {
    return value.constructor?.name ?? typeof value;
  }
  return typeof value === "string" ? JSON.stringify(value) : `${typeof value} ${String(value)}`;
}

function styleCode(style) {
  if (typeof style !== "string") {
    throw new TypeError(`style must be a string ("dos", "mac" or "unix"), not ${describe(style)}`);
  }
  if (!Object.hasOwn(styleCodes, style)) {
    throw new RangeError(`style must be "dos", "mac" or "unix", not ${JSON.stringify(style)}`);
  }
  return styleCodes[style];
}

// The flags of the options object { sub: "end" | "data" }.
function flagsOf(options) {
  if (options === undefined) {
    return 0;
  }
  if (typeof options !== "object" || options === null) {
    throw new TypeError(`options must be an object, not ${describe(options)}`);
  }
  const { sub = "end" } = options;
  if (typeof sub !== "string") {
    throw new TypeError(`sub must be a string ("end" or "data"), not ${describe(sub)}`);
  }
  if (sub !== "end" && sub !== "data") {
    throw new RangeError(`sub must be "end" or "data", not ${JSON.stringify(sub)}`);
  }
  return sub === "data" ? subIsData : 0;
}

// The bytes of an ArrayBuffer or of any view of one, or null.
function bytesOf(value) {
  if (value instanceof Uint8Array) {
    return value;
  }
  if (ArrayBuffer.isView(value)) {
    return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  }
  if (
    value instanceof ArrayBuffer ||
    (typeof SharedArrayBuffer === "function" && value instanceof SharedArrayBuffer)
  ) {
    return new Uint8Array(value);
  }
  return null;
}

function boundOf(code, size) {
  return code === styleCodes.dos ? 2 * size : size;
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

// The conversion of one chunk of bytes or a string with a stream's state.
function convertWith(engine, state, code, data) {
  if (typeof data === "string") {
    if (isWellFormed(data)) {
      const { produced, ended } = engine.runText(state, code, data);
      return { result: produced, ended };
    }
    const bytes = encodeAnyString(data);
    const out = new Uint8Array(boundOf(code, bytes.length));
    const { produced, ended } = engine.run(state, code, bytes, out);
    return { result: decodeAnyString(out.subarray(0, produced)), ended };
  }
  const bytes = bytesOf(data);
  if (bytes === null) {
    throw new TypeError(`data must be a string, a Uint8Array or an ArrayBuffer, not ${describe(data)}`);
  }
  const out = new Uint8Array(boundOf(code, bytes.length));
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

// The whole face over one engine.
function makeApi(engine) {
  function convert(data, style = "unix", options = undefined) {
    const code = styleCode(style);
    const flags = flagsOf(options);
    const state = new Uint8Array(16);
    engine.init(state, code, flags);
    return convertWith(engine, state, code, data).result;
  }

  function convertInto(data, out, style = "unix", options = undefined) {
    if (typeof data === "string") {
      throw new TypeError("convertInto takes bytes, not a string (convert takes strings)");
    }
    const input = bytesOf(data);
    if (input === null) {
      throw new TypeError(`data must be a Uint8Array or an ArrayBuffer, not ${describe(data)}`);
    }
    const output = bytesOf(out);
    if (output === null) {
      throw new TypeError(`out must be a Uint8Array or an ArrayBuffer, not ${describe(out)}`);
    }
    const code = styleCode(style);
    const flags = flagsOf(options);
    const needed = boundOf(code, input.length);
    if (output.length < needed) {
      throw new RangeError(
        `out holds ${output.length} bytes, and converting ${input.length} bytes to "${style}" may need ${needed}`,
      );
    }
    const inPlace =
      code !== styleCodes.dos &&
      output.buffer === input.buffer &&
      output.byteOffset === input.byteOffset;
    if (!inPlace && overlaps(input, output)) {
      throw new RangeError(
        'out overlaps data: only "unix" and "mac" convert in place, and only when out starts where data does',
      );
    }
    const state = new Uint8Array(16);
    engine.init(state, code, flags);
    return engine.run(state, code, input, output).produced;
  }

  class Converter {
    #state = new Uint8Array(16);
    #code;
    #style;
    #sub;
    #ended = false;

    constructor(style = "unix", options = undefined) {
      this.#code = styleCode(style);
      const flags = flagsOf(options);
      engine.init(this.#state, this.#code, flags);
      this.#style = style;
      this.#sub = flags === subIsData ? "data" : "end";
    }

    // The next chunk of the stream: bytes give a Uint8Array, a string a string.
    convert(chunk) {
      if (this.#ended) {
        if (typeof chunk !== "string" && bytesOf(chunk) === null) {
          throw new TypeError(
            `chunk must be a string, a Uint8Array or an ArrayBuffer, not ${describe(chunk)}`,
          );
        }
        return typeof chunk === "string" ? "" : new Uint8Array(0);
      }
      const { result, ended } = convertWith(engine, this.#state, this.#code, chunk);
      this.#ended = ended;
      return result;
    }

    get ended() {
      return this.#ended;
    }

    get style() {
      return this.#style;
    }

    get sub() {
      return this.#sub;
    }
  }

  function transformStream(style = "unix", options = undefined) {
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

  const bound = (style, size) => {
    if (!Number.isSafeInteger(size) || size < 0) {
      throw new TypeError(`size must be a byte count, not ${describe(size)}`);
    }
    return boundOf(styleCode(style), size);
  };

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

const nodeStream = inNode ? await import(/* webpackIgnore: true */ "node:stream") : null;

const loaded = new Map();

// The face over one module: "simd128" where the engine validates it (the
// default), or "scalar" for triage, or in engines without SIMD.
export async function load(options = undefined) {
  if (options !== undefined && (typeof options !== "object" || options === null)) {
    throw new TypeError(`options must be an object, not ${describe(options)}`);
  }
  const { kernel = "auto" } = options ?? {};
  if (kernel !== "auto" && kernel !== "simd128" && kernel !== "scalar") {
    const problem = typeof kernel === "string" ? RangeError : TypeError;
    throw new problem(`kernel must be "auto", "simd128" or "scalar", not ${describe(kernel)}`);
  }
  if (!loaded.has(kernel)) {
    loaded.set(
      kernel,
      (async () => {
        let bytes = null;
        if (kernel !== "scalar") {
          bytes = await moduleBytes(moduleUrls.simd128);
          if (!WebAssembly.validate(bytes)) {
            if (kernel === "simd128") {
              throw new Error("eolconv: this engine has no WebAssembly SIMD");
            }
            bytes = null;
          }
        }
        bytes ??= await moduleBytes(moduleUrls.scalar);
        const { instance } = await WebAssembly.instantiate(bytes, {});
        return makeApi(makeEngine(instance));
      })(),
    );
  }
  return loaded.get(kernel);
}

// EOLCONV_KERNEL=scalar in Node's environment makes the default the scalar
// module, for triage without a change to the code.
const defaultKernel = inNode && process.env.EOLCONV_KERNEL === "scalar" ? "scalar" : "auto";
const api = await load({ kernel: defaultKernel });

export const { kernel, version, convert, convertInto, Converter, transformStream, nodeTransform, bound } =
  api;
