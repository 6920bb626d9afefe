#!/usr/bin/env python3
"""Builds the drum-pattern byte vectors of the decoder tests straight from the byte layout,
independently of the C++ encoder. Run from this folder: python3 make_vectors.py"""
import struct

def u8(v): return struct.pack('<B', v)
def u32(v): return struct.pack('<I', v)
def u64(v): return struct.pack('<Q', v)
def f32(v): return struct.pack('<f', v)

def step(trigger=0, accent=0, probability=1.0, reverse=0, volume=1.0, pan=0.0, pitch=0.0,
         micro=0.0, ratchets=1, curve=0, gate=None, mutation=0.0, condition=0, iteration=None,
         slide=0, note=None, gate_tag=None, note_tag=None):
    b = u8(trigger) + u8(accent) + f32(probability) + u8(reverse) + f32(volume) + f32(pan)
    b += f32(pitch) + f32(micro) + u8(ratchets) + u8(curve)
    if gate_tag is not None:
        b += u8(gate_tag)
    elif gate is None:
        b += u8(0)
    else:
        b += u8(1) + f32(gate)
    b += f32(mutation) + u32(condition)
    if iteration is not None:
        b += u8(iteration[0]) + u8(iteration[1])
    b += u8(slide)
    if note_tag is not None:
        b += u8(note_tag)
    elif note is None:
        b += u8(0)
    else:
        b += u8(1) + u8(note)
    return b

def channel(steps=(), length=16, lanes=(16,) * 9, swing=0.0, rate=3, count=None):
    b = u64(len(steps) if count is None else count)
    for s in steps:
        b += s
    b += u64(length)
    for lane in lanes:
        b += u64(lane)
    b += f32(swing) + u32(rate)
    return b

vectors = {
    'empty_channel': channel(),
    'gate_absent_note_present': channel([step(trigger=1, note=64)]),
    'iteration_3_4': channel([step(condition=8, iteration=(3, 4), gate=0.5)]),
    'trigger_2': channel([step(trigger=2)]),
    'accent_2': channel([step(accent=2)]),
    'reverse_2': channel([step(reverse=2)]),
    'slide_2': channel([step(slide=2)]),
    'gate_tag_2': channel([step(gate_tag=2)]),
    'note_tag_2': channel([step(note_tag=2)]),
    'condition_9': channel([step(condition=9)]),
    'step_rate_6': channel(rate=6),
    'huge_count': u64(10 ** 12) + step() + step(),
    'empty': b'',
    # Eight channels with differing contents, to be consumed exactly.
    'eight_channels': b''.join(
        channel([step(trigger=k % 2, volume=0.5 + k / 16, note=36 + k if k % 3 == 0 else None,
                      gate=0.25 * k if k % 2 else None,
                      condition=8 if k == 5 else k % 8, iteration=(1, k) if k == 5 else None)] * k,
                length=k + 1, lanes=tuple(range(k, k + 9)), swing=float(k), rate=k % 6)
        for k in range(8)),
}

for name, data in vectors.items():
    with open(name + '.bin', 'wb') as f:
        f.write(data)
