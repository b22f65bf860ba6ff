import sys
from typing import Literal, final, overload

if sys.version_info >= (3, 12):
    from collections.abc import Buffer
else:
    from typing_extensions import Buffer

_Style = Literal["dos", "mac", "unix"]
_Sub = Literal["end", "data"]
_OneShotSub = Literal["end", "data", "error"]

__version__: str
kernel: str

class SubError(ValueError):
    offset: int
    written: int

@overload
def convert(data: str, style: _Style = "unix", *, sub: _OneShotSub = "end") -> str: ...
@overload
def convert(data: Buffer, style: _Style = "unix", *, sub: _OneShotSub = "end") -> bytes: ...
def convert_into(
    data: Buffer, out: Buffer, style: _Style = "unix", *, sub: _OneShotSub = "end"
) -> int: ...

@final
class Counts(tuple[int, int, int]):
    @property
    def crlf(self) -> int: ...
    @property
    def cr(self) -> int: ...
    @property
    def lf(self) -> int: ...

def count(data: str | Buffer, /) -> Counts: ...

class Converter:
    def __init__(self, style: _Style = "unix", *, sub: _Sub = "end") -> None: ...
    @overload
    def convert(self, chunk: str) -> str: ...
    @overload
    def convert(self, chunk: Buffer) -> bytes: ...
    @property
    def ended(self) -> bool: ...
    @property
    def style(self) -> _Style: ...
    @property
    def sub(self) -> _Sub: ...
