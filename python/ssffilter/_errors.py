"""The exceptions of ssffilter, and how a failed read becomes one."""

from __future__ import annotations

import os
from typing import Dict, Optional, Type

from . import _ssffilter


class Error(Exception):
    """Base of the errors a document raises.

    ``str(error)`` is one line naming the file and the reason.  ``path`` is
    the file's path (None for bytes and file objects), ``code`` the result
    code (ssfcat's exit code) and ``result`` its short name, such as
    ``"damaged"``.
    """

    path: Optional[str]
    code: int
    result: str

    def __init__(self, message: str, path: Optional[str] = None, code: int = 0,
                 result: str = "") -> None:
        super().__init__(message)
        self.path = path
        self.code = code
        self.result = result


class NotSpreadsheetError(Error):
    """The file is not an Enable SpreadSheet file (empty, too short, or
    another format); its result is "not-enable"."""


#: The name NotSpreadsheetError had first, kept as an alias: either
#: catches the other's raise.
NotEnableFileError = NotSpreadsheetError


class DamagedFileError(Error):
    """The file has no end record, or a record header cannot be read."""


class ModuleError(Error):
    """The filter module is missing or unusable; the message names every path tried."""


class LimitError(Error):
    """A work limit (max_cells or max_seconds) stopped the read."""


class SheetMovedError(RuntimeError):
    """A ``rows()`` or ``cells()`` generator was stepped after its sheet
    moved under it (``seek``, ``close``, or a newer generator)."""


# The reader library's result codes, by their short names.
_CODE = _ssffilter.STATUS_CODES

_BY_CODE: Dict[int, Type[Error]] = {
    _CODE["not-enable"]: NotSpreadsheetError,
    _CODE["damaged"]: DamagedFileError,
    _CODE["module-error"]: ModuleError,
    _CODE["limit-reached"]: LimitError,
}

_IO_ERROR, _USAGE, _INTERRUPTED = _CODE["io-error"], _CODE["usage"], _CODE["interrupted"]

def _os_error(message: str, number: int) -> OSError:
    """The OSError subclass for errno number (FileNotFoundError, ...).

    The reader's message is "NAME: REASON"; NAME becomes the filename."""
    if not number:
        return OSError(message)
    text = os.strerror(number)
    suffix = ": " + text
    name = message[: -len(suffix)] if message.endswith(suffix) else message
    return OSError(number, text, name)


def make(code: int, result: str, message: str, path: Optional[str],
         os_error: int = 0) -> BaseException:
    """The exception for a failed result: an Error subclass, OSError or ValueError."""
    if code == _IO_ERROR:
        return _os_error(message, os_error)
    if code == _USAGE:
        return ValueError(message)
    if code == _INTERRUPTED:
        return KeyboardInterrupt(message)
    return _BY_CODE.get(code, Error)(message, path or None, code, result)
