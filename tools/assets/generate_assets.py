#!/usr/bin/env python3
"""Writes every JSON data asset under assets/data/ from the one description in this file.

The effect catalogue below is the single source: the effect library, the ready-made command
frames, the effect signatures, the parameter locations, the reverse value table, the device
capabilities, the custom firmware's model tables and the amp and cab cards are all derived from
it, so that an effect id, a record id or a parameter can never disagree between two files. The
same run writes the demo stock pedal's built-in presets (zumbralo/qor/demo/demo_builtin_presets.cpp)
from these tables.
Run it from anywhere with Python 3 (standard library only) and commit its output:

    python3 tools/assets/generate_assets.py

The facts about the pedal that shape these tables are noted in tools/assets/FACTS.md.
"""

from __future__ import annotations

import itertools
import json
import math
import struct
from collections import OrderedDict
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
OUT = ROOT / "assets" / "data"

MODULES = ["NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"]
CLONE = 9
MODELS = ["cinderVane", "emberCrate", "torvane2"]
CV, EC, T2 = MODELS

KNOB, TOGGLE, SELECT, EQ_BAND = 0, 1, 2, 3

# ---------------------------------------------------------------------------------------------
# Frames: "8080F0", every body byte as a nibble pair, "F7"; the body is the CRC-8/SMBUS over
# the rest, chunk count, chunk index, chunk length and the payload.


def crc8_smbus(data: bytes) -> int:
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


assert crc8_smbus(b"123456789") == 0xF4


def frame(payload: bytes) -> str:
    assert len(payload) <= 19, "a single frame carries at most 19 payload bytes"
    under = bytes([1, 0, len(payload)]) + payload
    body = bytes([crc8_smbus(under)]) + under
    return "8080F0" + "".join("0%X0%X" % (b >> 4, b & 0xF) for b in body) + "F7"


assert frame(bytes([0x12, 0x30])) == "8080F0050900010000000201020300F7"
assert frame(bytes([0x14, 0x08, 0x00])) == "8080F00B02000100000003010400080000F7"


def u32(v: int) -> bytes:
    return struct.pack("<I", v & 0xFFFFFFFF)


def i32(v: int) -> bytes:
    return struct.pack("<i", v)


def f32(v: float) -> bytes:
    return struct.pack("<f", v)


def parameter_write(module: int, alg_id: int, value: float) -> str:
    return frame(bytes([0x11, 0x48]) + u32(module) + u32(alg_id) + f32(value))


def effect_select(module: int, record_id: int) -> str:
    return frame(bytes([0x11, 0x47]) + u32(module) + u32(module) + u32(record_id))


def module_switch(module: int, on: bool) -> str:
    # The same shape as the pedal's own 12 49 push: module and state as 32-bit values.
    return frame(bytes([0x11, 0x49]) + u32(module) + u32(1 if on else 0))


def tagged_setting(tag: int, value: int) -> str:
    return frame(bytes([0x11, 0x11, tag & 0xFF, tag >> 8, 0, 0]) + i32(value))


def preset_field(tag: int, value: int) -> str:
    return frame(bytes([0x11, 0x42, tag & 0xFF, tag >> 8, 1, 0, value & 0xFF, (value >> 8) & 0xFF]))


def preset_select(index: int) -> str:
    return frame(bytes([0x11, 0x43, index]))


def chain_order(ids: list[int]) -> str:
    return frame(bytes([0x11, 0x44] + ids))


def value_key(x: float) -> str:
    """The command library's value key of a number: whole numbers plain, else one decimal."""
    r = math.floor(abs(x) + 0.5) * (1 if x >= 0 else -1)
    if x - r == 0 or abs(x - r) < 1e-6:
        return str(int(r))
    text = "%.1f" % x
    return "0.0" if text == "-0.0" else text


def nibbles(data: bytes) -> str:
    return "".join("0%X0%X" % (b >> 4, b & 0xF) for b in data)


def grid(lo: float, hi: float, step: float) -> list[float]:
    count = int(round((hi - lo) / step))
    return [round(lo + n * step, 4) for n in range(count + 1)]


# ---------------------------------------------------------------------------------------------
# Parameters, in the key order of the effect library.


def _param(name, alg, default, widget, lo=None, hi=None, step=None, unit=None, options=None,
           sync=None):
    p = OrderedDict()
    p["name"] = name
    p["algId"] = alg
    p["defaultValue"] = default
    p["widgetType"] = widget
    if lo is not None:
        p["min"] = lo
    if hi is not None:
        p["max"] = hi
    if step is not None:
        p["step"] = step
    if unit is not None:
        p["unit"] = unit
    if options is not None:
        p["options"] = list(options)
    if sync is not None:
        p["syncToggleAlgId"] = sync
    return p


def knob(name, alg, default, lo=0, hi=100, step=1, unit=None, sync=None):
    return _param(name, alg, default, KNOB, lo, hi, step, unit, sync=sync)


def toggle(name, alg, default=0):
    return _param(name, alg, default, TOGGLE, 0, 1, 1)


def select(name, alg, options, default=0):
    return _param(name, alg, default, SELECT, 0, len(options) - 1, 1, options=options)


def band(name, alg):
    return _param(name, alg, 0, EQ_BAND, -50, 50, 1)


def rate(alg, default, sync):
    return knob("Rate", alg, default, 0.1, 10, 0.1, " Hz", sync=sync)


def pct(name, alg, default):
    return knob(name, alg, default, 0, 100, 1, "%")


def ms(name, alg, default, lo, hi, step=1, sync=None):
    return knob(name, alg, default, lo, hi, step, " ms", sync=sync)


# ---------------------------------------------------------------------------------------------
# The stock effect catalogue. Each entry: effect id, name, the blocks that offer it, the 32-bit
# id the pedal stores in a preset record, the pedals whose stock firmware has it natively (an
# empty set for the user slots, which every pedal offers and no pedal "owns"), the English
# description and the parameters.


class Effect:
    def __init__(self, fx, name, blocks, record, native, description, params):
        self.fx = fx
        self.name = name
        self.blocks = blocks
        self.record = record
        self.native = set(native)
        self.description = description
        self.params = params


ALL = {CV, EC, T2}
CV_T2 = {CV, T2}
EFFECTS: list[Effect] = []


def effect(fx, name, blocks, record, native, description, params):
    EFFECTS.append(Effect(fx, name, blocks, record, native, description, params))


# Noise reduction (block 0). The gate is effect 1: a block 0 that no signature names holds it.
effect(1, "Gate", [0], 0x1B, ALL,
       "Noise gate at the input: closes below the threshold and fades the tail out over the "
       "release time.",
       [knob("Threshold", 0, 15), pct("Depth", 1, 100), ms("Release", 2, 100, 10, 500, 10)])
effect(2, "Hush", [0], 0x1C, ALL,
       "Gentle noise reducer that turns the hiss down between notes instead of cutting it.",
       [knob("Threshold", 0, 30), pct("Depth", 1, 60), ms("Release", 2, 150, 10, 500, 10)])
effect(3, "Soft Gate", [0], 0x1D, ALL,
       "Slow gate for long sustained notes: opens quickly and closes with a soft fade.",
       [knob("Threshold", 0, 20), ms("Release", 2, 250, 10, 500, 10)])

# Effects of FX1 and FX2 (blocks 1 and 6). The modulations keep their rate where the tempo
# sync links of the custom firmware expect it, with a sync switch beside it.
FX = [1, 6]
WAVES = ["Sine", "Triangle", "Square"]
effect(101, "COMP 1", FX, 0x02000001, ALL,
       "Studio-style compressor: evens out the picking and adds sustain.",
       [knob("Sustain", 0, 50), knob("Attack", 1, 40), knob("Level", 2, 50), knob("Tone", 3, 50)])
effect(102, "COMP 2", FX, 0x02000002, ALL,
       "Parallel compressor: the Blend knob mixes the squeezed signal with the dry attack.",
       [knob("Sustain", 0, 60), pct("Blend", 1, 70), knob("Level", 2, 50)])
effect(103, "Auto Wah", FX, 0x05000001, ALL,
       "Envelope filter that sweeps up with the picking strength.",
       [knob("Sens", 0, 60), knob("Range", 1, 50), knob("Q", 2, 50), pct("Mix", 3, 100)])
effect(104, "Tremolo", FX, 0x04000005, CV_T2,
       "Classic volume tremolo with a choice of wave shape.",
       [knob("Depth", 0, 60), rate(1, 4.0, 6), select("Wave", 2, WAVES), knob("Level", 3, 50),
        toggle("Sync", 6)])
effect(105, "Touch Wah", FX, 0x05000002, ALL,
       "Quick envelope wah with a vocal peak and an adjustable decay.",
       [knob("Sens", 0, 50), knob("Peak", 1, 60), knob("Decay", 2, 40), pct("Mix", 3, 100)])
effect(106, "A-Chorus", FX, 0x04000006, ALL,
       "Bright, wide chorus; in FX2 the custom firmware adds a Stereo switch.",
       [knob("Depth", 0, 50), rate(1, 1.2, 3), pct("Mix", 2, 50), toggle("Sync", 3),
        knob("Tone", 4, 50)])
effect(107, "B-Chorus", FX, 0x04000007, ALL,
       "Dark, thick chorus with an adjustable pre-delay for a doubled sound.",
       [knob("Depth", 0, 40), rate(1, 0.8, 3), pct("Mix", 2, 50), toggle("Sync", 3),
        ms("Pre-Delay", 4, 7, 0, 20)])
effect(108, "Flanger", FX, 0x04000008, CV_T2,
       "Jet-plane flanger with feedback for a metallic sweep.",
       [knob("Depth", 0, 60), rate(1, 0.5, 4), knob("Feedback", 2, 50), pct("Mix", 3, 50),
        toggle("Sync", 4)])
effect(109, "Vibe", FX, 0x04000009, CV_T2,
       "Lamp-and-photocell style phase shifter with a throbbing, liquid sweep.",
       [rate(0, 2.5, 1), toggle("Sync", 1), knob("Depth", 2, 60), pct("Mix", 3, 50)])
effect(110, "Phaser", FX, 0x0400000A, CV_T2,
       "Smooth phaser with four, six or eight stages.",
       [knob("Depth", 0, 50), rate(1, 0.6, 2), toggle("Sync", 2), knob("Feedback", 3, 40),
        select("Stages", 4, ["4", "6", "8"])])
effect(111, "Step Phaser", FX, 0x0400000B, CV_T2,
       "Phaser that jumps between positions instead of sweeping.",
       [knob("Depth", 0, 60), rate(1, 3.0, 2), toggle("Sync", 2), knob("Feedback", 3, 30)])
effect(112, "Vibrato", FX, 0x0400000C, CV_T2,
       "Pitch vibrato without dry signal, from a slow warble to a fast shake.",
       [knob("Depth", 0, 40), rate(1, 5.0, 2), toggle("Sync", 2)])
effect(113, "Rotary", FX, 0x0400000D, CV_T2,
       "Spinning speaker cabinet with a drive for the amplifier in front of it.",
       [knob("Depth", 0, 70), rate(1, 6.0, 3), knob("Drive", 2, 30), toggle("Sync", 3),
        knob("Balance", 4, 50)])
effect(114, "Auto Pan", FX, 0x0400000E, CV_T2,
       "Moves the sound between left and right; in mono it works as a soft tremolo.",
       [knob("Depth", 0, 80), rate(1, 1.0, 3), select("Wave", 2, WAVES), toggle("Sync", 3)])
