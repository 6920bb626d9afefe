#!/usr/bin/env python3
"""Fails when the folders under a source root include each other in a cycle.

Each folder directly under a root (engine/src/core, engine/src/mixbus, ...) is one node; a
`#include "folder/..."` or `#include <folder/...>` line in any file of folder A that names a file
found under the same root's folder B is an edge A -> B. The folders must form a graph without cycles so that each layer can be
built and tested on the layers beneath it alone.

A second rule holds for a root split into panel areas: a panel area's files include no file of
another panel area, and the layers the areas stand on include none at all. Only the composition
root, the folder that draws the whole window, includes the areas together, and no folder includes
the composition root. Optionally a panel area's files also include none of a list of headers (or
folders, written with a trailing slash) and use none of a list of names outside comments: what
the workstation keeps to itself, such as the engine object, reached by panels only through
narrower handles. Every folder of the root is named as an area, a layer or the composition
root: a new folder is neither until someone says which, so the check fails on it rather than let
it be included by anyone. A named folder holds its sub-folders: a layer of several parts (the
network clients and the jobs on them, one sub-folder each) is one layer, whose parts include each
other freely and are bound by the rule as the layer is.

Usage: check_include_cycles.py ROOT [ROOT...]      (exit 0: no cycle; 1: a cycle, printed)
       check_include_cycles.py --edges ROOT         (prints every edge with one including file)
       check_include_cycles.py --areas A,B,... --layers C,D,... --composition-root FOLDER ROOT
                                                    (exit 0: no area includes another; 1: each
                                                    such include, and each folder not named,
                                                    printed)
       check_include_cycles.py ... --forbid LAYER=DIR[,DIR...] ROOT
                                                    (with the area rule, or alone: LAYER's files
                                                    include nothing under any DIR, each a folder
                                                    of ROOT or the path of another source root,
                                                    such as the engine's; may be given again)
                                                    [--banned-includes H,F/,... --banned-names N,...]
                                                    (also: no panel file includes H or anything
                                                    under F/, nor uses the name N; each use
                                                    printed with its line)
                                                    [--banned-in A,F,...=H,F/,N,...]
                                                    (the same for some areas A and files F of
                                                    any folder, such as an area's handle to the
                                                    workstation, alone: an entry with a slash is
                                                    a header or folder, any other a name; may be
                                                    given again)
       check_include_cycles.py --namespaces-follow F,G,... [--foreign-namespaces FILE=NS,...] ROOT
                                                    (alone or with the area rule: each file of F
                                                    declares what it declares in F's namespace,
                                                    PROJECT::F or one nested in it; a block of
                                                    forward declarations names no namespace of
                                                    the file's own. FILE=NS lets that one file,
                                                    named by its path under ROOT, declare in NS
                                                    too; an entry no longer needed fails)
       check_include_cycles.py --self-test          (the area rule on a planted fixture tree)
"""

import os
import re
import sys
import tempfile

# Quoted and angle-bracket includes alike: the host's own headers are found on the include path
# either way, so `#include <ui/widgets.hpp>` joins two folders as surely as the quoted form.
INCLUDE = re.compile(r'^\s*#\s*include\s*("[^"]+"|<[^>]+>)', re.MULTILINE)
SOURCE_SUFFIXES = ('.hpp', '.cpp', '.h', '.c', '.inc', '.ipp')


