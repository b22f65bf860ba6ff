// The end of the ES module entry (eolconv.js): the module loaded from beside
// this file, by fetch in a browser and from disk in Node, and compiled
// asynchronously; the functions are ready when the import is (top-level
// await).

async function moduleBytes(kernel) {
  const url = new URL(`./eolconv-${kernel}.wasm`, import.meta.url);
  try {
    if (inNode && url.protocol === "file:") {
      const { readFile } = await import(/* webpackIgnore: true */ "node:fs/promises");
      return await readFile(url);
    }
    const response = await fetch(url);
    if (!response.ok) {
      throw new Error(`HTTP ${response.status}`);
    }
    return await response.arrayBuffer();
  } catch (error) {
    throw new Error(`eolconv: cannot load ${url}: ${error.message}`, { cause: error });
  }
}

const nodeStream = inNode ? await import(/* webpackIgnore: true */ "node:stream") : null;

const loaded = new Map();

// The face over one module: "simd128" where the engine validates it, else
// "scalar"; or the one named (see kernelRequest).
export async function load(options = undefined) {
  const { kernel, asked } = kernelRequest(options);
  if (!loaded.has(kernel)) {
    const face = (async () => {
      let bytes = null;
      if (kernel !== "scalar") {
        bytes = await moduleBytes("simd128");
        if (!WebAssembly.validate(bytes)) {
          if (kernel === "simd128") {
            throw noSimd(asked);
          }
          bytes = null;
        }
      }
      bytes ??= await moduleBytes("scalar");
      const { instance } = await WebAssembly.instantiate(bytes, {});
      return makeApi(makeEngine(instance), nodeStream);
    })();
    // A failed load is tried again on the next call.
    face.catch(() => loaded.delete(kernel));
    loaded.set(kernel, face);
  }
  return loaded.get(kernel);
}

const api = await load();

export const { kernel, version, convert, convertInto, Converter, transformStream, nodeTransform, bound } =
  api;