effect(115, "Octave", FX, 0x06000001, ALL,
       "Adds one octave below and one above the played note.",
       [knob("Oct Down", 0, 60), knob("Oct Up", 1, 0), knob("Dry", 2, 80)])
effect(116, "Pitch Shift", FX, 0x06000002, ALL,
       "Shifts the note by up to an octave either way, with a fine detune.",
       [knob("Shift", 0, 7, -12, 12, 1, " st"), knob("Fine", 1, 0, -50, 50, 1, " ct"),
        pct("Mix", 2, 50)])
effect(117, "Wah", FX, 0x05000003, ALL,
       "Pedal wah; put the Position on an expression pedal to rock it.",
       [knob("Position", 0, 50), knob("Q", 1, 50), knob("Level", 2, 50)])
effect(118, "Detune", FX, 0x06000003, ALL,
       "Slightly detuned copy of the signal for a wide, doubled sound.",
       [knob("Detune", 0, 10, -50, 50, 1, " ct"), pct("Mix", 1, 50), ms("Delay", 2, 10, 0, 50)])
# The Ember Crate's modulations and its wah; the other pedals play them through the custom
# firmware.
effect(119, "Warm Chorus", FX, 0x04000001, {EC},
       "Soft chorus with a rounded top end.",
       [knob("Depth", 0, 50), rate(1, 1.0, 2), toggle("Sync", 2), pct("Mix", 3, 50)])
effect(120, "Deep Vibe", FX, 0x04000003, {EC},
       "Slow, deep vibe for swirling chords.",
       [rate(0, 1.5, 2), knob("Depth", 1, 70), toggle("Sync", 2), pct("Mix", 3, 50)])
effect(121, "Jet Flanger", FX, 0x04000004, {EC},
       "Flanger with a manual knob to park the sweep anywhere.",
       [knob("Depth", 0, 60), rate(1, 0.4, 2), toggle("Sync", 2), knob("Feedback", 3, 60),
        knob("Manual", 4, 50)])
effect(122, "C-Wah", FX, 0x05000008, {EC},
       "Cocked and pedal wah in one; the Range is the wah position for an expression pedal.",
       [knob("Range", 0, 50), knob("Q", 1, 60), knob("Level", 2, 50)])
effect(123, "Opto Trem", FX, 0x04000012, {EC},
       "Smooth optical tremolo with a shape from soft to choppy.",
       [knob("Depth", 0, 60), rate(1, 5.0, 2), toggle("Sync", 2), knob("Shape", 3, 30)])
effect(124, "Harmonic Trem", FX, 0x04000013, {EC},
       "Tremolo that pulses the lows against the highs.",
       [knob("Depth", 0, 60), rate(1, 4.0, 3), knob("Tone", 2, 50), toggle("Sync", 3)])
effect(125, "Swirl Phaser", FX, 0x04000014, {EC},
       "Four-stage phaser with a strong, vocal swirl.",
       [rate(0, 0.7, 3), knob("Depth", 1, 60), knob("Feedback", 2, 50), toggle("Sync", 3)])
effect(126, "Script Phaser", FX, 0x04000016, {EC},
       "Gentle phaser for a subtle movement behind the notes.",
       [rate(0, 0.5, 3), knob("Depth", 1, 50), pct("Mix", 2, 50), toggle("Sync", 3)])
effect(127, "Wobble", FX, 0x04000017, {EC},
       "Warbling pitch modulation like a stretched tape.",
       [knob("Depth", 0, 50), rate(1, 2.0, 2), toggle("Sync", 2), pct("Mix", 3, 60)])
effect(601, "Spin Cab", FX, 0x0400001A, {EC},
       "Rotating speaker with its own small drive.",
       [rate(0, 5.5, 2), knob("Depth", 1, 70), toggle("Sync", 2), knob("Drive", 3, 25)])
effect(602, "Tape Chorus", FX, 0x0400001B, {EC},
       "Chorus with the slight flutter of a tape loop.",
       [knob("Depth", 0, 40), rate(1, 0.9, 2), toggle("Sync", 2), pct("Mix", 3, 50)])
effect(603, "Pulse Pan", FX, 0x0400001C, {EC},
       "Rhythmic panner with a width and a shape knob.",
       [knob("Depth", 0, 80), rate(1, 2.0, 5), knob("Width", 2, 80), pct("Mix", 3, 100),
        knob("Shape", 4, 50), toggle("Sync", 5)])

# Drives (block 2): Gain, Tone and Vol in the same places, so a knob role finds them.
DRIVES = [
    (201, "Clean Boost", 0x03000001, ALL, "Clean, transparent boost to push the amp harder.",
     [knob("Bright", 3, 0)]),
    (202, "Treble Boost", 0x03000002, ALL, "Bright boost that cuts the lows before the amp.", []),
    (203, "Mid Drive", 0x03000003, ALL, "Mid-forward overdrive that tightens the bass.", []),
    (204, "Edge Drive", 0x03000004, ALL, "Low-gain drive for bluesy edge-of-breakup tones.",
     [knob("Body", 3, 50)]),
    (205, "Crunch", 0x03000005, ALL, "Crunchy drive between overdrive and distortion.", []),
    (206, "Grind", 0x03000006, ALL, "Hard-clipping distortion with a switch for a tight low end.",
     [toggle("Tight", 3)]),
    (207, "Heavy", 0x03000007, ALL, "High-gain distortion with its own low and mid controls.",
     [knob("Low", 3, 50), knob("Mid", 4, 50)]),
    (208, "Fuzz", 0x03000008, ALL, "Thick, woolly fuzz that cleans up with the guitar volume.", []),
    (209, "Octave Fuzz", 0x03000009, ALL, "Fuzz with an octave-up ring on the high notes.",
     [knob("Octave", 3, 50)]),
    (210, "Bass Drive", 0x0300000A, ALL, "Drive for bass that keeps the clean lows underneath.",
     [pct("Blend", 3, 50)]),
    (211, "Torque", 0x0300000B, {T2}, "Dense, compressed drive of the Torvane 2.",
     [toggle("Tight", 3)]),
    (212, "Glass Boost", 0x0300000C, {T2}, "Airy top-end boost of the Torvane 2.", []),
]
for fx, name, record, native, text, extra in DRIVES:
    effect(fx, name, [2], record, native, text,
           [knob("Gain", 0, 40), knob("Tone", 1, 50), knob("Vol", 2, 60)] + extra)


# Amps (block 3). The Ember Crate's sixteen amps have the record ids the custom firmware knows
# as "the Ember Crate amps"; the other pedals play them through it.
def amp_params(gain, bright):
    params = [knob("Gain", 0, gain), knob("Bass", 1, 50), knob("Middle", 2, 50),
              knob("Treble", 3, 50), knob("Presence", 4, 50), knob("Vol", 5, 60)]
    if bright:
        params.append(toggle("Bright", 6))
    return params


AMPS = [
    # fx, name, record low byte, native, gain, bright switch, description
    (301, "TWD Deluxe", 0x01, CV_T2, 45, False,
     "Small tweed combo that breaks up early and sings when pushed."),
    (302, "TWD Quad", 0x02, CV_T2, 40, True, "Four-speaker tweed with a big, open low end."),
    (303, "Black Reverb", 0x03, CV_T2, 25, True, "Sparkling black-panel clean with a deep low end."),
    (304, "Black Clean", 0x04, CV_T2, 20, True, "Loud, glassy black-panel clean with lots of headroom."),
    (305, "Top Chime", 0x05, CV_T2, 40, True, "Chiming top-boost combo with a jangly high end."),
    (306, "Solid Clean", 0x06, CV_T2, 15, False, "Very clean solid-state combo, a home for chorus."),
    (307, "Brit Lead", 0x07, CV_T2, 55, False, "Classic British head, loud and crunchy."),
    (308, "Brit Crunch", 0x08, CV_T2, 60, False, "British plexi-style crunch for rock rhythm."),
    (309, "Brit Hot", 0x09, CV_T2, 70, False, "Hot-rodded British lead with more gain."),
    (310, "Studio Lead", 0x0A, CV_T2, 65, False, "Compressed, singing lead channel with a tight low end."),
    (311, "Tread Heavy", 0x0B, CV_T2, 80, False, "Modern high-gain head with a huge low end."),
    (312, "Velvet Clean", 0x0C, CV_T2, 30, False, "Smooth boutique clean with a touch of compression."),
    (313, "Velvet Drive", 0x0D, CV_T2, 55, False, "Boutique overdrive channel, thick and vocal."),
    (314, "Chrome Lead", 0x0E, CV_T2, 70, False, "Bright, aggressive lead head with a cutting mid."),
    (315, "Dark Gain", 0x0F, CV_T2, 85, False, "Dark modern metal amp with a scooped mid."),
    (316, "Amber Crunch", 0x10, CV_T2, 60, False, "Fat British-style crunch with a thick mid."),
    (317, "Low Clean", 0x11, CV_T2, 20, False, "Clean bass amp with a solid low end."),
    (318, "Low Grit", 0x12, CV_T2, 55, False, "Bass amp with grit for rock bass lines."),
    (319, "Ember Clean", 0x15, {EC}, 20, True, "The Ember Crate's bright clean."),
    (320, "Ember Tweed", 0x19, {EC}, 45, False, "The Ember Crate's small tweed, warm and loose."),
    (321, "Ember Black", 0x1A, {EC}, 25, True, "The Ember Crate's black-panel clean."),
    (322, "Ember Chime", 0x1B, {EC}, 40, True, "The Ember Crate's chiming top-boost sound."),
    (323, "Ember Brit", 0x28, {EC}, 55, False, "The Ember Crate's British crunch."),
    (324, "Ember Hot", 0x2D, {EC}, 70, False, "The Ember Crate's hot-rodded lead."),
    (325, "Ember Lead", 0x39, {EC}, 65, False, "The Ember Crate's singing lead channel."),
    (326, "Ember Heavy", 0x40, {EC}, 80, False, "The Ember Crate's modern high gain."),
    (327, "Ember Velvet", 0x48, {EC}, 40, False, "The Ember Crate's boutique drive."),
    (328, "Ember Chrome", 0x49, {EC}, 70, False, "The Ember Crate's bright lead head."),
    (329, "Ember Dark", 0x4E, {EC}, 85, False, "The Ember Crate's dark metal amp."),
    (330, "Ember Amber", 0x53, {EC}, 60, False, "The Ember Crate's fat crunch."),
    (331, "Ember Jazz", 0x55, {EC}, 15, False, "The Ember Crate's clean solid-state combo."),
    (332, "Ember Bass", 0x6A, {EC}, 25, False, "The Ember Crate's clean bass amp."),
    (333, "Ember Bass Grit", 0x6E, {EC}, 55, False, "The Ember Crate's driven bass amp."),
    (334, "Ember Quad", 0x77, {EC}, 40, True, "The Ember Crate's four-speaker tweed."),
    (335, "Torque Clean", 0x7A, {T2}, 20, True, "The Torvane 2's wide clean."),
    (336, "Torque Lead", 0x7B, {T2}, 70, False, "The Torvane 2's smooth lead."),
    (337, "Torque Bass", 0x7C, {T2}, 35, False, "The Torvane 2's bass amp."),
]
for fx, name, low, native, gain, bright, text in AMPS:
    effect(fx, name, [3], 0x07000000 | low, native, text, amp_params(gain, bright))

