#!/usr/bin/env python3
"""Writes the scene loader's seed inputs into tests/fuzz/corpus/scene/: the built-in image, its
truncations at the block edges that matter, and images whose counts claim too much.
    tests/fuzz/make_scene_seeds.py   (from the repository root; the seeds are committed)"""
import pathlib
import struct

root = pathlib.Path(__file__).resolve().parents[2]
image = (root / "assets/scene.bin").read_bytes()
out = root / "tests/fuzz/corpus/scene"
out.mkdir(parents=True, exist_ok=True)

# (name, record size) in the order the loader reads the blocks.
blocks = [("objects", 92), ("lights", 32), ("leafBounds", 28), ("topBounds", 28),
          ("triangles", 72), ("jitter", 12), ("extra", 1)]
counts = {}  # block name -> offset of its count
p = 300
for name, size in blocks:
    counts[name] = p
    n = struct.unpack_from("<I", image, p)[0]
    p += 4 + n * size
end = p

def write(name, data):
    (out / name).write_bytes(data)

write("builtin", image)
write("header-only", image[:300])
write("count-cut", image[:counts["objects"] + 2])
write("lights-cut", image[:counts["lights"] + 4 + 32 * 2 + 5])
# Ends just behind the triangles: the triangle fields are derived, then the jitter count is missing.
write("ends-behind-triangles", image[:counts["jitter"]])
write("trailing-bytes", image[:end] + b"\x00\xff" * 8)
# Counts that claim more records than follow (the largest count, and one record too many); on
# small prefixes so the corpus stays small.
small = image[:counts["leafBounds"]]
for name, value in [("max", 0xFFFFFFFF), ("plus-one", None)]:
    data = bytearray(small)
    at = counts["lights"]
    old = struct.unpack_from("<I", data, at)[0]
    struct.pack_into("<I", data, at, value if value is not None else old + 1)
    write(f"lights-count-{name}", bytes(data))
# Zero counts everywhere except the triangles: one degenerate triangle.
empty = bytearray(image[:300]) + struct.pack("<IIIII", 0, 0, 0, 0, 1) + bytes(72) + struct.pack("<II", 0, 0)
write("zero-area-triangle", bytes(empty))
