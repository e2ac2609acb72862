#!/usr/bin/env python3
"""An independent second reading of the converter's arithmetic, in plain Python, for a test
model (default tests/fixtures/nam/small.nam): the calibration maxima, the quantised integers, the
A2R blob's CRC (which is the NAM3 file id) and the kernel's output on a short input. Python's
floats are IEEE doubles with no contraction, so the figures it prints are the ones the C++
converter must reproduce bit for bit; the converter's tests pin them. The small model takes
seconds, the full-shape one (a2lite.nam) some ten minutes.

It also reads the WaveNets of the clone DSP (`wavenet_parse`, `wavenet_run`): any layer arrays,
tanh and leaky activations, the container's choice of submodel and the leftover head scale, in
the clone runner's order of operations. make_clone_test_models.py pins the small clone model's
outputs with it; `--wavenet MODEL` prints a model's receptive field and its output on a short
seeded input.

    python3 tools/nam_test_data/reference_model.py [tests/fixtures/nam/a2lite.nam]
    python3 tools/nam_test_data/reference_model.py --wavenet tests/fixtures/nam/clone_small.nam
"""
import json
import math
import pathlib
import struct
import sys
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[2]


def f32(x):
    try:
        return struct.unpack('<f', struct.pack('<f', x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def bits(x):
    return struct.unpack('<Q', struct.pack('<d', x))[0]


def from_bits(b):
    return struct.unpack('<d', struct.pack('<Q', b & 0xFFFFFFFFFFFFFFFF))[0]


def calib_signal():
    state = 12345

    def draw():
        nonlocal state
        state = (state * 1664525 + 1013904223) % 2**32
        return state / 4294967296.0 - 0.5

    periods = [(218, 163, 109), (146, 98, 73), (436, 327, 245), (97, 65, 49), (290, 218, 184), (122, 91, 61),
               (183, 137, 92), (82, 61, 41), (326, 244, 163), (109, 82, 55), (245, 184, 123), (73, 55, 41)]
    buf = [0.0] * 288000
    for i in range(12):
        for s in range(3):
            start, period = i * 24000 + s * 720, periods[i][s]
            line = [draw() for _ in range(period)]
            j = 0
            k = 0
            while k < 48000 and start + k < 288000:
                a = line[j]
                j2 = (j + 1) % period
                c = line[j2]
                buf[start + k] = buf[start + k] + a
                line[j] = (a + c) * 0.4985
                j = j2
                k += 1
    peak = 0.0
    for v in buf:
        peak = max(peak, abs(v))
    out = [(v / peak) * 0.99 for v in buf]
    d, s, c = 1.0, 0.0, 0.0026
    g = from_bits((0x3FF0002B << 32) | 0x58041B9B)
    for _ in range(144000):
        d = d + c * s
        out.append(d * 0.85)
        s = s - c * d
        c = c * g
    for k in range(96000):
        level = 0.45 if k < 48000 else 0.045
        u1, u2, u3, u4 = draw(), draw(), draw(), draw()
        out.append((((u1 + u2) + u3) + u4) * level)
    return out


def to_odd(x, err):
    b = bits(x)
    lo, hi = b & 0xFFFFFFFF, b >> 32
    if lo & 1:
        return x
    if (err > 0) == (x > 0):
        lo += 1
    elif lo != 0:
        lo -= 1
    else:
        lo, hi = 0xFFFFFFFF, hi - 1
    return from_bits((hi << 32) | lo)


def fma(w, a, c):
    p = w * a

    def split(f):
        t = f * 134217729.0
        hi = t - (t - f)
        return hi, f - hi

    wh, wl = split(w)
    ah, al = split(a)
    ep = (((wh * ah - p) + wh * al) + wl * ah) + wl * al
    s = c + p
    b1 = s - c
    a1 = s - b1
    es = (c - a1) + (p - b1)
    u = es + ep
    b2 = u - es
    a2 = u - b2
    eu = (es - a2) + (ep - b2)
    if eu != 0 and u != 0:
        u = to_odd(u, eu)
    return s + u


def check(doc):
    la = doc['config']['layers'][0]
    w = [f32(v) for v in doc['weights']]
    ks, ds, hsz = la['kernel_sizes'], la['dilations'], la['head']['kernel_size']
    at = 0

    def take(n):
        nonlocal at
        at += n
        return w[at - n:at]

    m = {'rech': take(3), 'layers': [], 'slope': la['activation']['negative_slope'], 'hsize': hsz}
    for k, d in zip(ks, ds):
        m['layers'].append({'K': k, 'd': d, 'conv': take(9 * k), 'bias': take(3), 'mix': take(3), 'w1': take(9),
                            'b1': take(3)})
    m['head'], m['hb'], m['hs'] = take(3 * hsz), take(1)[0], take(1)[0]
    return m


def max_abs3(*arrays):
    m = 0.0
    for a in arrays:
        for v in a:
            v = abs(v)
            if v > m:
                m = v
    return m


def ranges(m, signal):
    rf = m['hsize'] + sum((l['K'] - 1) * l['d'] for l in m['layers'])
    P = rf - 1
    x_in = [0.0] * P + signal
    n = len(x_in)
    x = [[m['rech'][c] * v for v in x_in] for c in range(3)]
    h = [[0.0] * n for _ in range(3)]
    stream, zs = [], []
    for l in m['layers']:
        stream.append(max_abs3(*x))
        K = l['K']
        z = [[l['mix'][o] * v + l['bias'][o] for v in x_in] for o in range(3)]
        for tap in range(K):
            lag = l['d'] * (K - 1 - tap)
            for o in range(3):
                w0, w1, w2 = (l['conv'][(o * 3 + i) * K + tap] for i in range(3))
                zo = z[o]
                for t in range(n):
                    if t >= lag:
                        v0, v1, v2 = x[0][t - lag], x[1][t - lag], x[2][t - lag]
                    else:
                        v0 = v1 = v2 = 0.0
                    zo[t] = zo[t] + (((0.0 + w0 * v0) + w1 * v1) + w2 * v2)
        zs.append(max_abs3(*z))
        W, B = l['w1'], l['b1']
        for t in range(n):
            a = [z[c][t] if z[c][t] > 0 else z[c][t] * m['slope'] for c in range(3)]
            for c in range(3):
                h[c][t] = h[c][t] + a[c]
            for o in range(3):
                x[o][t] = (x[o][t] + fma(W[o * 3 + 2], a[2], fma(W[o * 3 + 1], a[1], W[o * 3] * a[0]))) + B[o]
    stream.append(max_abs3(*x))
    return stream, zs, max_abs3(*h)


def pow2(n):
    v = 1.0
    for _ in range(abs(n)):
        v *= 2.0 if n >= 0 else 0.5
    return v


def rhe(x):
    f = math.floor(x)
    d = x - f
    if d > 0.5:
        return f + 1
    if d == 0.5:
        return f if f % 2 == 0 else f + 1
    return f


def floor_log2(x):
    corr = 0
    if x < 2.0 ** -1022:
        x, corr = x * 2.0 ** 64, 64
    e = ((bits(x) >> 52) & 0x7FF) - 1023
    if bits(x) & ((1 << 52) - 1) == 0:
        return e - corr
    return math.floor(e + math.log(x / pow2(e)) / 0.6931471805599453) - corr


def exp_for(limit, x, factor=1.0):
    return min(floor_log2(limit / (x * factor)), 30) if x > 0 else 30


def max_abs(values):
    return max([0.0] + [abs(v) for v in values])


def pairwise(v):
    n = len(v)
    if n < 8:
        s = 0.0
        for a in v:
            s += a
        return s
    if n > 128:
        h = n // 2
        h -= h % 8
        return pairwise(v[:h]) + pairwise(v[h:])
    r = v[:8]
    i = 8
    while i < n - n % 8:
        r = [r[k] + v[i + k] for k in range(8)]
        i += 8
    s = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]))
    for a in v[i:]:
        s += a
    return s