# Cabs (block 4). A factory cab's record id is 0x0A000000 plus its number; its effect id is
# 400 plus the same number, so 416-420 and 422-426 stay free for the user IR slots.
CAB_PARAMS = lambda: [knob("Vol", 0, 50), knob("Low Cut", 1, 0), knob("High Cut", 2, 100)]
CABS = [
    (0x01, "1x12 Tweed", ALL, "Open-back 1x12 tweed combo cab, warm and airy."),
    (0x02, "TWD-P 1x10", CV_T2, "Small open-back 1x10 tweed cab with a boxy, vintage mid."),
    (0x03, "2x10 Tweed", ALL, "Open-back 2x10 tweed cab with a tight, punchy low end."),
    (0x04, "1x12 Black", ALL, "Open-back 1x12 black-panel cab, bright and scooped."),
    (0x05, "2x12 Black", ALL, "Open-back 2x12 black-panel cab, wide and sparkling."),
    (0x06, "2x12 Chime", ALL, "Open-back 2x12 with chiming alnico speakers."),
    (0x07, "2x12 Solid", ALL, "Closed 2x12 of a clean solid-state combo."),
    (0x08, "4x12 Brit", ALL, "Closed 4x12 British cab with greenback-style speakers."),
    (0x09, "4x12 Brit Lead", ALL, "Closed 4x12 with modern British speakers and a forward mid."),
    (0x0A, "4x12 Tread", ALL, "Closed 4x12 of a high-gain stack, huge and tight."),
    (0x0B, "1x12 Studio", ALL, "Closed 1x12 with a compact, focused sound."),
    (0x0C, "2x12 Velvet", ALL, "Closed 2x12 of a boutique combo, smooth top end."),
    (0x0D, "4x10 Tweed", ALL, "Open-back 4x10 tweed cab, big and bouncy."),
    (0x0E, "1x15 Bass", ALL, "Closed 1x15 bass cab with a deep, round low end."),
    (0x0F, "8x10 Bass", ALL, "Closed 8x10 bass fridge, huge and punchy."),
    (0x15, "2x12 Amber", ALL, "Closed 2x12 with a fat mid for British crunch."),
    (0x1E, "Bass 4x10", {EC, T2}, "Closed 4x10 bass cab with a tweeter-less, growling mid."),
]
for low, name, native, text in CABS:
    effect(400 + low, name, [4], 0x0A000000 | low, native, text, CAB_PARAMS())
USER_IR_IDS = list(range(416, 421)) + list(range(422, 427))
for slot, fx in enumerate(USER_IR_IDS):
    effect(fx, "User IR %d" % (slot + 1), [4], 0x0A100000 + slot, set(),
           "User impulse response slot %d: a cab file loaded into the pedal." % (slot + 1),
           CAB_PARAMS())

# Stock EQs (block 5): five bands of -50..50 (0.24 dB a step) and a volume.
EQS = [
    (501, "GT EQ 1", 0x01000035, ["125Hz", "400Hz", "800Hz", "1.6kHz", "4kHz"],
     "Five-band guitar EQ centred on the body and bite of the guitar."),
    (502, "GT EQ 2", 0x01000036, ["100Hz", "500Hz", "1kHz", "3kHz", "6kHz"],
     "Five-band guitar EQ with wider spacing for big tone shaping."),
    (503, "Bass EQ", 0x0100003A, ["50Hz", "120Hz", "400Hz", "800Hz", "4.5kHz"],
     "Five-band EQ voiced for bass guitar."),
]
for fx, name, record, bands, text in EQS:
    effect(fx, name, [5], record, ALL, text,
           [band(b, i) for i, b in enumerate(bands)] + [knob("Vol", 5, 50)])


# Delays (block 7): Mix, Time and F.Back first; the tempo sync switch at 3 and the Trail switch
# at 4, which only some firmwares show. Knobs 5 to 7 stay free for the custom firmware's Tone,
# Duck and Trail knobs.
def delay_params(time_default, time_max, sync=True, own=None):
    params = [pct("Mix", 0, 30),
              ms("Time", 1, time_default, 20, time_max, sync=3 if sync else None),
              knob("F.Back", 2, 35)]
    params.append(toggle("Sync", 3) if sync else own)
    params.append(toggle("Trail", 4))
    return params


DELAYS = [
    (701, "Pure", 0x00, ALL, "Clean digital delay: every repeat like the note played.",
     delay_params(400, 1000)),
    (702, "Slap", 0x02, ALL, "Short tape slapback for rockabilly and country.",
     delay_params(120, 300, sync=False, own=knob("Tone", 3, 50))),
    (703, "Analog", 0x03, ALL, "Bucket-brigade style delay with dark, soft repeats.",
     delay_params(350, 1000)),
    (704, "Ping Pong", 0x04, ALL, "Repeats that bounce between left and right.",
     delay_params(375, 1000)),
    (705, "Reverse", 0x05, ALL, "Plays each repeat backwards for swelling, dreamy lines.",
     delay_params(500, 1000)),
    (706, "Tape", 0x06, ALL, "Short tape echo with a little wow and saturation.",
     delay_params(300, 500)),
    (707, "Dark Echo", 0x07, ALL, "Digital delay with filtered repeats that sit behind the dry note.",
     delay_params(450, 1000)),
    (708, "Mod Delay", 0x09, ALL, "Delay with chorus-like modulation on the repeats.",
     [pct("Mix", 0, 30), ms("Time", 1, 450, 20, 1000, sync=6), knob("F.Back", 2, 35),
      knob("Depth", 3, 40), knob("Rate", 4, 30)]),
    (709, "Sweep Echo", 0x0B, ALL, "Short echo whose repeats sweep through a filter.",
     delay_params(280, 500)),
    (710, "Crisp", 0x01, {EC}, "The Ember Crate's crisp digital delay.", delay_params(400, 1000)),
    (711, "Vintage", 0x08, {EC}, "The Ember Crate's warm vintage delay.", delay_params(380, 1000)),
    (712, "Tape Loop", 0x0C, {EC}, "The Ember Crate's tape loop with a worn, wobbly tone.",
     delay_params(330, 1000)),
    (713, "Bucket", 0x0E, {EC}, "The Ember Crate's dark bucket-brigade delay.",
     delay_params(360, 1000)),
    (714, "Spread", 0x10, {EC}, "The Ember Crate's wide stereo delay.", delay_params(420, 1000)),
    (715, "Dotted", 0x11, {EC}, "The Ember Crate's rhythmic dotted-eighth delay.",
     delay_params(375, 1000)),
    (716, "Rhythm", 0x12, {EC}, "The Ember Crate's multi-tap rhythm delay.", delay_params(500, 1000)),
    (717, "Haze", 0x18, {EC}, "The Ember Crate's hazy, filtered delay.", delay_params(450, 1000)),
    (718, "Twin Echo", 0x35, {EC}, "The Ember Crate's two-head echo.", delay_params(400, 1000)),
]
for fx, name, low, native, text, params in DELAYS:
    effect(fx, name, [7], 0x0B000000 | low, native, text, params)


# Reverbs (block 8): their own knobs avoid 3, 6 and 7, where the custom firmware puts its High
# Cut, Low Cut and Trail knobs, and the place where the Ember Crate keeps each reverb's Trail.
def verb(fx, name, text, params):
    effect(fx, name, [8], 0x0C000000 + (fx - 801), ALL, text, params)


verb(801, "Room", "Small room ambience that thickens the sound without a tail.",
     [pct("Mix", 0, 25), ms("Pre-Delay", 1, 10, 0, 200), knob("Decay", 2, 40), knob("Tone", 4, 50)])
verb(802, "Hall", "Concert hall with a long, smooth tail.",
     [pct("Mix", 0, 30), knob("Decay", 1, 60), ms("Pre-Delay", 2, 30, 0, 200), knob("Tone", 4, 50),
      knob("Mod", 5, 20)])
verb(803, "Church", "Huge stone space with a very long decay.",
     [pct("Mix", 0, 30), knob("Decay", 1, 75), ms("Pre-Delay", 2, 40, 0, 200), knob("Tone", 4, 45)])
verb(804, "Plate", "Bright studio plate that flatters a lead line.",
     [pct("Mix", 0, 30), knob("Decay", 1, 50), ms("Pre-Delay", 2, 20, 0, 200), knob("Tone", 4, 60)])
verb(805, "Spring", "Amp-tank spring reverb with its typical drip.",
     [pct("Mix", 0, 30), knob("Decay", 1, 50), knob("Tone", 2, 50), knob("Drip", 4, 50)])
verb(806, "Air", "Light, airy ambience that stays out of the way.",
     [pct("Mix", 0, 25), knob("Decay", 1, 45), ms("Pre-Delay", 2, 15, 0, 200), knob("Tone", 4, 55),
      knob("Mod", 5, 10)])
verb(807, "Drip Spring", "Long spring with an exaggerated surf drip.",
     [pct("Mix", 0, 35), knob("Decay", 1, 60), knob("Tone", 2, 55), knob("Drip", 4, 70)])
verb(808, "Tank", "Two-spring tank, darker and smoother than the Spring.",
     [pct("Mix", 0, 30), knob("Decay", 1, 55), knob("Tone", 4, 45), knob("Drip", 5, 40)])
verb(809, "Shine", "Reverb with an octave-up shimmer in its tail.",
     [pct("Mix", 0, 30), knob("Decay", 1, 70), knob("Shine", 4, 50), knob("Tone", 5, 50)])
verb(810, "Cloud", "Soft, modulated wash for ambient pads.",
     [pct("Mix", 0, 35), knob("Decay", 1, 80), ms("Pre-Delay", 2, 20, 0, 200), knob("Tone", 4, 50),
      knob("Mod", 5, 40)])

# Clone slots (block 9, the Clone side of the AMP block).
for slot in range(10):
    effect(901 + slot, "User Profile %d" % (slot + 1), [CLONE], 0x0F000000 + slot, set(),
           "Clone slot %d: an amp profile captured and loaded into the pedal." % (slot + 1),
           [knob("Gain", 0, 50), knob("Bass", 1, 50), knob("Mid", 2, 50), knob("Treble", 3, 50),
            knob("Vol", 4, 50)])

BY_ID = {e.fx: e for e in EFFECTS}

# ---------------------------------------------------------------------------------------------
# The custom firmware's own models.


def qparam(name, alg, lo, hi, step, default, kind, texts=None):
    p = OrderedDict()
    p["name"] = name
    p["algId"] = alg
    p["min"] = lo
    p["max"] = hi
    p["step"] = step
    p["defaultValue"] = default
    p["kind"] = kind
    if texts:
        p["texts"] = OrderedDict(texts)
    return p


def tone_texts():
    # A tilt of the repeats: darker below zero, thinner above.
    texts = [(str(v), ("Dark %d" % -v) if v < 0 else ("Thin %d" % v) if v > 0 else "Flat")
             for v in range(-5, 6)]
    return texts


def qmodel(block, fx, effect_id, index, name, key, description, params):
    m = OrderedDict()
    m["block"] = block
    m["fxId"] = fx
    m["effectId"] = "0x%08X" % effect_id
    m["index"] = index
    m["name"] = name
    m["key"] = key
    m["descriptionEn"] = description
    m["params"] = params
    return m


def trail():
    return qparam("Trail", 7, 0, 1, 1, 0, "onoff")


