#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<name>/seed_*) from the project's own
fixtures and data assets, and frames built the way the application builds them.

Run it again after a fixture or an asset changes shape; the seeds it writes replace the old
seeds, and every other file of a corpus (the inputs a fuzzing run found and kept) is left alone.
To the corpora kept by hand it adds one input each, "nested_past_the_bound": outside JSON nested
far past the readers' bound.
"""
import base64
import hashlib
import json
import pathlib
import struct

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
ASSETS = ROOT / "assets" / "data"
FIXTURES = ROOT / "tests" / "fixtures"
CAPS2_MARKER = 0x04  # the byte before the info's second capability word


def nested(json_before, json_after="}", levels=1000):
    """A document whose one member nests `levels` arrays deep, far past the readers' bound (the
    unit tests take the depths that overflowed the stack; a seed stays a few KB)."""
    return json_before + "[" * levels + "]" * levels + json_after

# ---- frames, as the builders make them ----


def crc8(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def frame_bytes(count, index, chunk):
    body = bytes([count, index, len(chunk)]) + bytes(chunk)
    out = bytearray([0xF0])
    for b in bytes([crc8(body)]) + body:
        out += bytes([b >> 4, b & 0x0F])
    out.append(0xF7)
    return bytes(out)


def frame(count, index, chunk):
    return "8080" + frame_bytes(count, index, chunk).hex().upper()


def frames(message, size=19):
    n = (len(message) + size - 1) // size
    return [frame(n, i, message[i * size:(i + 1) * size]) for i in range(n)]


def wire(text):
    """USB wire bytes of a frame text: without the 8080 prefix."""
    return bytes.fromhex(text[4:] if text.startswith("8080") else text)


def prefixed(packets):
    return b"".join(bytes([len(p)]) + p for p in packets)


def names_reply(command, names, flags=(0, 1, 0, 1, 0)):
    message = bytearray([0x12, command]) + bytes(flags)
    for name in names:
        message += name[:16].ljust(16, b"\0")
    return bytes(message)


ACK = "8080F00B02000100000003010400080000F7"
PRESET_MODIFIED = "8080F0070A000100000003010204050001F7"
PRESET_SAVED = "8080F0070D000100000003010204050000F7"
TERMINATOR = "8080F0030601050104000200000000F7"
SESSION = bytes([0x12, 0x30, 0x01, 0x02])
STATE_DUMP = bytes([0x12, 0x41]) + bytes(i % 251 for i in range(120))  # several chunks
IR_NAMES = names_reply(0x20, [b"IR 1", b"IR 2", b"Cab \xe9", b"", b"Sixteen chars!!!"], (0, 0, 0, 0, 0))
CLONE_NAMES = names_reply(0x24, [b"Clone 1", b"", b"Clone 3", b"\xff\x80\x7f", b"Clone 5"])


def protocol_seeds():
    dump_frames = frames(STATE_DUMP)
    names_frames = frames(IR_NAMES)
    seeds = {}

    seeds["frame_text"] = {
        "ack": ACK, "preset_modified": PRESET_MODIFIED, "preset_saved": PRESET_SAVED,
        "terminator": TERMINATOR, "lower_case": "8080f0050900010000000201020300f7",
        "no_prefix": "F0050900010000000201020300F7", "session": frames(SESSION)[0],
        "chunk": dump_frames[1], "joined": "8080F00B09000100000000" + "0102" * 4 + "F7",
        "not_nibbles": "8080F00B02000100000003010400081F00F7", "odd": "8080F0050", "not_hex": "8080F0zz00F7",
        "write": "8080" + frame_bytes(1, 0, bytes([0x11, 0x48]) + bytes(12)).hex(),
    }
    seeds["frame_builders"] = {
        "chunked_names": b"\x00" + IR_NAMES, "chunked_short": b"\x00" + SESSION,
        "chunked_too_long": bytes([252]) + bytes(range(80)), "write": b"\x01" + bytes([0x11, 0x48, 7, 0, 0, 0]),
        "write_too_long": b"\x01" + bytes(300), "parameter": b"\x02" + bytes([6, 0, 0, 0, 3, 0, 0, 0]) + b"\x00\x00\x00\x00\x00\x00\xe0\x3f",
        "single": b"\x03\x01\x00" + SESSION, "single_out_of_byte": b"\x03\xff\x60" + SESSION,
    }
    seeds["inbound_packets"] = {
        "ack": prefixed([wire(ACK)]), "notices": prefixed([wire(PRESET_MODIFIED), wire(PRESET_SAVED), wire(TERMINATOR)]),
        "state_dump": prefixed([wire(f) for f in dump_frames]),
        "out_of_order": prefixed([wire(f) for f in [dump_frames[0], dump_frames[2], dump_frames[1]] + dump_frames[2:]]),
        "restarted": prefixed([wire(dump_frames[0]), wire(dump_frames[1]), wire(dump_frames[0])] + [wire(f) for f in dump_frames[1:]]),
        "short_and_headed": prefixed([bytes([0xF0, 0, 9, 0, 2]), bytes([0x80, 0x80]) + wire(ACK), wire(names_frames[0])[:9]]),
    }
    seeds["ble_midi"] = {
        "send_ack": b"\x00" + ACK.encode(), "send_names": b"\x00" + names_frames[0].lower().encode(),
        "send_bad": b"\x00" + b"8080F0GG", "receive_headed": b"\x01" + prefixed([bytes.fromhex(f) for f in frames(IR_NAMES)]),
        "receive_continuation": b"\x01" + prefixed([bytes([0x81, 0x05, 0x06]), bytes.fromhex(ACK)]),
    }
    seeds["qor_app_message"] = {
        "names": b"\x00\x02" + IR_NAMES, "ack": b"\x00\x00" + bytes([0x14, 0x08, 0x00]),
        "notice": b"\x00\x00" + bytes([0x12, 0x45, 0x01]), "state_dump": b"\x00\x83" + STATE_DUMP,
        "frames": b"\x01" + "\n".join(dump_frames + [ACK, "8080f0zz", TERMINATOR]).encode(),
    }
    seeds["stock_names"] = {
        "ir": b"\x00" + IR_NAMES, "clone": b"\x01" + CLONE_NAMES, "wrong_command": b"\x00" + CLONE_NAMES,
        "short": b"\x00" + IR_NAMES[:60], "frame": b"\x03" + frame(1, 0, CLONE_NAMES).encode(),
        "joined": b"\x02" + ("8080F00000000100000000" + "".join(f"0{b >> 4:X}0{b & 15:X}" for b in IR_NAMES) + "F7").encode(),
    }
    return seeds


# ---- data assets ----


def shape(value):
    if isinstance(value, dict):
        return ("object", tuple(sorted(value)))
    if isinstance(value, list):
        return ("list", len(value) > 0)
    return (type(value).__name__,)


def trimmed(value, keep=3):
    """The value with each object and list cut to its first few members, plus each member of a
    shape not yet kept, so that a small seed still holds every kind of entry."""
    if isinstance(value, dict):
        out, shapes = {}, set()
        for key, member in value.items():
            s = shape(member)
            if len(out) < keep or s not in shapes:
                out[key] = trimmed(member, keep)
                shapes.add(s)
        return out
    if isinstance(value, list):
        out, shapes = [], set()
        for member in value:
            s = shape(member)
            if len(out) < keep or s not in shapes:
                out.append(trimmed(member, keep))
                shapes.add(s)
        return out
    return value


def asset(name):
    return json.dumps(trimmed(json.loads((ASSETS / f"{name}.json").read_text())), ensure_ascii=False)


def fixture(path):
    return (FIXTURES / path).read_text()


def model_fixture(name):
    return fixture(f"model/assets/data/{name}.json")


def asset_seeds():
    seeds = {}
    for name in ["effect_library", "command_library", "modules", "character_map", "device_capabilities",
                 "amp_cab_info", "qor_eq_models", "qor_pitch_models"]:
        entries = {"asset": asset(name)}
        if (FIXTURES / f"model/assets/data/{name}.json").exists():
            entries["fixture"] = model_fixture(name)
        seeds[f"asset_{name}"] = entries
    seeds["asset_qor_eq_models"]["qor_fixture"] = fixture("qor/eq_models.json")
    seeds["asset_qor_pitch_models"]["qor_fixture"] = fixture("qor/pitch_models.json")
    seeds["asset_qor_fx_models"] = {
        "asset": asset("qor_fx_models") + "\0" + asset("qor_chorus_models"),
        "fixture": model_fixture("qor_fx_models") + "\0" + model_fixture("qor_chorus_models"),
        "qor_fixture": fixture("qor/fx_models.json") + "\0" + fixture("qor/chorus_models.json"),
        "fx_only": fixture("qor/fx_models.json"),
    }
    seeds["asset_effect_signatures"] = {
        "asset": asset("effect_library") + "\0" + asset("effect_signatures"),
        "fixture": model_fixture("effect_library") + "\0" + model_fixture("effect_signatures"),
    }
    seeds["asset_parameter_tables"] = {
        "asset": asset("algid_location_map") + "\0" + asset("value_reverse_lookup"),
        "fixture": model_fixture("algid_location_map") + "\0" + model_fixture("value_reverse_lookup"),
    }
    return seeds


def frame_choice_input(block, effect, alg, value, gates):
    """block, effect (None or an id), alg id, value, gate bits: the layout qor_frame_choice reads."""
    head = struct.pack("<b", block)
    head += b"\0" if effect is None else b"\xff" + struct.pack("<i", effect)
    return head + struct.pack("<bdH", alg, value, gates)


def frame_choice_seeds():
    fx_models, pitch, ember_crate, synced, tempo_v3, eq = 1 << 8, 1 << 9, 1 << 10, 1 << 11, 1 << 12, 1 << 1
    return {"qor_frame_choice": {
        "qor_delay_500ms": frame_choice_input(7, 756, 1, 500.0, fx_models),
        "synced_stock_delay": frame_choice_input(7, 701, 1, 7.4, synced),
        "packed_switches": frame_choice_input(7, 751, 7, 3.0, fx_models | tempo_v3),
        "eq_model": frame_choice_input(5, 551, 0, 3.3, eq),
        "pitch_model": frame_choice_input(6, 651, 0, -3.4, pitch),
        "ember_crate_toggle": frame_choice_input(7, 708, 5, 0.3, ember_crate),
        "extra_knob": frame_choice_input(8, 801, 3, float("inf"), 1 << 2 | 1 << 3),
        "not_a_number": frame_choice_input(7, 701, 1, float("nan"), 0xFFFF),
        "stock_amp": frame_choice_input(3, 301, 0, 5.0, 0),
        "no_effect": frame_choice_input(-1, None, -1, 1e300, 0),
    }}


def web_feed_seeds():
    release = {"version": "1.5", "file": "qor-1.5.bin", "status": "stable", "notes_html": "notes/1.5.html",
               "device": "cv", "size": 1048576, "sha256": "00" * 32}
    releases = [
        release,
        {"version": "1.6", "file": "../fw/qor-1.6.bin", "status": "beta", "notes_html": None},
        {"version": "1.6", "file": "ec/qor-1.6.bin", "device": "Ember Crate"},
        {"version": "0.2", "file": "https://elsewhere.example.net/t2.bin", "notes_html": "//elsewhere.example.net/n",
         "device": "T2"},
        {"version": 1.7, "file": "skipped.bin"},
        "skipped",
    ]
    return {
        "qor_release_feed": {
            "object": json.dumps({"min_qor": "0.9.8", "releases": releases}, indent=1),
            "bare_list": json.dumps(releases),
            "no_list": json.dumps({"min_qor": "0.6"}),
            "huge_minimum": json.dumps({"min_qor": "1" * 30, "releases": [release]}),
            "bad_status": json.dumps([{"version": "1.0", "file": "a.bin", "status": 2}]),
            "not_json": "<html>not found</html>",
            "nested": nested('{"min_qor": "0.9.8", "releases": [{"version": "1.5", "file": "a.bin", "status": ', "}]}"),
            # What the flasher reads more strictly than the gate: sizes, hashes, skipped entries.
            "flash_bad_size": json.dumps([{"version": "1.0", "file": "a.bin", "size": "12"}]),
            "flash_bare_list": json.dumps([{"version": "0.9.6", "file": "nam-0.9.6.bin"},
                                           {"version": "beta", "file": "x.bin"}, "text", {"file": "y"}]),
            "flash_equal_versions": json.dumps({"releases": [
                {"version": "2.0", "file": "t2.bin", "device": "Torvane 2", "size": 12.5, "status": None},
                {"version": "2.0", "file": "t2b.bin", "device": "t2"}]}),
            "flash_not_json": '{"releases": ',
            "flash_object": json.dumps({"releases": [
                {"version": "1.5", "file": "qor-1.5.bin", "status": "beta", "device": "EC", "size": 4096,
                 "sha256": "ABCDEF0123", "notes_html": "<p>notes</p>"},
                {"version": "1.10", "file": "qor-1.10.bin"}]}),
            "flash_nested_device": nested('{"releases": [{"version": "1.5", "file": "a.bin", "device": ', "}]}"),
        },
        "qor_build_id": {
            "build": json.dumps({"build": "2026-12-01.3"}),
            "empty": json.dumps({"build": ""}),
            "number": json.dumps({"build": 7}),
            "not_json": "{\"build\": ",
            "nested": nested('{"build": '),
        },
    }


# ---- MIDI maps ----


def midi_row(kind, channel, lo, hi, vcond, func, arg, flags=0):
    return bytes([kind, channel, lo, hi, vcond, func, arg, flags])


def midi_seeds():
    exp = midi_row(1, 0, 16, 19, 0, 18, 0)
    preset = midi_row(2, 0, 1, 100, 0, 1, 0)
    exact = midi_row(1, 3, 5, 5, 0x85, 17, 0, 1)
    odd = midi_row(4, 17, 9, 8, 9, 30, 200, 4)
    rows = exp + preset + exact + odd
    unassigned = bytes([0xFF, 0, 0, 0, 0, 0])
    pedals = bytes([2, 5, 2, 10, 90, 0]) + unassigned + bytes([9, 7, 0, 0, 200, 0]) + bytes([10, 0, 0, 0, 100, 0])
    monitor = bytes([0xB3, 7, 100, 2, 0x34, 0x12, 16, 3, 0xC0, 5, 0, 1, 0xFF, 0xFF, 0, 0, 0xE0, 0, 64, 1, 0, 0, 0, 0])
    entry = '{"type": "CC", "channel": 0, "from": 16, "to": 19, "value": "any", "function": 18, "arg": 0, "flags": 0}'
    return {
        "qor_midi_replies": {
            "custom_state": bytes([0x12, 0x39, 0, 1, 1, 0x81, 4, 64, 3, 42, 0, 0, 1, 0x34, 0x12]),
            "custom_state_v2": bytes([0x12, 0x39, 0, 2]) + bytes(11),
            "custom_rows": bytes([0x12, 0x39, 1, 0, 4]) + rows,
            "custom_rows_short": bytes([0x12, 0x39, 1, 8, 3]) + rows[:20],
            "table_chunk": bytes([0x12, 0x3C, 2, 0, 4, 3, 4]) + rows,
            "table_total_65": bytes([0x12, 0x3C, 0, 0, 65, 0, 0]),
            "pedals_live": bytes([0x12, 0x3D, 1, 0x03]) + pedals,
            "pedals_stored": bytes([0x12, 0x3D, 1, 0x85]) + unassigned * 4,
            "pedal_block": bytes([0x50, 0xB8]) + unassigned * 4,
            "monitor": bytes([0x12, 0x3B, 1, 3, 10, 1, 0, 0]) + monitor,
            "monitor_17": bytes([0x12, 0x3B, 1, 17, 0, 0, 0, 0]) + bytes(64),
        },
        "qor_midi_map_file": {
            "map": '{"format": "cindervane-midimap", "version": 1, "name": "Live Set", '
                   '"options": {"firstPc": 1, "levelRange": "0-127"}, "entries": [' + entry + ',' +
                   '{"type": "pc", "channel": 2, "from": 1, "to": 100, "function": 1}, '
                   '{"type": "Note", "channel": 0, "from": 60, "value": " = 64", "function": 12, "arg": 3}]}',
            "problems": '{"format": "cindervane-midimap", "version": 1, "options": {"firstPc": 2}, "entries": ['
                        '{"type": 3, "channel": 17, "from": 128, "function": 0, "arg": 1.5, "flags": -1, '
                        '"value": "=200"}, "CC"]}',
            "newer": '{"format": "cindervane-midimap", "version": 2, "entries": []}',
            "not_a_map": '[1, 2, 3]',
            "broken": '{"format": "cindervane-midimap", "entries": [',
            "nested": nested('{"format": "cindervane-midimap", "version": '),
        },
    }


def info_body(version, caps, settings, caps2=0):
    """An info reply (12 2A) without its two opcode bytes, as the app's builder writes it."""
    body = bytes([1]) + version.encode("latin-1")[:16].ljust(16, b"\0") + struct.pack("<I", caps)
    body += bytes([30, len(settings)]) + b"".join(bytes([i, v]) for i, v in settings)
    if caps2:
        body += bytes([CAPS2_MARKER]) + struct.pack("<I", caps2)
    return body


