#!/usr/bin/env python3
"""Drives the real workstation on a virtual display, as a user would, from a list of steps.

The program writes the widgets of its main window (label and rectangle, in window points) to the
file named by PLIX_WIDGET_LOG whenever they change; each step finds its widget there and acts on
it with xdotool. Run inside tools/run-in-xvfb.sh.

Usage: ui_flow.py --out DIR [--env NAME=VALUE ...] STEPS_FILE -- PROGRAM [ARGS...]

Steps, one per line ('#' starts a comment):
  wait LABEL               until a widget with this label is drawn (at most 120 s)
  gone LABEL               until no widget with this label is drawn (at most 120 s)
  waitmatch REGEX          until a widget whose whole label matches the regular expression is drawn
  click LABEL              a left click in the middle of the widget
  rclick LABEL             a right click
  dclick LABEL             a double click
  shiftclick LABEL         a left click in the middle of the widget with Shift held
  clickat LABEL DX DY      a left click at an offset from the widget's top-left corner
  rclickat LABEL DX DY     a right click at an offset from the widget's top-left corner
  drag LABEL DX DY         press in the middle, move by (DX, DY), release
  dragat LABEL X Y DX DY   press at an offset from the widget's top-left corner, move by (DX, DY),
                           release
  dragatafter REGEX LABEL X Y DX DY  the same at the first widget labelled LABEL drawn after the
                           first one whose whole label matches REGEX (no spaces), as clickafter
  dragto REGEX TARGET      press in the middle of the first widget whose whole label matches REGEX
                           (no spaces), move to the middle of the widget labelled TARGET, rest
                           there a second, release: a drop onto a widget wherever it was laid out,
                           also one drawn only while something is dragged
  dragtoat REGEX TARGET X Y  the same, released at an offset from the top-left corner of TARGET:
                           a drop onto a place within a widget, such as a point of a timeline row
  clickmatch REGEX         a left click in the middle of the first widget whose whole label matches
  clickafter REGEX LABEL   a left click in the middle of the first widget labelled LABEL drawn after
                           the first one whose whole label matches REGEX (no spaces): one of
                           several widgets that share a label, told apart by a neighbour; LABEL
                           may list alternatives as A|B (an icon, or its word without the font)
  rclickmatch REGEX        a right click there
  dclickmatch REGEX        a double click there
  dropfile LABEL PATH      the pointer moved to the middle of the widget, then the file dropped
                           there from outside the program, as a file manager drops it (XDND)
  wheel LABEL BUTTON COUNT  COUNT clicks of a wheel button (4 up, 5 down, 6 left, 7 right) over the
                           widget's middle
  key KEYS                 xdotool key names, e.g. ctrl+s, to the focused window
  keydown KEY              presses a key and holds it (e.g. shift, for a drag that follows), to
                           the focused window
  keyup KEY                releases a key held with keydown
  type TEXT                types the text
  sleep SECONDS
  waitfile PATH            until the file exists and its size holds still for a second (at most 120 s)
  shot NAME                screenshot of the whole display into DIR/NAME.xwd, with the widget
                           list of that moment (NAME.widgets.txt) and the window's client-area
                           corner on the display (NAME.origin, "X Y")
  shotchange NAME EARLIER LABEL
                           the same screenshot, taken again until the pixels of the widget LABEL
                           differ from theirs in the earlier screenshot EARLIER (at most 120 s): a
                           widget that changes only for moments, such as a meter on short hits,
                           pictured in one of them
  windowshot REGEX NAME    screenshot of the first window whose title the regular expression (no
                           spaces) finds, once the window manager lists it (at most 120 s), into
                           DIR/NAME.xwd with its frame
  title REGEX              until the main window's title matches the regular expression
  saved                    until the main window's title no longer marks unsaved changes ("*"):
                           a save the program finishes in the background has been written
  window REGEX             until a window whose title matches the regular expression is shown (a
                           desktop dialog the program opened; at most 120 s)
  close                    asks the window manager to close the main window
  exit [SECONDS]           waits for the program to end
  restart                  starts the program again once it has ended cleanly
  copyfile SRC DST         copies a file the program wrote, to compare it with a later one
  record NAME SECONDS PORT...  what the named JACK ports carry for SECONDS, recorded by jack_rec
                           into DIR/NAME.wav (32-bit integers, one channel a port)
  midi HEX...              one short MIDI message (hex bytes, e.g. B0 07 00) from the test's
                           virtual controller: written as a line to the FIFO that PLIX_FLOW_MIDI
                           names, which the test reads and plays into the program
Every step is logged to DIR/flow.log; the first step that fails ends the run with status 1.
"""