QOR_DELAYS = [
    qmodel(7, 751, 0x0B0000C0, 9, "Studio Delay", "studio_delay",
           "Clean studio delay: Low Cut and High Cut shape the repeats, Mod adds a slow wobble.",
           [qparam("Mix", 0, 0, 100, 1, 30, "pct"), qparam("Time", 1, 20, 1000, 1, 400, "ms"),
            qparam("F.Back", 2, 0, 100, 1, 35, "pct"), qparam("Low Cut", 3, 0, 100, 1, 0, "off"),
            qparam("High Cut", 4, 0, 100, 1, 100, "pct"), qparam("Mod", 5, 0, 100, 1, 0, "pct"),
            trail()]),
    qmodel(7, 752, 0x0B0000C1, 10, "Tape Echo", "tape_echo",
           "Tape echo: Age darkens and saturates the repeats, Wow adds the tape flutter.",
           [qparam("Mix", 0, 0, 100, 1, 30, "pct"), qparam("Time", 1, 20, 1000, 1, 350, "ms"),
            qparam("F.Back", 2, 0, 100, 1, 40, "pct"), qparam("Age", 3, 0, 100, 1, 40, "pct"),
            qparam("Wow", 4, 0, 100, 1, 30, "pct"),
            qparam("Tone", 5, -5, 5, 1, 0, "tone", tone_texts()), trail()]),
    qmodel(7, 753, 0x0B0000C2, 11, "Dual", "dual",
           "Two delays in one: the second time is a fraction of the first.",
           [qparam("Mix", 0, 0, 100, 1, 30, "pct"), qparam("Time", 1, 20, 1000, 1, 500, "ms"),
            qparam("F.Back", 2, 0, 100, 1, 30, "pct"),
            qparam("Ratio", 3, 0, 4, 1, 2, "ratio",
                   [("0", "1/4"), ("1", "1/3"), ("2", "1/2"), ("3", "2/3"), ("4", "3/4")]),
            qparam("Spread", 4, 0, 100, 1, 50, "pct"), trail()]),
    qmodel(7, 754, 0x0B0000C3, 12, "Shimmer", "shimmer",
           "Delay whose repeats climb in pitch for a shimmering tail.",
           [qparam("Mix", 0, 0, 100, 1, 30, "pct"), qparam("Time", 1, 20, 1000, 1, 450, "ms"),
            qparam("F.Back", 2, 0, 100, 1, 50, "pct"), qparam("Shimmer", 3, 0, 100, 1, 50, "pct"),
            qparam("Pitch", 4, 0, 2, 1, 0, "interval", [("0", "+12"), ("1", "+7"), ("2", "+5")]),
            trail()]),
    qmodel(7, 755, 0x0B0000C4, 13, "Swell", "swell",
           "Delay with an automatic volume swell on every note.",
           [qparam("Mix", 0, 0, 100, 1, 35, "pct"), qparam("Time", 1, 20, 1000, 1, 500, "ms"),
            qparam("F.Back", 2, 0, 100, 1, 40, "pct"), qparam("Attack", 3, 0, 100, 1, 50, "pct"),
            qparam("Swell", 6, 0, 100, 1, 50, "pct"), trail()]),
    qmodel(7, 756, 0x0B0000C5, 14, "Lo-Fi", "lofi",
           "Long, degraded delay of up to two seconds with fewer bits and a narrow band.",
           [qparam("Mix", 0, 0, 100, 1, 30, "pct"), qparam("Time", 1, 20, 2000, 1, 600, "ms"),
            qparam("F.Back", 2, 0, 100, 1, 40, "pct"), qparam("Bits", 3, 0, 100, 1, 50, "pct"),
            qparam("Filter", 4, 0, 100, 1, 50, "pct"), qparam("Wow", 5, 0, 100, 1, 20, "pct"),
            trail()]),
]
DECAY_SECONDS = [(str(n), "%.1f s" % (n * 0.5)) for n in range(1, 21)]
QOR_REVERBS = [
    qmodel(8, 851, 0x0C0000C0, 10, "Studio Verb", "studio_verb",
           "Clean studio reverb with its decay set in seconds.",
           [qparam("Mix", 0, 0, 100, 1, 30, "pct"),
            qparam("Decay", 1, 1, 20, 1, 4, "seconds", DECAY_SECONDS),
            qparam("Pre-Delay", 2, 0, 200, 1, 20, "ms"), qparam("Low Cut", 3, 0, 100, 1, 0, "off"),
            qparam("High Cut", 4, 0, 100, 1, 100, "pct"), qparam("Mod", 5, 0, 100, 1, 10, "pct"),
            trail()]),
    qmodel(8, 852, 0x0C0000C1, 11, "Ambient", "ambient",
           "Wide, diffuse ambience for pads and swells.",
           [qparam("Mix", 0, 0, 100, 1, 35, "pct"), qparam("Decay", 1, 0, 100, 1, 70, "pct"),
            qparam("Pre-Delay", 2, 0, 200, 1, 30, "ms"), qparam("Tone", 3, 0, 100, 1, 50, "pct"),
            qparam("Mod", 4, 0, 100, 1, 30, "pct"), trail()]),
    qmodel(8, 853, 0x0C0000C2, 12, "Freeze", "freeze",
           "Holds what is ringing when the block is switched on, as an endless pad.",
           [qparam("Mix", 0, 0, 100, 1, 50, "pct"), qparam("Decay", 1, 0, 100, 1, 80, "pct"),
            qparam("Tone", 2, 0, 100, 1, 50, "pct"), qparam("Fade", 3, 0, 100, 1, 30, "pct"),
            trail()]),
    qmodel(8, 854, 0x0C0000C3, 13, "Duck Verb", "duck_verb",
           "Reverb that ducks while you play and blooms when you stop.",
           [qparam("Mix", 0, 0, 100, 1, 35, "pct"), qparam("Decay", 1, 0, 100, 1, 60, "pct"),
            qparam("Duck", 2, 0, 100, 1, 50, "pct"), qparam("Release", 3, 10, 1000, 10, 300, "ms"),
            qparam("Tone", 4, 0, 100, 1, 50, "pct"), trail()]),
    qmodel(8, 855, 0x0C0000C4, 14, "Gated", "gated",
           "Big reverb cut short by a gate, for punchy drums-style hits.",
           [qparam("Mix", 0, 0, 100, 1, 30, "pct"), qparam("Decay", 1, 0, 100, 1, 60, "pct"),
            qparam("Gate", 2, 0, 100, 1, 50, "pct"), qparam("Hold", 3, 10, 500, 10, 150, "ms"),
            qparam("Tone", 4, 0, 100, 1, 50, "pct"), trail()]),
]
# The custom firmware's extra knobs on the stock delays and reverbs, and the Stereo switch on
# the FX2 choruses. The delays' extra tone knob tilts the repeats; it is named apart from any
# stock delay's own Tone (702 has one), since presets and expression pedals find knobs by name.
STOCK_DELAY_EXTRAS = [qparam("Echo Tone", 5, -5, 5, 1, 0, "tone", tone_texts()),
                      qparam("Duck", 6, 0, 100, 1, 0, "pct"), trail()]
STOCK_REVERB_EXTRAS = [qparam("High Cut", 3, 2000, 20000, 500, 20000, "hz", [("20000", "Off")]),
                       qparam("Low Cut", 6, 0, 400, 10, 0, "off"), trail()]
STOCK_DELAYS_WITH_EXTRAS = list(range(701, 710))
STOCK_REVERBS_WITH_EXTRAS = list(range(801, 811))
CHORUSES_WITH_STEREO = [106, 107]
CHORUS_EXTRAS = [qparam("Stereo", 7, 0, 1, 1, 0, "stereo")]


def stock_block(block, ids, extras):
    b = OrderedDict()
    b["block"] = block
    b["stockFxIds"] = ids
    b["stockExtraParams"] = extras
    return b


# Pitch models of FX2.
PITCH = [
    qmodel(6, 651, 0x040000C0, 0, "Drop", "drop", "Drops the whole guitar by up to an octave.",
           [qparam("Shift", 0, -12, 0, 1, -2, "semi"), qparam("Mix", 1, 0, 100, 1, 100, "pct"),
            qparam("Tone", 2, -5, 5, 1, 0, "tone", tone_texts())]),
    qmodel(6, 652, 0x040000C1, 1, "Rise", "rise", "Raises the whole guitar like a capo.",
           [qparam("Shift", 0, 0, 12, 1, 2, "semi"), qparam("Mix", 1, 0, 100, 1, 100, "pct"),
            qparam("Tone", 2, -5, 5, 1, 0, "tone", tone_texts())]),
    qmodel(6, 653, 0x040000C2, 2, "Octave Down", "oct_down",
           "Clean sub octave that tracks single notes and chords.",
           [qparam("Sub", 0, 0, 100, 1, 60, "pct"), qparam("Dry", 1, 0, 100, 1, 80, "pct"),
            qparam("Tone", 2, -5, 5, 1, 0, "tone", tone_texts())]),
    qmodel(6, 654, 0x040000C3, 3, "Octave Up", "oct_up", "Octave above the played note.",
           [qparam("Up", 0, 0, 100, 1, 60, "pct"), qparam("Dry", 1, 0, 100, 1, 80, "pct"),
            qparam("Tone", 2, -5, 5, 1, 0, "tone", tone_texts())]),
    qmodel(6, 655, 0x040000C4, 4, "Harmony", "harmony",
           "A second voice at a fixed interval above the note.",
           [qparam("Interval", 0, 0, 4, 1, 2, "interval",
                   [("0", "3rd"), ("1", "4th"), ("2", "5th"), ("3", "6th"), ("4", "Oct")]),
            qparam("Mix", 1, 0, 100, 1, 50, "pct"), qparam("Tone", 2, -5, 5, 1, 0, "tone", tone_texts())]),
    qmodel(6, 656, 0x040000C5, 5, "Wide Detune", "wide_detune",
           "Two detuned voices spread left and right.",
           [qparam("Detune", 0, 0, 50, 1, 12, "cents"), qparam("Mix", 1, 0, 100, 1, 50, "pct"),
            qparam("Delay", 2, 0, 50, 1, 15, "ms")]),
    qmodel(6, 657, 0x040000C6, 6, "Poly Octave", "poly_octave",
           "Polyphonic octaves below and above, mixed like organ stops.",
           [qparam("Sub", 0, 0, 100, 1, 50, "pct"), qparam("Up", 1, 0, 100, 1, 30, "pct"),
            qparam("Dry", 2, 0, 100, 1, 80, "pct")]),
]
STARTING_POINTS = [
    ("Drop D", 651, {0: -2, 1: 100}), ("Drop C", 651, {0: -4, 1: 100}),
    ("Baritone", 651, {0: -5, 1: 100, 2: -2}), ("Capo 2", 652, {0: 2, 1: 100}),
    ("Capo 5", 652, {0: 5, 1: 100}), ("Sub Bass", 653, {0: 100, 1: 40, 2: -3}),
    ("Thick", 653, {0: 50, 1: 80}), ("Sparkle", 654, {0: 50, 1: 80, 2: 2}),
    ("Fifths", 655, {0: 2, 1: 50}), ("Thirds", 655, {0: 0, 1: 45}),
    ("Organ", 657, {0: 70, 1: 50, 2: 60}), ("Twelve String", 657, {0: 0, 1: 45, 2: 90}),
]


# EQ models of the EQ block. Each knob sits where the Global EQ payload keeps it: gains at 0,
# 2 and 4 in half-dB steps, centre frequencies and Q at 1 and 3 around the middle, the volume at
# 5 and the cuts at 6 and 7.
def eq_map(base, k, k_neg, off=None):
    m = OrderedDict()
    m["base"] = base
    m["k"] = round(k, 6)
    m["k_neg"] = round(k_neg, 6)
    if off is not None:
        m["off"] = off
    return m


