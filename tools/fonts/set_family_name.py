#!/usr/bin/python3
"""Gives shipped font files the family name the views ask for.

The Montserrat files of the font package carry the name of the variable font's first master
("Montserrat Thin", "Montserrat Thin ExtraBold"), so a request for "Montserrat" in bold finds
nothing. This rewrites the name records of each file to the family given and the style its
weight class says; outlines and metrics stay as they are (a modified version as the SIL Open Font
License allows; the family declares no reserved font name).

Needs Debian's python3-fonttools and python3-brotli:
    /usr/bin/python3 tools/fonts/set_family_name.py Montserrat assets/fonts/montserrat-latin-*.woff2
"""
import sys

from fontTools.ttLib import TTFont

STYLES = {100: 'Thin', 200: 'ExtraLight', 300: 'Light', 400: 'Regular', 500: 'Medium', 600: 'SemiBold',
          700: 'Bold', 800: 'ExtraBold', 900: 'Black'}


def rename(path, family):
    font = TTFont(path)
    style = STYLES[font['OS/2'].usWeightClass]
    # The four-style model knows only Regular and Bold; other weights name their own family.
    legacy_family, legacy_style = (family, style) if style in ('Regular', 'Bold') else (f'{family} {style}', 'Regular')
    names = font['name']
    for record in list(names.names):
        if record.nameID in (1, 2, 3, 4, 6, 16, 17):
            names.removeNames(nameID=record.nameID)
    postscript = f'{family}-{style}'.replace(' ', '')
    for name_id, text in ((1, legacy_family), (2, legacy_style), (3, postscript), (4, f'{family} {style}'),
                          (6, postscript), (16, family), (17, style)):
        names.setName(text, name_id, 3, 1, 0x409)
        names.setName(text, name_id, 1, 0, 0)
    font.save(path)


if __name__ == '__main__':
    for file in sys.argv[2:]:
        rename(file, sys.argv[1])