import os
import re
import shutil
import subprocess
import sys
import time

# How long a step waits for what it expects: a sanitizer build on a machine busy with the rest of
# the suite can take a minute to build an instrument, open a window or quit.
PATIENCE = 120


def widgets(path):
    try:
        with open(path, encoding='utf-8', errors='replace') as f:
            lines = f.read().splitlines()
    except OSError:
        return []
    out = []
    for line in lines:
        parts = line.split('\t')
        if len(parts) != 5:
            continue
        try:
            out.append((parts[0], *map(float, parts[1:])))
        except ValueError:
            continue
    return out


def find(path, label):
    for w in widgets(path):
        if w[0] == label:
            return w
    return None


def find_match(path, pattern):
    for w in widgets(path):
        if pattern.fullmatch(w[0]):
            return w
    return None


def find_after(path, pattern, label):
    # LABEL may name alternatives, "A|B": an icon button's glyph, or its word without the icon font.
    labels = label.split('|')
    seen = False
    for w in widgets(path):
        if seen and w[0] in labels:
            return w
        seen = seen or bool(pattern.fullmatch(w[0]))
    return None


def settled(lookup):
    """The widget once its place holds still: a window or menu that has just appeared is still
    sizing itself, and its first rectangles are not where it ends up. A loaded machine can take long
    over a frame, so the bound is as generous as a wait's."""
    deadline = time.time() + PATIENCE
    w = None
    while time.time() < deadline:
        now_w = lookup()
        if now_w is not None and now_w == w:
            return w
        w = now_w
        time.sleep(0.2)
    return None


def thread_stacks(pid):
    # A step that never came is most often a thread that stopped (the audio callback waiting, the
    # window blocked): where each thread stood tells which, where a rerun would not.
    try:
        out = subprocess.run(['gdb', '-p', str(pid), '-batch', '-nx', '-ex', 'set pagination off',
                              '-ex', 'thread apply all bt 14'],
                             capture_output=True, text=True, timeout=180).stdout
    except (OSError, subprocess.TimeoutExpired) as e:
        return f'(no thread stacks: {e})\n'
    # The main thread first: a log cut short for its length keeps the one that draws the window.
    blocks = []
    for l in out.splitlines():
        if l.startswith('Thread '):
            blocks.append([l])
        elif l.startswith('#') and blocks:
            blocks[-1].append(l)
    blocks.sort(key=lambda b: not b[0].startswith('Thread 1 '))
    return 'Thread stacks at the failure:\n' + '\n'.join(l for b in blocks for l in b) + '\n'


def window_origin(pid):
    """The main window's inner top-left corner on the display."""
    ids = subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--pid', str(pid)],
                         capture_output=True, text=True, timeout=20).stdout.split()
    if not ids:
        raise RuntimeError('no window of the program')
    # xwininfo's absolute corner is the client area's; xdotool's counts the frame twice.
    info = subprocess.run(['xwininfo', '-id', ids[0]], capture_output=True, text=True, timeout=10).stdout
    vals = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(':')
        vals[key] = value.strip()
    return ids[0], int(vals['Absolute upper-left X']), int(vals['Absolute upper-left Y'])


def xwd_pixels(path):
    """A screenshot as xwd writes it: its bytes, the offset of its first line, the line stride and
    the bytes of a pixel."""
    with open(path, 'rb') as f:
        data = f.read()
    field = lambda n: int.from_bytes(data[4 * n:4 * n + 4], 'big')
    # The header's own size, then the colour map's entries of 12 bytes each, then the lines.
    return data, field(0) + 12 * field(19), field(12), field(11) // 8


def same_region(a, b, rect):
    """Whether two screenshots hold the same bytes in a rectangle of the display."""
    (da, oa, sa, pa), (db, ob, sb, pb) = a, b
    x0, y0, x1, y1 = rect
    for y in range(y0, y1):
        if da[oa + y * sa + pa * x0:oa + y * sa + pa * x1] != db[ob + y * sb + pb * x0:ob + y * sb + pb * x1]:
            return False
    return True


def xdo(*args):
    subprocess.run(['xdotool', *map(str, args)], check=True, timeout=10)


