#!/usr/bin/env python3
"""Measures the running workstation from outside, as a user's machine would see it.

Run inside tools/run-in-xvfb.sh with JACK_DEFAULT_SERVER naming a running JACK server (see
tools/measure-workstation.sh, which does both). For each phase (idle with an empty project, idle
with the song loaded, playing the song) it prints the processor time of all the program's
threads as a share of one core, the frames drawn per second, and the resident memory with the
kinds of mapping that hold it.

With --panels it walks the panels instead, with the song playing: it opens each panel and window
of the workstation in turn as a user does (a key or a click), holds it open, and prints the time
the window thread took over each of its frames (read from the file PLIX_FRAME_TIMES names), then
the worst three against the target.

Usage: measure_workstation.py --binary PLIX_HOST --song SONG.plix [--seconds 20] [--keep DIR]
                              [--panels [--hold SECONDS] [--only REGEX]]
"""

import argparse
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_flow  # noqa: E402  (the flows' widget finding and clicking)

TICKS = os.sysconf('SC_CLK_TCK')


def cpu_seconds(pid):
    """User and system time of every thread of the process, in seconds."""
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    # utime and stime are fields 14 and 15; the list starts at field 3.
    return (int(fields[11]) + int(fields[12])) / TICKS


def thread_seconds(pid):
    """Processor seconds of each thread by name (threads of one name added up). The main thread is
    "main"; a thread that kept the program's name (one a library started without naming it, such
    as the sound server's process thread) is told apart by its thread id."""
    out = {}
    for tid in os.listdir(f'/proc/{pid}/task'):
        try:
            with open(f'/proc/{pid}/task/{tid}/stat') as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index('(') + 1:text.rindex(')')]
        if tid == str(pid):
            name = 'main'
        elif os.path.exists(f'/proc/{pid}/comm') and open(f'/proc/{pid}/comm').read().strip() == name:
            name = f'{name}/{tid}'
        fields = text.rsplit(')', 1)[1].split()
        out[name] = out.get(name, 0.0) + (int(fields[11]) + int(fields[12])) / TICKS
    return out


def icon_font_bytes(binary):
    """The size of the icon font the program carries (it is built into the host library), 0 when it
    was built without it, None when that cannot be told."""
    try:
        libs = subprocess.run(['ldd', binary], capture_output=True, text=True, timeout=30).stdout
    except (OSError, subprocess.SubprocessError):
        return None
    files = [binary] + re.findall(r'=> (/\S*plix\S*) ', libs)
    # A shared library exports the marks; a static program keeps them in its own symbol table.
    for path in files:
        for table in (['nm', '-D', path], ['nm', path]):
            try:
                out = subprocess.run(table, capture_output=True, text=True, timeout=60).stdout
            except (OSError, subprocess.SubprocessError):
                return None
            marks = dict((m.group(2), int(m.group(1), 16)) for m in
                         re.finditer(r'^([0-9a-f]+) \S (plix_icon_font_bytes|plix_icon_font_end)$', out, re.M))
            if len(marks) == 2:
                return marks['plix_icon_font_end'] - marks['plix_icon_font_bytes']
            if '_ZN4plix2ui15icon_font_bytesEv' in out:
                return 0
    return None


# A frame of the window thread is to take less than this, whatever panel is open.
FRAME_TARGET_MS = 16.0


def frame_times(path):
    """The frames the program recorded: (end, update, total) in seconds on the monotonic clock the
    measurement reads too, and milliseconds. A last line still being written is skipped."""
    out = []
    try:
        with open(path) as f:
            text = f.read()
    except OSError:
        return out
    for line in text.split('\n'):
        parts = line.split()
        if len(parts) != 3:
            continue
        try:
            end, update, total = map(int, parts)
        except ValueError:
            continue
        out.append((end / 1e6, update / 1e3, total / 1e3))
    return out


def percentile(sorted_values, share):
    """The value below which `share` of the values lie (the nearest rank)."""
    if not sorted_values:
        return float('nan')
    rank = max(0, min(len(sorted_values) - 1, math.ceil(round(share * len(sorted_values), 9)) - 1))
    return sorted_values[rank]


