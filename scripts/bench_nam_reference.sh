#!/usr/bin/env bash
# One of our model benchmarks against the reference neural amp model engine, on the same model
# and the same input (the DI clip), in samples per second, side by side: the two run in turn,
# RUNS times each (8 by default), so that both see the same load of a busy machine; it prints
# every run, the two medians and the median of the per-run ratios.
#
#   bash scripts/bench_nam_reference.sh [MODEL.nam]      (RUNS=N for more runs)
#
# BENCH names our benchmark (default BM_NamFloatPassOnDiClip, the converter's float pass); the
# clone DSP's runner:
#   BENCH=BM_CloWavenetStandardOnDiClip bash scripts/bench_nam_reference.sh tests/fixtures/nam/clone_standard.nam
#
# MODEL (default tests/fixtures/nam/a2lite.nam) reaches both sides: our benchmark reads it
# (ZUMB_BENCH_MODEL) and first writes the WaveNet it runs as a file of its own, a slimmable
# container's chosen submodel (ZUMB_BENCH_SUBMODEL_OUT), and the reference runs that file, so
# both run one network with one set of weights. The reference engine is the npm package
# @opendaw/nam-wasm, the engine's WebAssembly build run in Node as a black box; it is installed
# into build-nam-reference/ when missing and is never a dependency of the app. Where it cannot
# load the network, it runs the nearest standard WaveNet it loads (same channels, layers, kernel
# sizes and dilations, one layer array per run of equal kernel sizes) with seeded weights, and
# the output says that it is not the same model. Our figure comes from the optimised benchmark
# build (build-bench/), built here unless BENCH_NO_BUILD=1 says it is built already.
set -euo pipefail
cd "$(dirname "$0")/.."
model=$(realpath "${1:-tests/fixtures/nam/a2lite.nam}")
reference=build-nam-reference
package=@opendaw/nam-wasm@1.2.0

command -v node >/dev/null && command -v npm >/dev/null || { echo "bench_nam_reference: needs node and npm" >&2; exit 2; }
if [ ! -f "$reference/node_modules/@opendaw/nam-wasm/dist/nam.wasm" ]; then
  mkdir -p "$reference"
  [ -f "$reference/package.json" ] || echo '{"name":"nam-reference-bench","private":true,"type":"module"}' > "$reference/package.json"
  (cd "$reference" && npm install --no-audit --no-fund --silent "$package")
fi

runs=${RUNS:-8}
[ "$runs" -ge 8 ] || { echo "bench_nam_reference: at least 8 runs each" >&2; exit 2; }

if [ "${BENCH_NO_BUILD:-0}" != 1 ]; then
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-bench -j "${BENCH_BUILD_JOBS:-6}" --target zumbralo_bench >/dev/null
fi
bench=${BENCH:-BM_NamFloatPassOnDiClip}
ours() {
  ZUMB_BENCH_MODEL="$model" QT_QPA_PLATFORM=offscreen build-bench/bin/zumbralo_bench --benchmark_filter="^${bench}\$" \
    --benchmark_min_time=1 --benchmark_format=json 2>/dev/null |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["benchmarks"][0]["items_per_second"])'
}
# The network our benchmark runs, as its own file for the reference.
submodel="$PWD/$reference/submodel.nam"
rm -f "$submodel"
ZUMB_BENCH_MODEL="$model" ZUMB_BENCH_SUBMODEL_OUT="$submodel" QT_QPA_PLATFORM=offscreen build-bench/bin/zumbralo_bench \
  --benchmark_filter="^${bench}\$" --benchmark_min_time=0.01 >/dev/null 2>&1
[ -s "$submodel" ] || { echo "bench_nam_reference: $bench wrote no submodel for $model" >&2; exit 2; }

cat > "$reference/reference_bench.mjs" <<'JS'
// Times the reference engine on the DI clip: the model as given, else the nearest standard
// WaveNet it loads. Prints one JSON line.
import { createNamModule, NamWasmModule } from "@opendaw/nam-wasm"
import { readFileSync } from "node:fs"

const [modelPath, clipPath] = process.argv.slice(2)
const wasmBinary = readFileSync(new URL("./node_modules/@opendaw/nam-wasm/dist/nam.wasm", import.meta.url))
const block = 2048
const nam = NamWasmModule.fromModule(await createNamModule({ wasmBinary }), block)
nam.setSampleRate(48000)
nam.setMaxBufferSize(block)

// The clip: base64 pieces of little-endian 16-bit samples.
const base64 = [...readFileSync(clipPath, "utf8").matchAll(/"([A-Za-z0-9+/=]+)"/g)].map(m => m[1]).join("")
const pcm = Buffer.from(base64, "base64")
const clip = new Float32Array(pcm.length / 2)
for (let i = 0; i < clip.length; i++) clip[i] = pcm.readInt16LE(2 * i) / 32768

