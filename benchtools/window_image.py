"""A window's picture: its pixels as the X server holds them (python3-xlib), as RGB rows top to
bottom, and a PNG of them written with the standard library (zlib and struct).

    window_pixels(connection, window) -> (width, height, rgb)
        rgb: 3 bytes a pixel (red, green, blue), width * 3 bytes a row, rows top to bottom
    write_png(path, width, height, rgb)
"""

import os
import struct
import zlib

from Xlib import X

from .xserver import XFailure

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# The most a window's pixels are read at a time.
STRIP_BYTES = 512 * 1024


def _visual(screen, visual_id):
    for depth in screen.allowed_depths:
        for visual in depth.visuals:
            if visual.visual_id == visual_id:
                return visual
    return None


def _channel_bytes(visual, lsb_first):
    """Where red, green and blue sit among a 32-bit pixel's 4 bytes; None unless each is one
    whole byte."""
    places = []
    for mask in (visual.red_mask, visual.green_mask, visual.blue_mask):
        shift = (mask & -mask).bit_length() - 1
        if mask >> shift != 0xFF or shift % 8:
            return None
        places.append(shift // 8 if lsb_first else 3 - shift // 8)
    return places


def rgb_from_zpixmap(data, width, height, stride, places):
    """RGB rows of 32-bit pixels whose red, green and blue bytes are at places."""
    if stride != width * 4:
        data = b"".join(data[row * stride:row * stride + width * 4] for row in range(height))
    rgb = bytearray(width * height * 3)
    for channel, place in enumerate(places):
        rgb[channel::3] = data[place::4]
    return bytes(rgb)


def window_pixels(connection, window):
    """(width, height, RGB bytes, rows top to bottom) of what the window shows. The window must
    be mapped and wholly on its screen (XFailure otherwise)."""
    target = connection.display.create_resource_object("window", int(window))
    what = f"the pixels of window {hex(int(window))}"

    def read():
        geometry = target.get_geometry()
        # In strips: python-xlib gathers a reply by joining what each read brings, so a whole
        # window's 8 MB in one reply costs it about 0.1 s, and strips a fifth of that.
        rows = max(1, STRIP_BYTES // (geometry.width * 4))
        strips = [target.get_image(0, top, geometry.width, min(rows, geometry.height - top),
                                   X.ZPixmap, 0xFFFFFFFF)
                  for top in range(0, geometry.height, rows)]
        return geometry.width, geometry.height, strips
    width, height, strips = connection.call(read, what)
    image = strips[0]
    info = connection.display.display.info
    formats = [f for f in info.pixmap_formats if f.depth == image.depth]
    visual = _visual(connection.screen, image.visual)
    places = None
    if formats and formats[0].bits_per_pixel == 32 and visual is not None:
        places = _channel_bytes(visual, info.image_byte_order == X.LSBFirst)
    if places is None:
        raise XFailure(f"cannot read {what}: depth {image.depth} is not 8 bits a channel in "
                       "32-bit pixels")
    pad = formats[0].scanline_pad
    stride = (width * 32 + pad - 1) // pad * pad // 8
    data = b"".join(strip.data for strip in strips)
    return width, height, rgb_from_zpixmap(data, width, height, stride, places)


def _chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data)))


def png_bytes(width, height, rgb):
    """A PNG of 8-bit RGB rows, top to bottom, no filter."""
    row = width * 3
    raw = b"".join(b"\x00" + rgb[y * row:(y + 1) * row] for y in range(height))
    return (PNG_SIGNATURE +
            _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            _chunk(b"IDAT", zlib.compress(raw, 6)) + _chunk(b"IEND", b""))


def write_png(path, width, height, rgb):
    """Writes the PNG whole or not at all (a temporary file renamed over path)."""
    temporary = path + ".tmp"
    with open(temporary, "wb") as f:
        f.write(png_bytes(width, height, rgb))
    os.replace(temporary, path)