def frame_summary(records, start, end):
    """Frames that ended within [start, end): their count and the p50, p95 and largest total time,
    with the largest time of the update alone."""
    totals = sorted(r[2] for r in records if start <= r[0] < end)
    updates = sorted(r[1] for r in records if start <= r[0] < end)
    return {'update p50': percentile(updates, 0.50),'frames': len(totals), 'p50': percentile(totals, 0.50), 'p95': percentile(totals, 0.95),
            'max': totals[-1] if totals else float('nan'), 'update max': updates[-1] if updates else float('nan')}


def panel_table(rows, target=FRAME_TARGET_MS):
    """The walk's table: a line a panel, then the worst three by their 95th percentile, as text."""
    lines = [f'{"panel":<44} {"frames":>6} {"p50 ms":>7} {"p95 ms":>7} {"max ms":>7} {"thread":>7}  verdict']
    for name, s, note in rows:
        if s['frames'] == 0:
            lines.append(f'{name:<44} {0:>6} {"-":>7} {"-":>7} {"-":>7} {"-":>7}  not measured'
                         f'{": " + note if note else ""}')
            continue
        verdict = 'ok' if s['p95'] < target else f'OVER {target:.0f} ms'
        if s['max'] >= target and s['p95'] < target:
            verdict += f' (some frames over {target:.0f} ms)'
        thread = f'{s["thread"]:.1f} %' if 'thread' in s else '-'
        lines.append(f'{name:<44} {s["frames"]:>6} {s["p50"]:>7.2f} {s["p95"]:>7.2f} {s["max"]:>7.2f} {thread:>7}  '
                     f'{verdict}{"; " + note if note else ""}')
    measured = [r for r in rows if r[1]['frames'] > 0]
    worst = sorted(measured, key=lambda r: (r[1]['p95'], r[1]['max']), reverse=True)[:3]
    lines.append('worst three (by p95): ' + ', '.join(f'{n} {s["p95"]:.2f} ms (max {s["max"]:.2f})'
                                                   for n, s, _ in worst))
    return '\n'.join(lines)


# The icon glyphs some of the buttons are labelled with (the word stands in where the program was
# built without the icon font).
DETACH = '\ue5de'
GEAR = '\ue270|\u2699'


def settings_page(icon, words):
    return f'{icon} {words}' if icon else words