def top_level(wid):
    """The window manager's frame around a window: the root window's child that holds it."""
    w = int(wid)
    while True:
        info = subprocess.run(['xwininfo', '-tree', '-id', str(w)], capture_output=True, text=True,
                              timeout=10).stdout
        ids = dict(re.findall(r'(Root|Parent) window id: (0x[0-9a-f]+)', info))
        if 'Root' not in ids or 'Parent' not in ids or ids['Parent'] == ids['Root']:
            return w
        w = int(ids['Parent'], 16)


def window_under_pointer():
    out = subprocess.run(['xdotool', 'getmouselocation', '--shell'], capture_output=True, text=True,
                         timeout=10).stdout
    found = re.search(r'^WINDOW=(\d+)$', out, re.M)
    return int(found.group(1)) if found else None


def pointer_grabbed_elsewhere():
    """Whether another client holds the pointer (a closing dialog's completion list does): our own
    grab is refused then, and a press would go to that client."""
    import ctypes
    import ctypes.util
    x = ctypes.CDLL(ctypes.util.find_library('X11') or 'libX11.so.6')
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint, ctypes.c_int,
                               ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    x.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        return False
    try:
        button_press_mask, grab_mode_async, grab_success = 1 << 2, 1, 0
        got = x.XGrabPointer(display, x.XDefaultRootWindow(display), 0, button_press_mask, grab_mode_async,
                             grab_mode_async, 0, 0, 0)
        if got == grab_success:
            x.XUngrabPointer(display, 0)
        x.XSync(display, 0)
        return got != grab_success
    finally:
        x.XCloseDisplay(display)


def await_pointer_over(wid):
    """Until the main window is what the pointer is over and nobody holds the pointer: a dialog that
    has just closed, or a frame the window manager has not yet taken away on a loaded machine, would
    take the press instead."""
    frame = top_level(wid)
    deadline = time.time() + PATIENCE
    under = None
    grabbed = False
    while time.time() < deadline:
        under = window_under_pointer()
        grabbed = pointer_grabbed_elsewhere()
        if under == frame and not grabbed:
            return
        time.sleep(0.2)
    if grabbed:
        raise RuntimeError('another client held the pointer')
    raise RuntimeError(f'the pointer stayed over another window ({under}) than the main one')


