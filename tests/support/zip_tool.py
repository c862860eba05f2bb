#!/usr/bin/env python3
"""Python's zipfile on the other side of the ZIP layer's tests.

make OUT_DIR DATA   writes py_stored.zip, py_deflate.zip, py_bzip2.zip, py_lzma.zip,
                    py_stream.zip (written to an unseekable stream, so with data
                    descriptors) and py_zip64.zip (ZIP64 local extra fields); each holds
                    "data.bin" with DATA's bytes and an empty "empty.txt".
check ARCHIVE...    for each archive in turn, tests every member's CRC-32, then prints
                    one line per member: name|method|mode in octal|Y-M-D h:m:s|is_dir,
                    and finally comment=LEN.
"""
import sys
import zipfile


class Unseekable:
    def __init__(self, f):
        self.f = f

    def write(self, b):
        return self.f.write(b)

    def flush(self):
        self.f.flush()


def make(out_dir, data_path):
    data = open(data_path, "rb").read()
    for name, method in [("stored", zipfile.ZIP_STORED), ("deflate", zipfile.ZIP_DEFLATED),
                         ("bzip2", zipfile.ZIP_BZIP2), ("lzma", zipfile.ZIP_LZMA)]:
        with zipfile.ZipFile(f"{out_dir}/py_{name}.zip", "w", method) as z:
            z.writestr("data.bin", data)
            z.writestr("empty.txt", b"")
    with open(f"{out_dir}/py_stream.zip", "wb") as raw:
        with zipfile.ZipFile(Unseekable(raw), "w", zipfile.ZIP_DEFLATED) as z:
            with z.open("data.bin", "w") as m:
                m.write(data)
            with z.open("empty.txt", "w") as m:
                pass
    with zipfile.ZipFile(f"{out_dir}/py_zip64.zip", "w", zipfile.ZIP_DEFLATED) as z:
        with z.open("data.bin", "w", force_zip64=True) as m:
            m.write(data)
        with z.open("empty.txt", "w", force_zip64=True) as m:
            pass


def check(path):
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
        if bad is not None:
            print(f"bad member {bad}", file=sys.stderr)
            sys.exit(1)
        for i in z.infolist():
            y, mo, d, h, mi, s = i.date_time
            print(f"{i.filename}|{i.compress_type}|{i.external_attr >> 16:o}|"
                  f"{y}-{mo}-{d} {h}:{mi}:{s}|{int(i.is_dir())}")
        print(f"comment={len(z.comment)}")


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    else:
        for path in sys.argv[2:]:
            check(path)