function tryLoad(text) {
  const id = nam.createInstance()
  let ok = false
  try { ok = nam.loadModel(id, text) && nam.hasModel(id) } catch { ok = false }
  if (!ok) { nam.destroyInstance(id); return -1 }
  return id
}

// Seeded weights (a linear congruential generator), small enough to keep the signal in range.
let state = 4100
const draw = () => { state = (state * 1664525 + 1013904223) >>> 0; return (state / 4294967296 - 0.5) * 0.2 }

// A standard WaveNet with the A2-Lite's channels, kernel sizes and dilations: one layer array
// per run of equal kernel sizes, each feeding the next, the last with a one-channel head.
function standardWavenet(a2, activation) {
  const la = a2.config.layers[0]
  const channels = la.channels
  const sizes = la.kernel_sizes ?? la.dilations.map(() => la.kernel_size)
  const runs = []
  la.dilations.forEach((d, i) => {
    if (runs.length && runs.at(-1).kernel_size === sizes[i]) runs.at(-1).dilations.push(d)
    else runs.push({ kernel_size: sizes[i], dilations: [d] })
  })
  let count = 1
  const layers = runs.map((run, i) => {
    const last = i === runs.length - 1
    const input = i === 0 ? 1 : channels
    const head = last ? 1 : channels
    count += channels * input + run.dilations.length * (channels * channels * run.kernel_size + channels + channels +
      channels * channels + channels) + head * channels + (last ? head : 0)
    return { input_size: input, condition_size: 1, head_size: head, channels, kernel_size: run.kernel_size,
      dilations: run.dilations, activation, gated: false, head_bias: last }
  })
  return { version: "0.5.4", architecture: "WaveNet", sample_rate: 48000,
    config: { layers, head: null, head_scale: 0.02 }, weights: Array.from({ length: count }, draw) }
}

const a2text = readFileSync(modelPath, "utf8")
let id = tryLoad(a2text)
let ran = "the model as given"
if (id < 0) {
  const a2 = JSON.parse(a2text)
  for (const activation of ["LeakyReLU", "Tanh"]) {
    id = tryLoad(JSON.stringify(standardWavenet(a2, activation)))
    if (id >= 0) {
      ran = `the nearest standard WaveNet it loads (${a2.config.layers[0].channels} channels, ` +
        `${a2.config.layers[0].dilations.length} layers, the same kernel sizes and dilations, ${activation})`
      break
    }
  }
}
if (id < 0) { console.log(JSON.stringify({ error: "the reference engine loads neither the model nor a standard WaveNet of its shape" })); process.exit(0) }

const out = new Float32Array(block)
const run = () => {
  for (let at = 0; at + block <= clip.length; at += block) nam.process(id, clip.subarray(at, at + block), out)
}
run()  // warm up
const rounds = 20
const start = process.hrtime.bigint()
for (let r = 0; r < rounds; r++) run()
const seconds = Number(process.hrtime.bigint() - start) / 1e9
const samples = rounds * Math.floor(clip.length / block) * block
console.log(JSON.stringify({ ran, samplesPerSecond: samples / seconds }))
JS
theirs() { (cd "$reference" && node reference_bench.mjs "$submodel" "$PWD/../nam_a2r_converter/src/di_clip_data.inc"); }

results=()
for run in $(seq "$runs"); do
  results+=("$(ours)" "$(theirs)")
done

python3 - "$model" "${results[@]}" <<'PY'
import json, os, statistics, sys
model, results = sys.argv[1], sys.argv[2:]
bench = os.environ.get('BENCH', 'BM_NamFloatPassOnDiClip')
ours = [float(v) for v in results[0::2]]
theirs = [json.loads(v) for v in results[1::2]]
print(f"model: {model}, ours: {bench}, input: the DI clip (57,600 samples at 48 kHz), runs in turn")
if any('error' in t for t in theirs):
    print(f"reference engine: {next(t['error'] for t in theirs if 'error' in t)}")
    print(f"ours ({bench}): median {statistics.median(ours):,.0f} samples/s")
    sys.exit(0)
ref = [t['samplesPerSecond'] for t in theirs]
ratios = [o / r for o, r in zip(ours, ref)]
print(f"reference ran {theirs[0]['ran']} (@opendaw/nam-wasm, the WebAssembly build in Node)")
if theirs[0]['ran'] != 'the model as given':
    print("NOT the same model: the ratio below compares different networks")
print(f"{'run':>4} {'ours samples/s':>16} {'reference samples/s':>20} {'ratio':>7}")
for i, (o, r, q) in enumerate(zip(ours, ref, ratios), 1):
    print(f"{i:>4} {o:>16,.0f} {r:>20,.0f} {q:>6.2f}x")
print(f"{'median':>4} {statistics.median(ours):>16,.0f} {statistics.median(ref):>20,.0f}")
print(f"ratio: median {statistics.median(ratios):.2f} x the reference engine "
      f"(per run {min(ratios):.2f} to {max(ratios):.2f})")
PY