# Every panel and window a user can open without a network service or a plug-in's own editor, and
# how: steps to open it and steps to close it again, as a user takes them. A step is
#   ('key', KEYS)              xdotool keys to the main window
#   ('click', LABEL)           a click on the main window's widget (LABEL may list A|B)
#   ('clickafter', REGEX, LABEL)  on the first widget LABEL after one whose label matches REGEX
#   ('closewin', REGEX)        the window manager closes the window whose title matches
#   ('window', REGEX)          until such a window is shown
#   ('clickif', LABEL)         a click on the widget if it is drawn within a few seconds
#   ('clickmatch', REGEX, 'last')  on the last widget on the screen whose label matches
#   ('wheel', LABEL, BUTTON, COUNT)  wheel clicks below the widget (6 left, 7 right)
# The walk starts each from the main window as the song opens: the arrangement, the editor closed,
# nothing detached.
PANELS = [
    ('main window: arrangement, as the song opens', [], []),
    ('main window: clip launcher (F4)', [('key', 'F4')], [('key', 'F4')]),
    ('main window: browser (F3)', [('key', 'F3')], [('key', 'F3')]),
    ('main window: device chain (F1)', [('key', 'F1')], [('key', 'Escape')]),
    ('main window: clip editor (F2)', [('key', 'F2')], [('key', 'Escape')]),
    ('main window: master console (M)', [('key', 'm')], [('key', 'm')]),
    ('detached: Mixer', [('key', 'F4'), ('clickafter', 'Mixer', DETACH), ('window', 'Mixer - Detached Panel')],
     [('closewin', 'Mixer - Detached Panel'), ('key', 'F4')]),
    ('detached: Arrangement', [('clickafter', 'Arrangement', DETACH), ('window', 'Arrangement - Detached Panel')],
     [('closewin', 'Arrangement - Detached Panel')]),
    ('detached: Piano Roll', [('key', 'F2'), ('clickafter', 'Piano Roll|Sample Editor', DETACH),
                              ('window', '(Piano Roll|Sample Editor) - Detached Panel')],
     [('closewin', '(Piano Roll|Sample Editor) - Detached Panel'), ('key', 'Escape')]),
    ('detached: Browser', [('key', 'F3'), ('clickafter', 'Browser', DETACH), ('window', 'Browser - Detached Panel')],
     [('closewin', 'Browser - Detached Panel'), ('key', 'F3')]),
    ('detached: Master Console', [('key', 'm'), ('clickafter', 'Master Console', DETACH),
                                  ('window', 'Master Console - Detached Panel')],
     [('closewin', 'Master Console - Detached Panel'), ('key', 'm')]),
    ('Settings: Audio', [('click', GEAR)], []),
    ('Settings: Plugins', [('click', '\ue946 Plugins|Plugins')], []),
    ('Settings: Shortcuts', [('click', '\u2328 Shortcuts')], []),
    ('Settings: AutoSave', [('click', '\ue248 AutoSave|AutoSave')], []),
    ('Settings: General', [('click', '\u2699 General')], []),
    ('Settings: Sound Generation', [('click', 'Sound Generation')], []),
    ('Settings: AI Create', [('click', '\ue6b6 AI Create|AI Create')], [('click', 'Close')]),
    ('Keyboard Shortcuts (F12)', [('key', 'F12')], [('key', 'F12')]),
    ('About', [('click', 'About PLIx DAW')], [('click', 'About PLIx DAW')]),
    ('MIDI Mappings', [('click', 'MAP')], [('click', 'MAP')]),
    ('Tempo Map', [('click', 'T-Map')], [('click', 'T-Map')]),
    ('Time Signature Map', [('click', 'TS-Map')], [('click', 'TS-Map')]),
    ('Export to WAV', [('click', 'Export')], [('click', 'Close|Cancel')]),
    # Last, as it adds a track: the window is offered by an audio track's menu in the clip launcher,
    # and the song has no audio track. The new track is the last, right of the screen until scrolled.
    ('Create Sound (Sound Generation)', [('key', 'ctrl+shift+a'), ('key', 'F4'), ('wheel', 'Mixer', 7, 300),
                                         ('clickmatch', r'track settings \d+', 'last'),
                                         ('click', 'Generate AI Sound')],
     [('click', 'Cancel|Open Settings'), ('clickif', 'Close'), ('key', 'F4')]),
]

# What the walk leaves out, and why.
NOT_WALKED = [
    ('AI assistants (melody, progression, image)', 'their windows talk to a generation service'),
    ('a plug-in\'s own editor (F9)', 'a plug-in\'s GUI, not the workstation\'s drawing'),
    ('trust, unsaved-changes, new-project and save-copy dialogs', 'asked for only by an untrusted or '
     'changed project; small modal questions'),
]


def frames(path):
    try:
        with open(path) as f:
            return int(f.read().strip() or 0)
    except (OSError, ValueError):
        return 0


def memory(pid):
    """Resident kilobytes: the total and its split by the kind of mapping that holds it."""
    split = {'heap': 0, 'anon': 0, 'stack': 0, 'shm': 0, 'jack shm': 0, 'libLLVM': 0, 'other files': 0}
    name = ''
    with open(f'/proc/{pid}/smaps') as f:
        for line in f:
            head = line.split()
            if re.match(r'^[0-9a-f]+-[0-9a-f]+ ', line):
                name = head[5] if len(head) > 5 else ''
                if len(head) > 6:
                    name = ' '.join(head[5:])
                continue
            if head[0] != 'Rss:':
                continue
            kb = int(head[1])
            if name == '[heap]':
                split['heap'] += kb
            elif name.startswith('[stack'):
                split['stack'] += kb
            elif name == '' or name.startswith('[anon'):
                split['anon'] += kb
            elif name.startswith('[') :
                split['other files'] += kb
            elif '/dev/shm/jack' in name:
                split['jack shm'] += kb
            elif name.startswith('/dev/shm') or name.startswith('/memfd:') or name.startswith('/SYSV'):
                split['shm'] += kb
            elif 'libLLVM' in name:
                split['libLLVM'] += kb
            else:
                split['other files'] += kb
    status = {}
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            key, _, value = line.partition(':')
            if key in ('VmRSS', 'VmHWM', 'RssAnon', 'RssFile', 'RssShmem', 'Threads'):
                status[key] = int(value.split()[0])
    return status, split


