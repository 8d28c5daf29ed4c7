#!/usr/bin/env python3
"""Build-time icon writer: packs square 32-bit PNG images into one Windows .ico file.

    write_ico.py OUTPUT.ico IMAGE.png...

Each image is stored as it is (an ICO entry may hold a PNG), smallest first. An image that is
not a square 8-bit RGBA PNG of at most 256 pixels is refused, so the icon never carries an
image of the wrong size or depth.
"""
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
RGBA = 6


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(PNG_SIGNATURE) or data[12:16] != b"IHDR":
        sys.exit(f"{path}: not a PNG file")
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    if width != height or not 1 <= width <= 256:
        sys.exit(f"{path}: {width}x{height}, an icon image must be square and at most 256 pixels")
    if depth != 8 or colour != RGBA:
        sys.exit(f"{path}: an icon image must be 8-bit RGBA (32 bits per pixel)")
    return width, data


def write_ico(output, images):
    images = sorted(images)
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for size, data in images:
        # Width and height 0 stand for 256; 1 plane, 32 bits per pixel.
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(output, "wb") as f:
        f.write(header + entries + b"".join(data for _, data in images))


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: write_ico.py OUTPUT.ico IMAGE.png...")
    write_ico(sys.argv[1], [read_png(path) for path in sys.argv[2:]])


if __name__ == "__main__":
    main()
