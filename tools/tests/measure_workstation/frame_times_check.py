#!/usr/bin/env python3
"""The panel walk's reading of a frame-time file the workstation wrote: records cut off or broken
are skipped, a panel's frames are those that ended while it was held open, and the table names the
slowest three."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
import measure_workstation as mw  # noqa: E402

# End on the monotonic clock, the update and the whole frame, in microseconds; the last record is
# still being written.
CANNED = '''1000000 2000 3000
1100000 4000 5000
not a record
1200000 9000 17000
1300000 1000
1400000 1500 2500
15000
'''


class FrameTimes(unittest.TestCase):
    def setUp(self):
        fd, self.path = tempfile.mkstemp()
        with os.fdopen(fd, 'w') as f:
            f.write(CANNED)

    def tearDown(self):
        os.unlink(self.path)

    def test_whole_records_only(self):
        self.assertEqual(mw.frame_times(self.path),
                         [(1.0, 2.0, 3.0), (1.1, 4.0, 5.0), (1.2, 9.0, 17.0), (1.4, 1.5, 2.5)])

    def test_a_missing_file_has_no_frames(self):
        self.assertEqual(mw.frame_times(self.path + '.absent'), [])

    def test_summary_takes_the_frames_that_ended_in_the_window(self):
        records = mw.frame_times(self.path)
        cases = [
            # (start, end): frames, p50, p95, max, largest update
            ((1.05, 1.25), (2, 5.0, 17.0, 17.0, 9.0)),
            ((1.0, 1.1), (1, 3.0, 3.0, 3.0, 2.0)),
            ((0.0, 2.0), (4, 3.0, 17.0, 17.0, 9.0)),
        ]
        for (start, end), (count, p50, p95, top, update) in cases:
            with self.subTest(start=start, end=end):
                s = mw.frame_summary(records, start, end)
                self.assertEqual(s['frames'], count)
                self.assertAlmostEqual(s['p50'], p50)
                self.assertAlmostEqual(s['p95'], p95)
                self.assertAlmostEqual(s['max'], top)
                self.assertAlmostEqual(s['update max'], update)

    def test_percentiles_by_nearest_rank(self):
        values = list(range(1, 101))
        self.assertEqual(mw.percentile(values, 0.50), 50)
        self.assertEqual(mw.percentile(values, 0.95), 95)
        self.assertEqual(mw.percentile([7], 0.95), 7)

    def test_table_marks_the_slow_and_names_the_worst_three(self):
        row = lambda p95, top: {'frames': 10, 'p50': 1.0, 'p95': p95, 'max': top, 'update max': 1.0, 'thread': 5.0}
        rows = [('fast', row(2.0, 3.0), ''), ('slow', row(20.0, 30.0), ''), ('spiky', row(8.0, 40.0), ''),
                ('middle', row(9.0, 9.5), ''), ('unopened', mw.frame_summary([], 0, 0), 'no button')]
        text = mw.panel_table(rows).splitlines()
        by_name = {line.split()[0]: line for line in text[1:-1]}
        self.assertIn('OVER 16 ms', by_name['slow'])
        self.assertIn('some frames over 16 ms', by_name['spiky'])
        self.assertTrue(by_name['fast'].rstrip().endswith('ok'))
        self.assertIn('not measured: no button', by_name['unopened'])
        self.assertTrue(text[-1].startswith('worst three (by p95): slow 20.00 ms'))
        self.assertIn('middle 9.00 ms', text[-1])
        self.assertIn('spiky 8.00 ms', text[-1])
        self.assertNotIn('fast', text[-1])


if __name__ == '__main__':
    unittest.main()
