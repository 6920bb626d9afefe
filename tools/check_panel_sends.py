#!/usr/bin/env python3
"""Lists where a panel sends the engine a command for a saved field itself, and fails on a new one.

The commands for saved fields are the ones the document sends when it puts a field of the record
back (every `cmd::Name` and `commands::name_command` written in the document's sources, leaving
out the questions it asks, `cmd::Get...`): a panel that edits such a field hands the edit to the
document, which writes the record, tells the engine and records the step. Each use of one of
those names in the code of the panel folders (comments and strings left out) is a send that
still goes around the document. So is each call of a `commands::prepare_...` factory, which
builds a node, a clip or a table off the audio thread for the engine to swap in: the document
sends those through its loader port, so its own sources need not name them (the ones ending in
`_answer` shape the reply to a question and send nothing). So is each call of a function that wraps such a command
(`send_fx_param`, which picks an effect value's command by the slot's place), whose name the
document's sources never write.

A command the document never names is a send too, unless it carries no saved field at all (a
transport move, a preview, a question, a window opened: the list `UNSAVED` below): a panel that
edits a field the document does not yet put back sends a command the document's sources never
write, and would otherwise go unseen.

The ones known to remain are listed in a file, one `path name count` a line (`#` starts a
comment): the check fails when a panel file uses a name more often than the list allows (a new
send around the document), and when the list allows more than is found (a send moved behind the
document: lower the list, so that it cannot come back unseen).

Usage: check_panel_sends.py --document DIR --known FILE SRC_ROOT FOLDER [FOLDER...]
       check_panel_sends.py --document DIR --write FILE SRC_ROOT FOLDER [FOLDER...]
                            (writes the list of what is found now)
       check_panel_sends.py --self-test
"""

import os
import re
import sys
import tempfile

SOURCE_SUFFIXES = ('.hpp', '.cpp', '.h', '.inc', '.ipp')
COMMAND = re.compile(r'\b(?:cmd::([A-Z]\w*)|(?:commands|project)::(\w+_command))\b')
# The commands that change nothing a project saves: the transport and the launcher's moves, notes
# played to be heard, the analysers' taps, editor windows, a chain's or a modulator's position now,
# the monitor's listening state (and whether the reference track is heard in place of the mix), and
# a question whose answer the document writes when it comes.
UNSAVED = frozenset({
    'LaunchClip', 'LaunchClipNow', 'StopTrack', 'SetPlayheadPosition', 'ResetClipChain', 'ResetSceneChain',
    'PreviewNote', 'LiveNoteOn', 'LiveNoteOff', 'AcquireAnalyzerTap', 'ReleaseAnalyzerTap',
    'OpenInstrumentEditor', 'open_effect_editor_command', 'TriggerModulator', 'SetListenMode', 'SetMonitorDim',
    'SetMonitorMute', 'SetReferenceEnabled', 'DetectArrangementClipWarpMarkers',
})
# The functions that send a saved field's command for their caller; `void` before the name is
# the function's own definition or declaration.
WRAPPERS = ('send_fx_param',)
FACTORY_CALL = re.compile(r'\bcommands::(prepare_\w+)\s*\(')
WRAPPER_CALL = re.compile(r'(\bvoid\s+)?(?:\b\w+::)*\b(' + '|'.join(WRAPPERS) + r')\s*\(')


def without_comments(text):
    """The text with comments and string literals blanked, line breaks kept."""
    def blank(match):
        return re.sub(r'[^\n]', ' ', match.group(0))
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', blank, text, flags=re.DOTALL)


def sources(folder):
    for base, _, files in os.walk(folder):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(base, name)


def saved_field_commands(document_dir):
    """The names of the commands the document sends for the fields it puts back."""
    names = set()
    for path in sources(document_dir):
        with open(path, encoding='utf-8', errors='replace') as f:
            code = without_comments(f.read())
        for match in COMMAND.finditer(code):
            name = match.group(1) or match.group(2)
            if match.group(1) and name.startswith('Get'):
                continue
            names.add(name)
    return names


