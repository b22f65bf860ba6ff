"""The eolconv module against the character-at-a-time reference, its errors,
threads, in-place conversion and its memory over many calls."""

import array
import ast
import gc
import mmap
import os
import pathlib
import re
import sys
import threading
import tracemalloc

import pytest

import eolconv
from reference import (STYLES, SUB_MODES, TEXT_ALPHABETS, make_rng, random_bytes, random_cuts,
                       random_sizes, random_text, reference, reference_count)

ROOT = pathlib.Path(__file__).resolve().parents[2]
MODES = [(style, sub) for style in STYLES for sub in SUB_MODES]


@pytest.mark.parametrize("style,sub", MODES)
def test_bytes_whole_and_in_chunks(style, sub):
    rng = make_rng(f"bytes {style} {sub}")
    for size in random_sizes(rng, 60):
        data = random_bytes(rng, size)
        want = reference(data, style, sub)
        assert eolconv.convert(data, style, sub=sub) == want

        converter = eolconv.Converter(style, sub=sub)
        pieces = [converter.convert(piece) for piece in random_cuts(rng, data)]
        assert all(type(piece) is bytes for piece in pieces)
        assert b"".join(pieces) == want
        assert converter.ended == (sub == "end" and b"\x1a" in data)
        if converter.ended:
            assert converter.convert(b"more\r\ntext") == b""


@pytest.mark.parametrize("style,sub", MODES)
@pytest.mark.parametrize("alphabet", TEXT_ALPHABETS)
def test_str_whole_and_in_chunks(style, sub, alphabet):
    rng = make_rng(f"str {style} {sub} {alphabet}")
    for size in random_sizes(rng, 25):
        text = random_text(rng, size, alphabet)
        want = reference(text, style, sub)
        got = eolconv.convert(text, style, sub=sub)
        assert type(got) is str
        assert got == want
        # A str must be stored in the narrowest form its characters allow,
        # or it compares unequal to the same text built another way.
        assert got.isascii() == want.isascii()

        converter = eolconv.Converter(style, sub=sub)
        pieces = [converter.convert(piece) for piece in random_cuts(rng, text)]
        assert "".join(pieces) == want
        assert all(piece.isascii() == all(ord(c) < 128 for c in piece) for piece in pieces)


def test_str_edges():
    cases = [
        ("", "dos", "end", ""),
        ("\xe9\x1a\xe9", "unix", "end", "\xe9"),
        ("a\r\x1a\xff", "unix", "end", "a\n"),
        ("\u65e5\r\x1a\u65e5", "mac", "end", "\u65e5\r"),
        ("a\r\x1a\u65e5", "unix", "end", "a\n"),
        ("\u65e5\x1a\U0001f642", "dos", "end", "\u65e5"),
        ("\ud800\r\n\udfff", "dos", "data", "\ud800\r\n\udfff"),
        ("\U0001f642\n\x1a", "dos", "data", "\U0001f642\r\n\x1a"),
    ]
    for text, style, sub, want in cases:
        got = eolconv.convert(text, style, sub=sub)
        assert got == want and got.isascii() == want.isascii(), (text, style, sub)


def test_str_and_bytes_chunks_share_one_stream():
    # Each chunk is converted in its own form, the state carried between.
    cases = [
        (["a\u65e5\r", b"\nb"], "dos", "a\u65e5\r\nb"),
        ([b"a\r", "\n\U0001f642\r", "\n"], "unix", "a\n\U0001f642\n"),
        (["\xe9\r", "\n\u65e5\r", b"\r\n"], "mac", "\xe9\r\u65e5\r\r"),
        (["\u65e5\x1a", b"x\r\n", "y"], "unix", "\u65e5"),
        # A wide chunk of one character after a CR: the LF that follows it
        # is a terminator of its own.
        ([b"a\r", "\u65e5", b"\nb"], "unix", "a\n\u65e5\nb"),
        (["\u65e5\r", "\U0001f642", "\n"], "dos", "\u65e5\r\n\U0001f642\r\n"),
    ]
    for chunks, style, want in cases:
        converter = eolconv.Converter(style)
        pieces = [converter.convert(chunk) for chunk in chunks]
        assert [type(piece) for piece in pieces] == [type(chunk) for chunk in chunks]
        joined = "".join(p if isinstance(p, str) else p.decode("latin-1") for p in pieces)
        assert joined == want, (chunks, style)


