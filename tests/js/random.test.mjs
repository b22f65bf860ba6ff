// The randomized comparison: inputs drawn mostly from CR, LF and SUB, or text
// in one style with a few flaws, of lengths that cross the 64-byte blocks,
// the runs of unchanged text and the module's chunks, converted whole and in
// random pieces by both modules, against the byte-at-a-time reference.
import assert from "node:assert/strict";
import { test } from "node:test";

import { apis, concatBytes, cutAt, randomSource, referenceBytes, styles, subs } from "./support.mjs";

// Weighted alphabets: terminators thick or thin, SUB rare or absent.
const alphabets = [
  [13, 10, 97, 26],
  [13, 10, 13, 10, 98, 99, 100, 101],
  [97, 98, 99, 100, 101, 102, 103, 10],
  [97, 98, 99, 100, 101, 102, 103, 13, 10, 32],
  [13, 10, 0, 255, 128, 26, 120, 121],
];

// Text already in one style but for a few flaws (a lone CR or LF, a CR LF
// LF, a SUB): long stretches that need no change, which the vector kernel
// copies in runs, with the flaws where a run must not pass them by.
function mostlyInStyle(random, size) {
  const terminator = [[13, 10], [10], [13]][random(3)];
  const data = new Uint8Array(size);
  let at = 0;
  while (at < size) {
    const line = random(100);
    for (let i = 0; i < line && at < size; ++i) {
      data[at++] = 32 + random(95);
    }
    for (const b of terminator) {
      if (at < size) {
        data[at++] = b;
      }
    }
  }
  for (let flaws = random(4); flaws > 0 && size > 0; --flaws) {
    data[random(size)] = [13, 10, 26, 120][random(4)];
  }
  return data;
}

function randomInput(random) {
  // One in eight about the module's chunk of 128 KiB, cut there or not.
  const sizes = [random(70), random(600), 200 + random(5000), 131072 - 100 + random(200)];
  const size = sizes[random(8) === 0 ? 3 : random(3)];
  if (random(2) === 0) {
    return mostlyInStyle(random, size);
  }
  const alphabet = alphabets[random(alphabets.length)];
  const withSub = random(4) === 0;
  const data = new Uint8Array(size);
  for (let i = 0; i < size; ++i) {
    let b = alphabet[random(alphabet.length)];
    // A SUB in a quarter of the inputs: the others run to their end.
    if (b === 26 && !withSub) {
      b = 65;
    }
    data[i] = b;
  }
  return data;
}

for (const api of apis) {
  test(`${api.kernel} module against the reference`, () => {
    const random = randomSource(`random ${api.kernel}`);
    for (let round = 0; round < 300; ++round) {
      const data = randomInput(random);
      const style = styles[random(3)];
      const sub = subs[random(2)];
      const want = referenceBytes(data, style, sub);
      const label = `round ${round}: ${data.length} bytes to ${style}, sub ${sub}`;
      assert.deepEqual(api.convert(data, style, { sub }), want, label);
      const converter = new api.Converter(style, { sub });
      const pieces = cutAt(data, random, random(8)).map((piece) => converter.convert(piece));
      assert.deepEqual(concatBytes(pieces), want, `${label}, in pieces`);
      if (style !== "dos") {
        const buffer = data.slice();
        const n = api.convertInto(buffer, buffer, style, { sub });
        assert.deepEqual(buffer.subarray(0, n), want, `${label}, in place`);
      }
    }
  });
}

// Text in the style of the output with one flaw, at every offset of two
// blocks deep inside the stretch that the vector kernel copies in runs: each
// flaw must stop the run wherever it falls in a block or its 16-byte parts.
// Lines of 16 bytes after 4 bytes keep every CR LF in the same place of a
// part, and a part's last bytes free of them; lines of 19 put some across
// two parts.
test("a flaw at every offset of text already in style", () => {
  const terminators = { dos: "\r\n", mac: "\r", unix: "\n" };
  const flaws = [[10], [13], [13, 10, 10], [13, 13, 10], [26], [10, 13]];
  for (const api of apis) {
    for (const style of styles) {
      for (const length of [16, 19]) {
        const line = "0123456789abcdefghi".slice(0, length - terminators[style].length) + terminators[style];
        const text = new TextEncoder().encode("head" + line.repeat(Math.floor(2048 / length)));
        for (const flaw of flaws) {
          for (let at = 1024; at < 1024 + 128; ++at) {
            const data = text.slice();
            data.set(flaw, at);
            const label = `${api.kernel}: ${style}, lines of ${length}, flaw ${flaw} at ${at}`;
            assert.deepEqual(api.convert(data, style), referenceBytes(data, style), label);
          }
        }
      }
    }
  }
});