def quantize(m, stream, zs, skip):
    q = {'X': exp_for(2147483647, max(stream), 4.0), 'layers': []}
    X = q['X']
    for j, l in enumerate(m['layers']):
        ez = min(exp_for(2147483647, zs[j], 4.0), exp_for(32767, max_abs(l['conv'])) + X - 16)
        while max_abs(l['mix']) * pow2(ez + 1) > 2147483647.0 or max_abs(l['bias']) * pow2(ez) > 2.0 ** 30:
            ez -= 1
        s = max(stream[j], stream[j + 1])
        er = min(exp_for(2147483647, s * 2.0, 4.0), exp_for(32767, max_abs(l['w1'])) + ez - 16)
        while max_abs(l['b1']) * pow2(er) > 2.0 ** 30:
            er -= 1
        q['layers'].append({'K': l['K'], 'd': l['d'], 'ez': ez, 'er': er,
                            'conv': [rhe(v * pow2(ez - X + 16)) for v in l['conv']],
                            'bias': [rhe(v * pow2(ez)) for v in l['bias']],
                            'mix': [rhe(v * pow2(ez + 1)) for v in l['mix']],
                            'w1': [rhe(v * pow2(er - ez + 16)) for v in l['w1']],
                            'b1': [rhe(v * pow2(er)) for v in l['b1']]})
    q['eh'] = min(exp_for(2147483647, skip, 4.0), min(l['ez'] for l in q['layers']))
    q['ehw'] = min(exp_for(2.0 ** 62, (pairwise([abs(v) for v in m['head']]) + 1e-12) * 2147483648.0),
                   exp_for(32767, max_abs(m['head'])))
    q['rech'] = [rhe(v * pow2(X + 1)) for v in m['rech']]
    q['head'] = [rhe(v * pow2(q['ehw'])) for v in m['head']]
    q['slope'] = rhe(m['slope'] * 65536.0)
    q['hb'], q['hs'], q['hsize'] = m['hb'], m['hs'], m['hsize']
    return q


