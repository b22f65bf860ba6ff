// The end of the CommonJS entry (eolconv.cjs), for require() in Node: the
// module read from beside this file and compiled synchronously, so that the
// functions are there when require returns.

const { readFileSync } = require("node:fs");
const { join } = require("node:path");

function moduleBytes(kernel) {
  const path = join(__dirname, `eolconv-${kernel}.wasm`);
  try {
    return readFileSync(path);
  } catch (error) {
    throw new Error(`eolconv: cannot load ${path}: ${error.message}`, { cause: error });
  }
}

const loaded = new Map();

function loadNow(options) {
  const { kernel, asked } = kernelRequest(options);
  if (!loaded.has(kernel)) {
    let bytes = null;
    if (kernel !== "scalar") {
      bytes = moduleBytes("simd128");
      if (!WebAssembly.validate(bytes)) {
        if (kernel === "simd128") {
          throw noSimd(asked);
        }
        bytes = null;
      }
    }
    bytes ??= moduleBytes("scalar");
    const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), {});
    loaded.set(kernel, makeApi(makeEngine(instance), require("node:stream")));
  }
  return loaded.get(kernel);
}

// A promise, as from the ES module, though the work is done at once.
function load(options = undefined) {
  try {
    return Promise.resolve(loadNow(options));
  } catch (error) {
    return Promise.reject(error);
  }
}

module.exports = { ...loadNow(), load };