def test_every_bytes_like_input():
    data = b"one\r\ntwo\rthree\n\x1afour" * 1000
    want = {style: reference(data, style) for style in STYLES}
    with mmap.mmap(-1, len(data)) as mapped:
        mapped[:] = data
        inputs = [
            bytearray(data),
            memoryview(data),
            memoryview(b"xx" + data)[2:],
            array.array("I", data[: len(data) // 4 * 4]),
            mapped,
        ]
        for style in STYLES:
            for item in inputs:
                raw = bytes(memoryview(item).cast("B"))
                got = eolconv.convert(item, style)
                assert type(got) is bytes
                assert got == (want[style] if raw == data else reference(raw, style))


@pytest.mark.parametrize("style", STYLES)
def test_sub_error_raises_where_the_text_ends(style):
    # sub="error" gives what sub="end" gives where there is no SUB, and
    # where there is one raises SubError at its offset, having written the
    # text before it (convert_into).
    rng = make_rng(f"sub error {style}")
    inputs = [random_bytes(rng, size) for size in random_sizes(rng, 40)]
    inputs += [random_text(rng, size, alphabet)
               for alphabet in TEXT_ALPHABETS for size in random_sizes(rng, 10)]
    inputs += [b"", b"\x1a", b"a\r\x1a\n", "\u65e5\r\x1a", "\U0001f642\x1a\r\n"]
    for data in inputs:
        want = reference(data, style, "end")
        sub_at = data.find(b"\x1a" if isinstance(data, bytes) else "\x1a")
        if sub_at < 0:
            assert eolconv.convert(data, style, sub="error") == want
        else:
            with pytest.raises(eolconv.SubError) as raised:
                eolconv.convert(data, style, sub="error")
            assert (raised.value.offset, raised.value.written) == (sub_at, len(want)), data
        if not isinstance(data, bytes):
            continue
        places = [bytearray(2 * len(data))] + ([bytearray(data)] if style != "dos" else [])
        for out in places:
            source = out if len(out) == len(data) else data
            if sub_at < 0:
                count = eolconv.convert_into(source, out, style, sub="error")
                assert out[:count] == want
                continue
            with pytest.raises(eolconv.SubError) as raised:
                eolconv.convert_into(source, out, style, sub="error")
            assert (raised.value.offset, raised.value.written) == (sub_at, len(want))
            assert out[:raised.value.written] == want
    assert issubclass(eolconv.SubError, ValueError)


def test_the_default_style_is_unix():
    # The module's default; the program's is CR LF.
    data = b"a\r\nb\rc\n"
    out = bytearray(len(data))
    assert eolconv.convert(data) == eolconv.convert(data.decode()).encode() == b"a\nb\nc\n"
    assert out[:eolconv.convert_into(data, out)] == b"a\nb\nc\n"
    converter = eolconv.Converter()
    assert converter.style == "unix"
    assert converter.convert(data) == b"a\nb\nc\n"
    # One made by __new__ alone (a subclass's or pickle's way) says the same
    # default until __init__ sets its own.
    assert eolconv.Converter.__new__(eolconv.Converter).style == "unix"


@pytest.mark.parametrize("alphabet", TEXT_ALPHABETS)
def test_count(alphabet):
    rng = make_rng(f"count {alphabet}")
    for size in random_sizes(rng, 25):
        data = random_bytes(rng, size)
        want = reference_count(data)
        for given in (data, bytearray(data), memoryview(data), array.array("B", data)):
            counts = eolconv.count(given)
            assert counts == want
            assert (counts.crlf, counts.cr, counts.lf) == want
        text = random_text(rng, size, alphabet)
        assert eolconv.count(text) == reference_count(text)
    # A pair is two characters whatever their width; U+010D is no CR.
    assert eolconv.count("\u65e5\r\n\r\u010d\n\x1a\r") == (1, 2, 1)
    assert isinstance(eolconv.count(b""), eolconv.Counts)


@pytest.mark.parametrize("style,sub", MODES)
def test_convert_into(style, sub):
    rng = make_rng(f"into {style} {sub}")
    for size in random_sizes(rng, 30):
        data = random_bytes(rng, size)
        want = reference(data, style, sub)
        room = 2 * size if style == "dos" else size
        out = bytearray(b"\xee" * (room + 3))
        count = eolconv.convert_into(data, memoryview(out)[:room], style, sub=sub)
        assert out[:count] == want
        assert out[room:] == b"\xee" * 3

        if style != "dos":
            in_place = bytearray(data)
            count = eolconv.convert_into(in_place, in_place, style, sub=sub)
            assert in_place[:count] == want


def test_convert_into_a_writable_mmap():
    data = b"a\r\nb\rc\n" * 5000
    with mmap.mmap(-1, len(data)) as mapped:
        mapped[:] = data
        count = eolconv.convert_into(mapped, mapped, "mac")
        assert mapped[:count] == reference(data, "mac")


def test_errors():
    data = b"a\r\nb"
    readonly_map = mmap.mmap(-1, 16, prot=mmap.PROT_READ)
    cases = [
        (lambda: eolconv.convert(data, "windows"), ValueError, "style must be"),
        (lambda: eolconv.convert(data, "DOS"), ValueError, "style must be"),
        (lambda: eolconv.convert(data, 1), TypeError, "style must be a str"),
        (lambda: eolconv.convert(data, sub="ignore"), ValueError, "sub must be"),
        (lambda: eolconv.convert(data, sub=None), TypeError, "sub must be a str"),
        (lambda: eolconv.convert(data, sub="raise"), ValueError,
         "sub must be 'end', 'data' or 'error'"),
        (lambda: eolconv.convert_into(data, bytearray(8), sub="Error"), ValueError,
         "sub must be 'end', 'data' or 'error'"),
        (lambda: eolconv.convert(data, "unix", "end"), TypeError, "positional"),
        (lambda: eolconv.convert(12), TypeError, "str or a bytes-like"),
        (lambda: eolconv.convert([13, 10]), TypeError, "str or a bytes-like"),
        (lambda: eolconv.convert(memoryview(data)[::2]), ValueError, "C-contiguous"),
        (lambda: eolconv.convert_into(data, bytes(8)), TypeError, "writable"),
        (lambda: eolconv.convert_into(data, readonly_map), TypeError, "writable"),
        (lambda: eolconv.convert_into(data, "out"), TypeError, "bytes-like"),
        (lambda: eolconv.convert_into("a\r\n", bytearray(8)), TypeError, "not str"),
        (lambda: eolconv.convert_into(data, bytearray(3)), ValueError, "out holds 3 bytes"),
        (lambda: eolconv.convert_into(data, bytearray(7), "dos"), ValueError, "may need 8"),
        (lambda: eolconv.convert_into(data, memoryview(bytearray(8))[::2]), ValueError,
         "C-contiguous"),
        (lambda: eolconv.count(12), TypeError, "str or a bytes-like"),
        (lambda: eolconv.count(memoryview(data)[::2]), ValueError, "C-contiguous"),
        (lambda: eolconv.count(), TypeError, "argument"),
        (lambda: eolconv.Converter("cr"), ValueError, "style must be"),
        (lambda: eolconv.Converter(sub="skip"), ValueError, "sub must be 'end' or 'data'"),
        (lambda: eolconv.Converter(sub="error"), ValueError, "for a Converter"),
        (lambda: eolconv.Converter().convert(3.5), TypeError, "str or a bytes-like"),
        (lambda: eolconv.Converter.__new__(eolconv.Converter).convert(b""), RuntimeError,
         "__init__"),
    ]
    for call, error, message in cases:
        with pytest.raises(error, match=re.escape(message)):
            call()
    readonly_map.close()


@pytest.mark.parametrize("offset", [1, 2, 64])
def test_overlap_is_refused(offset):
    buffer = bytearray(b"a\r\nb\r" * 100 + bytes(1000))
    before = bytes(buffer)
    view = memoryview(buffer)
    calls = [
        lambda: eolconv.convert_into(view[:500], buffer, "dos"),
        lambda: eolconv.convert_into(view[:500], view[offset:], "unix"),
        lambda: eolconv.convert_into(view[offset:500 + offset], view[:500], "mac"),
    ]
    for call in calls:
        with pytest.raises(ValueError, match="overlaps"):
            call()
        assert buffer == before


def test_threads_convert_at_once():
    rng = make_rng("threads")
    inputs = [random_bytes(rng, 300000) for _ in range(8)]
    wanted = [{style: reference(data, style) for style in STYLES} for data in inputs]
    failures = []
    start = threading.Barrier(len(inputs))

    def work(index):
        data = inputs[index]
        start.wait()
        for round_number in range(6):
            style = STYLES[(index + round_number) % 3]
            converter = eolconv.Converter(style)
            chunked = b"".join(converter.convert(data[i:i + 70000])
                               for i in range(0, len(data), 70000))
            out = bytearray(2 * len(data))
            count = eolconv.convert_into(data, out, style)
            if not (eolconv.convert(data, style) == chunked == out[:count] ==
                    wanted[index][style]):
                failures.append((index, style))

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(inputs))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


BIG_TEXT = "line\r\n" * (4 << 20)
GIL_CALLS = {
    "convert bytes": lambda: eolconv.convert(BIG_TEXT.encode(), "dos"),
    "convert str": lambda: eolconv.convert(BIG_TEXT, "mac"),
    "convert wide str": lambda: eolconv.convert(BIG_TEXT + "\u65e5", "dos"),
    "convert_into": lambda: eolconv.convert_into(BIG_TEXT.encode(), bytearray(len(BIG_TEXT))),
    "Converter": lambda: eolconv.Converter("unix").convert(BIG_TEXT.encode()),
    "count bytes": lambda: eolconv.count(BIG_TEXT.encode() * 4),
    "count wide str": lambda: eolconv.count(BIG_TEXT + "\u65e5"),
}


@pytest.mark.parametrize("call", GIL_CALLS.values(), ids=GIL_CALLS.keys())
def test_the_gil_is_released_on_a_large_input(call):
    # With a switch interval this long, a waiting thread gets the GIL only
    # when the running one lets it go: here, only inside the call.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        for _ in range(5):
            go = threading.Lock()
            go.acquire()
            ran = []
            waiting = threading.Thread(target=lambda: go.acquire() and ran.append(True))
            waiting.start()
            go.release()
            call()
            ran_during_call = bool(ran)
            waiting.join()
            if ran_during_call:
                break
    finally:
        sys.setswitchinterval(interval)
    assert ran_during_call


def test_a_converter_runs_one_chunk_at_a_time():
    # While one thread converts a large chunk, without the GIL, another one
    # that calls the same Converter must wait for it: two calls at once
    # would run one state twice over.
    converter = eolconv.Converter("dos")
    big = BIG_TEXT.encode()
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        for _ in range(5):
            go = threading.Lock()
            go.acquire()
            steps = []

            def second_caller():
                go.acquire()
                steps.append("called")
                converter.convert(b"x\r")
                steps.append("returned")

            waiting = threading.Thread(target=second_caller)
            waiting.start()
            go.release()
            converter.convert(big)
            seen_during_call = list(steps)
            waiting.join()
            if seen_during_call:
                break
    finally:
        sys.setswitchinterval(interval)
    assert seen_during_call == ["called"]


def calls_of_every_kind(data, text, out):
    """One round of every entry point, with its error paths."""
    for style in STYLES:
        eolconv.convert(data, style)
        eolconv.convert(text, style)
        eolconv.convert(text.encode("latin-1", "replace").decode("latin-1"), style)
        eolconv.convert_into(data, out, style)
        converter = eolconv.Converter(style, sub="data")
        converter.convert(data[:1000])
        converter.convert(text[:1000])
    for bad in (lambda: eolconv.convert_into(data, out[:10]),
                lambda: eolconv.convert_into(data, out, "dos "),
                lambda: eolconv.convert_into(out, out, "dos"),
                lambda: eolconv.convert(memoryview(data)[::2])):
        with pytest.raises((TypeError, ValueError)):
            bad()


def test_memory_does_not_grow_over_many_calls():
    rng = make_rng("memory")
    data = random_bytes(rng, 40000)
    text = random_text(rng, 20000, "astral")
    out = bytearray(2 * len(data))
    calls_of_every_kind(data, text, out)
    references = (sys.getrefcount(data), sys.getrefcount(text), sys.getrefcount(out))

    gc.collect()
    tracemalloc.start()
    calls_of_every_kind(data, text, out)
    start, _ = tracemalloc.get_traced_memory()
    for _ in range(300):
        calls_of_every_kind(data, text, out)
    gc.collect()
    end, _ = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    # Each round allocates well over 300 KB; one leaked result per round
    # would add 12 MB at least.
    assert end - start < 100_000
    # A view not released keeps a reference to its object, and a bytearray
    # with a view on it cannot change size.
    assert (sys.getrefcount(data), sys.getrefcount(text), sys.getrefcount(out)) == references
    out.append(0)
    del out[-1]


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer keeps freed memory back; tracemalloc covers it")
def test_resident_memory_does_not_grow():
    def resident_bytes():
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

    data = random_bytes(make_rng("rss"), 1 << 20)
    text = data.decode("latin-1")
    out = bytearray(2 * len(data))
    calls_of_every_kind(data, text, out)
    start = resident_bytes()
    for _ in range(100):
        calls_of_every_kind(data, text, out)
    # A leak of any result would be at least 100 MB here.
    assert resident_bytes() - start < 32 << 20


def test_module_names_and_version():
    assert sorted(eolconv.__all__) == ["Converter", "Counts", "SubError", "__version__", "convert",
                                       "convert_into", "count", "kernel"]
    header = (ROOT / "include" / "eolconv.h").read_text()
    version = re.search(r'#define EOLCONV_VERSION_STRING "([^"]+)"', header).group(1)
    assert eolconv.__version__ == version
    assert eolconv.kernel in {"avx512", "avx2", "sse2", "neon", "scalar"}
    expected = os.environ.get("EOLCONV_EXPECT_KERNEL")
    if expected:
        assert eolconv.kernel == expected

    converter = eolconv.Converter("mac", sub="data")
    assert (converter.style, converter.sub, converter.ended) == ("mac", "data", False)
    with pytest.raises(AttributeError):
        converter.ended = True


def test_stubs_name_what_the_module_has():
    package = pathlib.Path(eolconv.__file__).parent
    assert (package / "py.typed").exists()
    tree = ast.parse((package / "_eolconv.pyi").read_text())
    stubbed = set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            stubbed.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            stubbed.add(node.target.id)
    assert {"convert", "convert_into", "count", "Converter", "Counts", "SubError",
            "__version__", "kernel"} <= stubbed
    assert set(eolconv.__all__) <= stubbed
    for stub in (n for n in tree.body if isinstance(n, ast.ClassDef)):
        for node in stub.body:
            name = node.target.id if isinstance(node, ast.AnnAssign) else node.name
            if isinstance(node, ast.AnnAssign) and stub.name == "SubError":
                continue  # set on each raised error, not on the class
            assert hasattr(getattr(eolconv, stub.name), name), (stub.name, name)