def folder_edges(root):
    """Maps (from_folder, to_folder) to the first file that makes the edge."""
    folders = sorted(d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d)))
    edges = {}
    for folder in folders:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(base, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    text = f.read()
                for written in INCLUDE.findall(text):
                    target = written[1:-1]
                    head = target.split('/', 1)[0]
                    if head == folder or head not in folders:
                        continue
                    if not os.path.exists(os.path.join(root, target)):
                        continue
                    edges.setdefault((folder, head), os.path.relpath(path, root))
    return folders, edges


def find_cycle(folders, edges):
    """Returns one cycle as a list of folders (first repeated at the end), or None."""
    graph = {f: sorted(b for (a, b) in edges if a == f) for f in folders}
    state = {f: 0 for f in folders}  # 0 unseen, 1 on the path, 2 done
    path = []

    def visit(node):
        state[node] = 1
        path.append(node)
        for nxt in graph[node]:
            if state[nxt] == 1:
                return path[path.index(nxt):] + [nxt]
            if state[nxt] == 0:
                found = visit(nxt)
                if found:
                    return found
        path.pop()
        state[node] = 2
        return None

    for folder in folders:
        if state[folder] == 0:
            found = visit(folder)
            if found:
                return found
    return None


def resolved_includes(root, path, text):
    """The files under `root` that `path` includes, each with the include as written: a quoted one
    relative to the including file or to the root, as the compiler finds it (the including file's
    folder first); an angle-bracket one relative to the root alone, the include path's. An
    include that names no file under the root (a library's) is left out."""
    here = os.path.dirname(path)
    for written in INCLUDE.findall(text):
        target = written[1:-1]
        bases = (here, root) if written.startswith('"') else (root,)
        for base in bases:
            candidate = os.path.normpath(os.path.join(base, target))
            if os.path.isfile(candidate):
                rel = os.path.relpath(candidate, root)
                if not rel.startswith('..'):
                    yield written, rel
                break


def without_comments(text):
    """The text with its comments and string literals blanked, line breaks kept, so that a name
    found in it is code and its line number is the file's."""
    def blank(match):
        return re.sub(r'[^\n]', ' ', match.group(0))
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', blank, text, flags=re.DOTALL)


def line_of(text, offset):
    return text.count('\n', 0, offset) + 1


def banned_uses(root, path, text, banned_includes, banned_names):
    """Each include of a banned header or folder and each use of a banned name in one panel file,
    as (line, what was used, which entry of the list it breaks)."""
    found = []
    for match in INCLUDE.finditer(text):
        written = match.group(1)
        target = written[1:-1]
        seen = {os.path.normpath(target)}
        if written.startswith('"'):
            local = os.path.normpath(os.path.join(os.path.dirname(path), target))
            if os.path.isfile(local):
                seen.add(os.path.relpath(local, root))
        for entry in banned_includes:
            if any(s == entry or (entry.endswith('/') and s.startswith(entry)) for s in seen):
                found.append((line_of(text, match.start()), f'#include {written}', entry))
                break
    if banned_names:
        code = without_comments(text)
        name = re.compile(r'\b(' + '|'.join(re.escape(n) for n in banned_names) + r')\b')
        for match in name.finditer(code):
            found.append((line_of(code, match.start()), match.group(1), match.group(1)))
    return sorted(found)


def split_kept(entries):
    """A list of what is kept from panels, as (headers and folders, names): an entry with a slash
    is a path, any other a name."""
    return [e for e in entries if '/' in e], [e for e in entries if '/' not in e]


def area_violations(root, areas, layers, composition_root, banned_includes=(), banned_names=(), banned_in=()):
    """Every breach of the area rule, as (including file or folder, written include, reason).
    `banned_in` holds (some areas and files, what is kept from them) for what only those may not
    use: a file is named by its path under the root."""
    problems = []
    for scope, _ in banned_in:
        for name in scope:
            if name not in areas and not ('/' in name and os.path.isfile(os.path.join(root, name))):
                problems.append((name, '', 'is given what it may not use but is neither a panel area nor a file'))
    folders = {d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d))}
    named = list(areas) + list(layers) + [composition_root]
    for name in sorted(set(named)):
        if name not in folders:
            problems.append((name, '', 'is named in the rule but is no folder of the root'))
    for name in sorted(set(areas) & set(layers)):
        problems.append((name, '', 'is named both as a panel area and as a layer'))
    if composition_root in areas or composition_root in layers:
        problems.append((composition_root, '', 'is named as the composition root and as an area or a layer'))
    for name in sorted(folders - set(named)):
        problems.append((name, '', 'is neither a panel area nor a layer: name it in the area rule, as a panel '
                                   '(--areas: includes layers, never another area) or as shared code beneath '
                                   'the panels (--layers: includes no area)'))
    for base, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(base, name)
            rel = os.path.relpath(path, root)
            own = rel.split(os.sep, 1)[0] if os.sep in rel else ''
            with open(path, encoding='utf-8', errors='replace') as f:
                text = f.read()
            includes, names = (list(banned_includes), list(banned_names)) if own in areas else ([], [])
            for scope, kept in banned_in:
                if own in areas and own in scope or rel.replace(os.sep, '/') in scope:
                    more_includes, more_names = split_kept(kept)
                    includes += more_includes
                    names += more_names
            user = f'panel area {own}' if own in areas else rel
            for line, used, entry in banned_uses(root, path, text, includes, names):
                kind = 'a header' if used.startswith('#') else 'a name'
                problems.append((f'{rel}:{line}', used, f'{user} uses {kind} kept from the panels ({entry})'))
            for written, target in resolved_includes(root, path, text):
                head = target.split(os.sep, 1)[0] if os.sep in target else ''
                if head == own:
                    continue
                if own in areas and head in areas:
                    problems.append((rel, written, f'panel area {own} includes panel area {head}'))
                elif head in areas and own != composition_root:
                    problems.append((rel, written, f'{own or "the root"}, a layer beneath the panel areas, includes panel area {head}'))
                elif head == composition_root:
                    problems.append((rel, written, f'{own or "the root"} includes the composition root'))
    return problems


