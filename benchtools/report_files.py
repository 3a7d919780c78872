"""The report files of a job or series folder: stale ones removed before a new report, and the
page announced once it is written."""

import os


def remove_stale(*paths):
    """Removes report files a folder used again still holds, so that they cannot pass for this
    job's or series' own."""
    for path in paths:
        if os.path.exists(path):
            os.remove(path)


def announce_page(page):
    """Prints where the report page is, when it was written."""
    if os.path.exists(page):
        print(f"Page: {page}", flush=True)