def panel_sends(root, folders, names, every_command=True):
    """Each use of a name in the folders' code, as {(path, name): [line, ...]}; paths are relative
    to `root`, with forward slashes. With `every_command`, so is each command the document never
    names that is not in `UNSAVED` (questions, `cmd::Get...`, left out)."""
    found = {}
    for folder in folders:
        for path in sources(os.path.join(root, folder)):
            with open(path, encoding='utf-8', errors='replace') as f:
                code = without_comments(f.read())
            rel = os.path.relpath(path, root).replace(os.sep, '/')
            for match in COMMAND.finditer(code):
                name = match.group(1) or match.group(2)
                unnamed = every_command and name not in UNSAVED and not (match.group(1) and name.startswith('Get'))
                if name in names or unnamed:
                    found.setdefault((rel, name), []).append(code.count('\n', 0, match.start()) + 1)
            for match in FACTORY_CALL.finditer(code):
                if not match.group(1).endswith('_answer'):
                    found.setdefault((rel, match.group(1)), []).append(code.count('\n', 0, match.start()) + 1)
            for match in WRAPPER_CALL.finditer(code):
                if not match.group(1):
                    found.setdefault((rel, match.group(2)), []).append(code.count('\n', 0, match.start()) + 1)
    return found


def read_known(path):
    known = {}
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) != 3 or not parts[2].isdigit():
                raise SystemExit(f'{path}:{number}: expected "path name count", found "{line}"')
            known[(parts[0], parts[1])] = int(parts[2])
    return known


def compare(found, known):
    """The breaches: a name used more often than allowed, and an allowance beyond what is used."""
    problems = []
    for key in sorted(set(found) | set(known)):
        have, allowed = len(found.get(key, [])), known.get(key, 0)
        path, name = key
        if have > allowed:
            lines = ', '.join(str(n) for n in found[key])
            problems.append(f'{path}: sends {name} itself {have} times (lines {lines}), {allowed} known: '
                            'hand the edit to the document (EditInlet::apply) instead')
        elif have < allowed:
            problems.append(f'{path}: {name} is known {allowed} times but used {have}: lower the list')
    return problems


def write_known(path, found):
    with open(path, 'w', encoding='utf-8') as f:
        f.write('# Where a panel still sends the engine a command for a saved field itself, around the\n'
                '# document: path, command, count. tools/check_panel_sends.py holds the panels to it.\n')
        for (rel, name), lines in sorted(found.items()):
            f.write(f'{rel} {name} {len(lines)}\n')


def report(found):
    total = sum(len(v) for v in found.values())
    files = len({rel for rel, _ in found})
    print(f'{total} sends of saved fields remain in {files} panel files:')
    for (rel, name), lines in sorted(found.items()):
        print(f'  {rel}: {name} (lines {", ".join(str(n) for n in lines)})')


