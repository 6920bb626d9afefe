#!/usr/bin/env python3
"""Measures the running workstation from outside, as a user's machine would see it.

Run inside tools/run-in-xvfb.sh with JACK_DEFAULT_SERVER naming a running JACK server (see
tools/measure-workstation.sh, which does both). For each phase (idle with an empty project, idle
with the song loaded, playing the song) it prints the processor time of all the program's
threads as a share of one core, the frames drawn per second, and the resident memory with the
kinds of mapping that hold it.

Usage: measure_workstation.py --binary PLIX_HOST --song SONG.plix [--seconds 20] [--keep DIR]
"""

import argparse
import json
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
    for path in files:
        try:
            out = subprocess.run(['nm', '-D', path], capture_output=True, text=True, timeout=60).stdout
        except (OSError, subprocess.SubprocessError):
            return None
        marks = dict((m.group(2), int(m.group(1), 16)) for m in
                     re.finditer(r'^([0-9a-f]+) \S (plix_icon_font_bytes|plix_icon_font_end)$', out, re.M))
        if len(marks) == 2:
            return marks['plix_icon_font_end'] - marks['plix_icon_font_bytes']
        if '_ZN4plix2ui15icon_font_bytesEv' in out:
            return 0
    return None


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
            if key in ('VmRSS', 'RssAnon', 'RssFile', 'RssShmem', 'Threads'):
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--song', required=True)
    parser.add_argument('--seconds', type=float, default=20)
    parser.add_argument('--verbose', action='store_true', help='says when each phase starts, for a profiler')
    parser.add_argument('--keep', help='a folder to keep the run\'s log and widget list in')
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
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, 'config'), HOME=work, PLIX_WIDGET_LOG=widget_log,
               PLIX_FRAME_COUNT_FILE=frame_file, SPDLOG_LEVEL='debug', NO_COLOR='1',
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

        def click(label):
            w = None
            deadline = time.time() + 30
            while time.time() < deadline:
                now_w = ui_flow.find(widget_log, label)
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
            print(f'    resident {mb(status_kb["VmRSS"])} (anonymous {mb(status_kb["RssAnon"])}, files '
                  f'{mb(status_kb["RssFile"])}, shared memory {mb(status_kb["RssShmem"])}; '
                  f'{status_kb["Threads"]} threads): {parts}')
            busy = sorted(((h1[k] - h0.get(k, 0.0)) / (t1 - t0) * 100, k) for k in h1)
            busy = [f'{k} {v:.1f} %' for v, k in reversed(busy) if v >= 0.5][:8]
            if busy:
                print('    busiest threads: ' + ', '.join(busy))
            print('    largest anonymous mappings: ' +
                  ', '.join(f'{mb(rss)} of {mb(size)} {where}' for rss, size, where in top_anon(pid)))
            sys.stdout.flush()

        phase('idle, empty project')
        click('Load')
        click('  Real Song')
        wait_for(lambda: ui_flow.find(widget_log, 'header Poly 0') is not None or
                 'Real Song' in subprocess.run(['xdotool', 'getwindowname', win[0]], capture_output=True,
                                               text=True, timeout=10).stdout, 120, 'the song to open')
        # The instruments are built and the project reaches the engine after the window shows it.
        time.sleep(5)
        phase('idle, 32-track song')
        click('Play')
        phase('playing, 32-track song')
        click('Stop')
        subprocess.run(['wmctrl', '-i', '-c', win[0]], timeout=10)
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
            for name in ('log.txt', 'widgets.txt'):
                if os.path.exists(os.path.join(work, name)):
                    shutil.copyfile(os.path.join(work, name), os.path.join(args.keep, name))
        shutil.rmtree(work, ignore_errors=True)
    # (whole process % of a core, the window's thread %, resident MB)
    targets = {'idle, empty project': (1.0, None, 200), 'idle, 32-track song': (1.0, None, 400),
               'playing, 32-track song': (45.0, 10.0, 400)}
    for name, cpu, fps, rss, window in results:
        cpu_target, window_target, mb_target = targets[name]
        if cpu >= cpu_target:
            print(f'{name}: CPU is above the {cpu_target:.0f} % target')
            status = 1
        if window_target is not None and window >= window_target:
            print(f'{name}: the window\'s thread is above the {window_target:.0f} % target')
            status = 1
        if rss / 1024 >= mb_target:
            print(f'{name}: resident memory is above the {mb_target} MB target')
            status = 1
    return status


if __name__ == '__main__':
    sys.exit(main())