def top_anon(pid, count=6):
    """The largest anonymous mappings, which tell tables and arenas from one another by size."""
    out = []
    name, size = '', ''
    with open(f'/proc/{pid}/smaps') as f:
        for line in f:
            head = line.split()
            if re.match(r'^[0-9a-f]+-[0-9a-f]+ ', line):
                name = ' '.join(head[5:]) if len(head) > 5 else ''
                a, b = head[0].split('-')
                size = (int(b, 16) - int(a, 16)) // 1024
                continue
            if head[0] == 'Rss:' and (name == '' or name == '[heap]' or name.startswith('[anon')):
                out.append((int(head[1]), size, name or 'anon'))
    out.sort(reverse=True)
    return out[:count]


def program_pid(root, name):
    """The process named `name` among `root` and its descendants (the root itself when none)."""
    todo = [root]
    while todo:
        pid = todo.pop()
        try:
            with open(f'/proc/{pid}/comm') as f:
                if f.read().strip() == name[:15]:
                    return pid
            with open(f'/proc/{pid}/task/{pid}/children') as f:
                todo += [int(c) for c in f.read().split()]
        except OSError:
            continue
    return root


def mb(kb):
    return f'{kb / 1024:.0f} MB'


def wait_for(condition, seconds, what):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return
        time.sleep(0.1)
    raise RuntimeError(f'timed out: {what}')


def shown_windows():
    """The titles of the windows the window manager lists."""
    out = subprocess.run(['wmctrl', '-l'], capture_output=True, text=True, timeout=10).stdout
    return [line.split(None, 3)[3] if len(line.split(None, 3)) == 4 else '' for line in out.splitlines()]