def eqp(name, alg, lo, hi, step, default, kind, texts=None, map_=None):
    p = qparam(name, alg, lo, hi, step, default, kind, texts)
    if map_ is not None:
        p["map"] = map_
    return p


def gain(name, alg):
    return eqp(name, alg, -12, 12, 0.5, 0, "db")


def sweep(name, alg, base, top, bottom):
    # Knob -50..50 around the base frequency: top at +50, bottom at -50.
    return eqp(name, alg, -50, 50, 1, 0, "hz",
               map_=eq_map(base, math.log2(top / base) / 50, math.log2(base / bottom) / 50))


def low_cut(default):
    k = math.log2(1000 / 20) / 100
    return eqp("Low Cut", 6, 0, 100, 1, default, "hz", map_=eq_map(20, k, k, off=0))


def high_cut(default):
    k = math.log2(20) / 100
    return eqp("High Cut", 7, 0, 100, 1, default, "hz", map_=eq_map(1000, k, k, off=100))


def volume():
    return eqp("Vol", 5, 0, 100, 1, 50, "vol")


Q_MAP = eq_map(0.7071, math.log2(10 / 0.7071) / 50, math.log2(0.7071 / 0.2) / 50)
EQ_MODELS = [
    (551, 0x010000C0, 3, "Studio EQ", "studio",
     "Studio EQ: shelving bass and treble, a sweepable mid with its Q, and low and high cuts.",
     [gain("Bass", 0), sweep("Mid Freq", 1, 1000, 5000, 250), gain("Mid", 2),
      eqp("Q", 3, -50, 50, 1, 0, "q", map_=Q_MAP), gain("Treble", 4), volume(), low_cut(0),
      high_cut(100)]),
    (552, 0x010000C1, 4, "Cut 24", "cut24",
     "Low and high cut only, with a switch for steep 24 dB slopes.",
     [eqp("24dB", 0, 0, 1, 1, 1, "onoff", [("0", "12 dB"), ("1", "24 dB")]), volume(),
      low_cut(38), high_cut(69)]),
    (553, 0x010000C2, 5, "Parametric 3", "para3",
     "Three parametric bands that share one Q.",
     [gain("Low", 0), sweep("Low F", 1, 200, 800, 50), gain("Mid", 2),
      sweep("Mid F", 3, 1000, 5000, 250), gain("High", 4), volume(),
      eqp("High F", 6, 0, 100, 1, 33, "hz", map_=eq_map(1000, math.log2(16) / 100, math.log2(16) / 100)),
      eqp("Q", 7, 0, 100, 1, 40, "q", map_=eq_map(0.2, math.log2(50) / 100, math.log2(50) / 100))]),
    (554, 0x010000C3, 6, "Tilt EQ", "tilt",
     "One knob tilts the sound darker or brighter around the pivot; low and high cuts trim the ends.",
     [gain("Tilt", 0), sweep("Pivot", 1, 1000, 4000, 250), volume(), low_cut(0), high_cut(100)]),
]


def eq_model_json(fx, effect_id, index, name, key, description, params):
    m = OrderedDict()
    m["fxId"] = fx
    m["effectId"] = "0x%08X" % effect_id
    m["index"] = index
    m["name"] = name
    m["key"] = key
    m["descriptionEn"] = description
    m["params"] = params
    return m


# Record ids of every model that a block's signature can name.
QOR_RECORDS = {}  # fx id -> (block, record id, name)
for fx, effect_id, _, name, *_ in EQ_MODELS:
    QOR_RECORDS[fx] = (5, effect_id, name)
for m in QOR_DELAYS + QOR_REVERBS + PITCH:
    QOR_RECORDS[m["fxId"]] = (m["block"], int(m["effectId"], 16), m["name"])

# ---------------------------------------------------------------------------------------------
# Which pedal offers what. A block offers its stock effects and the user slots; the models of
# another pedal that the custom firmware can add are listed per block.

EC_AMPS = [fx for fx, *_rest in AMPS if _rest[2] == {EC}]
EC_MODS = [119, 120, 121, 122, 123, 124, 125, 126, 127, 601, 602, 603]
EC_DELAYS = list(range(710, 719))
QOR_MODELS = {
    CV: {1: EC_MODS, 3: EC_AMPS, 4: [430], 6: EC_MODS, 7: EC_DELAYS},
    EC: {4: [402]},
    T2: {1: EC_MODS, 3: EC_AMPS, 6: EC_MODS, 7: EC_DELAYS},
}
MATCH = {
    CV: (["cinder vane", "cindervane", "cinder-vane"], ["cinder vane", "cindervane", "cinder-vane"]),
    EC: (["ember crate", "embercrate", "ember-crate"], ["ember crate", "embercrate", "ember-crate"]),
    T2: (["torvane 2", "torvane2", "torvane-2"], ["torvane 2", "torvane2", "torvane-2"]),
}
DISPLAY = {CV: "Cinder Vane", EC: "Ember Crate", T2: "Torvane 2"}


def stock_of(model):
    table = OrderedDict()
    for block in list(range(9)) + [CLONE]:
        ids = sorted(e.fx for e in EFFECTS if block in e.blocks and model in e.native)
        if ids:
            table[str(block)] = ids
    return table


def offered_of(model):
    table = OrderedDict()
    for block in list(range(9)) + [CLONE]:
        ids = sorted(e.fx for e in EFFECTS
                     if block in e.blocks and (model in e.native or not e.native))
        if ids:
            table[str(block)] = ids
    return table


# ---------------------------------------------------------------------------------------------
# Where things sit in the state dump. The dump's payload is 12 41 followed by the preset record
# from its byte 20 on; record byte r is carried by frame bytes 2r - 25 (high nibble) and
# 2r - 24 (low nibble). Block list p holds frame byte 200p + k as its item k (k >= 11).

DUMP_FRAME_BYTES = 964  # a 494-byte record: 11 header bytes, 476 payload bytes, F7
RECORD_IDS = 118        # ten 32-bit effect ids, module-major
RECORD_PARAMS = 162     # eighty 32-bit floats, eight per module


def frame_byte_of_record(r: int) -> int:
    return 2 * r - 25


def block_of_frame_byte(b: int) -> int:
    return (b - 11) // 200


def signature_place(module: int) -> tuple[int, int]:
    first = frame_byte_of_record(RECORD_IDS + 4 * module) - 200  # item of block list 1
    if module == 4:
        # The cab signature starts one item early: its characters 3 and 5 carry the two
        # nibbles of the cab number and character 11 tells a user IR from a factory cab.
        return first - 1, 6
    return first, 8


def signature_text(module: int, record: int) -> str:
    offset, length = signature_place(module)
    first = frame_byte_of_record(RECORD_IDS + 4 * module) - 200
    items = [nibbles(u32(record))[i:i + 2] for i in range(0, 16, 2)]
    if module == 4:
        # The item before the cab id is the low nibble of the amp id's type byte, which is 7.
        items = ["07"] + items[:5]
    assert first - offset == (1 if module == 4 else 0) and len(items) == length
    return "".join(items)


def location(module: int, alg_id: int) -> tuple[int, int]:
    start = frame_byte_of_record(RECORD_PARAMS + 4 * (8 * module + alg_id))
    p = block_of_frame_byte(start)
    assert block_of_frame_byte(start + 7) == p, "a value never straddles two dump blocks"
    return p, start - 200 * p + 2


def reverse_key(value: float) -> str:
    return nibbles(f32(value)[1:4])


# ---------------------------------------------------------------------------------------------
# Writers.


def param_grid(p) -> list[float]:
    lo, hi, step = p.get("min", 0), p.get("max", 100), p.get("step", 1)
    return grid(lo, hi, step)


def build_effect_library():
    lib = OrderedDict()
    for e in sorted(EFFECTS, key=lambda e: e.fx):
        d = OrderedDict()
        d["name"] = e.name
        d["descriptionEn"] = e.description
        d["alg"] = e.params
        lib[str(e.fx)] = d
    return lib


def build_modules():
    return OrderedDict((str(i), n) for i, n in enumerate(MODULES))


def build_character_map():
    cmap = OrderedDict()
    cmap["0000"] = None
    for code in range(0x20, 0x7F):
        cmap[nibbles(bytes([code]))] = chr(code)
    return cmap


def build_signatures():
    sig = OrderedDict()
    for module in list(range(9)) + [CLONE]:
        offset, length = signature_place(module)
        texts = OrderedDict()
        for e in sorted(EFFECTS, key=lambda e: e.fx):
            if module in e.blocks:
                texts[signature_text(module, e.record)] = e.name
        for fx in sorted(QOR_RECORDS):
            block, record, name = QOR_RECORDS[fx]
            if block == module:
                texts[signature_text(module, record)] = name
        entry = OrderedDict()
        entry["offset"] = offset
        entry["length"] = length
        entry["signatures"] = texts
        sig[str(module)] = entry
    return sig


def build_locations():
    loc = OrderedDict()
    for module in list(range(9)) + [CLONE]:
        for alg_id in range(8):
            p, o = location(module, alg_id)
            loc["%d_%d" % (module, alg_id)] = OrderedDict([("p", p), ("o", o)])
    return loc


def reverse_values() -> list[float]:
    values = set(range(-100, 2001))
    values.update(round(n / 10, 1) for n in range(-500, 501) if n % 10)
    return sorted(values)


def build_reverse_lookup():
    table = OrderedDict()
    for v in reverse_values():
        key = reverse_key(v)
        assert key not in table, "two values share a key"
        table[key] = v
    return table


def command_values(module):
    """Value keys per algorithm id: every value that some effect of the block can take there."""
    per_alg = {}
    for e in EFFECTS:
        if module in e.blocks:
            for p in e.params:
                per_alg.setdefault(p["algId"], set()).update(param_grid(p))
    return {alg: sorted(vals) for alg, vals in sorted(per_alg.items())}


def build_command_library():
    lib = OrderedDict()
    lib["moduleStates"] = OrderedDict(
        (str(m), OrderedDict([("on", module_switch(m, True)), ("off", module_switch(m, False))]))
        for m in range(9))
    lib["ampModes"] = OrderedDict([("factory", module_switch(CLONE, False)),
                                   ("clone", module_switch(CLONE, True))])
    types = OrderedDict()
    for module in list(range(9)) + [CLONE]:
        ids = sorted(e.fx for e in EFFECTS if module in e.blocks)
        types[str(module)] = OrderedDict(
            (str(fx), effect_select(module, BY_ID[fx].record)) for fx in ids)
    lib["effectTypes"] = types
    params = OrderedDict()
    for module in list(range(9)) + [CLONE]:
        per_alg = OrderedDict()
        for alg, values in command_values(module).items():
            per_alg[str(alg)] = OrderedDict(
                (value_key(v), parameter_write(module, alg, v)) for v in values)
        params[str(module)] = per_alg
    lib["parameters"] = params
    chains = OrderedDict()
    groups = [["NR"], ["FX1"], ["DRV", "AMP", "IR", "EQ"], ["FX2"], ["DLY"], ["RVB"]]
    for order in itertools.permutations(groups):
        names = [n for g in order for n in g]
        chains["-".join(names)] = chain_order([MODULES.index(n) for n in names])
    lib["chainOrderCommands"] = chains
    globals_ = OrderedDict()
    globals_["globalVolume"] = OrderedDict((str(v), tagged_setting(0x0202, v)) for v in range(101))
    for name, tag in [("inputLevel", 0x0301), ("fxRecLevel", 0x0401), ("btRecLevel", 0x0405),
                      ("monitorLevel", 0x0402)]:
        globals_[name] = OrderedDict((str(v), tagged_setting(tag, v)) for v in range(-20, 21))
    globals_["presetVolume"] = OrderedDict((str(v), preset_field(0x2001, v)) for v in range(101))
    lib["globalCommands"] = globals_
    presets = OrderedDict()
    presets["user"] = OrderedDict(("P%02d" % n, preset_select(n - 1)) for n in range(1, 51))
    presets["factory"] = OrderedDict(("F%02d" % n, preset_select(49 + n)) for n in range(1, 51))
    lib["presetCommands"] = presets
    return lib


