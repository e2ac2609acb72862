#!/usr/bin/env python3
"""Writes the clone DSP's test models (tests/fixtures/nam/), with seeded weights, and the small
model's pinned outputs from the plain-Python reading in reference_model.py.

- clone_small.nam: a SlimmableContainer of three submodels with "max_value" 0.5, 1.0 and 1.0;
  the third (the one a reader must pick) is a small WaveNet of two layer arrays: 3 channels,
  dilations 1, 2 and 4, kernel size 3, a two-output head of 2 taps, then 2 channels, kernel
  sizes 2, dilations 1 and 3, a one-output head; its layers use Tanh, LeakyReLU with slope 0.2,
  ReLU, LeakyReLU by name (0.01) and LeakyReLU with slope 1.5 (the sign test), and one weight is
  left over after the head, so that weight is the head scale (the config's says otherwise).
  Receptive field 2 + 4 + 8 + 1 + 1 + 3 = 19.
- clone_small_outputs.json: an input of 400 samples (a decaying sine, seeded noise, a few
  samples large enough to drive tanh beyond +-20) and the small model's output for it, both as
  hexadecimal doubles.
- clone_standard.nam: the standard WaveNet shape (two layer arrays of 16 and 8 channels, kernel
  size 3, dilations 1 to 512 each, tanh, head scale 0.02), for the runner's speed; its output on
  the first 1100 samples of a seeded input (long enough that every layer also runs its
  four-sample pass) goes into clone_small_outputs.json beside the small model's
  ("standard_input", "standard_output"). This takes some seconds.
- clone_wide64.nam: one layer array of 64 channels (the widest the reader takes), kernel size 1,
  one layer, a one-output head, weights to seven decimals: about 100 KB. Its cost is in its width,
  not its length, so it shows the memory a conversion needs per channel.

- fuzz/corpus/clo_model/seed_*: compact texts for the reader's fuzz target: the container,
  its WaveNet alone, variants the reader takes (legacy head fields, leftover head scale) and
  ones it refuses (gated, FiLM, no layer arrays, a short activation list, a dilation beyond).

Weights are Python floats written in their shortest round-trip form, so they read back exactly.

    python3 tools/nam_test_data/make_clone_test_models.py
"""
import json
import math
import pathlib
import random

import reference_model as ref

OUT = pathlib.Path(__file__).resolve().parents[2] / 'tests/fixtures/nam'


def conv_count(i, o, k, bias):
    return o * i * k + (o if bias else 0)


def small_wavenet(seed, head_scale_in_weights):
    rng = random.Random(seed)
    first = {
        'input_size': 1, 'condition_size': 1, 'channels': 3, 'bottleneck': 3,
        'kernel_size': 3, 'dilations': [1, 2, 4],
        'activation': ['Tanh', {'type': 'LeakyReLU', 'negative_slope': 0.2}, 'ReLU'],
        'head': {'out_channels': 2, 'kernel_size': 2, 'bias': True},
        'gating_mode': ['none', 'none', 'none'], 'head1x1': {'active': False},
    }
    second = {
        'input_size': 3, 'condition_size': 1, 'channels': 2,
        'kernel_sizes': [2, 2], 'dilations': [1, 3],
        'activation': ['LeakyReLU', {'type': 'LeakyReLU', 'negative_slope': 1.5}],
        'head_size': 1, 'head_bias': True, 'gated': False,
    }
    count = 0
    for la in (first, second):
        C = la['channels']
        count += conv_count(la['input_size'], C, 1, False)
        sizes = la.get('kernel_sizes') or [la['kernel_size']] * len(la['dilations'])
        for k in sizes:
            count += conv_count(C, C, k, True) + conv_count(1, C, 1, False) + conv_count(C, C, 1, True)
        head = la.get('head')
        if head:
            count += conv_count(C, head['out_channels'], head['kernel_size'], head['bias'])
        else:
            count += conv_count(C, la['head_size'], 1, la['head_bias'])
    weights = [round(rng.uniform(-0.9, 0.9), 6) for _ in range(count)]
    config = {'layers': [first, second], 'head_scale': 0.25}
    if head_scale_in_weights:
        weights.append(0.75)
    return {'version': '0.5.4', 'architecture': 'WaveNet', 'config': config, 'weights': weights,
            'sample_rate': 48000}


def small_container():
    return {
        'version': '0.5.4', 'architecture': 'SlimmableContainer', 'sample_rate': 48000,
        'config': {'submodels': [
            {'max_value': 0.5, 'model': small_wavenet(7, False)},
            {'max_value': 1.0, 'model': small_wavenet(8, True)},
            {'max_value': 1.0, 'model': small_wavenet(9, True)},
        ]},
    }


def small_input():
    rng = random.Random(400)
    x = []
    for t in range(400):
        v = 0.8 * math.exp(-t / 150.0) * math.sin(2 * math.pi * t / 23.0) + rng.gauss(0, 0.2)
        x.append(v)
    for t, v in [(50, 40.0), (51, -40.0), (200, 25.0), (333, -30.0)]:
        x[t] = v
    return x