def walk_panels(args, pid, win, widget_log, times_file, click, rest_pointer):
    """Opens each panel of PANELS in turn, holds it for args.hold seconds and reads its frames'
    times; a list of (name, summary, note)."""
    rows = []
    only = re.compile(args.only) if args.only else None
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)

    def labels():
        return set(w[0] for w in ui_flow.widgets(widget_log))

    def focus_main():
        subprocess.run(['xdotool', 'windowactivate', '--sync', win[0]], capture_output=True, timeout=10)

    taken = [0]

    def step(s):
        if args.keep:
            # What the main window showed before each step, for finding why one did not work.
            os.makedirs(args.keep, exist_ok=True)
            taken[0] += 1
            shutil.copyfile(widget_log, os.path.join(args.keep, f'step{taken[0]:03d}-{s[0]}.widgets.txt'))
        kind = s[0]
        if kind == 'key':
            focus_main()
            ui_flow.xdo('key', s[1])
            time.sleep(0.5)
        elif kind == 'click':
            focus_main()
            click(s[1])
        elif kind == 'clickif':
            try:
                click(s[1], seconds=3)
            except RuntimeError:
                pass
        elif kind == 'clickmatch':
            pattern = re.compile(s[1])
            focus_main()
            on_screen = lambda w: win[1] + (w[1] + w[3]) / 2 < 1920 and win[2] + (w[2] + w[4]) / 2 < 1080
            click(s[1], lookup=lambda: ([w for w in ui_flow.widgets(widget_log) if pattern.fullmatch(w[0]) and
                                         on_screen(w)] or [None])[-1])
        elif kind == 'wheel':
            w = ui_flow.find(widget_log, s[1])
            if w is None:
                raise RuntimeError(f'no widget: {s[1]}')
            focus_main()
            # Into the panel under its header.
            ui_flow.xdo('mousemove', int(win[1] + w[1] + 200), int(win[2] + w[4] + 150))
            time.sleep(0.2)
            ui_flow.xdo('click', '--repeat', s[3], '--delay', 15, s[2])
            time.sleep(1)
        elif kind == 'clickafter':
            pattern = re.compile(s[1])
            focus_main()
            click(s[2], lookup=lambda: ui_flow.find_after(widget_log, pattern, s[2]))
        elif kind == 'window':
            pattern = re.compile(s[1])
            wait_for(lambda: any(pattern.search(t) for t in shown_windows()), 30, f'a window {s[1]}')
        elif kind == 'closewin':
            pattern = re.compile(s[1])
            ids = subprocess.run(['wmctrl', '-l'], capture_output=True, text=True, timeout=10).stdout.splitlines()
            for line in ids:
                if pattern.search(line):
                    subprocess.run(['wmctrl', '-i', '-c', line.split()[0]], timeout=10)
            wait_for(lambda: not any(pattern.search(t) for t in shown_windows()), 30, f'the window {s[1]} to close')
            time.sleep(0.5)
        else:
            raise RuntimeError(f'unknown step {kind}')

    for name, opening, closing in PANELS:
        if only and not only.search(name):
            continue
        note = ''
        before = labels()
        try:
            for s in opening:
                step(s)
        except Exception as e:
            rows.append((name, frame_summary([], 0, 0), f'could not open: {e}'))
            print(f'{name}: could not open: {e}', flush=True)
            continue
        rest_pointer()
        # The first frames of a panel build what it keeps (a window, its fonts, pictures); what a
        # user waits on while it stays open comes after.
        time.sleep(1.5)
        if opening and labels() == before and not any(s[0] == 'window' for s in opening):
            note = 'the main window drew nothing new'
        if args.keep:
            subprocess.run(['xwd', '-root', '-silent', '-out',
                            os.path.join(args.keep, re.sub(r'\W+', '_', name).strip('_') + '.xwd')], timeout=30)
        t0 = time.monotonic()
        h0 = thread_seconds(pid).get('main', 0.0)
        time.sleep(args.hold)
        t1 = time.monotonic()
        h1 = thread_seconds(pid).get('main', 0.0)
        # The program writes its records a few times a second.
        time.sleep(0.6)
        summary = frame_summary(frame_times(times_file), t0, t1)
        summary['thread'] = (h1 - h0) / (t1 - t0) * 100
        rows.append((name, summary, note))
        print(f'{name}: {summary["frames"]} frames, p50 {summary["p50"]:.2f} ms, p95 {summary["p95"]:.2f} ms, '
              f'max {summary["max"]:.2f} ms (the update alone p50 {summary["update p50"]:.2f} ms, '
              f'max {summary["update max"]:.2f} ms), the window thread {summary["thread"]:.1f} % of a core'
              f'{"; " + note if note else ""}', flush=True)
        try:
            for s in closing:
                step(s)
        except Exception as e:
            print(f'{name}: could not close: {e}', flush=True)
        time.sleep(0.5)
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--song', required=True)
    parser.add_argument('--seconds', type=float, default=20)
    parser.add_argument('--verbose', action='store_true', help='says when each phase starts, for a profiler')
    parser.add_argument('--keep', help='a folder to keep the run\'s log and widget list in')
    parser.add_argument('--panels', action='store_true', help='walks the panels with the song playing')
    parser.add_argument('--hold', type=float, default=4, help='seconds each panel is measured for')
    parser.add_argument('--only', help='walks only the panels whose name this regular expression finds')
    args = parser.parse_args()

    icons = icon_font_bytes(args.binary)
    if icons is None:
        print('icon font: could not be told from the program')
    elif icons == 0:
        print('icon font: ABSENT (built without it: run tools/install-deps.sh and rebuild; the figures '
              'below draw less than a user\'s window does)')
    else:
        print(f'icon font: present ({icons} bytes)')

    work = tempfile.mkdtemp(prefix='plix-measure-')
    config = os.path.join(work, 'config', 'plix')
    os.makedirs(config)
    with open(os.path.join(config, 'audio_settings.json'), 'w') as f:
        json.dump({'host_id': 'jack'}, f)  # connected to the playback ports, as by default
    song = os.path.abspath(args.song)
    with open(os.path.join(config, 'app_settings.json'), 'w') as f:
        json.dump({'autosave_enabled': False, 'autosave_interval_minutes': 3,
                   'recent_projects': [{'path': song, 'name': 'Real Song'}], 'detached_panel_layout': {},
                   'reopen_detached_on_startup': False, 'plugin_host_mode': 'InProcess',
                   'show_welcome_tips': False}, f)
    widget_log = os.path.join(work, 'widgets.txt')
    frame_file = os.path.join(work, 'frames.txt')
    times_file = os.path.join(work, 'frame_times.txt')
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, 'config'), HOME=work, PLIX_WIDGET_LOG=widget_log,
               PLIX_FRAME_COUNT_FILE=frame_file, PLIX_FRAME_TIMES=times_file, SPDLOG_LEVEL='debug', NO_COLOR='1',
               ASAN_OPTIONS='detect_leaks=0')
    env.pop('DBUS_SESSION_BUS_ADDRESS', None)
    env.pop('WAYLAND_DISPLAY', None)
    log_path = os.path.join(work, 'log.txt')
    log = open(log_path, 'w')
    started = time.time()
    # A profiler may run the program (PLIX_MEASURE_WRAP="heaptrack -o FILE"): the figures are then
    # the program's own, found among the wrapper's descendants.
    wrap = os.environ.get('PLIX_MEASURE_WRAP', '').split()
    proc = subprocess.Popen(wrap + [args.binary], env=env, stdout=log, stderr=subprocess.STDOUT)
    status = 0
    results = []
    try:
        wait_for(lambda: os.path.exists(frame_file) and frames(frame_file) > 0, 120, 'the first frame')
        first = time.time() - started
        pid = program_pid(proc.pid, os.path.basename(args.binary))
        wait_for(lambda: ui_flow.find(widget_log, 'Play') is not None, 60, 'the transport')
        text = open(log_path, errors='replace').read()
        renderer = (re.findall(r'Trying renderer: ([a-z]+)', text) or ['?'])[-1]
        if 'JACK' not in text and 'jack' not in text:
            print('warning: the log does not mention JACK; the engine may run on another host')
        print(f'renderer {renderer}: start to first frame about {first * 1000:.0f} ms')
        win = ui_flow.window_origin(pid)

        def click(label, lookup=None, seconds=30):
            # LABEL may list alternatives, A|B.
            lookup = lookup or (lambda: next((w for w in (ui_flow.find(widget_log, l) for l in label.split('|'))
                                              if w is not None), None))
            w = None
            deadline = time.time() + seconds
            while time.time() < deadline:
                now_w = lookup()
                if now_w is not None and now_w == w:
                    break
                w = now_w
                time.sleep(0.2)
            if w is None:
                raise RuntimeError(f'no widget: {label}')
            _, x0, y0, x1, y1 = w
            ui_flow.xdo('mousemove', int(win[1] + (x0 + x1) / 2), int(win[2] + (y0 + y1) / 2))
            time.sleep(0.15)
            ui_flow.xdo('click', 1)
            time.sleep(0.3)

        def rest_pointer():
            # Off every widget, so that no hover or tooltip asks for frames during a phase.
            ui_flow.xdo('mousemove', 5, 1075)

        def phase(name):
            rest_pointer()
            time.sleep(3)
            if args.verbose:
                print(f'{name}: starts (process {pid})', flush=True)
            h0 = thread_seconds(pid)
            c0, f0, t0 = cpu_seconds(pid), frames(frame_file), time.monotonic()
            time.sleep(args.seconds)
            c1, f1, t1 = cpu_seconds(pid), frames(frame_file), time.monotonic()
            h1 = thread_seconds(pid)
            status_kb, split = memory(pid)
            load = open('/proc/loadavg').read().split()[0]
            cpu = (c1 - c0) / (t1 - t0) * 100
            fps = (f1 - f0) / (t1 - t0)
            window = (h1.get('main', 0.0) - h0.get('main', 0.0)) / (t1 - t0) * 100
            results.append((name, cpu, fps, status_kb['VmRSS'], window))
            parts = ', '.join(f'{k} {mb(v)}' for k, v in split.items() if v >= 1024)
            print(f'{name}: CPU {cpu:.2f} % of one core, the window\'s thread {window:.2f} %, {fps:.1f} frames/s '
                  f'over {t1 - t0:.0f} s (load {load})')
            print(f'    resident {mb(status_kb["VmRSS"])}, at most {mb(status_kb["VmHWM"])} so far (anonymous {mb(status_kb["RssAnon"])}, files '
                  f'{mb(status_kb["RssFile"])}, shared memory {mb(status_kb["RssShmem"])}; '
                  f'{status_kb["Threads"]} threads): {parts}')
            busy = sorted(((h1[k] - h0.get(k, 0.0)) / (t1 - t0) * 100, k) for k in h1)
            busy = [f'{k} {v:.1f} %' for v, k in reversed(busy) if v >= 0.5][:8]
            if busy:
                print('    busiest threads: ' + ', '.join(busy))
            print('    largest anonymous mappings: ' +
                  ', '.join(f'{mb(rss)} of {mb(size)} {where}' for rss, size, where in top_anon(pid)))
            sys.stdout.flush()

        if not args.panels:
            phase('idle, empty project')
        click('Load')
        click('  Real Song')
        wait_for(lambda: ui_flow.find(widget_log, 'header Poly 0') is not None or
                 'Real Song' in subprocess.run(['xdotool', 'getwindowname', win[0]], capture_output=True,
                                               text=True, timeout=10).stdout, 120, 'the song to open')
        # The instruments are built and the project reaches the engine after the window shows it.
        time.sleep(5)
        if not args.panels:
            phase('idle, 32-track song')
        click('Play')
        if args.panels:
            time.sleep(3)
            walk = walk_panels(args, pid, win, widget_log, times_file, click, rest_pointer)
            print(panel_table(walk))
            for name, why in NOT_WALKED:
                print(f'not walked: {name}: {why}')
            over = [n for n, st, _ in walk if st['frames'] and st['p95'] >= FRAME_TARGET_MS]
            missed = [n for n, st, _ in walk if not st['frames']]
            if over:
                print(f'over the {FRAME_TARGET_MS:.0f} ms target (p95): ' + ', '.join(over))
                status = 1
            if missed:
                print('not measured: ' + ', '.join(missed))
                status = 1
        else:
            phase('playing, 32-track song')
        click('Stop')
        subprocess.run(['wmctrl', '-i', '-c', win[0]], timeout=10)
        if args.panels:
            # The walk changed the song (its layout, a track); its question is answered without saving.
            try:
                click('\ue4a6 Close Anyway', seconds=10)
            except RuntimeError:
                pass
        proc.wait(timeout=60)
    except Exception as e:
        print(f'measurement failed: {e}')
        status = 1
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        log.close()
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            for name in ('log.txt', 'widgets.txt', 'frame_times.txt'):
                if os.path.exists(os.path.join(work, name)):
                    shutil.copyfile(os.path.join(work, name), os.path.join(args.keep, name))
        shutil.rmtree(work, ignore_errors=True)
    # (whole process % of a core, the window's thread % (below each), resident MB (at most))
    targets = {'idle, empty project': (1.0, None, 170), 'idle, 32-track song': (1.0, None, 250),
               'playing, 32-track song': (45.0, 10.0, 250)}
    for name, cpu, fps, rss, window in results:
        cpu_target, window_target, mb_target = targets[name]
        if cpu >= cpu_target:
            print(f'{name}: CPU is above the {cpu_target:.0f} % target')
            status = 1
        if window_target is not None and window >= window_target:
            print(f'{name}: the window\'s thread is above the {window_target:.0f} % target')
            status = 1
        if rss / 1024 > mb_target:
            print(f'{name}: resident memory is above the {mb_target} MB target')
            status = 1
    return status


if __name__ == '__main__':
    sys.exit(main())
