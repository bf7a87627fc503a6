#!/usr/bin/python3
"""Independent checks of compound files for the engine's interoperability tests,
built on Debian's olefile.

  dump FILE             one line per element: path, type, size, CRC-32 of the
                        data
  check FILE            the same, after checking every sibling tree (order and
                        red-black rules)
  overwrite FILE PATH SEED
                        rewrites a stream in place through olefile with the
                        bytes (SEED + 7 * i) % 256
  make-v4 FILE          writes a version 4 file (4096-byte sectors) by hand from
                        the format description: root stream "big" (10000 bytes,
                        regular sectors) and storage "dir" with stream "small"
                        (100 bytes, in the mini stream)
"""
import struct
import sys
import zlib

import olefile


def key(name):
    return (len(name), [ord(c.upper()) if len(c.upper()) == 1 else ord(c) for c in name])


def check_tree(ole, sid):
    """Returns (black height, sorted names) of the sibling tree below sid."""
    if sid == olefile.NOSTREAM:
        return 1, []
    e = ole.direntries[sid]
    lh, left = check_tree(ole, e.sid_left)
    rh, right = check_tree(ole, e.sid_right)
    if lh != rh:
        raise SystemExit("unequal black height below %r" % e.name)
    for side in (e.sid_left, e.sid_right):
        if side != olefile.NOSTREAM and e.color == 0 and ole.direntries[side].color == 0:
            raise SystemExit("red entry %r has a red child" % e.name)
    names = left + [e.name] + right
    keys = [key(n) for n in names]
    if any(a >= b for a, b in zip(keys, keys[1:])):
        raise SystemExit("siblings out of order: %r" % names)
    return lh + (1 if e.color == 1 else 0), names


def dump(path, trees):
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
    stack = [0] if trees else []
    while stack:
        sid = stack.pop()
        e = ole.direntries[sid]
        if e.sid_child != olefile.NOSTREAM:
            if ole.direntries[e.sid_child].color != 1:
                raise SystemExit("tree top below %r is not black" % e.name)
            check_tree(ole, e.sid_child)
        for kid in e.kids:
            if kid.entry_type == olefile.STGTY_STORAGE:
                stack.append(kid.sid)
    lines = []
    for entry in ole.listdir(streams=True, storages=True):
        name = "/".join(entry)
        if ole.get_type(entry) == olefile.STGTY_STORAGE:
            lines.append("%s\tstorage\t0\t0" % name)
        else:
            data = ole.openstream(entry).read()
            lines.append("%s\tstream\t%d\t%08x" % (name, len(data), zlib.crc32(data)))
    for line in sorted(lines):
        print(line)


def overwrite(path, stream, seed):
    ole = olefile.OleFileIO(path, write_mode=True)
    size = ole.get_size(stream)
    ole.write_stream(stream, bytes((seed + 7 * i) % 256 for i in range(size)))
    ole.close()


def make_v4(path):
    ss = 4096
    free, end, fatsect, nostream = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF
    big = bytes((3 * i) % 251 for i in range(10000))
    small = bytes((5 * i) % 253 for i in range(100))
    header = bytearray(ss)
    header[0:8] = bytes([0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1])
    struct.pack_into("<HHHHH", header, 24, 0x3E, 4, 0xFFFE, 12, 6)
    struct.pack_into("<IIIIIIIII", header, 40, 1, 1, 1, 0, 4096, 2, 1, end, 0)
    struct.pack_into("<I", header, 76, 0)
    for i in range(1, 109):
        struct.pack_into("<I", header, 76 + 4 * i, free)
    fat = [fatsect, end, end, end, 5, 6, end] + [free] * (1024 - 7)
    minifat = [1, end] + [free] * (1024 - 2)

    def entry(name, kind, color, left, right, child, start, size):
        e = bytearray(128)
        raw = name.encode("utf-16-le")
        e[0:len(raw)] = raw
        struct.pack_into("<HBBIII", e, 64, len(raw) + 2 if name else 0, kind, color, left, right, child)
        struct.pack_into("<IQ", e, 116, start, size)
        return e

    directory = bytearray()
    directory += entry("Root Entry", 5, 1, nostream, nostream, 1, 3, 128)
    directory += entry("dir", 1, 1, 2, nostream, 3, 0, 0)
    directory += entry("big", 2, 0, nostream, nostream, nostream, 4, len(big))
    directory += entry("small", 2, 1, nostream, nostream, nostream, 0, len(small))
    for _ in range(4, ss // 128):
        directory += entry("", 0, 0, nostream, nostream, nostream, 0, 0)
    mini = small.ljust(ss, b"\0")
    with open(path, "wb") as f:
        f.write(header)
        f.write(struct.pack("<1024I", *fat))
        f.write(directory)
        f.write(struct.pack("<1024I", *minifat))
        f.write(mini)
        f.write(big.ljust(3 * ss, b"\0"))


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "dump":
        dump(sys.argv[2], False)
    elif cmd == "check":
        dump(sys.argv[2], True)
    elif cmd == "overwrite":
        overwrite(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif cmd == "make-v4":
        make_v4(sys.argv[2])
    else:
        raise SystemExit("unknown command " + cmd)
