"""Reads the screen dumps of xwd (ZPixmap, 24 or 32 bits per pixel) and writes them as PNG.

Only the standard library: the desktop tests need no image tool beyond xwd itself.
"""
import struct
import zlib


class Image:
    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows  # rows: list of bytes, RGB

    def pixel(self, x, y):
        r = self.rows[y]
        return r[3 * x], r[3 * x + 1], r[3 * x + 2]

    def crop(self, x, y, w, h):
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        return Image(x1 - x0, y1 - y0, [self.rows[j][3 * x0:3 * x1] for j in range(y0, y1)])

    def write_png(self, path):
        raw = b"".join(b"\0" + row for row in self.rows)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def sample_xwd(path, box, step):
    """The pixels of box (x, y, w, h) at every step-th column and row, as (r, g, b): far
    quicker than read_xwd for a picture looked at only in outline."""
    data = open(path, "rb").read()
    header, width, height, depth_bytes, masks, offset, bytes_per_line, little = _layout(data)
    x0, y0, w, h = box
    out = []
    for y in range(max(0, y0), min(height, y0 + h), step):
        row = offset + y * bytes_per_line
        for x in range(max(0, x0), min(width, x0 + w), step):
            at = row + x * depth_bytes
            v = int.from_bytes(data[at:at + depth_bytes], "little" if little else "big")
            out.append(tuple((v & m) >> s for m, s in masks))
    return out


def _layout(data):
    order = ">" if struct.unpack(">I", data[4:8])[0] == 7 else "<"
    (header_size, _version, pixmap_format, _depth, width, height, _xoff, byte_order, _unit, _bit_order, _pad,
     bits_per_pixel, bytes_per_line, _visual_class, red_mask, green_mask, blue_mask, _bits_rgb, _entries,
     ncolors, _ww, _wh, _wx, _wy, _border) = struct.unpack(order + "25I", data[:100])
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise ValueError(f"unsupported xwd dump: format {pixmap_format}, {bits_per_pixel} bits per pixel")

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    masks = [(m, shift(m)) for m in (red_mask, green_mask, blue_mask)]
    return header_size, width, height, bits_per_pixel // 8, masks, header_size + ncolors * 12, bytes_per_line, byte_order == 0


def read_xwd(path):
    data = open(path, "rb").read()
    header_size = struct.unpack(">I", data[:4])[0]
    order = ">" if struct.unpack(">I", data[4:8])[0] == 7 else "<"  # file version 7
    (header_size, _version, pixmap_format, depth, width, height, _xoff, byte_order, _unit, _bit_order, _pad,
     bits_per_pixel, bytes_per_line, _visual_class, red_mask, green_mask, blue_mask, _bits_rgb, _entries,
     ncolors, _ww, _wh, _wx, _wy, _border) = struct.unpack(order + "25I", data[:100])
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise ValueError(f"unsupported xwd dump: format {pixmap_format}, {bits_per_pixel} bits per pixel")
    offset = header_size + ncolors * 12
    step = bits_per_pixel // 8
    pixel_order = "<" if byte_order == 0 else ">"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
        if step == 4:
            values = struct.unpack(pixel_order + f"{width}I", line)
        else:
            values = [int.from_bytes(line[i:i + 3], "little" if byte_order == 0 else "big") for i in range(0, len(line), 3)]
        row = bytearray(3 * width)
        for x, v in enumerate(values):
            row[3 * x] = (v & red_mask) >> rs
            row[3 * x + 1] = (v & green_mask) >> gs
            row[3 * x + 2] = (v & blue_mask) >> bs
        rows.append(bytes(row))
    return Image(width, height, rows)
