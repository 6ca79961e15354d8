#!/usr/bin/env python3
"""The messages between an editor and robdd-ground --lsp for one edit.

Usage: analyser/lsp-transcript.py ANALYSER [PROJECT]

Runs `ANALYSER --lsp` on a copy of PROJECT (default: the project of the
language server's tests, analyser/tests/lsp/project) as its workspace, opens
shop.pl and waits for its diagnostics; then the edit: the line of the
warning mended (didChange with the whole text), the diagnostics that follow,
hover on the call of scale/3, and the code actions at total/2's first
clause; then shutdown and exit. Prints every message in full (the texts of
the document abbreviated), each with its direction (-> to the server, <-
from it) and, from the edit on, its time from the change; the project's
place is written $PROJECT. Ends with status 1 if the server's answers are
not the ones described (one warning before the edit, none after it, hover
and the code action as the Neovim test expects them).
"""
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time


def fail(line, status=2):
    print(line, file=sys.stderr)
    sys.exit(status)


def main():
    if len(sys.argv) not in (2, 3):
        fail('usage: lsp-transcript.py ANALYSER [PROJECT]')
    exe = os.path.abspath(sys.argv[1])
    if not os.access(exe, os.X_OK):
        fail('lsp-transcript.py: %s is no program' % sys.argv[1])
    here = os.path.dirname(os.path.abspath(__file__))
    source = sys.argv[2] if len(sys.argv) == 3 else os.path.join(here, 'tests', 'lsp', 'project')
    if not os.path.isfile(os.path.join(source, 'shop.pl')):
        fail('lsp-transcript.py: %s holds no shop.pl' % source)
    tmp = tempfile.mkdtemp()
    try:
        project = os.path.join(tmp, 'project')
        shutil.copytree(source, project)
        env = dict(os.environ, XDG_CACHE_HOME=os.path.join(tmp, 'cache'))
        return run(exe, project, env)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


WAIT = 60  # seconds for each awaited message: a guard against a hang, not a measurement


def run(exe, project, env):
    server = subprocess.Popen([exe, '--lsp'], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, bufsize=0)
    pending = bytearray()
    log = []  # (time from the edit or None, direction, message)
    start = [None]

    def note(direction, msg):
        log.append((None if start[0] is None else time.monotonic() - start[0], direction, msg))

    def send(msg):
        note('->', msg)
        body = json.dumps(msg, ensure_ascii=False).encode()
        server.stdin.write(b'Content-Length: %d\r\n\r\n' % len(body) + body)
        server.stdin.flush()

    def take(n, what):
        """n bytes from the server, or the end: the server ended or was silent for WAIT s."""
        deadline = time.monotonic() + WAIT
        while len(pending) < n:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([server.stdout], [], [], left)[0]:
                server.kill()
                fail('lsp-transcript.py: no %s from the server within %d s' % (what, WAIT), 1)
            chunk = os.read(server.stdout.fileno(), 65536)
            if not chunk:
                fail('lsp-transcript.py: the server ended while %s was awaited' % what, 1)
            pending.extend(chunk)
        out = bytes(pending[:n])
        del pending[:n]
        return out

    def receive(what):
        header = b''
        while not header.endswith(b'\r\n\r\n'):
            header += take(1, what)
        length = next(int(h.split(b':')[1]) for h in header.split(b'\r\n') if h.lower().startswith(b'content-length'))
        msg = json.loads(take(length, what))
        note('<-', msg)
        return msg

    def until(pred, what):
        while True:
            m = receive(what)
            if pred(m):
                return m

    shop = os.path.join(project, 'shop.pl')
    uri = 'file://' + shop
    text = open(shop, encoding='utf-8').read()
    lines = text.split('\n')
    bad = next(i for i, l in enumerate(lines) if 'atom_length(Name, N)' in l)
    send({'jsonrpc': '2.0', 'id': 1, 'method': 'initialize',
          'params': {'processId': None, 'rootUri': 'file://' + project, 'capabilities': {},
                     'workspaceFolders': [{'uri': 'file://' + project, 'name': 'project'}]}})
    until(lambda m: m.get('id') == 1, 'answer to initialize')
    send({'jsonrpc': '2.0', 'method': 'initialized', 'params': {}})
    send({'jsonrpc': '2.0', 'method': 'textDocument/didOpen',
          'params': {'textDocument': {'uri': uri, 'languageId': 'prolog', 'version': 1, 'text': text}}})
    first = until(lambda m: m.get('method') == 'textDocument/publishDiagnostics' and m['params']['uri'] == uri,
                  'diagnostics of shop.pl')
    ok = len(first['params']['diagnostics']) == 1

    # The edit: the warning's line mended.
    lines[bad] = lines[bad].replace('atom_length(Name, N)', 'atom_length(Label, N)')
    fixed = '\n'.join(lines)
    start[0] = time.monotonic()
    send({'jsonrpc': '2.0', 'method': 'textDocument/didChange',
          'params': {'textDocument': {'uri': uri, 'version': 2}, 'contentChanges': [{'text': fixed}]}})
    after = until(lambda m: m.get('method') == 'textDocument/publishDiagnostics' and m['params']['uri'] == uri
                  and m['params'].get('version') == 2, 'diagnostics of the edited shop.pl')
    ok = ok and after['params']['diagnostics'] == []
    call = next(i for i, l in enumerate(lines) if 'scale(' in l)
    send({'jsonrpc': '2.0', 'id': 2, 'method': 'textDocument/hover',
          'params': {'textDocument': {'uri': uri}, 'position': {'line': call, 'character': lines[call].index('scale') + 1}}})
    hover = until(lambda m: m.get('id') == 2, 'answer to hover')
    ok = ok and 'util:scale/3' in json.dumps(hover, ensure_ascii=False)
    total = next(i for i, l in enumerate(lines) if l.startswith('total('))
    send({'jsonrpc': '2.0', 'id': 3, 'method': 'textDocument/codeAction',
          'params': {'textDocument': {'uri': uri},
                     'range': {'start': {'line': total, 'character': 0}, 'end': {'line': total, 'character': 0}},
                     'context': {'diagnostics': []}}})
    actions = until(lambda m: m.get('id') == 3, 'answer to codeAction')
    ok = ok and any('total' in a.get('title', '') for a in actions.get('result') or [])
    send({'jsonrpc': '2.0', 'id': 4, 'method': 'shutdown'})
    until(lambda m: m.get('id') == 4, 'answer to shutdown')
    send({'jsonrpc': '2.0', 'method': 'exit'})
    try:
        status = server.wait(WAIT)
    except subprocess.TimeoutExpired:
        server.kill()
        fail('lsp-transcript.py: the server had not ended %d s after exit' % WAIT, 1)

    print('```')
    for t, d, m in log:
        shown = json.loads(json.dumps(m))
        if m.get('method') == 'textDocument/didOpen':
            shown['params']['textDocument']['text'] = '<the text of shop.pl, %d bytes>' % len(text.encode())
        if m.get('method') == 'textDocument/didChange':
            print('-- the edit: line %d mended; times from here' % (bad + 1))
            c = shown['params']['contentChanges'][0]
            c['text'] = '<the whole text of shop.pl, %d bytes, line %d now "%s">' % (
                len(c['text'].encode()), bad + 1, lines[bad].strip())
        when = '       ' if t is None else '%5.3f s' % t
        print('%s %s %s' % (when, d, json.dumps(shown, ensure_ascii=False).replace(project, '$PROJECT')))
    print('```')
    print()
    print('exit status of the server: %d' % status)
    if not ok or status != 0:
        print('lsp-transcript.py: the answers are not the ones described', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
