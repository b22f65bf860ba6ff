"""Rewrites the line terminators of text in memory.

Every CR LF, lone CR and lone LF becomes the terminator of one style:
'dos' (CR LF), 'mac' (CR) or 'unix' (LF). Every other character is kept.
The default style is 'unix', while the eolconv program writes CR LF unless
told otherwise. By default the first SUB (0x1A, Ctrl-Z) ends the text; with
sub='data' it is an ordinary character, and with sub='error' convert and
convert_into raise SubError at it.

    >>> import eolconv
    >>> eolconv.convert(b"one\\r\\ntwo\\rthree\\n")
    b'one\\ntwo\\nthree\\n'

count gives the terminators a text holds, without converting it:

    >>> eolconv.count(b"one\\r\\ntwo\\rthree\\n")
    eolconv.Counts(crlf=1, cr=1, lf=1)

kernel names the conversion kernel picked for this CPU; every kernel gives
the same bytes.
"""

from ._eolconv import Converter, Counts, SubError, __version__, convert, convert_into, count, kernel

__all__ = ["Converter", "Counts", "SubError", "__version__", "convert", "convert_into", "count",
           "kernel"]