def blob(q, name=b''):
    out = bytearray()
    out += struct.pack('<BBbbb3xi3iff', len(q['layers']), q['hsize'], q['X'], q['eh'], q['ehw'], q['slope'],
                       *q['rech'], q['hb'], q['hs'])
    out += name[:24].ljust(24, b'\0')
    for l in q['layers']:
        rec = struct.pack('<BxHbb2x3i3i3i9h2x', l['K'], l['d'], l['ez'], l['er'], *l['bias'], *l['mix'], *l['b1'],
                          *l['w1'])
        rec += struct.pack('<%dh' % len(l['conv']), *l['conv'])
        out += rec + b'\0' * (-len(rec) % 4)
    head = struct.pack('<%dh' % len(q['head']), *q['head'])
    out += head + b'\0' * (-len(head) % 4)
    total = 12 + len(out)
    return b'A2R1' + struct.pack('<II', total, zlib.crc32(bytes(out))) + bytes(out)


def sat(v):
    return max(-2**31, min(2**31 - 1, v))


def wrap(v):
    v &= 0xFFFFFFFF
    return v - 2**32 if v >= 2**31 else v


def kernel(q, x):
    N = len(x)
    S = [[sat((q['rech'][c] * x[j] + 2**31) >> 32) for c in range(3)] for j in range(N)]
    A = [[0, 0, 0] for _ in range(N)]
    slope16 = q['slope'] & 0xFFFF
    slope16 = slope16 - 65536 if slope16 >= 32768 else slope16
    for li, l in enumerate(q['layers']):
        last = li == len(q['layers']) - 1
        K = l['K']
        s1, s2 = l['ez'] - q['eh'], l['er'] - q['X']
        h1 = 1 << (s1 - 1) if s1 >= 1 else 0
        h2 = 1 << (s2 - 1) if s2 >= 1 else 0
        new = [row[:] for row in S]
        for j in range(N):
            z = [sat(l['bias'][o] + ((x[j] * l['mix'][o] + 2**31) >> 32)) for o in range(3)]
            for k in range(K):
                m = j - l['d'] * (K - 1 - k)
                s = S[m] if m >= 0 else [0, 0, 0]
                for o in range(3):
                    for i in range(3):
                        z[o] = sat(z[o] + ((s[i] * l['conv'][(o * 3 + i) * K + k] + 32768) >> 16))
            a = [z[o] if z[o] >= 0 else wrap((z[o] * slope16) >> 16) for o in range(3)]
            for o in range(3):
                A[j][o] = wrap(A[j][o] + (wrap(a[o] + h1) >> s1))
            if last:
                continue
            for o in range(3):
                r = sat(l['b1'][o] + ((a[0] * l['w1'][o * 3] + 32768) >> 16))
                r = sat(r + ((a[1] * l['w1'][o * 3 + 1] + 32768) >> 16))
                r = sat(r + ((a[2] * l['w1'][o * 3 + 2] + 32768) >> 16))
                new[j][o] = wrap(S[j][o] + wrap(r * 2**(-s2))) if s2 < 0 else wrap(S[j][o] + (wrap(r + h2) >> s2))
        if not last:
            S = new
    e = 1.0
    for _ in range(q['eh'] + q['ehw']):
        e = f32(e * 0.5)
    G = f32(f32(e * f32(q['hs'])) * 2147483648.0)
    H = f32(f32(f32(q['hs']) * f32(q['hb'])) * 2147483648.0)
    hs = q['hsize']
    out = []
    for j in range(N):
        total = 0
        for k in range(hs):
            l = j - (hs - 1) + k
            if l >= 0:
                total += q['head'][k] * A[l][0] + q['head'][hs + k] * A[l][1] + q['head'][2 * hs + k] * A[l][2]
        y = f32(f32(f32(float(total)) * G) + H)
        out.append(2147483647 if y >= 2147483520.0 else int(y) if y > -2147483648.0 else -2147483648)
    return out


