#!/usr/bin/env python3
"""Regenerates the generated sample documents of this directory.

The small hand-written .gltf files next to this script are not touched; this
script writes only what is tedious to write by hand: the box (its vertex data,
its external buffer and its two little PNG images), the GLB containers and the
oversized external buffer of the file-size case. Run it from anywhere:

    python3 samples/make_samples.py

The output is deterministic, so a regenerated file only differs from the
committed one when this script changed.
"""

import base64
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

FLOAT = 5126
UNSIGNED_BYTE = 5121
UNSIGNED_SHORT = 5123
ARRAY_BUFFER = 34962
ELEMENT_ARRAY_BUFFER = 34963


def write(name, data):
    path = os.path.join(HERE, name)
    mode = "w" if isinstance(data, str) else "wb"
    with open(path, mode) as f:
        f.write(data)


def to_json(value, indent=0):
    """Readable JSON: objects one member per line, arrays of scalars on one line."""
    pad = "  " * indent
    inner = "  " * (indent + 1)
    if isinstance(value, dict):
        if not value:
            return "{}"
        members = [inner + to_json(k) + ": " + to_json(v, indent + 1) for k, v in value.items()]
        return "{\n" + ",\n".join(members) + "\n" + pad + "}"
    if isinstance(value, list):
        if not value:
            return "[]"
        if all(not isinstance(v, (dict, list)) for v in value):
            return "[" + ", ".join(to_json(v) for v in value) + "]"
        items = [inner + to_json(v, indent + 1) for v in value]
        return "[\n" + ",\n".join(items) + "\n" + pad + "]"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, str):
        return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'
    if isinstance(value, float) and value == int(value):
        return repr(value)
    return repr(value)


def glb(json_doc, bin_payload=None):
    """A GLB image: header, JSON chunk padded with spaces, optional BIN chunk padded with zeros."""
    text = json_doc.encode("utf-8")
    text += b" " * (-len(text) % 4)
    chunks = struct.pack("<II", len(text), 0x4E4F534A) + text
    if bin_payload is not None:
        payload = bin_payload + b"\0" * (-len(bin_payload) % 4)
        chunks += struct.pack("<II", len(payload), 0x004E4942) + payload
    return struct.pack("<III", 0x46546C67, 2, 12 + len(chunks)) + chunks


