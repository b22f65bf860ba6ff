"""The conversion one character at a time: slow and obviously right. The
module is compared against it on random inputs."""

import random

CR, LF, SUB = 0x0D, 0x0A, 0x1A
TERMINATORS = {"dos": "\r\n", "mac": "\r", "unix": "\n"}
STYLES = tuple(TERMINATORS)
SUB_MODES = ("end", "data")


def reference(data, style, sub="end"):
    """data converted as one stream: bytes give bytes, str gives str."""
    is_text = isinstance(data, str)
    codes = [ord(c) for c in data] if is_text else list(data)
    terminator = [ord(c) for c in TERMINATORS[style]]
    out = []
    i = 0
    while i < len(codes):
        c = codes[i]
        i += 1
        if c == CR:
            out += terminator
            if i < len(codes) and codes[i] == LF:
                i += 1
        elif c == LF:
            out += terminator
        elif c == SUB and sub == "end":
            break
        else:
            out.append(c)
    return "".join(map(chr, out)) if is_text else bytes(out)


def reference_count(data):
    """(crlf, cr, lf): the CR LF pairs, lone CRs and lone LFs of data, bytes
    or str, every character counted (SUB too)."""
    codes = [ord(c) for c in data] if isinstance(data, str) else list(data)
    crlf = cr = lf = 0
    i = 0
    while i < len(codes):
        if codes[i] == CR and i + 1 < len(codes) and codes[i + 1] == LF:
            crlf += 1
            i += 1
        elif codes[i] == CR:
            cr += 1
        elif codes[i] == LF:
            lf += 1
        i += 1
    return crlf, cr, lf


# Characters of every width a str stores: ASCII, Latin-1, the BMP (with a
# lone surrogate, which UTF-8 cannot carry strictly) and beyond it.
TEXT_ALPHABETS = {
    "ascii": "ab \t",
    "latin1": "ab\x80\xe9\xff",
    "bmp": "a\xe9\u65e5\u0416\ud800\uffff",
    "astral": "a\xe9\u65e5\U0001f642\U0010ffff",
}


def random_bytes(rng, size):
    """Bytes with terminators, SUB and their neighbours dense enough that
    every pairing turns up, and long runs without them for the vector code."""
    if rng.random() < 0.5:
        return bytes(rng.choice(b"\r\n\x1a\x00a\x8d\xff\x0b") for _ in range(size))
    out = bytearray(rng.randbytes(size))
    for _ in range(rng.randrange(size // 16 + 1)):
        out[rng.randrange(size)] = rng.choice(b"\r\n\r\n\x1a")
    return bytes(out)


def random_text(rng, size, alphabet):
    chars = TEXT_ALPHABETS[alphabet] + "\r\n\r\n\x1a"
    return "".join(rng.choice(chars) for _ in range(size))


def random_sizes(rng, count):
    """Mostly small sizes, some past the point where the GIL is released."""
    return [rng.choice([rng.randrange(70), rng.randrange(2000), rng.randrange(16000, 70000)])
            for _ in range(count)]


def random_cuts(rng, data):
    """data cut at random places, with empty pieces among them."""
    cuts = sorted(rng.randrange(len(data) + 1) for _ in range(rng.randrange(12)))
    bounds = [0, *cuts, len(data)]
    return [data[a:b] for a, b in zip(bounds, bounds[1:])]


def make_rng(seed_text):
    return random.Random(seed_text)