def param_body(block, index, value):
    return struct.pack("<IIf", block, index, value)


def push_seeds():
    order = json.loads(asset("qor_pedal_ui_order"))
    blocks = bytes([0] * 10)  # the first effect of every block
    return {
        "qor_pedal_ui_order": {
            "asset": asset("qor_pedal_ui_order"),
            "small": json.dumps({"ec": {"3": order["ec"]["3"]}, "t2": {"5": order["t2"]["5"]}}),
            "other_family": '{"zz": {"3": {"301": [1]}}, "cv": 7, "ec": {"5": {"552": [5, 6, 7, 0]}}}',
            "real_element": '{"ec": {"5": {"552": [5, 6.5]}}}',
            "block_not_object": '{"t2": {"5": [5, 6]}}',
            "not_json": '{"ec": {"5": {"552": [5,',
        },
        "qor_pushes": {
            "info_theme": bytes([0x01]) + blocks + info_body("EC-Qor1.0", 0x201, [(1, 3), (2, 50)], 0x8000),
            "info_same": bytes([0x02]) + blocks + info_body("T2-Qor1.0", 0x201, [(1, 0), (2, 50)], 0x8000),
            "info_truncated": bytes([0x00]) + blocks + info_body("Qor1.0", 0x201, [(1, 0)])[:12],
            "knob_ec": bytes([0x05]) + blocks + param_body(5, 3, 42.0),
            "knob_t2_far": bytes([0x06]) + bytes([7] * 10) + param_body(3, 9, 1.5),
            "knob_cv": bytes([0x04]) + blocks + param_body(2, 1, 12.00004),
            "delay_time": bytes([0x05]) + blocks + param_body(7, 1, 375.6),
            "knob_nan": bytes([0x05]) + blocks + param_body(3, 0, float("nan")),
            "knob_loading": bytes([0x0D]) + blocks + param_body(5, 0, 9.0),
            "knob_no_family": bytes([0x07]) + blocks + param_body(5, 0, 9.0),
        },
    }


