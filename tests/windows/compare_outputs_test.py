#!/usr/bin/env python3
"""The comparison of the Linux and Windows outputs must tell a real difference from a handle."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_outputs  # noqa: E402

BASE = [("0", "SECTION"), ("2", "HEADER"), ("9", "$HANDSEED"), ("5", "2A"), ("9", "$TDUPDATE"),
        ("40", "2460000.5"), ("0", "ENDSEC"), ("0", "SECTION"), ("2", "ENTITIES"), ("0", "LINE"),
        ("5", "30"), ("330", "1F"), ("100", "AcDbEntity"), ("8", "Plan \u00e4"), ("62", "1"),
        ("10", "1000.25"), ("20", "0"), ("1", "Text"), ("0", "ENDSEC"), ("0", "EOF")]


def dxf(tags, line_end="\n"):
    return "".join("%3s%s%s%s" % (c, line_end, v, line_end) for c, v in tags).encode("utf-8")


def replaced(code, value, new):
    return [(c, new if (c, v) == (code, value) else v) for c, v in BASE]


class CompareOutputs(unittest.TestCase):
    def outcome(self, linux, windows):
        with tempfile.TemporaryDirectory() as root:
            for side, files in (("l", linux), ("w", windows)):
                for name, data in files.items():
                    path = os.path.join(root, side, name)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "wb") as f:
                        f.write(data)
            os.makedirs(os.path.join(root, "l"), exist_ok=True)
            os.makedirs(os.path.join(root, "w"), exist_ok=True)
            report, _ = compare_outputs.compare(os.path.join(root, "l"), os.path.join(root, "w"))
            return report

    def test_cases(self):
        png = b"\x89PNG\r\n\x1a\n" + bytes(range(40))
        same = {"a.dxf": dxf(BASE), "a_images/image1.png": png}
        cases = [
            ("identical", same, True),
            ("CRLF line ends", {"a.dxf": dxf(BASE, "\r\n"), "a_images/image1.png": png}, True),
            ("other handles and owner", {"a.dxf": dxf(replaced("5", "30", "31")[:11] + [("330", "20")] +
                                                      BASE[12:]), "a_images/image1.png": png}, True),
            ("other $HANDSEED and time", {"a.dxf": dxf(replaced("5", "2A", "2B")[:5] + [("40", "2461000.1")] +
                                                       BASE[6:]), "a_images/image1.png": png}, True),
            ("number within 1e-9", {"a.dxf": dxf(replaced("10", "1000.25", "1000.2500000001")),
                                    "a_images/image1.png": png}, True),
            ("number beyond 1e-9", {"a.dxf": dxf(replaced("10", "1000.25", "1000.2501")),
                                    "a_images/image1.png": png}, False),
            ("zero against a tiny number", {"a.dxf": dxf(replaced("20", "0", "1e-30")),
                                            "a_images/image1.png": png}, False),
            ("integer code", {"a.dxf": dxf(replaced("62", "1", "2")), "a_images/image1.png": png}, False),
            ("layer name", {"a.dxf": dxf(replaced("8", "Plan \u00e4", "Plan a")), "a_images/image1.png": png},
             False),
            ("text", {"a.dxf": dxf(replaced("1", "Text", "Text ")), "a_images/image1.png": png}, False),
            ("a tag less", {"a.dxf": dxf(BASE[:-2] + BASE[-1:]), "a_images/image1.png": png}, False),
            ("a tag more", {"a.dxf": dxf(BASE + [("0", "EOF")]), "a_images/image1.png": png}, False),
            ("picture bytes", {"a.dxf": dxf(BASE), "a_images/image1.png": png[:-1] + b"\0"}, False),
            ("file missing", {"a.dxf": dxf(BASE)}, False),
            ("file added", dict(same, **{"b.dxf": dxf(BASE)}), False),
            ("the batch's record, top level only", dict(same, **{".linaform-record.jsonl": b"{}\n"}), True),
            ("a record-named file in a subfolder", dict(same, **{"x/.linaform-record.jsonl": b"{}\n"}), False),
            ("damaged DXF", {"a.dxf": dxf(BASE)[:-4], "a_images/image1.png": png}, False),
        ]
        for name, windows, equal in cases:
            with self.subTest(name):
                report = self.outcome(same, windows)
                self.assertEqual(report == {}, equal, report)

    def test_a_difference_names_the_file(self):
        report = self.outcome({"x/plan.dxf": dxf(BASE)}, {"x/plan.dxf": dxf(replaced("62", "1", "7"))})
        self.assertEqual(list(report), [os.path.join("x", "plan.dxf")])
        self.assertIn("'1' against '7'", report[os.path.join("x", "plan.dxf")][0])


if __name__ == "__main__":
    unittest.main()
