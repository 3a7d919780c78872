"""The launcher's own standard streams, made safe for careless use: a closed stream gets
/dev/null in its place (so that no file the job opens takes its number), and a stream that
fails (a closed pipe, `| head -1`, /dev/full) is from then on written to /dev/null instead of
ending benchjob with a traceback. The job's folder gets its files and report either way.

Python 3 standard library.
"""

import os
import sys


def _null_onto(fd):
    null = os.open(os.devnull, os.O_RDWR)
    if null != fd:
        os.dup2(null, fd)
        os.close(null)


class _TolerantStream:
    """A text stream whose failures turn it into /dev/null instead of raising."""

    def __init__(self, stream, fd):
        self._stream = stream
        self._fd = fd

    def _failed(self):
        # The descriptor, which children inherit, goes to /dev/null too.
        _null_onto(self._fd)
        self._stream = open(self._fd, "w", closefd=False, errors="replace")

    def write(self, text):
        try:
            return self._stream.write(text)
        except (OSError, ValueError):
            self._failed()
            return len(text)

    def flush(self):
        try:
            self._stream.flush()
        except (OSError, ValueError):
            self._failed()

    @property
    def buffer(self):
        return _TolerantBuffer(self)

    def __getattr__(self, name):
        return getattr(self._stream, name)


class _TolerantBuffer:
    """The byte side of a tolerant stream."""

    def __init__(self, owner):
        self._owner = owner

    def write(self, data):
        try:
            self._owner._stream.flush()
            return self._owner._stream.buffer.write(data)
        except (OSError, ValueError):
            self._owner._failed()
            return len(data)

    def flush(self):
        try:
            self._owner._stream.buffer.flush()
        except (OSError, ValueError):
            self._owner._failed()


def make_safe():
    """Called first thing: fills closed descriptors 0 to 2 and wraps stdout and stderr."""
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
        except OSError:
            _null_onto(fd)
    for name, fd in (("stdout", 1), ("stderr", 2)):
        stream = getattr(sys, name)
        if stream is None:
            stream = open(fd, "w", closefd=False, errors="replace")
        setattr(sys, name, _TolerantStream(stream, fd))