# ---- the pedal's footswitch configuration ----

def pedal_fs_seeds():
    def entry(slot, fn, arg, settings):
        return bytes([slot, fn, arg & 0xFF]) + b"".join(bytes([i, v]) for i, v in settings)

    custom = [(25, 1), (26, 12), (27, 5), (28, 6), (29, 8), (30, 20), (31, 3), (32, 0), (33, 0), (34, 2), (35, 7)]
    return {"qor_pedal_fs": {
        "function_keeps_argument": entry(0, 6, 5, custom),
        "argument_reset": entry(0, 2, 1, custom),
        "unchanged": entry(2, 20, 3, custom),
        "refused_argument": entry(2, 20, 1, custom),
        "refused_function": entry(1, 9, 0, custom),
        "negative_argument": entry(3, 0, -1, custom),
        "stock_mode": entry(3, 5, 0, [(25, 0), (32, 9), (33, 4), (34, 0), (35, 8)]),
        "no_mode": entry(0, 1, 99, [(26, 1), (27, 42)]),
        "odd_tail": entry(1, 14, 2, [(25, 1), (28, 14)]) + b"\x1d",
    }}


def footswitch_push_seeds():
    def pushes(*bodies):
        return b"".join(bytes([len(b)]) + bytes(b) for b in bodies)

    masks = struct.pack("<HH", 0x004, 0x080)  # DRV on FS1, DLY on FS2
    return {
        "qor_footswitch_pushes": {
            "dly_to_fs1": bytes([0x03]) + masks + pushes([0, 7, 1], [1, 7, 0]),
            "burst_and_later": bytes([0x0B]) + masks + pushes([0, 0, 1], [9], [9], [9], [0, 0, 0]),
            "not_taken": bytes([0x03]) + masks + pushes([2, 7, 1], [0, 9, 1], [0, 7], [1, 255, 0]),
            "on_byte_any": bytes([0x03]) + masks + pushes([1, 3, 0x80, 0xFF]),
            "loading": bytes([0x07]) + masks + pushes([0, 7, 1]),
            "no_preset": bytes([0x01]) + masks + pushes([0, 7, 1]),
            "no_stomp": bytes([0x02]) + masks + pushes([0, 7, 1]),
            "wide_masks": bytes([0x03]) + struct.pack("<HH", 0xFFFF, 0x0200) + pushes([1, 8, 1], [0, 2, 0]),
        },
    }