def wavenet_doc(doc):
    """The WaveNet a clone reads: through SlimmableContainers, the submodel of the largest
    max_value (the last of equal ones)."""
    while doc.get('architecture') == 'SlimmableContainer':
        subs = doc['config']['submodels']
        best, chosen = subs[0].get('max_value', 0), subs[0]
        for sub in subs:
            if sub.get('max_value', 0) >= best:
                best, chosen = sub.get('max_value', 0), sub
        doc = chosen['model']
    return doc


def wavenet_act(value):
    if isinstance(value, str):
        name, obj = value, {}
    elif isinstance(value, dict):
        name, obj = value.get('type', 'Tanh'), value
    else:
        name, obj = 'Tanh', {}
    if name == 'Tanh':
        return ('tanh', 0.0)
    if name == 'ReLU':
        return ('leaky', 0.0)
    if name == 'LeakyReLU':
        return ('leaky', float(obj.get('negative_slope', 0.01)))
    raise ValueError('unsupported activation ' + name)


def wavenet_parse(doc):
    doc = wavenet_doc(doc)
    config, w = doc['config'], [float(v) for v in doc['weights']]
    at = 0

    def take(n):
        nonlocal at
        at += n
        return w[at - n:at]

    def conv(i, o, k, bias):
        block = take(o * i * k)
        taps = [[[block[j + k * (i * out + c)] for c in range(i)] for out in range(o)] for j in range(k)]
        return taps, (take(o) if bias else [0.0] * o)

    arrays = []
    for la in config['layers']:
        C, I = int(la['channels']), int(la['input_size'])
        dil = [int(d) for d in la['dilations']]
        ks = [int(k) for k in la['kernel_sizes']] if la.get('kernel_sizes') is not None else [int(la['kernel_size'])] * len(dil)
        if isinstance(la.get('head'), dict):
            ho, hk, hb = int(la['head']['out_channels']), int(la['head']['kernel_size']), la['head'].get('bias', True)
        else:
            ho, hk, hb = int(la['head_size']), 1, la.get('head_bias', False)
        act = la.get('activation')
        acts = [wavenet_act(a) for a in act] if isinstance(act, list) else \
            [('tanh', 0.0)] * len(dil) if act is None else [wavenet_act(act)] * len(dil)
        a = {'C': C, 'I': I, 'rech': conv(I, C, 1, False)[0][0], 'layers': []}
        for i, (d, k) in enumerate(zip(dil, ks)):
            cw, cb = conv(C, C, k, True)
            mix = conv(int(la['condition_size']), C, 1, False)[0][0]
            w1, b1 = conv(C, C, 1, True)
            a['layers'].append({'d': d, 'K': k, 'conv': cw, 'bias': cb, 'mix': mix, 'w1': w1[0], 'b1': b1,
                                'act': acts[i]})
        a['head'], a['hbias'] = conv(C, ho, hk, hb)
        a['hout'], a['htaps'] = ho, hk
        arrays.append(a)
    scale = float(config.get('head_scale', 1.0))
    if len(w) == at + 1:
        scale = w[at]
    elif len(w) != at:
        raise ValueError('weights/config mismatch')
    return {'arrays': arrays, 'head_scale': scale}


