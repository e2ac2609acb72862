#!/usr/bin/python3
"""Builds assets/fonts/QorSymbols.ttf, the application's own symbol font: the arrows, marks and
shapes that the interface's texts use and its text fonts lack. Every glyph is drawn here from
straight lines and circles; nothing is taken from another font.

Needs Debian's python3-fonttools (run with /usr/bin/python3). Run it again after changing a glyph
and commit the font it writes.
"""
import math
import pathlib

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UPM = 1000
ASCENT, DESCENT = 950, 250
MID = 380          # the middle of capitals and digits of the text font, where symbols sit
STROKE = 90        # the weight of drawn lines


def area(points):
    return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1])) / 2


class Hole(list):
    """A contour that cuts a hole in the ones around it."""


def oriented(points, hole=False):
    """TrueType fills clockwise outlines: outer contours clockwise, holes counter-clockwise."""
    clockwise = area(points) < 0
    return points if clockwise != hole else list(reversed(points))


def bar(x0, y0, x1, y1, w=STROKE):
    """A straight stroke of width w from (x0, y0) to (x1, y1), as a rectangle."""
    dx, dy = x1 - x0, y1 - y0
    length = math.hypot(dx, dy)
    nx, ny = -dy / length * w / 2, dx / length * w / 2
    return [(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)]


def circle(cx, cy, r, steps=48):
    return [(cx + r * math.cos(2 * math.pi * i / steps), cy + r * math.sin(2 * math.pi * i / steps)) for i in range(steps)]


def ellipse(cx, cy, rx, ry, angle, steps=48):
    a = math.radians(angle)
    pts = []
    for i in range(steps):
        t = 2 * math.pi * i / steps
        x, y = rx * math.cos(t), ry * math.sin(t)
        pts.append((cx + x * math.cos(a) - y * math.sin(a), cy + x * math.sin(a) + y * math.cos(a)))
    return pts


def arrow(x0, y0, x1, y1, head=190, w=STROKE):
    """A shaft from (x0, y0) to (x1, y1) with a filled head at (x1, y1)."""
    dx, dy = x1 - x0, y1 - y0
    length = math.hypot(dx, dy)
    ux, uy = dx / length, dy / length
    bx, by = x1 - ux * head, y1 - uy * head
    shaft = bar(x0, y0, bx + ux * 10, by + uy * 10, w)
    tip = [(x1, y1), (bx - uy * head * 0.62, by + ux * head * 0.62), (bx + uy * head * 0.62, by - ux * head * 0.62)]
    return [shaft, tip]


def chevron(tip_x, top, bottom, back_x):
    return [bar(back_x, top, tip_x, (top + bottom) / 2), bar(tip_x, (top + bottom) / 2, back_x, bottom)]


def glyphs():
    g = {}
    # Arrows.
    g['uni2190'] = (0x2190, 760, arrow(700, MID, 60, MID))
    g['uni2192'] = (0x2192, 760, arrow(60, MID, 700, MID))
    g['uni2191'] = (0x2191, 560, arrow(280, -40, 280, 800))
    g['uni2193'] = (0x2193, 560, arrow(280, 800, 280, -40))
    g['uni2194'] = (0x2194, 900, arrow(450, MID, 60, MID) + arrow(450, MID, 840, MID))
    # Comparisons.
    g['uni2264'] = (0x2264, 620, chevron(80, 680, 200, 540) + [bar(80, 40, 540, 40)])
    g['uni2265'] = (0x2265, 620, chevron(540, 680, 200, 80) + [bar(80, 40, 540, 40)])
    # Triangles.
    g['uni25B2'] = (0x25B2, 760, [[(60, 40), (700, 40), (380, 720)]])
    g['uni25BC'] = (0x25BC, 760, [[(60, 720), (700, 720), (380, 40)]])
    g['uni25B6'] = (0x25B6, 700, [[(80, 40), (80, 720), (640, MID)]])
    g['uni25C0'] = (0x25C0, 700, [[(620, 40), (620, 720), (60, MID)]])
    # Marks.
    g['uni22EE'] = (0x22EE, 300, [circle(150, y, 62) for y in (90, MID, 670)])
    g['uni2713'] = (0x2713, 760, [bar(70, 400, 280, 150, 110), bar(250, 150, 700, 700, 110)])
    g['uni2715'] = (0x2715, 700, [bar(90, 80, 610, 680, 100), bar(90, 680, 610, 80, 100)])
    g['uni2731'] = (0x2731, 700, [bar(350 + 300 * math.cos(a), MID + 300 * math.sin(a),
                                      350 - 300 * math.cos(a), MID - 300 * math.sin(a), 110)
                                  for a in (math.pi / 2, math.pi / 6, -math.pi / 6)])
    ring = [circle(420, MID, 380), Hole(circle(420, MID, 380 - STROKE * 0.8))]
    g['uni24D8'] = (0x24D8, 840, ring + [bar(420, 150, 420, 470, 95), circle(420, 590, 60)])
    outer = [(40, 0), (840, 0), (440, 760)]
    inner = [(185, 85), (695, 85), (440, 570)]
    g['uni26A0'] = (0x26A0, 880, [outer, Hole(inner), bar(440, 250, 440, 470, 85),
                                 circle(440, 170, 50)])
    # A quaver: tilted head, stem and flag.
    g['uni266A'] = (0x266A, 600, [ellipse(210, 90, 150, 100, 25), bar(320, 120, 320, 760, 70),
                                  bar(300, 740, 520, 520, 90)])
    return g


def build(out):
    shapes = glyphs()
    order = ['.notdef', 'space'] + sorted(shapes)
    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x20: 'space', **{code: name for name, (code, _, _) in shapes.items()}})
    built, metrics = {}, {}
    pen = TTGlyphPen(None)
    pen.moveTo((50, 0)); pen.lineTo((50, 700)); pen.lineTo((450, 700)); pen.lineTo((450, 0)); pen.closePath()
    built['.notdef'], metrics['.notdef'] = pen.glyph(), (500, 50)
    built['space'], metrics['space'] = TTGlyphPen(None).glyph(), (260, 0)
    for name, (_, advance, contours) in shapes.items():
        pen = TTGlyphPen(None)
        for contour in contours:
            pts = oriented([(round(x), round(y)) for x, y in contour], hole=isinstance(contour, Hole))
            pen.moveTo(pts[0])
            for p in pts[1:]:
                pen.lineTo(p)
            pen.closePath()
        glyph = pen.glyph()
        built[name] = glyph
        metrics[name] = (advance, 0)
    fb.setupGlyf(built)
    for name, glyph in built.items():
        glyph.recalcBounds(fb.font['glyf'])
        metrics[name] = (metrics[name][0], getattr(glyph, 'xMin', 0))
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ASCENT, descent=-DESCENT)
    fb.setupNameTable({'familyName': 'QorSymbols', 'styleName': 'Regular',
                       'copyright': 'Drawn for Helvaran Qor', 'version': 'Version 1.0'})
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=-DESCENT, usWinAscent=ASCENT, usWinDescent=DESCENT)
    fb.setupPost()
    fb.save(out)


if __name__ == '__main__':
    root = pathlib.Path(__file__).resolve().parents[2]
    build(str(root / 'assets/fonts/QorSymbols.ttf'))
