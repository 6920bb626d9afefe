"""A file dropped on a window from outside, as a desktop's file manager drops it: the XDND
protocol spoken through Xlib, the pointer already over the place of the drop."""

import ctypes
import ctypes.util
import time
import urllib.parse

_x = ctypes.CDLL(ctypes.util.find_library('X11') or 'libX11.so.6')
_ulong = ctypes.c_ulong
_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XInternAtom.restype = _ulong
_x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x.XDefaultRootWindow.restype = _ulong
_x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x.XCreateSimpleWindow.restype = _ulong
_x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, _ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                   ctypes.c_uint, ctypes.c_uint, _ulong, _ulong]
_x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, _ulong, _ulong, _ulong]
_x.XSendEvent.argtypes = [ctypes.c_void_p, _ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_x.XFlush.argtypes = [ctypes.c_void_p]
_x.XPending.argtypes = [ctypes.c_void_p]
_x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_x.XChangeProperty.argtypes = [ctypes.c_void_p, _ulong, _ulong, _ulong, ctypes.c_int, ctypes.c_int,
                               ctypes.c_char_p, ctypes.c_int]
_x.XDestroyWindow.argtypes = [ctypes.c_void_p, _ulong]
_x.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, _ulong, _ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(_ulong)]

CLIENT_MESSAGE, SELECTION_REQUEST, SELECTION_NOTIFY = 33, 30, 31


class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', _ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', _ulong), ('message_type', _ulong),
                ('format', ctypes.c_int), ('l', ctypes.c_long * 5)]


class SelectionRequest(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', _ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('owner', _ulong), ('requestor', _ulong),
                ('selection', _ulong), ('target', _ulong), ('property', _ulong), ('time', _ulong)]


class SelectionNotify(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', _ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('requestor', _ulong), ('selection', _ulong),
                ('target', _ulong), ('property', _ulong), ('time', _ulong)]


class Event(ctypes.Union):
    _fields_ = [('type', ctypes.c_int), ('client', ClientMessage), ('request', SelectionRequest),
                ('pad', ctypes.c_long * 24)]


def drop_file(target, x, y, path, timeout=20):
    """Drops `path` on the window `target` at the root coordinates (x, y); True once the window
    has read the file's address and said it is finished."""
    d = _x.XOpenDisplay(None)
    if not d:
        raise RuntimeError('no display')
    atom = lambda name: _x.XInternAtom(d, name.encode(), 0)
    a = {n: atom(n) for n in ('XdndAware', 'XdndEnter', 'XdndPosition', 'XdndStatus', 'XdndDrop', 'XdndFinished',
                              'XdndLeave', 'XdndSelection', 'XdndActionCopy', 'text/uri-list')}
    source = _x.XCreateSimpleWindow(d, _x.XDefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0)
    _x.XSetSelectionOwner(d, a['XdndSelection'], source, 0)
    uri = ('file://' + urllib.parse.quote(path) + '\r\n').encode()

    def send(kind, l1=0, l2=0, l3=0, l4=0):
        e = Event()
        e.client.type = CLIENT_MESSAGE
        e.client.window = target
        e.client.message_type = a[kind]
        e.client.format = 32
        e.client.l[0] = source
        e.client.l[1], e.client.l[2], e.client.l[3], e.client.l[4] = l1, l2, l3, l4
        _x.XSendEvent(d, target, 0, 0, ctypes.byref(e))
        _x.XFlush(d)

    def wait_for(kinds):
        deadline = time.time() + timeout
        e = Event()
        while time.time() < deadline:
            while _x.XPending(d):
                _x.XNextEvent(d, ctypes.byref(e))
                if e.type == SELECTION_REQUEST:
                    r = e.request
                    _x.XChangeProperty(d, r.requestor, r.property, r.target, 8, 0, uri, len(uri))
                    n = Event()
                    sn = SelectionNotify.from_buffer(n)
                    sn.type, sn.requestor, sn.selection = SELECTION_NOTIFY, r.requestor, r.selection
                    sn.target, sn.property, sn.time = r.target, r.property, r.time
                    _x.XSendEvent(d, r.requestor, 0, 0, ctypes.byref(n))
                    _x.XFlush(d)
                elif e.type == CLIENT_MESSAGE and e.client.message_type in [a[k] for k in kinds]:
                    return e.client
            time.sleep(0.02)
        return None

    try:
        send('XdndEnter', 5 << 24, a['text/uri-list'])
        send('XdndPosition', 0, (x << 16) | (y & 0xFFFF), 0, a['XdndActionCopy'])
        status = wait_for(['XdndStatus'])
        if status is None or not (status.l[1] & 1):
            send('XdndLeave')
            return False
        send('XdndDrop', 0, 0)
        return wait_for(['XdndFinished']) is not None
    finally:
        _x.XDestroyWindow(d, source)
        _x.XCloseDisplay(d)