def build_capabilities():
    models = OrderedDict()
    for model in MODELS:
        entry = OrderedDict()
        ble, usb = MATCH[model]
        entry["match"] = OrderedDict([("ble", ble), ("usb", usb)])
        entry["displayName"] = DISPLAY[model]
        entry["effects"] = offered_of(model)
        entry["stock"] = stock_of(model)
        entry["qorModels"] = OrderedDict((str(b), ids) for b, ids in QOR_MODELS[model].items())
        models[model] = entry
    return OrderedDict([("models", models)])


def build_qor_eq_models():
    return OrderedDict([("models", [eq_model_json(*m) for m in EQ_MODELS])])


def build_qor_fx_models():
    return OrderedDict([("models", QOR_DELAYS + QOR_REVERBS + [
        stock_block(7, STOCK_DELAYS_WITH_EXTRAS, STOCK_DELAY_EXTRAS),
        stock_block(8, STOCK_REVERBS_WITH_EXTRAS, STOCK_REVERB_EXTRAS)])])


def build_qor_chorus_models():
    return OrderedDict([("models", [stock_block(6, CHORUSES_WITH_STEREO, CHORUS_EXTRAS)])])


def build_qor_pitch_models():
    points = []
    for name, fx, values in STARTING_POINTS:
        points.append(OrderedDict([("name", name), ("fxId", fx),
                                   ("values", OrderedDict((str(k), v) for k, v in values.items()))]))
    return OrderedDict([("models", PITCH), ("startingPoints", points)])


# ---------------------------------------------------------------------------------------------
# Amp and cab cards. The "based on" lines describe a kind of amp in words, never a product.

def amp_card(look, based_on, year, tags, about, tips, pairs, heard_on=None):
    card = {"look": look, "basedOn": based_on, "year": year, "tags": tags, "about": about,
            "tips": tips, "pairs": pairs}
    if heard_on:
        card["heardOn"] = heard_on
    return card


def cab_card(look, based_on, tags, about, pairs, layout, back, speakers, year=None):
    card = {"look": look, "basedOn": based_on, "tags": tags, "about": about, "pairs": pairs,
            "layout": layout, "back": back, "speakers": speakers}
    if year:
        card["year"] = year
    return card


PUSH = ("Push", "Keep the Gain low and let a boost in DRV do the breaking up.")
CLEAN = ("Clean", "Set the Gain below 30 and the Vol high for headroom.")
LEAD = ("Lead", "Add a delay in DLY and lift the Middle for solos.")
TIGHT = ("Tight", "Cut the lows with a boost in front for a tighter palm mute.")
BASS = ("Bass", "Keep the Bass below noon: the cab adds plenty of low end.")
CHORD = ("Chords", "Roll the Gain back for big open chords that stay clear.")
AMP_CARDS = {
    301: amp_card("tweed", "a small late-1950s tweed combo with one speaker", "1957",
                  ["Tweed", "Low watt", "Breakup"],
                  "A little amp that breaks up as soon as you dig in and cleans up when you play softly.",
                  [PUSH, ("Touch", "Play with the guitar's volume: it goes from clean to crunch.")],
                  [401, 402, 403], "early rock and roll and roadhouse blues records"),
    302: amp_card("tweed", "a late-1950s tweed combo with four ten-inch speakers", "1959",
                  ["Tweed", "4x10", "Big low end"],
                  "Loud and full, with a bouncy low end that made it a favourite for blues and rock.",
                  [PUSH, BASS], [413, 403, 401], "Chicago blues and early rock records"),
    303: amp_card("blackface", "a mid-1960s black-panel combo with spring reverb", "1965",
                  ["Black panel", "Clean", "Reverb"],
                  "Sparkling clean with a deep low end; it starts to growl when turned up.",
                  [CLEAN, ("Reverb", "Pair it with the Spring or Tank reverb for the classic surf sound.")],
                  [404, 405], "country, soul and surf records"),
    304: amp_card("blackface", "a loud mid-1960s black-panel combo with two twelves", "1964",
                  ["Black panel", "Headroom", "Clean"],
                  "A huge, glassy clean that stays clean at any volume: a pedal platform.",
                  [CLEAN, ("Pedals", "Put your drives in front: this amp takes them as they are.")],
                  [405, 404], "studio session and country records"),
    305: amp_card("vox", "a British top-boost combo with two alnico speakers", "1962",
                  ["British", "Chime", "Class A"],
                  "Chiming and jangly, with a mid that cuts through any band.",
                  [("Treble", "The Treble and Presence are sharp: start both below noon."), CHORD],
                  [406, 412], "British invasion and jangle pop records"),
    306: amp_card("jc", "a solid-state twin-speaker combo with built-in chorus", "1975",
                  ["Solid state", "Clean", "Stereo"],
                  "A dead-quiet, very clean transistor combo, loved for funk and new wave.",
                  [CLEAN, ("Chorus", "Add the A-Chorus in FX2 for its typical shimmer.")],
                  [407, 405], "new wave, funk and jazz records"),
    307: amp_card("brit", "a late-1960s British 100-watt head", "1968",
                  ["British", "Plexi", "Crunch"],
                  "The classic loud British head: crunchy, open and punchy.",
                  [PUSH, CHORD], [408, 409], "classic hard rock records"),
    308: amp_card("brit", "a British 50-watt head with linked channels", "1969",
                  ["British", "Crunch", "Rhythm"],
                  "Rich crunch for rock rhythm parts, with a strong upper mid.",
                  [CHORD, TIGHT], [408, 421], "classic rock and blues rock records"),
    309: amp_card("brit", "a modded British head with an extra gain stage", "1982",
                  ["British", "Hot rod", "Lead"],
                  "More gain and a tighter low end than the stock British heads.",
                  [LEAD, TIGHT], [409, 410], "1980s hard rock and metal records"),
    310: amp_card("mark", "a compact Californian lead combo with a graphic EQ", "1981",
                  ["Lead", "Compressed", "Combo"],
                  "Singing, compressed lead tones with a very tight low end.",
                  [LEAD, ("EQ", "A V-shaped GT EQ 1 after it gives the classic scooped rhythm.")],
                  [411, 410], "fusion and 1980s rock records"),
    311: amp_card("rect", "a modern high-gain head with a rectifier switch", "1992",
                  ["High gain", "Modern", "Metal"],
                  "Huge saturated gain with a deep, loose low end.",
                  [TIGHT, ("Gate", "Use the Gate in NR: this amp is loud between notes.")],
                  [410, 409], "1990s alternative and metal records"),
    312: amp_card("boutique", "a hand-built American clean channel", "1985",
                  ["Boutique", "Clean", "Smooth"],
                  "A smooth, warm clean with a soft compression on the attack.",
                  [CLEAN, ("Touch", "Play with the fingers for its round jazz tone.")],
                  [412, 411], "session guitar and blues records"),
    313: amp_card("boutique", "the overdrive channel of a hand-built American amp", "1985",
                  ["Boutique", "Overdrive", "Vocal"],
                  "A thick, vocal overdrive that responds to every nuance of the picking.",
                  [LEAD, PUSH], [412, 411], "blues and session lead records"),
    314: amp_card("chrome", "a chrome-faced American lead head", "1987",
                  ["Lead", "Bright", "Hot rod"],
                  "A bright, aggressive lead head with a cutting mid.",
                  [LEAD, ("Presence", "Turn the Presence down a little for a smoother top.")],
                  [409, 410], "1980s rock and shred records"),
    315: amp_card("dark", "a modern dark-voiced metal head", "2005",
                  ["High gain", "Modern", "Scooped"],
                  "Dark, heavy gain with a scooped mid for down-tuned riffs.",
                  [TIGHT, ("Mid", "Lift the Middle a little so the riffs stay audible in a mix.")],
                  [410], "modern metal records"),
    316: amp_card("orange", "a British head with a fat, mid-heavy voicing", "1972",
                  ["British", "Fat", "Crunch"],
                  "A thick, woolly crunch with a lot of mid and a big bottom.",
                  [CHORD, ("Stoner", "Push the Gain past 70 for thick fuzz-like riffs.")],
                  [421, 408], "1970s rock and stoner rock records"),
    317: amp_card("bass", "a classic tube bass head", "1969",
                  ["Bass", "Clean", "Tube"],
                  "A warm, round clean bass tone with a solid low end.",
                  [BASS, ("Fingers", "Play with the fingers for its full warmth.")],
                  [414, 415], "soul and rock bass lines"),
    318: amp_card("bass", "a driven tube bass head", "1972",
                  ["Bass", "Drive", "Tube"],
                  "A gritty bass tone that growls when you dig in.",
                  [BASS, ("Blend", "Add a Bass Drive in DRV with a low Blend for more bite.")],
                  [415, 414], "hard rock bass lines"),
    319: amp_card("blackface", "the Ember Crate's take on a black-panel clean", "2019",
                  ["Ember Crate", "Clean"], "Bright and clean with a sparkling top.",
                  [CLEAN], [404, 405]),
    320: amp_card("tweed", "the Ember Crate's take on a small tweed combo", "2019",
                  ["Ember Crate", "Tweed"], "Warm and loose, breaking up early.",
                  [PUSH], [401, 403]),
    321: amp_card("blackface", "the Ember Crate's take on a black-panel reverb combo", "2019",
                  ["Ember Crate", "Clean", "Reverb"], "A glassy clean for country and surf.",
                  [CLEAN], [405, 404]),
    322: amp_card("vox", "the Ember Crate's take on a British top-boost combo", "2019",
                  ["Ember Crate", "Chime"], "Jangly chime with a cutting mid.",
                  [CHORD], [406, 412]),
    323: amp_card("brit", "the Ember Crate's take on a British crunch head", "2019",
                  ["Ember Crate", "British", "Crunch"], "Open, punchy British crunch.",
                  [CHORD], [408, 421]),
    324: amp_card("brit", "the Ember Crate's take on a hot-rodded British head", "2019",
                  ["Ember Crate", "Lead"], "Tight, hot British lead.",
                  [LEAD], [409, 410]),
    325: amp_card("mark", "the Ember Crate's take on a compressed lead combo", "2019",
                  ["Ember Crate", "Lead"], "Singing lead with a tight low end.",
                  [LEAD], [411]),
    326: amp_card("rect", "the Ember Crate's take on a modern high-gain head", "2019",
                  ["Ember Crate", "High gain"], "Saturated modern gain.",
                  [TIGHT], [410]),
    327: amp_card("boutique", "the Ember Crate's take on a boutique overdrive", "2019",
                  ["Ember Crate", "Boutique"], "Smooth, vocal overdrive.",
                  [PUSH], [412]),
    328: amp_card("chrome", "the Ember Crate's take on a bright lead head", "2019",
                  ["Ember Crate", "Lead"], "Bright lead with a cutting mid.",
                  [LEAD], [409]),
    329: amp_card("dark", "the Ember Crate's take on a dark metal head", "2019",
                  ["Ember Crate", "Metal"], "Dark, scooped metal gain.",
                  [TIGHT], [410]),
    330: amp_card("orange", "the Ember Crate's take on a fat British head", "2019",
                  ["Ember Crate", "Crunch"], "Thick, mid-heavy crunch.",
                  [CHORD], [421]),
    331: amp_card("jc", "the Ember Crate's take on a solid-state clean combo", "2019",
                  ["Ember Crate", "Clean"], "Very clean and quiet, made for chorus.",
                  [CLEAN], [407]),
    332: amp_card("bass", "the Ember Crate's take on a clean bass head", "2019",
                  ["Ember Crate", "Bass"], "Round, clean bass.",
                  [BASS], [430, 414]),
    333: amp_card("bass", "the Ember Crate's take on a driven bass head", "2019",
                  ["Ember Crate", "Bass", "Drive"], "Gritty bass that growls.",
                  [BASS], [430, 415]),
    334: amp_card("tweed", "the Ember Crate's take on a four-speaker tweed", "2019",
                  ["Ember Crate", "Tweed"], "Loud and bouncy tweed.",
                  [PUSH], [413]),
    335: amp_card("chrome", "the Torvane 2's own wide clean", "2021",
                  ["Torvane 2", "Clean"], "A wide, hi-fi clean with a lot of headroom.",
                  [CLEAN], [405, 407]),
    336: amp_card("dark", "the Torvane 2's own smooth lead", "2021",
                  ["Torvane 2", "Lead"], "A smooth, compressed lead voice.",
                  [LEAD], [409, 411]),
    337: amp_card("bass", "the Torvane 2's own bass amp", "2021",
                  ["Torvane 2", "Bass"], "A punchy bass tone for rock and funk.",
                  [BASS], [430, 415]),
}
CAB_CARDS = {
    401: cab_card("tweed", "an open-back tweed combo cabinet", ["Tweed", "Open back"],
                  "Warm and airy, with the loose low end of a small combo.", [301, 320],
                  "1x12", "open", "one 12-inch alnico speaker", "1957"),
    402: cab_card("tweed", "a small open-back tweed cabinet with a ten-inch speaker",
                  ["Tweed", "Open back", "Vintage"],
                  "Boxy and vintage, with a pronounced mid and little low end.", [301],
                  "1x10", "open", "one 10-inch vintage speaker", "1955"),
    403: cab_card("tweed", "an open-back tweed cabinet with two tens", ["Tweed", "Open back"],
                  "Tight and punchy for a tweed, good for crunchy rhythm.", [301, 302, 320],
                  "2x10", "open", "two 10-inch alnico speakers"),
    404: cab_card("silver", "an open-back black-panel combo cabinet", ["Black panel", "Open back"],
                  "Bright and scooped, the classic clean combo sound.", [303, 304, 319, 321],
                  "1x12", "open", "one 12-inch ceramic speaker", "1965"),
    405: cab_card("silver", "an open-back black-panel cabinet with two twelves",
                  ["Black panel", "Open back", "Wide"],
                  "Wide and sparkling, made for loud cleans.", [304, 303, 321, 335],
                  "2x12", "open", "two 12-inch ceramic speakers", "1964"),
    406: cab_card("vox", "an open-back British combo cabinet with alnico speakers",
                  ["British", "Open back", "Chime"],
                  "Chiming highs and a quick, tight low end.", [305, 322],
                  "2x12", "open", "two 12-inch alnico speakers", "1962"),
    407: cab_card("jc", "a closed cabinet of a solid-state stereo combo", ["Closed back", "Stereo"],
                  "Flat and clean, it lets chorus and delays shine.", [306, 331, 335],
                  "2x12", "closed", "two 12-inch full-range speakers"),
    408: cab_card("brit", "a closed British 4x12 with greenback-style speakers",
                  ["British", "Closed back", "4x12"],
                  "The classic rock cabinet: warm, woody mid and a big thump.", [307, 308, 316, 323],
                  "4x12", "closed", "four 12-inch 25-watt speakers", "1968"),
    409: cab_card("brit", "a closed British 4x12 with modern speakers", ["British", "Closed back", "Lead"],
                  "Forward mid and a tight low end for lead and heavy rock.", [309, 307, 314, 324],
                  "4x12", "closed", "four 12-inch 70-watt speakers", "1986"),
    410: cab_card("black", "a closed 4x12 of a modern high-gain stack", ["Closed back", "High gain"],
                  "Huge, tight and deep; made for saturated gain.", [311, 315, 326, 329],
                  "4x12", "closed", "four 12-inch modern speakers", "1992"),
    411: cab_card("black", "a compact closed 1x12 cabinet", ["Closed back", "Focused"],
                  "Focused and punchy, with a smaller low end than a 4x12.", [310, 312, 325],
                  "1x12", "closed", "one 12-inch modern speaker"),
    412: cab_card("brit", "a closed 2x12 of a boutique combo", ["Boutique", "Closed back"],
                  "Smooth top end and a full mid.", [312, 313, 327],
                  "2x12", "closed", "two 12-inch vintage-style speakers"),
    413: cab_card("tweed", "an open-back tweed cabinet with four tens", ["Tweed", "Open back", "4x10"],
                  "Big and bouncy, the sound of a loud tweed combo.", [302, 334],
                  "4x10", "open", "four 10-inch alnico speakers", "1959"),
    414: cab_card("black", "a closed bass cabinet with one fifteen", ["Bass", "Closed back"],
                  "Deep and round, a classic bass sound.", [317, 318, 332],
                  "1x15", "closed", "one 15-inch bass speaker"),
    415: cab_card("black", "a closed bass cabinet with eight tens", ["Bass", "Closed back", "Big"],
                  "Huge and punchy, the stadium bass cabinet.", [318, 317, 333, 337],
                  "8x10", "closed", "eight 10-inch bass speakers"),
    421: cab_card("brit", "a closed British 2x12 with a fat mid", ["British", "Closed back"],
                  "Fat mid and a tight low end for crunch.", [316, 308, 330],
                  "2x12", "closed", "two 12-inch 30-watt speakers"),
    430: cab_card("black", "a closed bass cabinet with four tens", ["Bass", "Closed back", "4x10"],
                  "Growling mid and a punchy low end for driven bass.", [332, 333, 337, 318],
                  "4x10", "closed", "four 10-inch bass speakers"),
}