def main(argv):
    out = None
    env = dict(os.environ)
    i = 0
    while i < len(argv) and argv[i] != '--':
        if argv[i] == '--out':
            out = argv[i + 1]
            i += 2
        elif argv[i] == '--env':
            k, v = argv[i + 1].split('=', 1)
            env[k] = v
            i += 2
        else:
            steps_file = argv[i]
            i += 1
    program = argv[i + 1:]
    if not out or not program:
        print(__doc__, file=sys.stderr)
        return 2
    os.makedirs(out, exist_ok=True)
    log_path = os.path.join(out, 'widgets.txt')
    env['PLIX_WIDGET_LOG'] = log_path
    flow_log = open(os.path.join(out, 'flow.log'), 'w')
    runs = 0

    def start():
        # A second run appends to the same files, so the whole session reads in one place.
        mode = 'w' if runs == 0 else 'a'
        with open(os.path.join(out, 'stdout.txt'), mode) as so, open(os.path.join(out, 'stderr.txt'), mode) as se:
            return subprocess.Popen(program, env=env, stdout=so, stderr=se)

    proc = start()
    status = 0
    began = time.time()
    try:
        with open(steps_file) as f:
            steps = [l.strip() for l in f if l.strip() and not l.strip().startswith('#')]
        win = None
        for step in steps:
            flow_log.write(step + '\n')
            flow_log.flush()
            word, _, rest = step.partition(' ')
            if proc.poll() is not None and word not in ('exit', 'restart', 'copyfile'):
                raise RuntimeError(f'the program ended ({proc.returncode}) before: {step}')
            if word in ('wait', 'gone'):
                label = rest
                # A sanitizer build on a loaded machine can take many seconds to build an
                # instrument or open a window.
                deadline = time.time() + PATIENCE
                while time.time() < deadline:
                    present = find(log_path, label) is not None
                    if present == (word == 'wait'):
                        break
                    # A program that quit instead of showing what was awaited, such as a question
                    # before quitting, says so at once rather than as a timeout.
                    if proc.poll() is not None:
                        raise RuntimeError(f'the program ended ({proc.returncode}) during: {step}')
                    time.sleep(0.1)
                else:
                    raise RuntimeError(f'{word} timed out: {label}')
                continue
            if word == 'waitmatch':
                pattern = re.compile(rest)
                deadline = time.time() + PATIENCE
                while time.time() < deadline:
                    if any(pattern.fullmatch(w[0]) for w in widgets(log_path)):
                        break
                    time.sleep(0.1)
                else:
                    raise RuntimeError(f'waitmatch timed out: {rest}')
                continue
            if word == 'sleep':
                time.sleep(float(rest))
                continue
            if word == 'waitfile':
                deadline = time.time() + PATIENCE
                last = -1
                while time.time() < deadline:
                    size = os.path.getsize(rest) if os.path.exists(rest) else -1
                    if size > 0 and size == last:
                        break
                    last = size
                    time.sleep(1)
                else:
                    raise RuntimeError(f'no file: {rest}')
                continue
            if word in ('shot', 'shotchange'):
                name, earlier, label = rest, None, None
                if word == 'shotchange':
                    name, earlier, label = rest.split(' ', 2)
                if win is None:
                    win = window_origin(proc.pid)
                deadline = time.time() + PATIENCE
                tries = 0
                while True:
                    tries += 1
                    with open(os.path.join(out, name + '.xwd'), 'wb') as shot:
                        subprocess.run(['xwd', '-root', '-silent'], stdout=shot, check=True, timeout=20)
                    # What a test needs to find a widget's pixels in the picture: the widgets of
                    # that moment and where the window's client area stands on the display.
                    if os.path.exists(log_path):
                        shutil.copyfile(log_path, os.path.join(out, name + '.widgets.txt'))
                    with open(os.path.join(out, name + '.origin'), 'w') as origin:
                        origin.write(f'{win[1]} {win[2]}\n')
                    if label is None:
                        break
                    # The display shows a frame a little after the program lists its widgets, so
                    # the pixels themselves tell whether this picture caught the change.
                    w = find(os.path.join(out, name + '.widgets.txt'), label)
                    if w is None:
                        raise RuntimeError(f'no widget: {label}')
                    rect = (int(win[1] + w[1]), int(win[2] + w[2]), int(win[1] + w[3]), int(win[2] + w[4]))
                    if not same_region(xwd_pixels(os.path.join(out, earlier + '.xwd')),
                                       xwd_pixels(os.path.join(out, name + '.xwd')), rect):
                        flow_log.write(f'  changed in picture {tries}\n')
                        break
                    if time.time() > deadline:
                        raise RuntimeError(f'{label} as in {earlier} in all {tries} pictures')
                    time.sleep(0.02)
                continue
            if word == 'windowshot':
                # The window manager's list: xdotool's search by name does not see the titles of
                # the program's own further windows.
                pattern, name = rest.split(' ', 1)
                regex = re.compile(pattern)
                deadline = time.time() + PATIENCE
                found = None
                while time.time() < deadline and found is None:
                    listing = subprocess.run(['wmctrl', '-l'], capture_output=True, text=True, timeout=10).stdout
                    for line in listing.splitlines():
                        fields = line.split(None, 3)
                        if len(fields) == 4 and regex.search(fields[3]):
                            found = fields[0]
                            break
                    else:
                        time.sleep(0.2)
                if found is None:
                    raise RuntimeError(f'no window: {pattern}')
                with open(os.path.join(out, name + '.xwd'), 'wb') as shot:
                    subprocess.run(['xwd', '-id', found, '-frame', '-silent'], stdout=shot, check=True, timeout=20)
                continue
            if word == 'window':
                deadline = time.time() + PATIENCE
                while time.time() < deadline:
                    found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', rest],
                                           capture_output=True, text=True, timeout=10).stdout.split()
                    if found:
                        break
                    time.sleep(0.2)
                else:
                    raise RuntimeError(f'no window: {rest}')
                # Keys and typing go to the window with the focus: on a loaded machine a dialog is
                # mapped some time before the window manager gives it the focus, and what is typed
                # in between lands in the main window. Wait for the focus, asking for it again.
                while time.time() < deadline:
                    focus = subprocess.run(['xdotool', 'getwindowfocus'], capture_output=True,
                                           text=True, timeout=10).stdout.strip()
                    active = subprocess.run(['xdotool', 'getactivewindow'], capture_output=True,
                                            text=True, timeout=10).stdout.strip()
                    if focus in found or active in found:
                        break
                    subprocess.run(['xdotool', 'windowactivate', found[-1]], capture_output=True,
                                   timeout=10)
                    time.sleep(0.3)
                else:
                    raise RuntimeError(f'the window never took the focus: {rest}')
                continue
            if word == 'exit':
                proc.wait(timeout=max(float(rest or 30), PATIENCE))
                continue
            if word == 'restart':
                # The user starts the program again after quitting it.
                if proc.poll() is None:
                    raise RuntimeError('restart while the program still runs')
                if proc.returncode != 0:
                    raise RuntimeError(f'the program ended with {proc.returncode} before the restart')
                runs += 1
                if os.path.exists(log_path):
                    os.remove(log_path)
                proc = start()
                win = None
                continue
            if word == 'copyfile':
                src, dst = rest.split(' ', 1)
                shutil.copyfile(src, dst)
                continue
            if word == 'midi':
                path = os.environ.get('PLIX_FLOW_MIDI')
                if not path:
                    raise RuntimeError('no virtual MIDI controller (PLIX_FLOW_MIDI is not set)')
                # Without a reader the open fails at once instead of waiting for one.
                fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
                try:
                    os.write(fd, (' '.join(rest.split()) + '\n').encode())
                finally:
                    os.close(fd)
                continue
            if word == 'record':
                name, seconds, *ports = rest.split()
                path = os.path.join(out, name + '.wav')
                # A JACK tool can hang in its exit handler on a busy server; the file is written
                # by then.
                try:
                    subprocess.run(['jack_rec', '-f', path, '-d', seconds, '-b', '32', *ports],
                                   capture_output=True, timeout=float(seconds) + 30)
                except subprocess.TimeoutExpired:
                    pass
                if not os.path.exists(path) or os.path.getsize(path) <= 44:
                    raise RuntimeError(f'jack_rec recorded nothing of {" ".join(ports)}')
                continue
            if win is None:
                win = window_origin(proc.pid)
            wid, ox, oy = win
            if word == 'close':
                subprocess.run(['wmctrl', '-i', '-c', wid], timeout=10)
                continue
            if word == 'saved':
                deadline = time.time() + PATIENCE
                name = ''
                while time.time() < deadline:
                    name = subprocess.run(['xdotool', 'getwindowname', wid], capture_output=True, text=True,
                                          timeout=10).stdout.strip()
                    if name and not name.endswith('*'):
                        break
                    time.sleep(0.2)
                else:
                    raise RuntimeError(f'saved timed out (the title is "{name}")')
                continue
            if word == 'title':
                pattern = re.compile(rest)
                deadline = time.time() + PATIENCE
                name = ''
                while time.time() < deadline:
                    name = subprocess.run(['xdotool', 'getwindowname', wid], capture_output=True, text=True,
                                          timeout=10).stdout.strip()
                    if pattern.fullmatch(name):
                        break
                    time.sleep(0.2)
                else:
                    raise RuntimeError(f'title timed out: {rest} (the title is "{name}")')
                continue
            if word == 'key':
                # To the window that has the focus: a dialog of the program's takes its keys.
                xdo('key', *rest.split())
                continue
            if word in ('keydown', 'keyup'):
                xdo(word, rest)
                time.sleep(0.2)
                continue
            if word == 'type':
                xdo('type', '--delay', '20', rest)
                continue
            target = None
            if word == 'dragat':
                label, px, py, dx, dy = rest.rsplit(' ', 4)
            elif word == 'dragatafter':
                head, px, py, dx, dy = rest.rsplit(' ', 4)
                label, after = head.split(' ', 1)
            elif word == 'dragto':
                label, target = rest.split(' ', 1)
                dx = dy = None
            elif word == 'dragtoat':
                head, tx_at, ty_at = rest.rsplit(' ', 2)
                label, target = head.split(' ', 1)
                dx = dy = None
            elif word == 'clickafter':
                label, after = rest.split(' ', 1)
                dx = dy = None
            elif word == 'wheel':
                label, button, count = rest.rsplit(' ', 2)
            elif word == 'dropfile':
                # The label may hold spaces; the file's path, the last word, none.
                label, path = rest.rsplit(' ', 1)
            elif word in ('clickat', 'rclickat', 'drag'):
                label, dx, dy = rest.rsplit(' ', 2)
            else:
                label, dx, dy = rest, None, None
            if word in ('clickmatch', 'rclickmatch', 'dclickmatch', 'dragto', 'dragtoat'):
                pattern = re.compile(label)
                w = settled(lambda: find_match(log_path, pattern))
            elif word in ('clickafter', 'dragatafter'):
                pattern = re.compile(label)
                w = settled(lambda: find_after(log_path, pattern, after))
                label = after
            else:
                w = settled(lambda: find(log_path, label))
            if w is None:
                raise RuntimeError(f'no widget: {label}')
            # A target drawn only while something is dragged is found once the drag is under way.
            target_later = target is not None and find(log_path, target) is None
            if target is not None and not target_later:
                t = settled(lambda: find(log_path, target))
                if t is None:
                    raise RuntimeError(f'no widget: {target}')
                dx = ox + (t[1] + t[3]) / 2 - (ox + (w[1] + w[3]) / 2)
                dy = oy + (t[2] + t[4]) / 2 - (oy + (w[2] + w[4]) / 2)
                if word == 'dragtoat':
                    dx = ox + t[1] + float(tx_at) - (ox + (w[1] + w[3]) / 2)
                    dy = oy + t[2] + float(ty_at) - (oy + (w[2] + w[4]) / 2)
            _, x0, y0, x1, y1 = w
            cx, cy = ox + (x0 + x1) / 2, oy + (y0 + y1) / 2
            if word in ('clickat', 'rclickat'):
                cx, cy = ox + x0 + float(dx), oy + y0 + float(dy)
            if word in ('dragat', 'dragatafter'):
                cx, cy = ox + x0 + float(px), oy + y0 + float(py)
            xdo('mousemove', int(cx), int(cy))
            time.sleep(0.15)
            if word != 'dropfile':
                await_pointer_over(wid)
            if word in ('click', 'clickat', 'clickmatch', 'clickafter'):
                xdo('click', 1)
            elif word == 'shiftclick':
                # The program reads the modifier in the frame of the press: it is held down a
                # moment before and released a moment after.
                xdo('keydown', 'shift')
                time.sleep(0.3)
                xdo('click', 1)
                time.sleep(0.3)
                xdo('keyup', 'shift')
            elif word == 'wheel':
                for _ in range(int(count)):
                    xdo('click', button)
                    time.sleep(0.05)
            elif word == 'dropfile':
                from xdnd_drop import drop_file  # Xlib only where a flow drops files
                if not drop_file(int(wid), int(cx), int(cy), path):
                    raise RuntimeError(f'the window took no drop of {path}')
            elif word in ('rclick', 'rclickat', 'rclickmatch'):
                xdo('click', 3)
            elif word in ('dclick', 'dclickmatch'):
                xdo('click', '--repeat', 2, '--delay', 80, 1)
            elif word in ('drag', 'dragat', 'dragatafter', 'dragto', 'dragtoat'):
                xdo('mousedown', 1)
                if target_later:
                    # A few points of movement start the drag; then the target shows.
                    for k in range(1, 4):
                        time.sleep(0.1)
                        xdo('mousemove', int(cx + 4 * k), int(cy + 4 * k))
                    t = settled(lambda: find(log_path, target))
                    if t is None:
                        xdo('mouseup', 1)
                        raise RuntimeError(f'no widget while dragging: {target}')
                    cx, cy = cx + 12, cy + 12
                    dx = ox + (t[1] + t[3]) / 2 - cx
                    dy = oy + (t[2] + t[4]) / 2 - cy
                    if word == 'dragtoat':
                        dx = ox + t[1] + float(tx_at) - cx
                        dy = oy + t[2] + float(ty_at) - cy
                steps_n = 8
                for k in range(1, steps_n + 1):
                    time.sleep(0.05)
                    xdo('mousemove', int(cx + float(dx) * k / steps_n), int(cy + float(dy) * k / steps_n))
                # Over a drop target the program draws a few frames before the release decides.
                time.sleep(1.0 if word in ('dragto', 'dragtoat') else 0.1)
                xdo('mouseup', 1)
            else:
                raise RuntimeError(f'unknown step: {step}')
            time.sleep(0.2)
    except Exception as e:  # the run's outcome is the log, whatever failed
        flow_log.write(f'FAILED after {time.time() - began:.0f} s: {e}\n')
        status = 1
        if proc.poll() is None:
            flow_log.write(thread_stacks(proc.pid))
    finally:
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                proc.kill()
        with open(os.path.join(out, 'exit.txt'), 'w') as ex:
            ex.write(str(proc.returncode) + '\n')
        flow_log.close()
    return status


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