# ---- the demo's stock engine ----


def engine_record(kind, payload):
    return bytes([kind, len(payload) & 0xFF, len(payload) >> 8]) + payload


def demo_engine_seeds():
    def qor_select(block, effect):
        return bytes([0x11, 0x47]) + struct.pack("<III", block, block, effect)

    def qor_param(block, param, value):
        return bytes([0x11, 0x48]) + struct.pack("<IIf", block, param, value)

    reads = b"".join(engine_record(0, m) for m in (b"\x12\x40", b"\x12\x41", b"\x12\x10", b"\x12\x43"))
    edits = b"".join([
        engine_record(2, struct.pack("<I", 0)), engine_record(2, struct.pack("<I", 40)),
        engine_record(2, struct.pack("<I", 3000)),
        engine_record(0, bytes([0x11, 0x42, 0x01, 0x20, 0x01, 0x00, 55])),
        engine_record(0, bytes([0x11, 0x42, 0x02, 0x20, 0x01, 0x00, 0x8C, 0x00])),
        engine_record(0, bytes([0x11, 0x44, 0, 7, 1, 2, 3, 4, 5, 6, 8])),
        engine_record(0, bytes([0x11, 0x4A, 3, 0, 0, 0]) + b"AB"),
        engine_record(0, bytes([0x11, 0x11, 0x01, 0x03, 0, 0]) + struct.pack("<i", -20)),
        engine_record(0, bytes([0x11, 0x11, 0x01, 0x03, 0, 0]) + struct.pack("<i", -40)),
        engine_record(0, bytes([0x11, 0x43, 50])), engine_record(0, b"\x12\x41"),
    ])
    qor_forms = b"".join(engine_record(0, m) for m in (
        qor_select(5, 0x010000C1), qor_param(5, 0, 3.3), qor_param(5, 1, float("nan")),
        qor_select(7, 0x0B0000C2), qor_param(7, 7, 1.0), qor_param(7, 1, 4.0), qor_select(6, 0x040000C0),
        qor_param(6, 0, 2.0), qor_select(8, 0x0C0000C1), qor_param(8, 3, 5000.0)))
    store = b"".join([
        engine_record(3, bytes([0]) + bytes(range(60))), engine_record(3, bytes([60]) + bytes(30)),
        engine_record(4, bytes([1, 0] + list(range(2, 50)))), engine_record(4, bytes([1, 1])),
        engine_record(5, bytes([0, 1]) + struct.pack("<I", 0x1C2)),
        engine_record(5, bytes([1]) + struct.pack("<If", 140, 428.0)),
        engine_record(5, bytes([2, 1]) + struct.pack("<f", 437.25)), engine_record(5, bytes([3])),
        engine_record(5, bytes([5, 0x11, 0x11, 0x03, 0x02, 0, 0]) + struct.pack("<i", 150)),
        engine_record(5, bytes([6]) + struct.pack("<i", 99)), engine_record(5, bytes([7, 1])), engine_record(5, bytes([8, 7, 1])),
    ])
    nam = b"".join([
        engine_record(5, bytes([4])), engine_record(0, qor_select(5, 0x010000C2)), engine_record(0, qor_param(5, 6, 12.5)),
        engine_record(0, qor_param(9, 8, 1.0)), engine_record(5, bytes([4]) + bytes(45)), engine_record(0, qor_select(2, 7)),
    ])
    texts = b"".join(engine_record(1, t.encode()) for t in (
        "8080F00B02000100000003010400080000F7", "8080f0050900010000000201020300f7", "8080F0zz", "F0F7", ""))
    return {"demo_preset_engine": {
        "reads": b"\x00\x00" + reads, "edits": b"\x00\x00" + edits, "ember_crate_edits": b"\x01\x60" + edits,
        "qor_forms": b"\x00\xff" + qor_forms, "torvane2_qor_forms": b"\x02\x9f" + qor_forms,
        "store": b"\x00\x00" + store, "nam": b"\x00\x00" + nam, "frame_texts": b"\x00\x00" + texts,
    }}