def build_amp_cab_info():
    def card(fx, look_key, fields):
        c = OrderedDict()
        c[look_key] = fields["look"]
        c["basedOn"] = fields["basedOn"]
        if "year" in fields:
            c["year"] = fields["year"]
        c["tags"] = fields.get("tags", [])
        c["about"] = fields["about"]
        if "heardOn" in fields:
            c["heardOn"] = fields["heardOn"]
        if "tips" in fields:
            c["tips"] = [list(t) for t in fields["tips"]]
        c["pairs"] = fields.get("pairs", [])
        for key in ("layout", "back", "speakers"):
            if key in fields:
                c[key] = fields[key]
        return c

    amps = OrderedDict((str(fx), card(fx, "skin", f)) for fx, f in AMP_CARDS.items())
    cabs = OrderedDict((str(fx), card(fx, "grille", f)) for fx, f in CAB_CARDS.items())
    return OrderedDict([("amps", amps), ("cabs", cabs)])


# ---------------------------------------------------------------------------------------------
# The order in which each pedal numbers an effect's knobs on its own screen: a knob turned on
# the pedal is pushed as (block, screen position, value). The Cinder Vane numbers them by
# algorithm id; the Ember Crate and the Torvane 2 show the continuous knobs first and the
# switches and selects after them, each group by algorithm id. Every effect a family offers in a
# block is listed: its stock and user-slot effects, the other pedals' models the custom firmware
# adds, and the custom firmware's own models.

UI_FAMILY_KEYS = {CV: "cv", EC: "ec", T2: "t2"}
QOR_OWN_MODELS = {5: [fx for fx, *_ in EQ_MODELS], 6: [m["fxId"] for m in PITCH],
                  7: [m["fxId"] for m in QOR_DELAYS], 8: [m["fxId"] for m in QOR_REVERBS]}
QOR_OWN_PARAMS = {fx: params for fx, _, _, _, _, _, params in EQ_MODELS}
QOR_OWN_PARAMS.update({m["fxId"]: m["params"] for m in QOR_DELAYS + QOR_REVERBS + PITCH})


def params_of(fx):
    return QOR_OWN_PARAMS[fx] if fx in QOR_OWN_PARAMS else BY_ID[fx].params


def is_switch(p):
    # Stock parameters carry their widget, the custom firmware's models the kind of their value.
    if "widgetType" in p:
        return p["widgetType"] in (TOGGLE, SELECT)
    return p["kind"] in ("onoff", "stereo")


def screen_order(model, params):
    if model == CV:
        return sorted(p["algId"] for p in params)
    knobs = sorted(p["algId"] for p in params if not is_switch(p))
    return knobs + sorted(p["algId"] for p in params if is_switch(p))


def build_pedal_ui_order():
    order = OrderedDict()
    for model in MODELS:
        offered = offered_of(model)
        blocks = OrderedDict()
        for block in list(range(9)) + [CLONE]:
            ids = set(offered.get(str(block), []))
            ids.update(QOR_MODELS[model].get(block, []))
            ids.update(QOR_OWN_MODELS.get(block, []))
            if ids:
                blocks[str(block)] = OrderedDict((str(fx), screen_order(model, params_of(fx))) for fx in sorted(ids))
        order[UI_FAMILY_KEYS[model]] = blocks
    return order


# ---------------------------------------------------------------------------------------------
# Checks that hold the description together before anything is written.


# The Ember Crate keeps switches of these effects that its firmware adds to the stock knobs (the
# Mod Delay's D-Sync, S-Sync and Trail): a stock knob may name one as its sync switch.
EMBER_CRATE_TOGGLES = {708: (5, 6, 7)}


def check():
    ids = [e.fx for e in EFFECTS] + list(QOR_RECORDS)
    assert len(ids) == len(set(ids)), "effect ids are unique"
    names = [e.name for e in EFFECTS] + [r[2] for r in QOR_RECORDS.values()]
    assert len(names) == len(set(names)), "effect names are unique, signatures resolve by name"
    for module in list(range(9)) + [CLONE]:
        records = [e.record for e in EFFECTS if module in e.blocks]
        records += [r[1] for r in QOR_RECORDS.values() if r[0] == module]
        assert len(records) == len(set(records)), "record ids are unique within a block"
    for e in EFFECTS:
        algs = [p["algId"] for p in e.params]
        assert len(algs) == len(set(algs)) and all(0 <= a <= 7 for a in algs), e.name
        for p in e.params:
            assert p["min"] <= p["defaultValue"] <= p["max"], (e.name, p["name"])
            if "syncToggleAlgId" in p:
                assert (any(q["algId"] == p["syncToggleAlgId"] and q["widgetType"] == TOGGLE
                            for q in e.params)
                        or p["syncToggleAlgId"] in EMBER_CRATE_TOGGLES.get(e.fx, ())), (e.name, p["name"])
    for e in EFFECTS:
        if e.fx in (1, 2, 3):
            assert all(p["algId"] != 7 for p in e.params), "NR knob 7 holds a record marker"
    reverse = set(reverse_values())
    for module in range(5):
        for values in command_values(module).values():
            assert set(values) <= reverse, "block %d values decode through the value table" % module
    for model, blocks in QOR_MODELS.items():
        for block, fxs in blocks.items():
            for fx in fxs:
                assert block in BY_ID[fx].blocks and model not in BY_ID[fx].native, (model, fx)
    for fx in AMP_CARDS:
        assert 3 in BY_ID[fx].blocks
        assert all(4 in BY_ID[c].blocks and BY_ID[c].native for c in AMP_CARDS[fx].get("pairs", []))
    for fx in CAB_CARDS:
        assert 4 in BY_ID[fx].blocks and BY_ID[fx].native
        assert all(3 in BY_ID[a].blocks for a in CAB_CARDS[fx].get("pairs", []))


