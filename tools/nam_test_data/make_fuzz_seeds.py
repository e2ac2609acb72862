#!/usr/bin/env python3
"""Writes the seeds of the converter's fuzz targets (fuzz/corpus/nam_convert, nam_a2r_blob,
nam3_file) from the test models. The NAM3 seeds come from the converter itself, so the path of a
built nam2nam3 is the argument.

    python3 tools/nam_test_data/make_fuzz_seeds.py build/bin/nam2nam3
"""
import json
import pathlib
import subprocess
import sys
import tempfile

import reference_model as ref

ROOT = pathlib.Path(__file__).resolve().parents[2]
MODELS = ROOT / 'tests/fixtures/nam'
CORPUS = ROOT / 'fuzz/corpus'


def compact(doc):
    return json.dumps(doc, separators=(',', ':')).encode()


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def main():
    nam2nam3 = pathlib.Path(sys.argv[1]).resolve()
    small = json.loads((MODELS / 'small.nam').read_text())
    full = json.loads((MODELS / 'a2lite.nam').read_text())

    write('nam_convert', 'seed_small', compact(small))
    write('nam_convert', 'seed_a2lite', compact(full))
    write('nam_convert', 'seed_slimmable', compact({
        'architecture': 'SlimmableContainer', 'sample_rate': 48000,
        'config': {'submodels': [{'model': small}, {'model': dict(small, sample_rate=44100)}]}}))
    a1 = json.loads(json.dumps(small))
    a1['config']['layers'].append(a1['config']['layers'][0])
    write('nam_convert', 'seed_a1', compact(a1))
    wide = json.loads(json.dumps(small))
    wide['config']['layers'][0]['kernel_sizes'] = [2, 16]
    write('nam_convert', 'seed_kernel16', compact(wide))
    single = json.loads(json.dumps(small))
    del single['config']['layers'][0]['kernel_sizes']
    single['config']['layers'][0]['kernel_size'] = 2
    single['metadata'] = {'input_level_dbu': 3.5}
    write('nam_convert', 'seed_one_kernel_size', compact(single))

    m = ref.check(small)
    q = ref.quantize(m, *ref.ranges(m, ref.calib_signal()))
    write('nam_a2r_blob', 'seed_small', ref.blob(q))
    write('nam_a2r_blob', 'seed_small_named', ref.blob(q, 'Small \u00e9'.encode()) + b'\x01\x02')
    one = dict(q, layers=q['layers'][:1], hsize=1, head=q['head'][:1] + q['head'][2:3] + q['head'][4:5])
    write('nam_a2r_blob', 'seed_one_layer', ref.blob(one))

    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp) / 'a2lite.nam3'
        subprocess.run([str(nam2nam3), str(MODELS / 'a2lite.nam'), 'A2-Lite test model', str(out)], check=True,
                       stdout=subprocess.DEVNULL)
        data = out.read_bytes()
    write('nam3_file', 'seed_a2lite', data)
    write('nam3_file', 'seed_dsp_page', data[:4096])
    write('nam3_file', 'seed_mcu_page', data[4096:6400])


if __name__ == '__main__':
    main()