def self_test():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        def write(rel, text):
            path = os.path.join(tmp, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w', encoding='utf-8') as f:
                f.write(text)
        write('document/put_back.cpp', 'void f(Tx& tx) {\n  send(tx, commands::cmd::SetTrackMute{0, true});\n'
                                       '  send(tx, commands::effect_param_command(t, 0, 0, 1.0f));\n'
                                       '  send(tx, cmd::GetInstrumentState{});\n}\n// cmd::SetTrackPan\n')
        names = saved_field_commands(os.path.join(tmp, 'document'))
        if names != {'SetTrackMute', 'effect_param_command'}:
            failures.append(f'the document\'s commands were read as {sorted(names)}')
        write('mixer/strip.cpp', 'void g(Tx& tx) {\n  // sends cmd::SetTrackMute itself\n  const char* s = "cmd::SetTrackMute";\n'
                                 '  send(tx, cmd::GetInstrumentState{});\n  send(tx, commands::cmd::SetTrackMuteAll{});\n}\n')
        write('mixer/wrapper.cpp', 'void send_fx_param(Tx& tx, int p);\nvoid k(Tx& tx) {\n  send_fx_params(o);\n'
                                   '  // send_fx_param(tx, 1);\n}\n')
        write('mixer/question.cpp', 'void q(Tx& tx) {\n  send(tx, cmd::GetTrackParams{r, 0, commands::prepare_param_answer()});\n'
                                    '  // commands::prepare_replace_instrument(n, u, node, 0)\n}\n'
                                    'Command prepare_replace_instrument(int track);\n')
        found = panel_sends(tmp, ['mixer'], names, every_command=False)
        if found:
            failures.append(f'a comment, a string, a question, a longer name or a definition was taken for a send: {found}')
        # Every command counts: one the document never names is a send, one that saves nothing is not.
        write('other/unnamed.cpp', 'void u(Tx& tx) {\n  send(tx, cmd::PreviewNote{0, 60});\n'
                                   '  send(tx, cmd::SetCcPoint{0, 0, 1, 2.0, 64});\n  send(tx, project::set_clip_command(s, 0));\n'
                                   '  send(tx, cmd::GetClipState{});\n}\n')
        found = panel_sends(tmp, ['other'], names)
        if found != {('other/unnamed.cpp', 'SetCcPoint'): [3], ('other/unnamed.cpp', 'set_clip_command'): [4]}:
            failures.append(f'commands the document never names were found as {found}')
        write('mixer/planted.cpp', 'void h(Tx& tx) {\n  tx.try_send(commands::cmd::SetTrackMute{1, false});\n'
                                   '  tx.try_send(commands::effect_param_command(t, 1, 2, 0.5f));\n'
                                   '  devices::fx::send_fx_param(tx, where, 0, 1, 0.5f);\n}\n')
        # A menu that builds the new instrument and sends it itself, which the document never names.
        write('mixer/menu.cpp', 'bool pick(Tx& tx) {\n  (void)tx.try_send(\n'
                                '      commands::prepare_replace_instrument(e.label, e.uri, std::move(node), 0));\n}\n')
        found = panel_sends(tmp, ['mixer'], names, every_command=False)
        expected = {('mixer/planted.cpp', 'SetTrackMute'): [2], ('mixer/planted.cpp', 'effect_param_command'): [3],
                    ('mixer/planted.cpp', 'send_fx_param'): [4], ('mixer/menu.cpp', 'prepare_replace_instrument'): [3]}
        if found != expected:
            failures.append(f'the planted sends were found as {found}')
        if compare(found, {k: 1 for k in expected}):
            failures.append('sends the list knows were refused')
        if not compare(found, {}):
            failures.append('a send the list does not know passed')
        if not compare(found, {**{k: 1 for k in expected}, ('mixer/strip.cpp', 'SetTrackMute'): 1}):
            failures.append('an allowance beyond what is used passed')
    for failure in failures:
        print(f'self-test: {failure}')
    if failures:
        return 1
    print('self-test: the document\'s commands are read, and each planted send, unknown or known too often, is caught')
    return 0


def option(argv, name):
    if name not in argv:
        return None
    at = argv.index(name)
    if at + 1 >= len(argv):
        raise SystemExit(f'{name} needs a value')
    value = argv[at + 1]
    del argv[at:at + 2]
    return value


def main(argv):
    argv = list(argv)
    if '--self-test' in argv:
        return self_test()
    document_dir = option(argv, '--document')
    known_file = option(argv, '--known')
    write_file = option(argv, '--write')
    if not document_dir or len(argv) < 2 or bool(known_file) == bool(write_file):
        print(__doc__.strip())
        return 2
    root, folders = argv[0], argv[1:]
    for folder in folders:
        if not os.path.isdir(os.path.join(root, folder)):
            print(f'{folder} is no folder of {root}')
            return 1
    names = saved_field_commands(document_dir)
    found = panel_sends(root, folders, names)
    if write_file:
        write_known(write_file, found)
        return 0
    report(found)
    problems = compare(found, read_known(known_file))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