# ---------------------------------------------------------------------------------------------
# The simulated stock pedal's built-in data: five template presets as state dumps, the preset
# names dump and the global-settings frame, written as a C++ source of the demo library (the
# engine needs them at construction, before any asset could load). Each dump is the 12 41 reply
# of a preset record as the pedal would send it joined into one frame, so the stock decoders
# read it through the tables above.

DEMO_SOURCE = ROOT / "zumbralo" / "qor" / "demo" / "demo_builtin_presets.cpp"

# Per template: preset volume, the effect of every block 0-8, the blocks switched on and the
# footswitch masks. The tempo is 120 in all, the chain the plain order and the clone mode off.
DEMO_TEMPLATES = [
    (60, [1, 101, 201, 301, 401, 501, 106, 701, 801], [0, 2, 3, 4, 5, 7, 8], 0x4, 0x180),
    (70, [1, 102, 205, 308, 408, 502, 107, 704, 804], [0, 2, 3, 4, 5, 7, 8], 0x4, 0x180),
    (75, [2, 103, 203, 304, 404, 501, 106, 706, 805], [0, 1, 3, 4, 5, 6, 8], 0x2, 0x100),
    (80, [1, 101, 207, 311, 410, 502, 118, 703, 802], [0, 1, 2, 3, 4, 5, 7, 8], 0x6, 0x180),
    (80, [3, 117, 208, 313, 412, 501, 107, 709, 806], [0, 1, 3, 4, 5, 6, 8], 0x40, 0x100),
]

# Our own preset names, P01-P50 then F01-F50: tone words only, at most ten printable characters.
DEMO_NAMES = [
    "Warm Clean", "Crisp Edge", "Dusty Lead", "Round Bass", "Bright Jam", "Slow Swell",
    "Tight Chug", "Wide Verb", "Soft Pluck", "Hot Solo", "Night Ride", "Open Chord", "Thick Fuzz",
    "Tape Slap", "Cave Echo", "Sharp Bite", "Mellow Mid", "Deep Room", "Quick Trem", "Gold Grit",
    "Blue Hour", "Iron Riff", "Silk Lead", "Rust Belt", "Sun Porch", "Low Rumble", "Glass Bell",
    "Dry Funk", "Big Sky", "Salt Air", "Late Set", "Dirt Road", "Cold Spark", "Wet Paint",
    "Fog Lamp", "Red Dust", "Thin Ice", "Long Hall", "Cedar Box", "Loose Knot", "Clay Pot",
    "Pale Glow", "Steam Vent", "Short Fuse", "Calm Lake", "Stone Step", "Wild Oats", "Ash Grove",
    "Copper Hum", "Spare Slot",
    "Clean Base", "Edge Base", "Lead Base", "Bass Base", "Chime Base", "Crunch Pad", "Heavy Base",
    "Ambient 1", "Ambient 2", "Slap Back", "Pop Clean", "Funk Strum", "Blues Lead", "Rock Chord",
    "Metal Chug", "Jazz Warm", "Country Pk", "Surf Drip", "Shoe Gaze", "Fuzz Wall", "Octave Up",
    "Dual Echo", "Hall Pad", "Plate Lead", "Spring Tw", "Phase Wash", "Flange Jet", "Vibe Swirl",
    "Trem Pulse", "Wah Talk", "Comp Sqz", "Boost Kick", "Drive Mid", "Crunch Hi", "High Gain",
    "Drop Tune", "Bass Grind", "Bass Clean", "Keys Pad", "Acoustic", "Studio DI", "Room Mic",
    "Far Mic", "Lo-Fi Box", "Radio Tone", "Telephone", "Swell Pad", "Reverse Fx", "Shimmer",
    "Demo Rig",
]

# The 12 10 reply the simulated pedal starts with (global volume 60, backlight 5, mode 1, power
# confirmation on, every level 0).
DEMO_GLOBALS_FRAME = (
    "8080F0030F0001000000000102010000010001000400000006000000010001000200010004000000010000000000"
    "000002000200040000030C000000000000000100020001000000000003000200010000000500010003000100000000"
    "0001000400010000000000020004000100000000000300040001000000010004000400010000000100050004000100"
    "000000000600040001000000000004000200010000000000010005000100000000000800040006000000020000000C"
    "0000000D00000009000400020000000000000005000200010000000100060002000100000000F7")


def u16(v: int) -> bytes:
    return struct.pack("<H", v & 0xFFFF)


def tag(tag_id: int, value: int) -> bytes:
    return u16(tag_id) + u16(4) + u32(value)


def preset_record(name, volume, bpm, on_mask, order, ids, params, fs1, fs2) -> bytes:
    """The 494-byte preset record: FF FF FF FF, the name in 16 bytes, then its tagged groups."""
    r = b"\xFF\xFF\xFF\xFF" + name.encode("ascii")[:10].ljust(16, b"\0")
    r += u16(0x00FF) + u16(16) + tag(0x0001, 2) + tag(0x0002, 0x514D450A)
    r += u16(0x0000) + u16(24) + tag(0x1001, 10) + tag(0x1002, 8) + tag(0x1003, 2)
    r += u16(0x0001) + u16(16) + tag(0x2001, volume) + tag(0x2002, bpm)
    r += u16(0x0002) + u16(390) + tag(0x3001, on_mask)
    r += u16(0x3002) + u16(10) + bytes(order)
    r += u16(0x3003) + u16(40) + b"".join(u32(i) for i in ids)
    r += u16(0x3004) + u16(320) + b"".join(f32(v) for v in params)
    r += u16(0x0003) + u16(8) + u32(fs1) + u32(fs2)
    assert len(r) == 494 and r[RECORD_IDS:RECORD_IDS + 4] == u32(ids[0]) and r[RECORD_PARAMS:RECORD_PARAMS + 4] == f32(params[0])
    return r


def joined_reply(payload: bytes) -> str:
    """A long reply as the link delivers it: one frame of count 1, index 0 and length 0."""
    under = bytes([1, 0, 0]) + payload
    return "8080F0" + nibbles(bytes([crc8_smbus(under)]) + under) + "F7"


def demo_template(volume, effects, on, fs1, fs2) -> str:
    params = [0.0] * 80
    ids = [0] * 10
    for module, fx in enumerate(effects):
        e = BY_ID[fx]
        assert module in e.blocks, (module, fx)
        ids[module] = e.record
        for p in e.params:
            params[8 * module + p["algId"]] = float(p["defaultValue"])
    mask = sum(1 << m for m in on)
    record = preset_record("Template", volume, 120, mask, list(range(10)), ids, params, fs1, fs2)
    dump = joined_reply(bytes([0x12, 0x41]) + record[20:])
    assert len(dump) == 2 * DUMP_FRAME_BYTES
    return dump


def demo_names_dump() -> str:
    assert len(DEMO_NAMES) == 100 and len(set(DEMO_NAMES)) == 100
    entries = b""
    for name in DEMO_NAMES:
        assert 0 < len(name) <= 10 and all(32 <= ord(c) <= 126 for c in name), name
        entries += name.encode("ascii").ljust(20, b"\0")
    return joined_reply(bytes([0x12, 0x40]) + u32(100) + entries)


def cpp_literal(text: str, indent: str) -> str:
    lines = [text[i:i + 96] for i in range(0, len(text), 96)]
    return "\n".join(indent + '"' + line + '"' for line in lines)


# Pedal pictures: the drive models drawn as pedals, by effect id, with the picture's file base
# name and its width over height. The drawings are our own; the views paint them at run time
# while no picture file is shipped under assets/images/pedals/.
PEDAL_PICS = [
    (201, "clean_boost", 0.62),
    (203, "mid_drive", 0.62),
    (204, "edge_drive", 0.62),
    (206, "grind", 0.7),
    (208, "fuzz", 0.8),
]


def build_qor_pedal_pics():
    return OrderedDict([("pedals", [OrderedDict([("fxId", fx), ("key", key), ("aspect", aspect)])
                                    for fx, key, aspect in PEDAL_PICS])])


def write_demo_source():
    assert len(DEMO_GLOBALS_FRAME) == 452
    templates = ",\n".join(cpp_literal(demo_template(*t), "    ") for t in DEMO_TEMPLATES)
    text = (
        "// Generated by tools/assets/generate_assets.py from the asset tables; do not edit.\n"
        '#include "zumbralo/qor/demo/demo_builtin_presets.h"\n\n'
        "namespace zumbralo {\n\n"
        "const std::array<std::string_view, 5>& demoTemplateDumps() {\n"
        "  static const std::array<std::string_view, 5> dumps = {\n"
        + templates + ",\n  };\n  return dumps;\n}\n\n"
        "std::string_view demoNamesDump() {\n  return\n"
        + cpp_literal(demo_names_dump(), "      ") + ";\n}\n\n"
        "std::string_view demoGlobalsFrame() {\n  return\n"
        + cpp_literal(DEMO_GLOBALS_FRAME, "      ") + ";\n}\n\n"
        "}  // namespace zumbralo\n")
    DEMO_SOURCE.write_text(text, encoding="utf-8")


def whole_numbers_as_integers(value):
    # A knob default of 4.0 reads back as a real, 4 as an integer: write whole numbers plainly.
    if isinstance(value, float) and value.is_integer():
        return int(value)
    if isinstance(value, dict):
        return OrderedDict((k, whole_numbers_as_integers(v)) for k, v in value.items())
    if isinstance(value, list):
        return [whole_numbers_as_integers(v) for v in value]
    return value


def write(name, value):
    value = whole_numbers_as_integers(value)
    text = json.dumps(value, indent=1, ensure_ascii=False) + "\n"
    (OUT / (name + ".json")).write_text(text, encoding="utf-8")


def main():
    check()
    OUT.mkdir(parents=True, exist_ok=True)
    write("effect_library", build_effect_library())
    write("command_library", build_command_library())
    write("modules", build_modules())
    write("character_map", build_character_map())
    write("effect_signatures", build_signatures())
    write("algid_location_map", build_locations())
    write("value_reverse_lookup", build_reverse_lookup())
    write("device_capabilities", build_capabilities())
    write("qor_eq_models", build_qor_eq_models())
    write("qor_fx_models", build_qor_fx_models())
    write("qor_chorus_models", build_qor_chorus_models())
    write("qor_pitch_models", build_qor_pitch_models())
    write("amp_cab_info", build_amp_cab_info())
    write("qor_pedal_ui_order", build_pedal_ui_order())
    write("qor_pedal_pics", build_qor_pedal_pics())
    write_demo_source()


if __name__ == "__main__":
    main()