def modbus_crc(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def mock_pedal_seeds():
    # Byte 0 the variant's index; then [kind = wait ms << 2][length lo][length hi][message].
    qor15, qor104, torvane2_qor05 = 0, 5, 54

    def pedal_input(variant, *steps):
        out = bytearray([variant])
        for message, wait in steps:
            out += bytes([(wait & 0x3F) << 2, len(message) & 0xFF, len(message) >> 8]) + bytes(message)
        return bytes(out)

    rows = midi_row(1, 0, 20, 20, 0, 2, 0) + midi_row(1, 0, 21, 23, 1, 3, 0)
    head = b"CVMM" + bytes([1, 0, 2, 0, 0, 0, 0, 0])
    crc = modbus_crc(head[:8] + rows)
    header = head + bytes([crc & 0xFF, crc >> 8, 0, 0])
    commit = bytes([0x11, 0x39, 0x02, crc & 0xFF, crc >> 8])
    slot_payload = bytes([1, 0, 1, 2, 3, 4, 5, 6, 7, 8])
    return {"mock_qor_pedal": {
        "tuner": pedal_input(qor15, ([0x11, 0x3E, 0x01], 63), ([0x12, 0x3F], 21),
                             ([0x11, 0x3E, 0x02, 0xB4, 0x01], 4), ([0x11, 0x3E, 0x04, 0x01], 4),
                             ([0x12, 0x3F], 4), ([0x11, 0x3E, 0x00], 20), ([0x12, 0x3F], 4)),
        "battery": pedal_input(qor15, ([0x12, 0x2D], 4), ([0x12, 0x2D], 4), ([0x12, 0x2D], 4)),
        "geq_slots": pedal_input(qor104, ([0x11, 0x18, 0x01, 0x02] + list(slot_payload), 10),
                                 ([0x11, 0x18, 0x02, 0x01, 0x04] + list(b"Live"), 10),
                                 ([0x11, 0x18, 0x03, 0x02], 10), ([0x12, 0x18, 0x00], 4),
                                 ([0x12, 0x18, 0x01, 0x00], 4), ([0x12, 0x18, 0x01, 0x02], 4)),
        "custom_map": pedal_input(qor15, ([0x11, 0x39, 0x00] + list(header), 10),
                                  ([0x11, 0x39, 0x01, 0x00, 0x02] + list(rows), 10), (list(commit), 10),
                                  ([0x12, 0x39, 0x00], 4), ([0x12, 0x39, 0x01, 0x00], 4),
                                  ([0x11, 0x39, 0x03], 4)),
        "midi_monitor": pedal_input(torvane2_qor05, ([0x12, 0x3B], 63), ([0x12, 0x3B], 63), ([0x12, 0x3B], 63),
                                    ([0x12, 0x3B], 63), ([0x12, 0x3B], 63), ([0x12, 0x3B], 63)),
    }}


def fw_image(model, sections, spoil=None):
    """A firmware image file: header, section table, then the sections' data in order."""
    table_end = 56 + 16 * len(sections)
    payload = b"".join(data for _, data in sections)
    head = bytearray(table_end)
    head[0:4] = b"HTFW"
    struct.pack_into("<I", head, 8, table_end + len(payload))
    head[12:12 + min(16, len(model))] = model[:16]
    head[34] = len(sections)
    struct.pack_into("<I", head, 36, len(payload))
    offset = 0
    for i, (kind, data) in enumerate(sections):
        entry = 56 + 16 * i
        struct.pack_into(">H", head, entry, modbus_crc(data))
        head[entry + 3] = kind
        struct.pack_into("<II", head, entry + 8, offset, len(data))
        offset += len(data)
    file = bytearray(head) + payload
    if spoil:
        spoil(file)
    struct.pack_into(">H", file, 4, modbus_crc(file[6:]))
    return bytes(file)


def fw_wire(kind, seq, payload):
    body = bytes([kind, seq, len(payload)]) + bytes(payload)
    out = bytearray([0xF0])
    for b in bytes([crc8(body)]) + body:
        out += bytes([b >> 4, b & 0x0F])
    out.append(0xF7)
    return bytes(out)


def flash_seeds():
    two = [(0x62, bytes(range(40))), (0x67, b"\x12\x34\x56")]
    info = b"\x12\x2A" + info_body("EC-Qor0.9.6", 0x1, [(126, 2)])
    normal = [wire(f) for f in frames(info)]
    ack = fw_wire(0x01, 0x00, [0x13, 0x00])
    nak = fw_wire(0xFF, 0x05, [0x13, 0x00, 0x05])
    raw_ack = b"\xF0" + bytes([crc8(bytes([0x01, 0x00, 0x02, 0x13, 0x00])), 0x01, 0x00, 0x02, 0x13, 0x00]) + b"\xF7"
    oversized = b"\xF0" + b"\x01" * 4095 + b"\xF7"

    def packets(*ps):
        out = bytearray()
        for p in ps:
            for i in range(0, len(p), 255):
                part = p[i:i + 255]
                out += bytes([len(part)]) + part
        return bytes(out)

    return {
        "fw_image": {
            "two_sections": fw_image(b"Ember Crate", two),
            "full_name_built": b"\x01\x01\x02" + bytes([0, 40, 0, 0, 5, 3, 0, 9]) + bytes(range(60)),
            "sixteen_byte_name": fw_image(b" ember crate    ", [(0x63, bytes(17))]),
            "unknown_type": fw_image(b"Torvane 2", two + [(0x61, b"\x01")]),
            "wrong_payload_length": fw_image(b"Cinder Vane", two,
                                             lambda f: struct.pack_into("<I", f, 36, 42)),
            "short": b"HTFW" + bytes(51),
        },
        "fw_replies": {
            "ack_and_nak": packets(ack, nak),
            "raw_ack": packets(raw_ack),
            "split_with_noise": packets(b"\x7F" + ack[:5], ack[5:9], ack[9:] + nak),
            "normal_reply_chunks": packets(*normal),
            "lost_middle_chunk": packets(normal[0], *normal[2:], *normal),
            "longest_message": packets(oversized, ack),
            "too_long": packets(oversized[:-1] + b"\x01\xF7", ack),
        },
    }


def joined_frame(message):
    """One frame carrying the whole message, as the link's reassembly joins the chunks."""
    chunks = frames(message)
    if len(chunks) == 1:
        return chunks[0]
    return "8080F0" + chunks[0][6:10] + "000100000000" + "".join(c[22:-2] for c in chunks) + "F7"


def nam_record(ids, values):
    """The fixture record with the NAM edition's record ids and some values put in."""
    record = bytearray((CORPUS / "qor_preset_record" / "cinder_vane").read_bytes())
    record[0x76:0x76 + 40] = struct.pack("<10I", *ids)
    for index, value in values.items():
        record[0xA2 + 4 * index:0xA6 + 4 * index] = struct.pack("<f", value)
    return bytes(record)


def nam_seeds():
    factory = nam_record([27, 0x70000000, 0x70000001, 0x70000000, 0x0A000001, 0x010000C0, 0x70000000, 0x0B0000C0,
                          0x0C000000, 0x0F000001], {0: 50, 2: 100, 16: 6, 17: 1, 32: 50, 45: 50, 47: 100, 72: 3, 73: -4})
    legacy = nam_record([27, 0, 0x03000001, 0x08000001, 0x0A000003, 0x70000002, 0, 0x0B000002, 0x0C000007, 0x0F000013],
                        {16: 13.3, 17: 0.7, 40: 12, 41: -12, 42: 0.25, 43: 1e30, 58: 20, 63: 3, 72: 0.123456})
    normal = (CORPUS / "qor_preset_record" / "cinder_vane").read_bytes()
    ember = (CORPUS / "qor_preset_record" / "ember_crate").read_bytes()

    def dump_of(record):
        return joined_frame(bytes([0x12, 0x41]) + record[20:])

    def pair(a, b, xored=False):
        return struct.pack(">H", len(a) | (0x8000 if xored else 0)) + a + b

    delta = bytes(0x10 if i in (0x2C, 0xA2, 0x1E0) else 0 for i in range(len(factory)))
    return {
        "nam_dump": {
            "factory_record": b"\x01" + factory, "legacy_record": b"\x01" + legacy, "normal_record": b"\x01" + normal,
            "factory_frame": b"\x00" + dump_of(factory).encode(), "short_frame": b"\x00" + frames(bytes([0x12, 0x41, 1]))[0].encode(),
            "not_a_frame": b"\x00" + b"8080F0",
        },
        "nam_names": {
            "windows_path": b"\x00\x00C:\\Users\\me\\my_amp.take2.nam", "fx_tag": b"\x00\x00CV-NAMFX1.0",
            "engine_bits": b"\x70\x00cv-qor1.5", "blank_version": b"\x00\x00NAM 1.0", "two_nams": b"\x00\x00NAM0.9-NAM2.0",
            "dot_name": b"\x00\x00/home/me/.nam", "long_name": b"\x00\x00" + (b"a" * 29 + b" " + b"b" * 10),
        },
        "nam_record_compare": {
            "same": pair(factory, factory), "near": pair(factory, delta, True), "legacy_against_factory": pair(legacy, factory),
            "lengths": pair(normal, ember), "broken": pair(factory[:100], factory),
        },
    }


def nam_models_file_seeds():
    import base64
    import hashlib
    import re
    inc = (ROOT / "zumbralo" / "model" / "nam_factory_model.inc").read_text()
    demo = base64.b64decode("".join(re.findall(r'"([^"]*)"', inc)))

    def entry(slot, name, data, **extra):
        e = {"slot": slot, "name": name, "fileId": "AEF041A0", "nam3": base64.b64encode(data).decode(),
             "sha256": hashlib.sha256(data).hexdigest()}
        e.update(extra)
        return e

    def models_file(slots, **top):
        f = {"type": "helvaran-nam-models", "format": 1, "created": "2024-05-06T10:04:05.120Z",
             "app": "Helvaran Qor web app 1.5", "pedal": {"firmware": "cv-nam1.0"}, "slots": slots}
        f.update(top)
        return json.dumps(f, indent=1)

    damaged = bytearray(demo)  # a page checksum that fails
    damaged[100] ^= 0x55
    return {"nam_models_file": {
        "two_models": models_file([entry(1, "NAM A2 demo", demo), entry(4, "Plexi", demo)]),
        "bad_entries": models_file([7, entry(21, "x", b"ab"), {"name": "no slot"},
                                    entry(3, "up", b"abc", sha256=hashlib.sha256(b"abc").hexdigest().upper()),
                                    entry(5, "short", b"NAM3"), {"slot": 6, "nam3": "@@"}, entry(2, None, demo)]),
        "damaged": models_file([entry(5, "damaged", bytes(damaged))]),
        "empty": models_file([]),
        "newer": models_file([], format=2),
        "slots_object": models_file({"slot": 1}),
        "other_type": json.dumps({"type": "helvaran-backup", "format": 1}),
        "not_json": "{\"type\": ",
        "nested": nested('{"type": "helvaran-nam-models", "format": 1, "slots": [{"slot": ', "}]}"),
    }}


def nam_demo_file():
    """The demo model's NAM3 file, as the model library embeds it."""
    inc = (ROOT / "zumbralo" / "model" / "nam_factory_model.inc").read_text()
    text = "".join(line.strip().strip('"') for line in inc.splitlines() if line.strip().startswith('"'))
    return base64.b64decode(text)


def nam_backup_seeds():
    demo = nam_demo_file()
    dsp = demo[:4096][:4080] + b"\xff" * 16
    mcu = demo[4096:][:4080] + b"\xff" * 16
    file_id = "%08X" % struct.unpack_from("<I", dsp, 12)[0]

    def model(slot, **changes):
        entry = {"slot": slot, "name": "Plexi", "fileId": file_id,
                 "mcu": base64.b64encode(mcu).decode(), "mcuSha256": hashlib.sha256(mcu).hexdigest(),
                 "dsp": base64.b64encode(dsp).decode(), "dspSha256": hashlib.sha256(dsp).hexdigest()}
        entry.update(changes)
        return entry

    def section(models=(), skipped=(), slot1=None):
        return {"slot1": slot1 or {"demo": True, "name": "NAM A2 demo"}, "models": list(models), "skipped": list(skipped)}

    def text(kind, value):
        return bytes([kind]) + json.dumps(value, separators=(",", ":")).encode()

    skip = {"slot": 5, "name": "", "why": "Incomplete (its two halves do not pair)"}
    return {"nam_backup_section": {
        "one_model": text(0, section([model(4)], [skip])),
        "empty": text(0, section()),
        "models_not_a_list": text(0, {"models": {}}),
        "skipped_not_a_list": text(0, {"skipped": 3}),
        "slot1_name_number": text(0, {"slot1": {"demo": False, "name": 7}}),
        "skips_of_any_kind": text(0, {"skipped": [skip, {"slot": "2"}, 4, {"slot": 9, "name": 12, "why": None}]}),
        "bad_model": text(0, section([{"slot": 1}, {"slot": 30}, "x"])),
        "deep": b"\x00" + b"[" * 10000 + b"]" * 10000,
        "doc_model": text(3, model(1)),
        "upper_digest": text(1, model(4, mcuSha256=hashlib.sha256(mcu).hexdigest().upper())),
        "file_id_number": text(1, model(4, fileId=12345)),
        "other_file_id": text(1, model(4, fileId="0000ABCD")),
        "not_base64": text(1, model(4, dsp="*")),
    }}


def nam_preset_document_seeds():
    demo = nam_demo_file()
    dsp = demo[:4096][:4080] + b"\xff" * 16
    mcu = demo[4096:][:4080] + b"\xff" * 16
    file_id = "%08X" % struct.unpack_from("<I", dsp, 12)[0]

    def model(slot, **changes):
        entry = {"slot": slot, "name": "Plexi", "fileId": file_id,
                 "mcu": base64.b64encode(mcu).decode(), "mcuSha256": hashlib.sha256(mcu).hexdigest(),
                 "dsp": base64.b64encode(dsp).decode(), "dspSha256": hashlib.sha256(dsp).hexdigest()}
        entry.update(changes)
        return entry

    def text(value):
        return b"\x00" + json.dumps(value, separators=(",", ":")).encode()

    record = base64.b64encode((CORPUS / "qor_preset_record" / "cinder_vane").read_bytes()).decode()
    return {"nam_preset_document": {
        "with_model": text({"edition": "nam", "fw": "CV-NAM1.0", "namModel": model(3)}),
        "demo_model": text({"namModel": {"slot": 1, "demo": True}}),
        "model_slot_zero": text({"namModel": {"slot": 0, "demo": True}}),
        "model_slot_text": text({"namModel": {"slot": "3"}}),
        "model_not_base64": text({"namModel": model(5, dsp="*")}),
        "model_no_file_id": text({"namModel": model(5, fileId=7)}),
        "normal_record": text({"record": record, "fw": "Qor1.0.4"}),
        "record_too_short": text({"record": "AAEC"}),
        "edition_number": text({"edition": 1, "record": 5}),
        "deep": b"\x00" + b"[" * 10000 + b"]" * 10000,
        "built_nam_record": bytes([1, 16, 4, 4]),
        "built_edition_qor": bytes([1, 1 | 8 | 16, 1, 1]),
        "built_bad_slot": bytes([1, 8, 21, 0]),
        "built_slot_past_20": bytes([1, 16, 0, 21]),
        "built_not_base64": bytes([1, 32 | 16, 0, 2]),
    }}


def backup_text(body):
    """A backup file as the writer makes it: the indented body with its document checksum."""
    body = dict(body)
    body["sha256"] = ""
    canonical = json.dumps(body, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    body["sha256"] = hashlib.sha256(canonical.encode()).hexdigest()
    return json.dumps(body, indent=1, ensure_ascii=False).encode()


def qor_backup_seeds():
    def blob(data):
        return base64.b64encode(data).decode(), hashlib.sha256(data).hexdigest()

    base = {"type": "zumbralo-qor-backup", "format": 1, "created": "2025-03-03T13:05:00.000Z",
            "app": "Helvaran Qor web app 1.5",
            "pedal": {"model": "Cinder Vane", "qorTag": "Qor1.0.4", "caps": "0x1234", "irSlots": 5, "cloneSlots": 5},
            "sections": {}, "presets": [], "order": None, "globals": None, "qorSettings": [], "globalEq": None,
            "irs": [], "clones": []}
    record = (CORPUS / "qor_preset_record" / "cinder_vane").read_bytes()
    rec, rec_sha = blob(record)
    pedals, pedals_sha = blob(bytes(range(26)))
    taps, taps_sha = blob(bytes(i % 251 for i in range(2048)))
    entries, entries_sha = blob(bytes([1, 0, 20, 22, 0, 3, 1, 0]))
    full = dict(base)
    full.update({
        "created": "2025-03-03T13:05:00.123456Z",
        "sections": {"presets": "complete", "globals": "complete"},
        "presets": [{"index": 0, "label": "P01", "name": "x", "record": rec, "sha256": rec_sha, "scenes": None,
                     "midiPedals": pedals, "midiPedalsSha256": pedals_sha, "summary": {}}],
        "order": {"map": list(range(50)), "note": "information only"},
        "globals": {"decoded": {"globalVolume": 80, "mode": 1}, "raw12_10": "8080F0"},
        "qorSettings": [{"id": 5, "value": 1}],
        "globalEq": {"raw": [0, 1, 0, 0, 0, 0, 0, 0, 0, 0]},
        "irs": [{"slot": 2, "name": "Cab", "taps": taps, "sha256": taps_sha, "source": "readback"}],
        "midiMap": {"options": 3, "count": 1, "entries": entries, "sha256": entries_sha},
        "globalEqSlots": {"v": 1, "active": 2, "nameMax": 16,
                          "slots": [None, {"name": "Live", "raw": [0, 1, 0, 0, 0, 0, 0, 0, 0, 0]}, None, None]},
    })

    def variant(**changes):
        body = dict(full)
        body.update(changes)
        return backup_text(body)

    return {"qor_backup_file": {
        "smallest": backup_text(base),
        "full": backup_text(full),
        "changed": backup_text(full).replace(b'"Cab"', b'"Cab!"'),
        "format_3": variant(format=3),
        "not_json": b'{"type": ',
        "deep": b"[" * 10000 + b"]" * 10000,
        "global_eq_of_9": variant(globalEq={"raw": [0] * 9}),
        "global_eq_slots_null": variant(globalEqSlots=None),
        "presets_not_a_list": variant(presets={}),
        "index_twice": variant(presets=full["presets"] * 2),
        "nam_section": variant(pedal=dict(full["pedal"], edition="nam"), format=2,
                               namModels={"slot1": {"demo": True, "name": None}, "models": [], "skipped": [
                                   {"slot": 5, "name": "", "why": "Incomplete (its two halves do not pair)"}]}),
    }}


def forward_frame_seeds():
    def frame(code, data):
        return code + len(data).to_bytes(4, "big") + data
    link = b"helvaranqor://t3k-callback?code=abc&state=xyz"
    return {"forward_frame": {
        "link": frame(b"HQRW", link),
        "mixed_case": frame(b"HQRW", b"HelvaRanQor://T3K-Callback"),
        "focus": frame(b"HQRF", b""),
        "focus_with_data": frame(b"HQRF", link),
        "not_a_link": frame(b"HQRW", b"https://example.com/"),
        "nul_inside": frame(b"HQRW", b"helvaranqor://a\0b"),
        "longest": frame(b"HQRW", b"helvaranqor://" + b"a" * (8192 - 14)),
        "oversized_header": b"HQRW" + (8193).to_bytes(4, "big") + b"helvaranqor://",
        "truncated": frame(b"HQRW", link)[:20],
        "other_code": frame(b"ABCD", link),
        "raw_link": link,
    }}


def slot_file(kind, name, content):
    """The slot file input: the kind (0 IR, 1 clone), the name's length and the name, the bytes."""
    raw = name.encode()
    return bytes([kind, len(raw)]) + raw + content


def wav_file(samples, rate=48000):
    data = b"".join(struct.pack("<h", s) for s in samples)
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def qor_payload_seeds():
    raw = b"".join(struct.pack("<i", v) for v in [0x7FFFFFFF, -0x80000000, 8388607, -8388607] + [0] * 508)
    model = b'{"architecture":"WaveNet","config":{"layers":[{"channels":16}]}}'
    clo = (CORPUS / "qor_clo" / "long_form").read_bytes()
    return {"qor_payload": {
        "raw_ir": slot_file(0, "Hot.BIN", raw),
        "raw_ir_short": slot_file(0, "cab.bin", raw[:2047]),
        "wav": slot_file(0, "Room.wav", wav_file([1000, -2000, 32767, -32768] * 30)),
        "no_extension": slot_file(0, ".wav", b"RIFF"),
        "model": slot_file(1, "plexi.nam", model),
        "model_lstm": slot_file(1, "old.nam", b'{"architecture":"LSTM"}'),
        "clone_file": slot_file(1, "amp.clo", clo),
        "wrong_kind": slot_file(1, "cab.wav", b"RIFF"),
    }}


# ---- outside JSON nested past the bound, for the readers whose seeds are kept by hand ----


def nested_inputs():
    model = '{"name": "a", "model_url": "https://d.example.com/a", "architecture_version": '
    return {
        "t3k_replies": nested('{"data": [' + model, "}]}"),
        "t3k_tokens": nested('{"access_token": "acc", "expires_in": '),
        "t3k_config": nested('{"client_id": "id", "api_base": '),
        "t3k_attribution": nested('{"clone:1": '),
        "t3k_download": nested('{"architecture": "WaveNet", "config": '),
        "community_catalog": nested('{"type": "helvaran-qor-community-catalog", "schema": 1, "presets": [{"id": "a", '
                                    '"name": "n", "file": "f.json", "sha256": "00", "pedal": ', "}]}"),
        "community_preset_doc": b"\x01" + nested('{"version": ').encode(),
        "preset_document": nested('{"version": '),
        "clo_model": nested('{"architecture": "WaveNet", "config": '),
        "nam_convert": nested('{"architecture": '),
        "nam_support": nested('{"architecture": "WaveNet", "config": '),
        "qor_windows_feed": nested('{"version": "1.6", "file": "HelvaranQor-setup.exe", "sha256": '),
        "qor_whats_new": nested('{"version": '),
    }


def main():
    seeds = {**protocol_seeds(), **asset_seeds(), **frame_choice_seeds(), **web_feed_seeds(), **midi_seeds(),
             **push_seeds(), **footswitch_push_seeds(), **demo_engine_seeds(),
             **pedal_fs_seeds(), **mock_pedal_seeds(), **flash_seeds(), **nam_seeds(), **nam_models_file_seeds(),
             **nam_backup_seeds(), **nam_preset_document_seeds(), **qor_backup_seeds(),
             **forward_frame_seeds(), **qor_payload_seeds()}
    for target, entries in seeds.items():
        folder = CORPUS / target
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.glob("seed_*"):
            old.unlink()
        for name, content in entries.items():
            data = content.encode() if isinstance(content, str) else content
            (folder / f"seed_{name}").write_bytes(data)
    for target, content in nested_inputs().items():
        data = content.encode() if isinstance(content, str) else content
        (CORPUS / target / "nested_past_the_bound").write_bytes(data)


if __name__ == "__main__":
    main()
