"""Names that are not UTF-8 (paths, host names) in job.json. Python reads such a byte as a lone
surrogate (surrogateescape), which JSON cannot carry as text that benchreport accepts; each such
byte is written instead as the four characters \\xNN (a backslash, x, two hex digits), so the
name stays readable and tells which bytes were not UTF-8. A name that holds a backslash followed
by x and two hex digits of its own is written as it is: the form is for reading, not for
reversing.

Python 3 standard library.
"""

import json
import os
import sys


def readable(text):
    """text with every byte that was not UTF-8 as \\xNN."""
    try:
        text.encode("utf-8")
        return text
    except UnicodeEncodeError:
        return text.encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace")


def readable_document(value):
    """The document with every string in it (keys too) made readable."""
    if isinstance(value, str):
        return readable(value)
    if isinstance(value, dict):
        return {readable_document(key): readable_document(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [readable_document(item) for item in value]
    return value


def write_whole(path, document):
    """Writes the document to path as JSON, readable as above and whole (a temporary name, then a
    rename); path, or None when it could not be written (told on stderr)."""
    temporary = path + ".tmp"
    try:
        with open(temporary, "w") as f:
            json.dump(readable_document(document), f, indent=2)
            f.write("\n")
        os.replace(temporary, path)
    except OSError as error:
        sys.stderr.write(f"benchjob: cannot write {path} ({error.strerror})\n")
        try:
            os.remove(temporary)
        except OSError:
            pass
        return None
    return path
