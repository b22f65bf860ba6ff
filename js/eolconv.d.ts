// Types of the eolconv package: line terminators rewritten in WebAssembly.

/** The terminator written: "dos" CR LF, "mac" CR, "unix" LF. */
export type Style = "dos" | "mac" | "unix";

export interface Options {
  /** "end" (the default): the first SUB (0x1A) ends the text and is not
   * written. "data": a SUB is a byte like any other. */
  sub?: "end" | "data";
}

/** Bytes: any view of an ArrayBuffer (Uint8Array, Node's Buffer, ...) or the buffer itself,
 * not detached. A wrong type throws TypeError, a wrong value RangeError. */
export type Bytes = ArrayBufferView | ArrayBuffer | SharedArrayBuffer;

/** The module in use: "simd128" where the engine has WebAssembly SIMD, else "scalar". */
export const kernel: "simd128" | "scalar";
/** The library's version. */
export const version: string;

/** Converts a whole text: bytes give a new Uint8Array, a string gives a string
 * in which every code unit but the terminators is kept, lone surrogates too. */
export function convert(data: string, style?: Style, options?: Options): string;
export function convert(data: Bytes, style?: Style, options?: Options): Uint8Array;

/** Converts `data` into `out`, which must hold bound(style, data length)
 * bytes, and returns the bytes written. `out` may be `data` itself (same
 * buffer and offset) for "unix" and "mac"; any other overlap is refused. */
export function convertInto(data: Bytes, out: Bytes, style?: Style, options?: Options): number;

/** The room convertInto needs for `size` bytes: 2 * size for "dos", else size. */
export function bound(style: Style, size: number): number;

/** A stream converted in chunks cut anywhere: a CR that ends one chunk and an
 * LF that starts the next are one terminator. */
export class Converter {
  constructor(style?: Style, options?: Options);
  convert(chunk: string): string;
  convert(chunk: Bytes): Uint8Array;
  /** Whether the text has ended at a SUB: later chunks give nothing. */
  readonly ended: boolean;
  readonly style: Style;
  readonly sub: "end" | "data";
}

/** A WHATWG TransformStream over a Converter: bytes in, Uint8Array out
 * (strings give strings). */
export function transformStream(
  style?: Style,
  options?: Options,
): TransformStream<string | Bytes, string | Uint8Array>;

/** A Node stream.Transform over a Converter, for pipe() and pipeline() (Node only). */
export function nodeTransform(style?: Style, options?: Options): import("node:stream").Transform;

export interface Api {
  readonly kernel: "simd128" | "scalar";
  readonly version: string;
  convert: typeof convert;
  convertInto: typeof convertInto;
  bound: typeof bound;
  Converter: typeof Converter;
  transformStream: typeof transformStream;
  nodeTransform: typeof nodeTransform;
}

/** The same functions over a module chosen here: "scalar" forces the scalar
 * module (for triage), "simd128" fails where the engine has no SIMD, "auto" is
 * the best the engine runs. Without `kernel`, Node's EOLCONV_KERNEL ("scalar"
 * or "simd128") names it, as for the import; any other name is an error. */
export function load(options?: { kernel?: "auto" | "simd128" | "scalar" }): Promise<Api>;
