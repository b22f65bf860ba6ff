// The randomized comparison: inputs drawn mostly from CR, LF and SUB, of
// lengths that cross the 64-byte blocks, the runs of unchanged text and the
// module's chunks, converted whole and in random pieces by both modules,
// against the byte-at-a-time reference.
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

function randomInput(random) {
  // One in eight about the module's chunk of 128 KiB, cut there or not.
  const sizes = [random(70), random(600), 200 + random(5000), 131072 - 100 + random(200)];
  const size = sizes[random(8) === 0 ? 3 : random(3)];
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
