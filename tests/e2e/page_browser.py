"""A real browser for the report pages: Debian's chromium, headless, driven through the DevTools
protocol over a pipe (--remote-debugging-pipe: NUL-separated JSON on descriptors 3 and 4), with
the Python standard library only.

A page is opened from its file; everything the page logs as an error, every exception it throws
and every request it makes are recorded, so that a test can say that it loaded cleanly and
fetched nothing from outside the file."""

import base64
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import zlib

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")


class Browser:
    """One headless chromium; open() loads a page in a fresh tab."""

    def __init__(self, width=1280, height=1000):
        if CHROMIUM is None:
            raise RuntimeError("chromium is required (run scripts/install-deps.sh)")
        self.profile = tempfile.mkdtemp(prefix="page-browser-")
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()
        # The browser reads commands on descriptor 3 and writes answers and events on 4.
        command = [CHROMIUM, "--headless=new", "--remote-debugging-pipe", "--disable-gpu",
                   "--no-first-run", "--no-default-browser-check", "--disable-extensions",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--hide-scrollbars", "--mute-audio",
                   f"--user-data-dir={self.profile}", f"--window-size={width},{height}",
                   "about:blank"]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")

        def descriptors():
            # Either end may sit on 3 or 4 already: move both out of the way first.
            reading, writing = os.dup(to_browser_read), os.dup(from_browser_write)
            os.dup2(reading, 3)
            os.dup2(writing, 4)
            os.set_inheritable(3, True)
            os.set_inheritable(4, True)

        # The descriptors dup2 makes are inheritable; the rest of ours close on exec.
        self.process = subprocess.Popen(command, close_fds=False, preexec_fn=descriptors,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self._next_id = 0
        self._answers = {}
        self._events = []
        self._lock = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.session = None

    def _read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self._from_browser, 1 << 20)
            except OSError:
                chunk = b""
            if not chunk:
                with self._lock:
                    self._lock.notify_all()
                return
            *messages, pending = (pending + chunk).split(b"\0")
            with self._lock:
                for raw in messages:
                    message = json.loads(raw)
                    if "id" in message:
                        self._answers[message["id"]] = message
                    else:
                        self._events.append(message)
                self._lock.notify_all()

    def send(self, method, params=None, session=True, timeout=60):
        """The result of one command; raises on an error answer."""
        self._next_id += 1
        ident = self._next_id
        message = {"id": ident, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        with self._lock:
            while ident not in self._answers:
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    raise AssertionError(f"no answer to {method} within {timeout} s")
                self._lock.wait(left)
            answer = self._answers.pop(ident)
        if "error" in answer:
            raise AssertionError(f"{method}: {answer['error']}")
        return answer["result"]

    def events(self, method=None):
        with self._lock:
            return [e for e in self._events if method is None or e["method"] == method]

    def wait_event(self, method, timeout=60):
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                found = [e for e in self._events if e["method"] == method]
                if found:
                    return found[0]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"no {method} within {timeout} s")
                self._lock.wait(left)

    def open(self, path, timeout=60):
        """Opens the file in a fresh tab and waits for its load event; returns the seconds from
        the navigation to the load event."""
        target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)
        self.session = self.send("Target.attachToTarget",
                                 {"targetId": target["targetId"], "flatten": True},
                                 session=False)["sessionId"]
        for domain in ("Page", "Runtime", "Log", "Network"):
            self.send(f"{domain}.enable")
        with self._lock:
            self._events.clear()
        url = "file://" + os.path.abspath(path)
        started = time.monotonic()
        self.send("Page.navigate", {"url": url})
        self.wait_event("Page.loadEventFired", timeout)
        self.url = url
        return time.monotonic() - started

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page."""
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        if "exceptionDetails" in result:
            raise AssertionError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def problems(self):
        """Console errors, uncaught exceptions and log entries of level error, as texts."""
        found = []
        for event in self.events():
            params = event.get("params", {})
            if event["method"] == "Runtime.consoleAPICalled" and params["type"] in ("error",
                                                                                     "assert"):
                found.append("console: " + " ".join(str(a.get("value", a.get("description")))
                                                    for a in params["args"]))
            elif event["method"] == "Runtime.exceptionThrown":
                found.append("exception: " + json.dumps(params["exceptionDetails"])[:500])
            elif event["method"] == "Log.entryAdded" and params["entry"]["level"] == "error":
                found.append("log: " + params["entry"]["text"])
        return found

    def requests(self):
        """The URL of every request the page made, itself included."""
        return [e["params"]["request"]["url"] for e in self.events("Network.requestWillBeSent")]

    def screenshot(self, path, full_page=False):
        """Saves a PNG of the tab (of the whole page with full_page) and returns its bytes."""
        params = {"format": "png"}
        if full_page:
            params["captureBeyondViewport"] = True
            size = self.send("Page.getLayoutMetrics")["cssContentSize"]
            params["clip"] = {"x": 0, "y": 0, "width": size["width"],
                              "height": min(size["height"], 6000), "scale": 1}
        data = base64.b64decode(self.send("Page.captureScreenshot", params)["data"])
        with open(path, "wb") as f:
            f.write(data)
        return data

    def close(self):
        if self.process.poll() is None:
            try:
                self.send("Browser.close", session=False, timeout=10)
                self.process.wait(timeout=10)
            except (AssertionError, subprocess.TimeoutExpired, OSError):
                self.process.kill()
                self.process.wait()
        for fd in (self._to_browser, self._from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self.profile, ignore_errors=True)


def png_distinct_rows(data):
    """How many different pixel rows a PNG holds, counted on its filtered rows (a row's filter
    byte and bytes); a blank page gives one or two, a page with text and charts hundreds."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, chunks, header = 8, [], None
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            chunks.append(body)
        at += 12 + length
    width, height = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big")
    depth, colour_type, interlace = header[8], header[9], header[12]
    assert depth == 8 and colour_type in (2, 6) and interlace == 0, "unexpected PNG form"
    stride = width * (3 if colour_type == 2 else 4) + 1
    raw = zlib.decompress(b"".join(chunks))
    return len({raw[y * stride:(y + 1) * stride] for y in range(height)})
