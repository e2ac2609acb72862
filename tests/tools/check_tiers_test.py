#!/usr/bin/env python3
"""Tests of tools/check_tiers.py on small trees of its own, and on the project itself."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECK = ROOT / 'tools' / 'check_tiers.py'

TABLE = """\
0 zumbralo_runtime zumbralo/runtime
3 zumbralo_model zumbralo/model
4 zumbralo_device zumbralo/device
5 zumbralo_qor zumbralo/qor
5 zumbralo_nam zumbralo/nam
"""

# A small tree that keeps to its tiers; each case below changes one file of it.
GOOD = {
    'zumbralo/runtime/CMakeLists.txt': 'zumb_library(zumbralo_runtime DEPS Qt6::Core)\n',
    'zumbralo/runtime/clock.h': '#pragma once\n',
    'zumbralo/model/CMakeLists.txt': 'zumb_library(zumbralo_model SUBDIRS qor\n  DEPS zumbralo_runtime)\n',
    'zumbralo/model/qor/table.h': '#include "zumbralo/runtime/clock.h"\n',
    'zumbralo/device/CMakeLists.txt': 'zumb_library(zumbralo_device DEPS zumbralo_model)\n',
    'zumbralo/device/service.h': '#include "zumbralo/model/qor/table.h"\n',
    'zumbralo/qor/CMakeLists.txt': 'zumb_library(zumbralo_qor DEPS zumbralo_device)\n',
    'zumbralo/qor/session.cpp': '#include <vector>\n#include "zumbralo/device/service.h"\n',
    'zumbralo/nam/CMakeLists.txt': 'zumb_library(zumbralo_nam)\n',
    'zumbralo/nam/tag.h': '#pragma once\n',
}


def run(files, root=None):
    with tempfile.TemporaryDirectory() as tmp:
        base = pathlib.Path(tmp)
        (base / 'cmake').mkdir()
        (base / 'cmake/library_tiers.txt').write_text(TABLE)
        for name, text in files.items():
            path = base / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        done = subprocess.run([sys.executable, str(CHECK), '--root', str(root or base)],
                              capture_output=True, text=True)
        return done.returncode, done.stderr


class CheckTiers(unittest.TestCase):
    def test_a_tree_in_tiers_passes(self):
        self.assertEqual(run(GOOD), (0, ''))

    def test_each_offence_fails_and_names_what_to_fix(self):
        cases = [
            ('an include of a higher tier',
             {'zumbralo/device/service.h': '#include "zumbralo/model/qor/table.h"\n#include "zumbralo/qor/x.h"\n',
              'zumbralo/device/CMakeLists.txt': 'zumb_library(zumbralo_device DEPS zumbralo_model zumbralo_qor)\n',
              'zumbralo/qor/x.h': ''},
             ['zumbralo/device/service.h:2: includes zumbralo/qor/x.h: zumbralo_device (tier 4) may include only '
              'lower tiers, and zumbralo_qor is tier 5', 'zumbralo_device and zumbralo_qor include each other']),
            ('an include of the same tier',
             {'zumbralo/nam/tag.h': '#include "zumbralo/qor/session.h"\n', 'zumbralo/qor/session.h': '',
              'zumbralo/nam/CMakeLists.txt': 'zumb_library(zumbralo_nam DEPS zumbralo_qor)\n'},
             ['zumbralo/nam/tag.h:1: includes zumbralo/qor/session.h: zumbralo_nam (tier 5)']),
            ('an include not declared in DEPS',
             {'zumbralo/qor/CMakeLists.txt': 'zumb_library(zumbralo_qor DEPS zumbralo_runtime)\n'},
             ['zumbralo/qor/CMakeLists.txt: zumbralo_qor includes zumbralo_device but does not declare it in DEPS',
              'zumbralo_qor declares zumbralo_runtime in DEPS, which is never included']),
            ('a folder in no library',
             {'zumbralo/extra/thing.h': '#include "zumbralo/runtime/clock.h"\n'},
             ['zumbralo/extra/thing.h: its folder is in no library']),
            ('an include of a folder in no library',
             {'zumbralo/qor/session.cpp': '#include "zumbralo/device/service.h"\n#include "zumbralo/ui/x.h"\n'},
             ['zumbralo/qor/session.cpp:2: includes zumbralo/ui/x.h, which is in no library']),
        ]
        for what, change, messages in cases:
            with self.subTest(what):
                code, err = run({**GOOD, **change})
                self.assertEqual(code, 1, err)
                for message in messages:
                    self.assertIn(message, err)

    def test_the_project_keeps_to_its_tiers(self):
        done = subprocess.run([sys.executable, str(CHECK)], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)


if __name__ == '__main__':
    unittest.main()