def wavenet_receptive_field(model):
    return sum(sum(l['d'] * (l['K'] - 1) for l in a['layers']) + a['htaps'] - 1 for a in model['arrays'])


def wavenet_act1(kind, slope, z):
    if kind == 'tanh':
        if z > 20:
            return 1.0
        if z < -20:
            return -1.0
        e = math.exp(2.0 * z)
        return (e - 1.0) / (e + 1.0)
    if 0.0 <= slope <= 1.0:
        s = slope * z
        return z if z > s else s
    return z if z >= 0.0 else slope * z


def wavenet_run(model, x):
    """The model's output for x, every sum in the runner's order: over taps, then inputs, from
    0.0; then the bias, then the condition."""
    n = len(x)
    u, p = [[v] for v in x], 1
    head, h = None, 0
    for a in model['arrays']:
        C = a['C']
        assert a['I'] == p
        g = []
        for t in range(n):
            row = []
            for k in range(C):
                s = 0.0
                for l in range(p):
                    s += a['rech'][k][l] * u[t][l]
                row.append(s)
            g.append(row)
        acc = [[0.0] * C for _ in range(n)]
        for t in range(n):
            for c in range(min(h, C)):
                acc[t][c] += head[t][c]
        for l in a['layers']:
            K, d = l['K'], l['d']
            out = []
            for t in range(n):
                z = [0.0] * C
                for j in range(K):
                    off = d * (K - 1 - j)
                    if off > t:
                        continue
                    src = g[t - off]
                    for k in range(C):
                        for i in range(C):
                            z[i] += l['conv'][j][i][k] * src[k]
                z = [(z[i] + l['bias'][i]) + l['mix'][i][0] * x[t] for i in range(C)]
                act = [wavenet_act1(l['act'][0], l['act'][1], v) for v in z]
                for i in range(C):
                    acc[t][i] += act[i]
                r = [0.0] * C
                for j in range(C):
                    for i in range(C):
                        r[i] += l['w1'][i][j] * act[j]
                out.append([g[t][i] + (r[i] + l['b1'][i]) for i in range(C)])
            g = out
        K, O = a['htaps'], a['hout']
        new_head = []
        for t in range(n):
            row = []
            for o in range(O):
                s = 0.0
                for k in range(K):
                    back = K - 1 - k
                    if back > t:
                        continue
                    for l2 in range(C):
                        s += a['head'][k][o][l2] * acc[t - back][l2]
                row.append(a['hbias'][o] + s)
            new_head.append(row)
        head, h, u, p = new_head, O, g, C
    return [head[t][0] * model['head_scale'] for t in range(n)]


def main():
    if len(sys.argv) > 2 and sys.argv[1] == '--wavenet':
        model = wavenet_parse(json.loads(pathlib.Path(sys.argv[2]).read_text()))
        rng_state = 54321
        x = []
        for _ in range(64):
            rng_state = (rng_state * 1664525 + 1013904223) % 2**32
            x.append(rng_state / 4294967296.0 - 0.5)
        print('receptive field', wavenet_receptive_field(model), 'head scale', model['head_scale'])
        print('output', [v.hex() for v in wavenet_run(model, x)])
        return
    path = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / 'tests/fixtures/nam/small.nam'
    doc = json.loads(path.read_text())
    m = check(doc)
    stream, zs, skip = ranges(m, calib_signal())
    print('stream', [x.hex() for x in stream])
    print('z', [x.hex() for x in zs])
    print('skip', skip.hex())
    q = quantize(m, stream, zs, skip)
    print('X', q['X'], 'eh', q['eh'], 'ehw', q['ehw'], 'slope', q['slope'], 'rech', q['rech'], 'head', q['head'])
    for l in q['layers']:
        print('layer', {k: l[k] for k in ('ez', 'er', 'conv', 'bias', 'mix', 'w1', 'b1')})
    b = blob(q)
    print('blob', len(b), 'bytes, CRC 0x%08X' % struct.unpack('<I', b[8:12])[0])
    x = [0, 2**31 - 1, -2**31, 1 << 30, -(1 << 29), 123456789, -987654321, 0, 0, 55555555]
    print('kernel input', x)
    print('kernel output', kernel(q, x))


if __name__ == '__main__':
    main()
