#!/usr/bin/env python3
"""The include check on small trees: each breach named with its file, line and rule; what the
layering allows passes."""
import importlib.util
import pathlib
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_includes.py"
spec = importlib.util.spec_from_file_location("check_includes", SCRIPT)
check_includes = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_includes)


def breaches_of(files: dict[str, str]) -> list[str]:
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = pathlib.Path(root) / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return check_includes.check(pathlib.Path(root))


class CheckIncludes(unittest.TestCase):
    def test_each_folder_against_its_rule(self):
        cases = [
            # (file, line of code, breach expected)
            ("foundation/a.cpp", '#include "platform/win_path.h"', False),
            ("foundation/a.cpp", '#include "src/global_config.h"', True),
            ("platform/a.cpp", '#include "foundation/logger.h"', True),
            ("report_events/a.cpp", '#include "src/report/pharil_client.h"', False),
            ("report_events/a.cpp", '#include "src/global_config.h"', True),
            ("src/report/a.cpp", '#include "report_events/report_mgr.h"', True),
            ("diagnosis/a.cpp", '#include "report_events/report_mgr.h"', False),
            ("diagnosis/a.cpp", '#include "src/common/http_request.h"', True),
            ("src/impl/a.cpp", '#include "diagnosis/diagnosis_run.h"', False),
            ("src/impl/a.cpp", '#include "tools/velmora-reg/reg_value_text.h"', True),
            ("tools/x/main.cpp", '#include "tests/support/test_root.h"', False),
            ("src/a.cpp", "#include <filesystem>", True),
            ("src/a.cpp", "#include <sys/stat.h>", True),
            ("ipc/a.cpp", "#include <pthread.h>", True),
            ("src/a.cpp", "#include <fstream>", False),
            ("platform/a.cpp", "#include <sys/stat.h>", False),
            ("tests/a_test.cpp", "#include <unistd.h>", False),
            ("src/a.cpp", "bool f(const std::filesystem::path& p);", False),
            ("src/a.cpp", "  std::filesystem::remove(*host, ec);", True),
            ("foundation/a.cpp", "namespace fs = std::filesystem;", True),
            ("foundation/a.cpp", "// std::filesystem::exists is not used here", False),
            ("platform/a.cpp", "  std::filesystem::remove(p, ec);", False),
        ]
        for file, line, expected in cases:
            with self.subTest(file=file, line=line):
                found = breaches_of({file: "// x\n" + line + "\n"})
                self.assertEqual(bool(found), expected, found)
                if expected:
                    self.assertTrue(found[0].startswith(f"{file}:2: "), found[0])

    def test_a_breach_names_the_rule(self):
        [breach] = breaches_of({"foundation/a.cpp": '#include "src/global_config.h"\n'})
        self.assertEqual(breach, 'foundation/a.cpp:1: includes "src/global_config.h"; '
                                 "foundation/ may include foundation/, platform/")

    def test_the_known_exceptions_pass(self):
        self.assertEqual(breaches_of({"slicedl/file_util.h": "#include <filesystem>\n"}), [])
        self.assertEqual(len(breaches_of({"slicedl/other.h": "#include <filesystem>\n"})), 1)


if __name__ == "__main__":
    sys.exit(unittest.main())