NAMESPACE_OPEN = re.compile(r'\bnamespace\s+([A-Za-z_][\w:]*)?\s*\{|[{}]')
FORWARD_DECLARATION = re.compile(r'(?:\btemplate\s*<[^;{}]*>\s*)?'
                                 r'\b(?:class|struct|union|enum(?:\s+class|\s+struct)?)\s+\w+(?:\s*:\s*[\w:]+)?\s*;')


def declared_namespaces(text):
    """The named namespaces a file declares something in, by their whole names (`a::b` for
    `namespace a { namespace b {`): a block that holds only forward declarations, or only other
    namespaces, declares nothing of its own there; an unnamed namespace counts as its enclosing one."""
    code = without_comments(text)
    # each frame: the whole name of a namespace block (None for any other brace), where its own
    # text starts, and its own text so far
    frames, found = [], set()
    outside = [('', 0, [])]
    at = 0
    for match in NAMESPACE_OPEN.finditer(code):
        top = frames[-1] if frames else outside[0]
        if top[0] is not None:
            top[2].append(code[at:match.start()])
        at = match.end()
        if match.group(0) == '}':
            if frames:
                name, _, own = frames.pop()
                if name is None and frames and frames[-1][0] is not None:
                    # a body closed: what it belonged to was more than a forward declaration
                    frames[-1][2].append('{}')
                elif name and FORWARD_DECLARATION.sub('', ''.join(own)).strip():
                    found.add(name)
            continue
        enclosing = frames[-1][0] if frames else ''
        if match.group(0) == '{' or enclosing is None:
            frames.append((None, at, []))
            continue
        written = match.group(1)
        if written is None:
            # an unnamed namespace: what it holds is its enclosing namespace's
            frames.append((enclosing, at, top[2] if frames else []))
        else:
            frames.append((f'{enclosing}::{written}' if enclosing else written, at, []))
    return found


def namespace_violations(root, folders, foreign=()):
    """Every file of the given folders that declares in a namespace not its folder's, as (file,
    namespace, reason); `foreign` holds the (file, namespace) pairs allowed all the same, each
    of which must still be needed."""
    problems = []
    allowed = set(foreign)
    used = set()
    for folder in folders:
        if not os.path.isdir(os.path.join(root, folder)):
            problems.append((folder, '', 'is to declare its own namespace but is no folder of the root'))
            continue
        own = re.compile(r'^\w+::' + re.escape(folder) + r'(::\w+)*$')
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(base, name)
                rel = os.path.relpath(path, root).replace(os.sep, '/')
                with open(path, encoding='utf-8', errors='replace') as f:
                    text = f.read()
                for namespace in sorted(declared_namespaces(text)):
                    if own.match(namespace):
                        continue
                    if (rel, namespace) in allowed:
                        used.add((rel, namespace))
                        continue
                    problems.append((rel, namespace, f'declares in {namespace}, not in its folder\'s namespace '
                                                     f'({folder} under the project\'s)'))
    for rel, namespace in sorted(allowed - used):
        problems.append((rel, namespace, f'is let declare in {namespace} but no longer does: strike it from the list'))
    return problems


