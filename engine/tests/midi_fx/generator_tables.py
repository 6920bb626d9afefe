#!/usr/bin/env python3
"""Independent reference for the generator tables in generator_test.cpp.

Written from the behaviour description, not from the C++ code: prints the first notes of the
random walk for a few seeds, of the Recaman and Thue-Morse generators. Run it and paste the output
into the test when the behaviour changes on purpose."""
import math
import struct


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def seed_state(s):
    x = ((s * 0x9E3779B9) & 0xFFFFFFFF) ^ ((s << 16) & 0xFFFFFFFF) ^ 0x12345678
    return x if x != 0 else 0x5EED0001


def xorshift(x):
    x ^= (x << 13) & 0xFFFFFFFF
    x ^= x >> 17
    x ^= (x << 5) & 0xFFFFFFFF
    return x


def round_away(v):
    return math.floor(v + 0.5) if v >= 0 else -math.floor(-v + 0.5)


def walk(seed, steps, step_max=3, bias=0.0, lo=48, hi=84, start=66):
    x = seed_state(seed)
    note = start
    out = []
    for _ in range(steps):
        x = xorshift(x)
        u = f32((x >> 8) * 2.0 ** -24)
        g = f32(min(1.0, max(-1.0, f32(f32(min(1.0, max(-1.0, bias))) + f32(2.0 * u) - 1.0))))
        d = int(round_away(f32(step_max * g)))
        y = note + d
        top = max(lo, hi)
        if y < lo:
            y = 2 * lo - y
        if y > top:
            y = 2 * top - y
        note = top if y >= top else (y if y >= lo else lo)
        out.append(note)
    return out


def recaman(steps, center=60, rng=12):
    visited = {0}
    term, index, out = 0, 0, []
    for _ in range(steps):
        index += 1
        if term - index >= 1 and term - index not in visited:
            term -= index
        elif term + index <= 4095:
            term += index
        else:
            visited, term, index = {0}, 0, 0
        visited.add(term)
        out.append(min(center + term % rng, 127))
    return out


def thue_morse(steps, length_mod, low=60, high=67):
    return [low if bin(k % length_mod).count("1") % 2 == 0 else high for k in range(steps)]


def cellular(seed, steps, rule=30, width=16, lo=48, hi=84):
    """Chords of the automaton: the starting row is never played."""
    if seed == 0:
        row = [0] * width
        row[width // 2] = 1
    else:
        x = seed_state(seed)
        row = []
        for _ in range(width):
            x = xorshift(x)
            row.append(x & 1)
    out = []
    for _ in range(steps):
        row = [(rule >> (4 * row[(i - 1) % width] + 2 * row[i] + row[(i + 1) % width])) & 1 for i in range(width)]
        out.append([min(127, max(0, lo + i * (hi - lo) // (width - 1))) for i in range(width) if row[i]])
    return out


def collatz(seed, steps):
    c, out = seed, []
    for _ in range(steps):
        out.append(c)
        if c <= 1:
            c = 2 if seed in (1, 2) else seed
        elif c % 2:
            c = min(3 * c + 1, 1048576)
        else:
            c //= 2
    return out


MAJOR_TRIADIC = [
    [0, 0, 4, 0, 8, 2, 0, 8, 0, 2, 0, 0], [4, 0, 0, 4, 4, 0, 0, 0, 0, 0, 0, 0], [0, 4, 0, 0, 6, 0, 0, 0, 0, 4, 0, 0],
    [0, 0, 4, 0, 8, 0, 0, 4, 0, 0, 0, 0], [6, 0, 4, 0, 0, 4, 0, 8, 0, 4, 0, 2], [0, 0, 0, 0, 4, 0, 0, 6, 0, 0, 0, 0],
    [0, 0, 0, 0, 6, 0, 0, 4, 0, 0, 0, 0], [6, 0, 4, 0, 8, 4, 0, 0, 0, 4, 0, 4], [0, 0, 0, 0, 4, 0, 0, 6, 0, 0, 0, 0],
    [4, 0, 4, 0, 6, 0, 0, 4, 0, 0, 0, 4], [0, 0, 0, 0, 4, 0, 0, 4, 0, 4, 0, 0], [6, 0, 0, 0, 6, 0, 0, 4, 0, 0, 0, 0],
]


def markov(seed, steps, lo=48, hi=84):
    x = seed_state(seed)
    pc, last, out = 0, None, []
    for _ in range(steps):
        x = xorshift(x)
        row = MAJOR_TRIADIC[pc]
        r, acc = x % sum(row), 0
        for c, w in enumerate(row):
            acc += w
            if acc > r:
                pc = c
                break
        target = last if last is not None else (lo + hi) // 2
        cands = [pc + 12 * k for k in range(11) if lo <= pc + 12 * k <= hi]
        if not cands:
            continue
        note = min(cands, key=lambda n: (abs(n - target), n))
        x = xorshift(x)  # the velocity draw
        out.append(note)
        last = note
    return out


def koch_notes(steps, base=60, step=2, rng=24):
    s, out, note, i = "F+F-F-F+F", [], base, 0
    while len(out) < steps:
        c = s[i % len(s)]
        i += 1
        if c == "+":
            note = min(base + rng, note + step)
        elif c == "-":
            note = max(base - rng, note - step)
        else:
            out.append(note)
    return out


if __name__ == "__main__":
    for s in (1, 2, 42, 128, 255):
        print(f"    {{{s}, {{{', '.join(map(str, walk(s, 16)))}}}}},")
    print("recaman", recaman(24, 0, 4096))
    print("recaman 60/12", recaman(8))
    print("thue-morse 4", thue_morse(8, 4))
    for s in (0, 5, 99, 255):
        print(f"cellular seed {s}", cellular(s, 4))
    for s in (1, 77, 254):
        print(f"markov seed {s}", markov(s, 16))
    print("koch depth 1", koch_notes(10))
    for s in (3, 27, 200):
        print(f"collatz seed {s} notes", [48 + w % 24 for w in collatz(s, 12)])
