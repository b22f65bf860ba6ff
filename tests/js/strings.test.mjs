// The randomized comparison for strings: code units drawn from the
// terminators, SUB, Latin-1, CJK, astral pairs, lone surrogates and units
// whose bytes hold a CR or LF, in strings that cross the pieces the face
// converts a string in (32 Ki code units, 64 Ki Latin-1 characters), whole
// and cut anywhere, with strings and bytes mixed in one stream, through both
// modules and the face without Node's Buffer, against the unit-at-a-time
// reference.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  apis,
  concatBytes,
  cutAt,
  randomSource,
  referenceBytes,
  referenceString,
  styles,
  subs,
  withoutBuffer,
} from "./support.mjs";

const faces = [...apis, withoutBuffer];
const latin1 = ["\r", "\n", "\r", "\n", "a", "b", " ", "é", "\xff", "\x85", "\x1a", "\t"];
const any = [...latin1, "漢", "😀", "\uD800", "\uDFFF", "\u0D0A", "\u0A0D", "\u1A00", "\u0D00", "\uFEFF"];
const edges = [32768, 65536];

function randomText(random) {
  const alphabet = random(2) === 0 ? latin1 : any;
  const weights = random(3) === 0 ? alphabet : alphabet.filter((c) => c !== "\x1a");
  // Near a piece's edge in half of them, with a terminator there or not.
  const size = random(2) === 0 ? edges[random(edges.length)] - 3 + random(6) : random(3000);
  let text = "";
  while (text.length < size) {
    text += random(4) === 0 ? weights[random(weights.length)] : "xyz-".repeat(random(5));
  }
  if (random(2) === 0) {
    for (const at of edges.filter((edge) => edge < text.length)) {
      text = text.slice(0, at - 1) + "\r\n" + text.slice(at + 1);
    }
  }
  return text;
}

for (const face of faces) {
  test(`${face.label}: strings against the reference, whole and in pieces`, () => {
    const random = randomSource(`strings ${face.label}`);
    for (let round = 0; round < 80; ++round) {
      const text = randomText(random);
      const style = styles[random(3)];
      const sub = subs[random(2)];
      const want = referenceString(text, style, sub);
      const label = `round ${round}: ${text.length} units to ${style}, sub ${sub}`;
      assert.equal(face.convert(text, style, { sub }), want, label);
      const converter = new face.Converter(style, { sub });
      const out = cutAt(text, random, random(6)).map((piece) => converter.convert(piece));
      assert.equal(out.join(""), want, `${label}, in pieces`);
    }
  });
}

test("a stream of strings and bytes mixed: a CR that ends one and an LF that starts the next are one", () => {
  const random = randomSource("mixed");
  for (const face of faces) {
    for (let round = 0; round < 40; ++round) {
      const data = Uint8Array.from({ length: random(200) }, () => [13, 10, 97, 26, 0xc3][random(5)]);
      const style = styles[random(3)];
      const sub = subs[random(2)];
      const converter = new face.Converter(style, { sub });
      const out = cutAt(data, random, random(8)).map((piece) => {
        // Latin-1 strings carry the same bytes as code units.
        if (random(2) === 0) {
          return converter.convert(piece);
        }
        const text = converter.convert(String.fromCharCode(...piece));
        return Uint8Array.from(text, (c) => c.charCodeAt(0));
      });
      assert.deepEqual(concatBytes(out), referenceBytes(data, style, sub), `${face.label}, round ${round}`);
    }
  }
});

// Text already in the style comes back as it is; one flaw anywhere (a lone
// CR or LF, a CR LF, a SUB) must still be converted.
test("long strings already in the style, and with one flaw", () => {
  const terminators = { dos: "\r\n", mac: "\r", unix: "\n" };
  for (const face of faces) {
    for (const style of styles) {
      for (const body of ["line of text", "ligne accentuée", "漢字の行", "\uD800 lone"]) {
        const text = `${body}${terminators[style]}`.repeat(40);
        for (const flaw of ["", "\r", "\n", "\r\n", "\x1a"]) {
          for (const at of [0, 100, text.length]) {
            const flawed = text.slice(0, at) + flaw + text.slice(at);
            for (const sub of subs) {
              const label = `${face.label}: ${style}, ${JSON.stringify(body)}, flaw ${JSON.stringify(flaw)} at ${at}, sub ${sub}`;
              assert.equal(face.convert(flawed, style, { sub }), referenceString(flawed, style, sub), label);
            }
          }
        }
      }
    }
  }
});
