// Streams in chunks cut anywhere: a Converter fed random pieces (a CR LF split
// across two of them included), the WHATWG TransformStream and Node's
// stream.Transform, each through both modules, and the end at a SUB.
import assert from "node:assert/strict";
import { Readable, Writable } from "node:stream";
import { pipeline } from "node:stream/promises";
import { describe, test } from "node:test";

import { apis, concatBytes, cutAt, randomSource, referenceBytes, referenceString, styles } from "./support.mjs";

const text = "first\r\nsecond\rthird\nfourth\r\n\r\rfifth\r".repeat(40) + "é😀\r\n";
const bytes = new TextEncoder().encode(text);

for (const api of apis) {
  describe(`${api.kernel} module`, () => {
    test("a CR that ends one chunk and the LF that starts the next are one terminator", () => {
      for (const style of styles) {
        const converter = new api.Converter(style);
        const out = concatBytes([converter.convert(Uint8Array.of(97, 13)), converter.convert(Uint8Array.of(10, 98))]);
        assert.deepEqual(out, referenceBytes(Uint8Array.of(97, 13, 10, 98), style), style);
        const strings = new api.Converter(style);
        assert.equal(strings.convert("a\r") + strings.convert("\nb"), referenceString("a\r\nb", style), style);
      }
    });

    test("random cuts give the output of the whole, bytes and strings", () => {
      const random = randomSource(`cuts ${api.kernel}`);
      for (let round = 0; round < 60; ++round) {
        const style = styles[round % 3];
        const converter = new api.Converter(style);
        const pieces = cutAt(bytes, random, random(12));
        assert.deepEqual(concatBytes(pieces.map((p) => converter.convert(p))), referenceBytes(bytes, style), style);
        const strings = new api.Converter(style, { sub: "data" });
        const parts = cutAt(text, random, random(12)).map((p) => strings.convert(p));
        assert.equal(parts.join(""), referenceString(text, style, "data"), style);
      }
    });

    test("after a SUB the stream has ended: later chunks give nothing", () => {
      const converter = new api.Converter("dos");
      assert.equal(converter.ended, false);
      assert.equal(converter.convert("a\r"), "a\r\n");
      assert.equal(converter.convert("\nb\x1ac"), "b");
      assert.equal(converter.ended, true);
      assert.equal(converter.convert("more\r\n"), "");
      assert.deepEqual(converter.convert(Uint8Array.of(10)), new Uint8Array(0));
      assert.deepEqual([converter.style, converter.sub], ["dos", "end"]);
      const data = new api.Converter("unix", { sub: "data" });
      assert.equal(data.convert("a\x1a\r\n"), "a\x1a\n");
      assert.equal(data.ended, false);
    });

    test("transformStream (WHATWG) converts a stream of chunks", async () => {
      const random = randomSource(`web stream ${api.kernel}`);
      const source = new ReadableStream({
        start(controller) {
          for (const piece of cutAt(bytes, random, 20)) {
            controller.enqueue(piece);
          }
          controller.close();
        },
      });
      const pieces = [];
      for await (const chunk of source.pipeThrough(api.transformStream("mac"))) {
        assert.ok(chunk instanceof Uint8Array);
        pieces.push(chunk);
      }
      assert.deepEqual(concatBytes(pieces), referenceBytes(bytes, "mac"));
    });

    test("nodeTransform converts a piped stream and stops at a SUB", async () => {
      const random = randomSource(`node stream ${api.kernel}`);
      const input = concatBytes([bytes, Uint8Array.of(0x1a), bytes]);
      const pieces = [];
      await pipeline(
        Readable.from(cutAt(Buffer.from(input), random, 20)),
        api.nodeTransform("dos"),
        new Writable({
          write(chunk, encoding, done) {
            pieces.push(chunk);
            done();
          },
        }),
      );
      assert.deepEqual(new Uint8Array(Buffer.concat(pieces)), referenceBytes(input, "dos"));
    });
  });
}
