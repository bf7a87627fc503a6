#!/usr/bin/python3
# Writes the golden dump files of dump_test.cpp from a description of the dump
# file forms of its own, independent of the library's writer. Run it in this
# folder after a change of the forms or of the test's dumps, and review the diff.
import struct

BLOB = bytes([0x00, 0x14, 0x15, 0x41, 0x7F, 0xFD, 0xFE, 0xFF, 0x0A, 0x20,
              0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x80, 0x90, 0xA0, 0x10])

# (name, [(property name, kind, value)], [children]); the same tree dump_test builds.
TREE = ("doc",
        [("title", "string", "Q's & \"x\""), ("n", "int", -42), ("pi", "double", 3.14159),
         ("c", "char", "Z"), ("w", "wchar", "\u00e9"), ("ws", "wstring", "h\u00e9\u20ac"),
         ("yes", "bool", True), ("no", "bool", False), ("blob", "binary", BLOB), ("tail", "int", 7)],
        [("page", [("index", "int", 1)],
          [("empty", [], []), ("line", [("text", "string", "hello")], [])]),
         ("hollow", [], [("inner", [], [])])])

CODES = {"string": 3, "int": 4, "double": 5, "binary": 6, "char": 9, "wchar": 10, "wstring": 11, "bool": 8}


def empty(obj):
    return not obj[1] and not obj[2]


def hex_block(data):
    rows = []
    for at in range(0, len(data), 16):
        part = data[at:at + 16]
        row = "%04x: " % at
        row += "".join("%02x " % b for b in part) + "   " * (16 - len(part))
        row += "".join(chr(b) if 0x15 <= b <= 0xFD else "." for b in part) + " " * (16 - len(part))
        rows.append(row)
    return "\n" + "\n".join(rows)


# The text form is built as Latin-1 text, so that each character is one byte of
# the file: texts enter as their UTF-8 bytes, the hex block's characters as raw bytes.
def u8(text):
    return text.encode().decode("latin-1")


def text_value(kind, value):
    if kind == "string":
        return "'%s'" % u8(value)
    if kind == "int":
        return "'%d'" % value
    if kind == "double":
        return "'%f'" % value
    if kind in ("char", "wchar", "wstring"):
        return "'%s'" % u8(value)
    if kind == "bool":
        return "'TRUE '" if value else "'FALSE'"
    return hex_block(value)


def text_object(obj, depth):
    if empty(obj):
        return ""
    name, props, children = obj
    ind = " " * (3 * depth)
    out = "\n%sBEGIN OBJECT '%s'\n%sProperties:\n" % (ind, name, ind)
    for pname, kind, value in props:
        out += "%s- %s: %s\n" % (ind, pname, text_value(kind, value))
    for child in children:
        out += text_object(child, depth + 1)
    return out + "%sEND OBJECT '%s'\n" % (ind, name)


def binary_value(kind, value):
    if kind == "string":
        return value.encode()
    if kind == "int":
        return struct.pack("<i", value)
    if kind == "double":
        return struct.pack("<d", value)
    if kind == "char":
        return value.encode()
    if kind == "bool":
        return bytes([1 if value else 0])
    if kind in ("wchar", "wstring"):
        return value.encode("utf-16-le")
    return value


class Out:
    def __init__(self, header):
        self.data = bytearray(header)

    def record(self, tag, body):
        self.data += struct.pack("<II", len(self.data) + 8 + len(body), tag) + body


def binary_object(out, obj):
    if empty(obj):
        return
    name, props, children = obj
    out.record(1, name.encode())
    for pname, kind, value in props:
        out.record(2, pname.encode())
        out.record(CODES[kind], binary_value(kind, value))
    for child in children:
        binary_object(out, child)
    out.record(7, b"")


def graphics():
    # (kind, x1, y1, x2, y2, attrB, attrA, extra): the records dump_test adds.
    pixels = bytes([0xFF, 0xC0, 0x81, 0x40, 0x00, 0x3F])  # 1 bit per pixel, 10 x 3
    records = [(1, 1, 2, 3, 4, 9, 3, b""), (2, 5, 6, 7, 8, 9, 32, b""), (3, 10, 20, 0, 0, 9, 32, b"label"),
               (4, 30, 40, 0, 0, 0, 0, struct.pack("<III", 10, 3, 1) + pixels),
               (3, 0, 0, 0, 0, 0xFFFFFFFF, 32, b"")]
    out = Out(b"DUMP1.0\0")
    for kind, x1, y1, x2, y2, b, a, extra in records:
        out.record(kind, struct.pack("<IIIIII", x1, y1, x2, y2, b, a) + extra)
    return bytes(out.data) + struct.pack("<I", 0)


with open("tree_text.dat", "wb") as f:
    f.write(("DUMP1.0\n" + text_object(TREE, 0)).encode("latin-1"))
binary = Out(b"DUMP1.0\0")
binary_object(binary, TREE)
with open("tree_binary.dat", "wb") as f:
    f.write(binary.data)
with open("graphics.dat", "wb") as f:
    f.write(graphics())