def standard():
    rng = random.Random(1610)
    dilations = [2 ** i for i in range(10)]

    def array(input_size, channels, head_size, head_bias):
        return {'input_size': input_size, 'condition_size': 1, 'channels': channels, 'head_size': head_size,
                'kernel_size': 3, 'dilations': dilations, 'activation': 'Tanh', 'gated': False,
                'head_bias': head_bias}

    layers = [array(1, 16, 8, False), array(16, 8, 1, True)]
    w = []
    for la in layers:
        C, I = la['channels'], la['input_size']
        w += [rng.gauss(0, 1.0 / math.sqrt(I)) for _ in range(C * I)]
        for _ in dilations:
            w += [rng.gauss(0, 0.5 / math.sqrt(3 * C)) for _ in range(C * C * 3)]
            w += [rng.gauss(0, 0.02) for _ in range(C)]
            w += [rng.gauss(0, 0.3) for _ in range(C)]
            w += [rng.gauss(0, 0.4 / math.sqrt(C)) for _ in range(C * C)]
            w += [rng.gauss(0, 0.01) for _ in range(C)]
        w += [rng.gauss(0, 0.3 / math.sqrt(C)) for _ in range(la['head_size'] * C)]
        if la['head_bias']:
            w += [0.001] * la['head_size']
    w.append(0.02)
    return {'version': '0.5.4', 'architecture': 'WaveNet', 'sample_rate': 48000,
            'config': {'layers': layers, 'head': None, 'head_scale': 0.02}, 'weights': w}


def wide64():
    rng = random.Random(6464)
    C = 64
    la = {'input_size': 1, 'condition_size': 1, 'channels': C, 'head_size': 1, 'kernel_size': 1,
          'dilations': [1], 'activation': 'Tanh', 'gated': False, 'head_bias': True}
    g = lambda sigma, n: [round(rng.gauss(0, sigma), 7) for _ in range(n)]
    w = g(1.0, C) + g(0.5 / math.sqrt(C), C * C) + g(0.02, C) + g(0.3, C) + g(0.4 / math.sqrt(C), C * C)
    w += g(0.01, C) + g(0.3 / math.sqrt(C), C) + [0.001]
    return {'version': '0.5.4', 'architecture': 'WaveNet', 'sample_rate': 48000,
            'config': {'layers': [la], 'head': None, 'head_scale': 0.02}, 'weights': w}


def compact(doc):
    return json.dumps(doc, separators=(',', ':')).encode()


def fuzz_seeds(container):
    folder = OUT.parents[2] / 'fuzz/corpus/clo_model'
    folder.mkdir(parents=True, exist_ok=True)
    small = container['config']['submodels'][2]['model']
    seeds = {'container': container, 'small': small}

    def variant(name, change):
        doc = json.loads(json.dumps(small))
        change(doc)
        seeds[name] = doc

    first = lambda d: d['config']['layers'][0]
    variant('one_array', lambda d: (d['config']['layers'].pop(), d.__setitem__('weights', d['weights'][:152] + [0.75])))
    variant('gated', lambda d: first(d).__setitem__('gated', True))
    variant('film', lambda d: first(d).__setitem__('conv_post_film', {'active': True}))
    variant('no_arrays', lambda d: d['config'].__setitem__('layers', []))
    variant('short_activations', lambda d: first(d).__setitem__('activation', ['Tanh']))
    variant('wide_dilation', lambda d: first(d).__setitem__('dilations', [1, 2, 1000000]))
    variant('input_size_2', lambda d: first(d).__setitem__('input_size', 2))
    for name, doc in seeds.items():
        (folder / f'seed_{name}').write_bytes(compact(doc))


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    container = small_container()
    (OUT / 'clone_small.nam').write_text(json.dumps(container, indent=1) + '\n')
    model = ref.wavenet_parse(container)
    x = small_input()
    y = ref.wavenet_run(model, x)
    pinned = {'receptive_field': ref.wavenet_receptive_field(model), 'head_scale': model['head_scale'].hex(),
              'input': [v.hex() for v in x], 'output': [v.hex() for v in y]}
    (OUT / 'clone_small_outputs.json').write_text(json.dumps(pinned, indent=0) + '\n')
    fuzz_seeds(container)
    std = standard()
    (OUT / 'clone_standard.nam').write_text(json.dumps(std) + '\n')
    rng = random.Random(1100)
    xs = [rng.gauss(0, 0.3) for _ in range(1100)]
    pinned['standard_input'] = [v.hex() for v in xs]
    pinned['standard_output'] = [v.hex() for v in ref.wavenet_run(ref.wavenet_parse(std), xs)]
    (OUT / 'clone_small_outputs.json').write_text(json.dumps(pinned, indent=0) + '\n')
    wide = wide64()
    (OUT / 'clone_wide64.nam').write_text(json.dumps(wide) + '\n')
    print(f'clone_wide64.nam: {len(wide["weights"])} weights, {(OUT / "clone_wide64.nam").stat().st_size} bytes')
    print(f'clone_small.nam: receptive field {pinned["receptive_field"]}, head scale {model["head_scale"]}')
    print(f'clone_standard.nam: {len(std["weights"])} weights, receptive field '
          f'{ref.wavenet_receptive_field(ref.wavenet_parse(std))}')


if __name__ == '__main__':
    main()
