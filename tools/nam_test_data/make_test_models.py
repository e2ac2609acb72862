#!/usr/bin/env python3
"""Writes the converter's A2-Lite test models (tests/fixtures/nam/), with seeded weights.

- small.nam: 2 layers (kernel sizes 2 and 3, dilations 1 and 2), head of 2 taps, 92 weights that
  are multiples of 1/64, so that its quantised integers can be checked by hand.
- a2lite.nam: the full A2-Lite shape the pedal runs (23 layers: 21 of kernel size 6 and 2 of 15,
  head of 16 taps, 1871 weights), scaled like a trained model so that the signals stay in range;
  its metadata gives an input level of 9.75 dBu.
- oversized.nam: the widest network the file check lets through (24 layers of kernel size 15 and
  dilation 65535, head of 16 taps: a receptive field of some 22 million samples), small weights.
  Not a shape the pedal runs: the converter must refuse it before computing anything with it.

Every weight is a float32 value written with 9 significant digits, so it reads back exactly.

    python3 tools/nam_test_data/make_test_models.py
"""
import json
import math
import pathlib
import random
import struct

OUT = pathlib.Path(__file__).resolve().parents[2] / 'tests/fixtures/nam'
LITE_DILATIONS = [1, 3, 7, 17, 41, 101, 239]


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def text(x):
    return float('%.9g' % f32(x))


def document(kernel_sizes, dilations, head_size, weights, metadata=None):
    doc = {
        'version': '0.5.4',
        'architecture': 'WaveNet',
        'config': {
            'layers': [{
                'input_size': 1,
                'condition_size': 1,
                'channels': 3,
                'bottleneck': 3,
                'head': {'out_channels': 1, 'kernel_size': head_size, 'bias': True},
                'kernel_sizes': kernel_sizes,
                'dilations': dilations,
                'activation': {'type': 'LeakyReLU', 'negative_slope': 0.01},
                'gating_mode': 'none',
                'layer1x1': {'active': True, 'groups': 1},
                'head1x1': {'active': False},
                'groups_input': 1,
                'groups_input_mixin': 1,
            }],
            'head_scale': weights[-1],
        },
        'weights': weights,
        'sample_rate': 48000,
    }
    if metadata:
        doc['metadata'] = metadata
    return doc


def small():
    rng = random.Random(41)
    kernel_sizes, dilations, head_size = [2, 3], [1, 2], 2
    count = 3 + sum(9 * k + 18 for k in kernel_sizes) + 3 * head_size + 2
    weights = [rng.randint(-48, 48) / 64 for _ in range(count)]
    weights[-1] = 0.5  # head scale
    return document(kernel_sizes, dilations, head_size, weights)


def full():
    rng = random.Random(4100)
    kernel_sizes = [6] * 14 + [15, 15] + [6] * 7
    dilations = LITE_DILATIONS * 2 + [1, 13] + LITE_DILATIONS
    head_size = 16
    w = [rng.gauss(0, 0.8) for _ in range(3)]
    for k in kernel_sizes:
        w += [rng.gauss(0, 0.6 / math.sqrt(3 * k)) for _ in range(9 * k)]  # conv
        w += [rng.gauss(0, 0.02) for _ in range(3)]                        # bias
        w += [rng.gauss(0, 0.3) for _ in range(3)]                         # input mix
        w += [rng.gauss(0, 0.35) for _ in range(9)]                        # 1x1
        w += [rng.gauss(0, 0.01) for _ in range(3)]                        # 1x1 bias
    w += [rng.gauss(0, 0.15) for _ in range(3 * head_size)]
    w += [0.001, 0.1]  # head bias, head scale
    return document(kernel_sizes, dilations, head_size, [text(v) for v in w], {'input_level_dbu': 9.75})


def oversized():
    rng = random.Random(65535)
    kernel_sizes, dilations, head_size = [15] * 24, [65535] * 24, 16
    count = 3 + sum(9 * k + 18 for k in kernel_sizes) + 3 * head_size + 2
    weights = [rng.randint(-7, 7) / 64 for _ in range(count)]
    weights[-1] = 0.5  # head scale
    return document(kernel_sizes, dilations, head_size, weights)


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for name, doc in [('small.nam', small()), ('a2lite.nam', full()), ('oversized.nam', oversized())]:
        (OUT / name).write_text(json.dumps(doc, indent=1) + '\n')
        print(f'{name}: {len(doc["weights"])} weights')


if __name__ == '__main__':
    main()