def png(width, height, rgba):
    """An uncompressed-filter RGBA PNG of one colour."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    row = b"\0" + bytes(rgba) * width
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * height, 9))
            + chunk(b"IEND", b""))


def floats(values):
    return struct.pack("<%df" % len(values), *values)


def cube():
    """24 vertices (4 per face, so each face has its own normal) and 36 indices."""
    faces = [  # normal, then two axes spanning the face
        ((1, 0, 0), (0, 0, -1), (0, 1, 0)),
        ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
        ((0, 1, 0), (1, 0, 0), (0, 0, -1)),
        ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
        ((0, 0, 1), (1, 0, 0), (0, 1, 0)),
        ((0, 0, -1), (-1, 0, 0), (0, 1, 0)),
    ]
    positions, normals, uvs, indices = [], [], [], []
    for n, u, v in faces:
        base = len(positions) // 3
        for su, sv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            positions += [0.5 * (n[i] + su * u[i] + sv * v[i]) for i in range(3)]
            normals += list(n)
            uvs += [(su + 1) / 2, (1 - sv) / 2]
        indices += [base, base + 1, base + 2, base, base + 2, base + 3]
    return positions, normals, uvs, indices


def make_box():
    positions, normals, uvs, indices = cube()
    index_bytes = struct.pack("<%dH" % len(indices), *indices)
    parts = [index_bytes, floats(positions), floats(normals), floats(uvs)]
    views, offset = [], 0
    for i, part in enumerate(parts):
        view = {"buffer": 0, "byteOffset": offset, "byteLength": len(part),
                "target": ELEMENT_ARRAY_BUFFER if i == 0 else ARRAY_BUFFER}
        views.append(view)
        offset += len(part)
    data = b"".join(parts)
    count = len(positions) // 3
    doc = {
        "asset": {"version": "2.0", "generator": "qel samples/make_samples.py"},
        "scene": 0,
        "scenes": [{"name": "box-scene", "nodes": [0]}],
        "nodes": [{"name": "box", "mesh": 0, "rotation": [0.0, 0.3826834, 0.0, 0.9238795]}],
        "meshes": [{"name": "box", "primitives": [{
            "attributes": {"POSITION": 1, "NORMAL": 2, "TEXCOORD_0": 3},
            "indices": 0, "material": 0}]}],
        "materials": [{
            "name": "box-material",
            "pbrMetallicRoughness": {"baseColorTexture": {"index": 0},
                                     "metallicFactor": 0.0, "roughnessFactor": 0.8},
            "normalTexture": {"index": 1}}],
        "textures": [{"sampler": 0, "source": 0}, {"sampler": 0, "source": 1}],
        "samplers": [{"magFilter": 9729, "minFilter": 9987, "wrapS": 10497, "wrapT": 10497}],
        "images": [{"uri": "box_base_color.png"}, {"uri": "box_normal.png"}],
        "accessors": [
            {"bufferView": 0, "componentType": UNSIGNED_SHORT, "count": len(indices), "type": "SCALAR"},
            {"bufferView": 1, "componentType": FLOAT, "count": count, "type": "VEC3",
             "min": [-0.5, -0.5, -0.5], "max": [0.5, 0.5, 0.5]},
            {"bufferView": 2, "componentType": FLOAT, "count": count, "type": "VEC3"},
            {"bufferView": 3, "componentType": FLOAT, "count": count, "type": "VEC2"},
        ],
        "bufferViews": views,
        "buffers": [{"uri": "box.bin", "byteLength": len(data)}],
    }
    write("box.bin", data)
    write("box.gltf", to_json(doc) + "\n")
    write("box_base_color.png", png(2, 2, (200, 120, 40, 255)))
    write("box_normal.png", png(2, 2, (128, 128, 255, 255)))


def data_uri(data):
    return "data:application/octet-stream;base64," + base64.b64encode(data).decode("ascii")


def make_datauri_glb():
    """A GLB without BIN chunk whose two buffers both come from data URIs."""
    positions = floats([0, 0, 0, 1, 0, 0, 0, 1, 0])
    indices = struct.pack("<3H", 0, 1, 2)
    doc = {
        "asset": {"version": "2.0"},
        "buffers": [{"byteLength": len(positions), "uri": data_uri(positions)},
                    {"byteLength": len(indices), "uri": data_uri(indices)}],
        "bufferViews": [{"buffer": 0, "byteLength": len(positions)},
                        {"buffer": 1, "byteLength": len(indices)}],
        "accessors": [{"bufferView": 0, "componentType": FLOAT, "count": 3, "type": "VEC3",
                       "min": [0, 0, 0], "max": [1, 1, 0]},
                      {"bufferView": 1, "componentType": UNSIGNED_SHORT, "count": 3, "type": "SCALAR"}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
        "nodes": [{"name": "triangle", "mesh": 0}],
        "scenes": [{"nodes": [0]}],
        "scene": 0,
    }
    write("datauri_buffers.glb", glb(to_json(doc)))


def make_zero_bin_glb():
    """A GLB whose BIN chunk is present with length 0; buffer 0 declares no bytes."""
    doc = {
        "asset": {"version": "2.0"},
        "buffers": [{"byteLength": 0}],
        "nodes": [{"name": "empty-bin"}],
        "scenes": [{"nodes": [0]}],
        "scene": 0,
    }
    write("zero_bin_chunk.glb", glb(to_json(doc), b""))


def make_skin_glb():
    """A skinned triangle in a GLB; the skin has joints but no inverseBindMatrices."""
    positions = floats([0, 0, 0, 1, 0, 0, 0, 1, 0])
    joints = bytes([0, 0, 0, 0] * 3)
    weights = floats([1, 0, 0, 0] * 3)
    data = positions + joints + weights
    doc = {
        "asset": {"version": "2.0"},
        "buffers": [{"byteLength": len(data)}],
        "bufferViews": [
            {"buffer": 0, "byteOffset": 0, "byteLength": len(positions)},
            {"buffer": 0, "byteOffset": len(positions), "byteLength": len(joints)},
            {"buffer": 0, "byteOffset": len(positions) + len(joints), "byteLength": len(weights)},
        ],
        "accessors": [
            {"bufferView": 0, "componentType": FLOAT, "count": 3, "type": "VEC3",
             "min": [0, 0, 0], "max": [1, 1, 0]},
            {"bufferView": 1, "componentType": UNSIGNED_BYTE, "count": 3, "type": "VEC4"},
            {"bufferView": 2, "componentType": FLOAT, "count": 3, "type": "VEC4"},
        ],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "JOINTS_0": 1, "WEIGHTS_0": 2}}]}],
        "nodes": [{"name": "skinned", "mesh": 0, "skin": 0}, {"name": "joint"}],
        "skins": [{"joints": [1]}],
        "scenes": [{"nodes": [0, 1]}],
        "scene": 0,
    }
    write("skin_without_ibm.glb", glb(to_json(doc), data))


def make_filesize_bin():
    # 16 bytes: larger than the 10-byte limit the file-size case sets.
    write("filesize_check.bin", bytes(range(16)))


if __name__ == "__main__":
    make_box()
    make_datauri_glb()
    make_zero_bin_glb()
    make_skin_glb()
    make_filesize_bin()