def forbidden_includes(root, forbid):
    """Every include by which a folder reaches what it must not, as (including file, written
    include, reason). `forbid` maps a folder of `root` to the places it may not include: a folder
    of `root` by name, or a directory outside it (another source root, such as the engine's),
    whose files an include names as written (the include path holds that root too)."""
    problems = []
    folders = {d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d))}
    for layer, places in sorted(forbid.items()):
        if layer not in folders:
            problems.append((layer, '', 'is given places it may not include but is no folder of the root'))
            continue
        inside = [p for p in places if p in folders]
        outside = [p for p in places if p not in folders]
        for place in outside:
            if not os.path.isdir(place):
                problems.append((layer, '', f'may not include {place}, which is neither a folder of the root '
                                            'nor a directory'))
        outside = [p for p in outside if os.path.isdir(p)]
        for base, _, files in os.walk(os.path.join(root, layer)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(base, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding='utf-8', errors='replace') as f:
                    text = f.read()
                for written, target in resolved_includes(root, path, text):
                    head = target.split(os.sep, 1)[0] if os.sep in target else ''
                    if head in inside:
                        problems.append((rel, written, f'{layer} may not include {head}'))
                for written in INCLUDE.findall(text):
                    for place in outside:
                        if os.path.isfile(os.path.join(place, written[1:-1])):
                            problems.append((rel, written, f'{layer} may not include {place}'))
    return problems


def check_areas(root, areas, layers, composition_root, forbid=None, banned_includes=(), banned_names=(), banned_in=(),
                namespaced=(), foreign=()):
    problems = area_violations(root, areas, layers, composition_root, banned_includes, banned_names, banned_in) \
        if composition_root else []
    problems += forbidden_includes(root, forbid or {})
    problems += namespace_violations(root, namespaced, foreign) if namespaced else []
    if not problems:
        if composition_root:
            kept = f'; none uses the {len(banned_includes)} headers and {len(banned_names)} names kept from them' \
                if banned_includes or banned_names else ''
            print(f'{root}: {len(areas)} panel areas over {len(layers)} layers, none includes another; '
                  f'only {composition_root} joins them{kept}')
            for scope, entries in banned_in:
                print(f'{root}: {", ".join(scope)} use none of {", ".join(entries)}')
        for layer, places in sorted((forbid or {}).items()):
            print(f'{root}: {layer} includes nothing of {", ".join(places)}')
        if namespaced:
            print(f'{root}: the files of {", ".join(namespaced)} declare in their folders\' namespaces'
                  + (f', but for the {len(foreign)} listed' if foreign else ''))
        return 0
    print(f'Include rule broken in {root}:')
    for where, written, reason in problems:
        if not written or not written[0] in '#"<':
            print(f'  {where}: {reason}')
        elif written.startswith('#'):
            print(f'  {where}: {written}: {reason}')
        else:
            print(f'  {where}: #include {written}: {reason}')
    return 1


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def self_test():
    """The area rule on a small tree: it passes as laid out, and fails on each planted include and
    on each folder the rule does not name."""
    areas = ['mixer', 'editor']
    layers = ['ui', 'app']
    failures = []

    def found_in(rel, *rule):
        return any(where == rel for where, _, _ in area_violations(tmp, *rule))

    def plant_each(planted, caught):
        """Writes each planted file alone, asks `caught` whether the rule names it, and takes it away."""
        for rel, text, what in planted:
            write(tmp, rel, text)
            found = caught(rel)
            os.remove(os.path.join(tmp, rel))
            if not found:
                failures.append(f'not caught: {what} ({rel}: {text.strip()})')

    with tempfile.TemporaryDirectory() as tmp:
        write(tmp, 'ui/button.hpp', '#pragma once\n#include <vector>\n')
        write(tmp, 'app/state.hpp', '#pragma once\n#include "ui/button.hpp"\n#include <ui/button.hpp>\n')
        write(tmp, 'mixer/strip.hpp', '#pragma once\n#include "app/state.hpp"\n#include <ui/button.hpp>\n')
        write(tmp, 'mixer/strip.cpp', '#include "mixer/strip.hpp"\n#include "strip.hpp"\n')
        write(tmp, 'editor/page.cpp', '#include "ui/button.hpp"\n#include "editor/page.cpp"\n')
        # A library header whose path starts like a folder of the tree is no edge to it.
        write(tmp, 'editor/lib.cpp', '#include <mixer/none_of_ours.hpp>\n')
        write(tmp, 'window/frame.cpp', '#include "mixer/strip.hpp"\n#include <editor/page.cpp>\n')
        if area_violations(tmp, areas, layers, 'window'):
            failures.append('the clean fixture was refused')
        planted = [
            ('editor/planted.cpp', '#include "mixer/strip.hpp"\n', 'an area including another area'),
            ('editor/planted.cpp', '#include "../mixer/strip.hpp"\n', 'the same, written relative'),
            ('editor/planted.cpp', '  #  include "mixer/strip.hpp"\n', 'the same, spaced'),
            ('editor/planted.cpp', '#include <mixer/strip.hpp>\n', 'the same, in angle brackets'),
            ('editor/planted.cpp', '#include<mixer/strip.hpp>\n', 'the same, in angle brackets unspaced'),
            ('app/planted.hpp', '#include "window/frame.cpp"\n', 'a layer including the composition root'),
            ('app/planted.hpp', '#include <window/frame.cpp>\n', 'the same, in angle brackets'),
            ('app/planted.hpp', '#include "mixer/strip.hpp"\n', 'a layer including a panel area'),
            ('app/planted.hpp', '#include <mixer/strip.hpp>\n', 'the same, in angle brackets'),
        ]
        plant_each(planted, lambda rel: found_in(rel, areas, layers, 'window'))
        # A folder nobody named is refused, even one that includes nothing and that nothing includes.
        write(tmp, 'fresh/tool.hpp', '#pragma once\n')
        if not found_in('fresh', areas, layers, 'window'):
            failures.append('a folder named neither an area nor a layer passed')
        os.remove(os.path.join(tmp, 'fresh/tool.hpp'))
        os.rmdir(os.path.join(tmp, 'fresh'))
        if not found_in('gone', areas + ['gone'], layers, 'window'):
            failures.append('a named area that does not exist passed')
        if not found_in('gone', areas, layers + ['gone'], 'window'):
            failures.append('a named layer that does not exist passed')
        if not found_in('ui', areas + ['ui'], layers, 'window'):
            failures.append('a folder named both an area and a layer passed')
        if area_violations(tmp, areas, layers, 'window'):
            failures.append('the fixture was not clean again after the planted includes left')
        # A layer of sub-folders is one layer: its parts include each other, and each part is held
        # to the rule as the layer is, however deep it sits.
        nested = layers + ['net']
        write(tmp, 'net/client/http.hpp', '#pragma once\n#include "ui/button.hpp"\n')
        write(tmp, 'net/jobs/job.hpp', '#pragma once\n#include "net/client/http.hpp"\n#include "../client/http.hpp"\n')
        write(tmp, 'mixer/uses_net.cpp', '#include "net/jobs/job.hpp"\n')
        if area_violations(tmp, areas, nested, 'window'):
            failures.append('a layer whose sub-folders include each other was refused, or its sub-folders were '
                            'taken for unnamed folders')
        planted = [
            ('net/jobs/planted.cpp', '#include "mixer/strip.hpp"\n', 'a layer\'s sub-folder including a panel area'),
            ('net/jobs/deep/planted.cpp', '#include <mixer/strip.hpp>\n', 'the same, one folder further down'),
            ('net/client/planted.hpp', '#include "../../window/frame.cpp"\n',
             'a layer\'s sub-folder including the composition root, relative'),
        ]
        plant_each(planted, lambda rel: found_in(rel, areas, nested, 'window'))
        os.rmdir(os.path.join(tmp, 'net/jobs/deep'))
        if not found_in('net', areas, layers, 'window'):
            failures.append('a folder of sub-folders named neither an area nor a layer passed')
        os.remove(os.path.join(tmp, 'mixer/uses_net.cpp'))
        for rel in ('net/jobs/job.hpp', 'net/client/http.hpp'):
            os.remove(os.path.join(tmp, rel))
        for rel in ('net/jobs', 'net/client', 'net'):
            os.rmdir(os.path.join(tmp, rel))
        # A layer kept from another source root's files and from a folder of its own root.
        with tempfile.TemporaryDirectory() as engine:
            write(engine, 'commands/command.hpp', '#pragma once\n')
            forbid = {'ui': [engine, 'app']}
            if forbidden_includes(tmp, forbid):
                failures.append('the clean fixture was refused with the layer kept from the engine')
            planted = [
                ('ui/planted.hpp', '#include "commands/command.hpp"\n', 'a layer including the other root'),
                ('ui/planted.hpp', '#include <commands/command.hpp>\n', 'the same, in angle brackets'),
                ('ui/deep/planted.cpp', ' # include "commands/command.hpp"\n', 'the same, spaced, one folder down'),
                ('ui/planted.hpp', '#include "app/state.hpp"\n', 'a layer including a folder it may not'),
                ('ui/planted.hpp', '#include "../app/state.hpp"\n', 'the same, written relative'),
            ]
            plant_each(planted, lambda rel: any(where == rel for where, _, _ in forbidden_includes(tmp, forbid)))
            if os.path.isdir(os.path.join(tmp, 'ui/deep')):
                os.rmdir(os.path.join(tmp, 'ui/deep'))
            # Another folder including the same header is no breach: the rule is the layer's own.
            write(tmp, 'mixer/engine_use.cpp', '#include "commands/command.hpp"\n')
            if forbidden_includes(tmp, forbid):
                failures.append('a folder the rule does not name was refused for including the engine')
            os.remove(os.path.join(tmp, 'mixer/engine_use.cpp'))
            if not forbidden_includes(tmp, {'ui': [os.path.join(engine, 'none')]}):
                failures.append('a forbidden place that does not exist passed')

        # What panels may not reach: the engine object's header (a folder of another root, so it
        # is matched as written), the link that owns it, and their names in code.
        kept = (['audio_engine/', 'engine_link/engine_link.hpp'], ['EngineLink', 'AudioEngine'])
        write(tmp, 'engine_link/engine_link.hpp', '#pragma once\nstruct EngineLink {};\n')
        layers_with_link = layers + ['engine_link']
        write(tmp, 'app/context.hpp', '#pragma once\n#include "audio_engine/audio_engine.hpp"\n'
                                      '#include "engine_link/engine_link.hpp"\nstruct Ctx { EngineLink& link; };\n')
        write(tmp, 'mixer/quiet.cpp', '// Reads what the EngineLink once handed out.\n'
                                      'const char* name = "AudioEngine";\nint EngineLinkage = 0;\n')
        if area_violations(tmp, areas, layers_with_link, 'window', *kept):
            failures.append('the clean fixture was refused once headers and names were kept from the panels '
                            '(a layer may use them; a comment, a string or a longer name is no use)')
        planted = [
            ('mixer/planted.cpp', '#include "audio_engine/audio_engine.hpp"\n', 2, 'a panel including the engine\'s header'),
            ('mixer/planted.cpp', '#include <audio_engine/audio_engine.hpp>\n', 2, 'the same, in angle brackets'),
            ('mixer/planted.cpp', '#include "../engine_link/engine_link.hpp"\n', 2, 'a panel including the link, relative'),
            ('mixer/planted.cpp', 'void draw(EngineLink& link);\n', 2, 'a panel naming EngineLink&'),
            ('mixer/planted.cpp', '/* a\nblock */ audio_engine::AudioEngine* e = nullptr;\n', 3, 'a panel naming AudioEngine'),
        ]
        for rel, text, line, what in planted:
            write(tmp, rel, '#include "mixer/strip.hpp"\n' + text)
            found = [(where, used) for where, used, _ in area_violations(tmp, areas, layers_with_link, 'window', *kept)]
            os.remove(os.path.join(tmp, rel))
            if not any(where == f'{rel}:{line}' for where, _ in found):
                failures.append(f'not caught on its line {line}: {what} ({rel}: {text.strip()}); found {found}')

        # What only some areas may not use: the rest may still use it.
        scoped = [(['mixer'], ['app/document.hpp', 'app::Document'])]
        write(tmp, 'app/document.hpp', '#pragma once\nnamespace app { struct Document {}; }\n')
        write(tmp, 'editor/whole.cpp', '#include "app/document.hpp"\nvoid edit(app::Document& d);\n')
        write(tmp, 'mixer/inlet.cpp', '// Never the whole app::Document.\nstruct DocumentInlet;\nvoid f(app::DocumentInlet& i);\n')
        if area_violations(tmp, areas, layers_with_link, 'window', banned_in=scoped):
            failures.append('an area outside the scope, or a comment or a longer name in it, was refused')
        for rel, text, line, what in [
                ('mixer/planted.cpp', '#include "app/document.hpp"\n', 2, 'an area in the scope including the header'),
                ('mixer/planted.cpp', 'void edit(app::Document& d);\n', 2, 'an area in the scope naming the type')]:
            write(tmp, rel, '#include "mixer/strip.hpp"\n' + text)
            found = [where for where, _, _ in area_violations(tmp, areas, layers_with_link, 'window', banned_in=scoped)]
            os.remove(os.path.join(tmp, rel))
            if f'{rel}:{line}' not in found:
                failures.append(f'not caught on its line {line}: {what} ({rel}: {text.strip()}); found {found}')
        # A file of a layer named in the scope (an area's handle) is held to it; its folder is not.
        scoped = [(['mixer', 'app/mixer_context.hpp'], ['app/document.hpp', 'app::Document'])]
        write(tmp, 'app/other_context.hpp', '#pragma once\n#include "app/document.hpp"\n')
        for text, what in [('#include "app/document.hpp"\n', 'a handle in the scope including the header'),
                           ('struct Ctx { app::Document& d; };\n', 'a handle in the scope naming the type')]:
            write(tmp, 'app/mixer_context.hpp', '#pragma once\n' + text)
            found = [where for where, _, _ in area_violations(tmp, areas, layers_with_link, 'window', banned_in=scoped)]
            if found != ['app/mixer_context.hpp:2']:
                failures.append(f'{what}: expected its line alone, found {found}')
        os.remove(os.path.join(tmp, 'app/mixer_context.hpp'))
        os.remove(os.path.join(tmp, 'app/other_context.hpp'))
        for scope, what in [(['gone'], 'no panel area'), (['app/gone.hpp'], 'no file')]:
            if not found_in(scope[0], areas, layers_with_link, 'window', (), (), [(scope, ['X'])]):
                failures.append(f'a scope naming {what} passed')

        # A folder held to its namespace declares in it or below it; forward declarations of
        # another's types, an unnamed namespace and a comment are no declaration elsewhere.
        write(tmp, 'ui/names.hpp', '#pragma once\n// namespace proj::app { int x; }\n'
                                   'namespace proj::app {\nclass App;\nenum class Mode : int;\ntemplate <class T, int N> struct Tag;\n}\n'
                                   'namespace proj::ui {\nnamespace {\nint hidden = 0;\n}\nstruct Button {};\n'
                                   'namespace detail { int depth = 0; }\n}\n'
                                   'namespace proj {\nnamespace ui {\nvoid draw();\n}\n}\n')
        if namespace_violations(tmp, ['ui']):
            failures.append(f'a folder declaring in its own namespace alone was refused: {namespace_violations(tmp, ["ui"])}')
        planted = [
            ('ui/planted.hpp', 'namespace proj::app {\nstruct App {};\n}\n', 'a type defined in another folder\'s namespace'),
            ('ui/planted.hpp', 'namespace proj::app {\ntemplate <class T> struct Tag {};\n}\n', 'a class template defined there'),
            ('ui/planted.cpp', 'namespace proj::app {\nvoid App::draw() {}\n}\n', 'a member of its type defined there'),
            ('ui/planted.cpp', 'namespace proj {\nnamespace app {\nint count = 0;\n}\n}\n', 'the same, nested'),
            ('ui/planted.cpp', 'namespace proj::uix {\nint count = 0;\n}\n', 'a namespace that only starts as the folder'),
            ('ui/deep/planted.cpp', 'namespace proj::app {\nnamespace {\nint count = 0;\n}\n}\n',
             'an unnamed namespace in another folder\'s, one folder down'),
        ]
        plant_each(planted, lambda rel: any(where == rel for where, _, _ in namespace_violations(tmp, ['ui'])))
        os.rmdir(os.path.join(tmp, 'ui/deep'))
        write(tmp, 'ui/bridge.cpp', 'namespace proj::app {\nint bridged = 0;\n}\n')
        if namespace_violations(tmp, ['ui'], [('ui/bridge.cpp', 'proj::app')]):
            failures.append('a file let declare in another namespace was refused')
        os.remove(os.path.join(tmp, 'ui/bridge.cpp'))
        if not namespace_violations(tmp, ['ui'], [('ui/bridge.cpp', 'proj::app')]):
            failures.append('a file let declare in another namespace that no longer does passed')
        if not namespace_violations(tmp, ['gone']):
            failures.append('a folder held to its namespace that does not exist passed')
        os.remove(os.path.join(tmp, 'ui/names.hpp'))
    for failure in failures:
        print(f'self-test: {failure}')
    if failures:
        return 1
    print('self-test: the clean fixture passes, and each planted include, forbidden include, kept header or '
          'name, unnamed folder and file declaring outside its folder\'s namespace is caught')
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
    forbid = {}
    while '--forbid' in argv:
        given = option(argv, '--forbid')
        layer, _, places = given.partition('=')
        if not layer or not places:
            raise SystemExit('--forbid needs LAYER=DIR[,DIR...]')
        forbid.setdefault(layer, []).extend(p for p in places.split(',') if p)
    banned_in = []
    while '--banned-in' in argv:
        given = option(argv, '--banned-in')
        scope, _, kept = given.partition('=')
        scope, kept = [a for a in scope.split(',') if a], [k for k in kept.split(',') if k]
        if not scope or not kept:
            raise SystemExit('--banned-in needs AREA[,AREA...]=ENTRY[,ENTRY...]')
        banned_in.append((scope, kept))
    namespaced = [f for f in (option(argv, '--namespaces-follow') or '').split(',') if f]
    foreign = []
    for entry in (option(argv, '--foreign-namespaces') or '').split(','):
        if entry:
            rel, _, namespace = entry.partition('=')
            if not rel or not namespace:
                raise SystemExit('--foreign-namespaces needs FILE=NAMESPACE[,FILE=NAMESPACE...]')
            foreign.append((rel, namespace))
    areas = option(argv, '--areas')
    layers = option(argv, '--layers')
    composition_root = option(argv, '--composition-root')
    banned_includes = option(argv, '--banned-includes')
    banned_names = option(argv, '--banned-names')
    if areas is None and layers is None and composition_root is None and (forbid or namespaced):
        if len(argv) != 1:
            print(__doc__.strip())
            return 2
        return check_areas(argv[0], [], [], None, forbid, namespaced=namespaced, foreign=foreign)
    if areas is not None or layers is not None or composition_root is not None:
        if not areas or not composition_root or len(argv) != 1:
            print(__doc__.strip())
            return 2
        names = lambda given: [a for a in (given or '').split(',') if a]
        return check_areas(argv[0], names(areas), names(layers), composition_root, forbid, names(banned_includes),
                           names(banned_names), banned_in, namespaced, foreign)
    show_edges = '--edges' in argv
    roots = [a for a in argv if a != '--edges']
    if not roots:
        print(__doc__.strip())
        return 2
    failed = False
    for root in roots:
        folders, edges = folder_edges(root)
        if show_edges:
            for (a, b), where in sorted(edges.items()):
                print(f'{a} -> {b}    ({where})')
            continue
        cycle = find_cycle(folders, edges)
        if cycle:
            failed = True
            print(f'Include cycle between folders of {root}:')
            for a, b in zip(cycle, cycle[1:]):
                print(f'  {a} -> {b}    ({edges[(a, b)]})')
        else:
            print(f'{root}: {len(folders)} folders, {len(edges)} edges, no cycle')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
