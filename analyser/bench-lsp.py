#!/usr/bin/env python3
"""Times the language server's answer to an edit on SWI-Prolog's library.

Usage: analyser/bench-lsp.py ANALYSER [RUNS] [top|tree]

Starts `ANALYSER --lsp` with SWI-Prolog's library/*.pl and boot/*.pl (top,
the 220 files; tree: the whole library/ and boot/ trees) as the program,
opens library/lists.pl, and then, RUNS times, changes its text (a clause
added, then taken away again) and asks for hover on append/3's head: the
answer comes once the analysis of the edited text is done (hover waits for
the documents as they are), so the time from the change to the answer is
the edit's latency. Prints a Markdown table (the first analysis, then best,
median and worst of the edits, with the diagnostics published each time)
and the messages of one edit, each with its time from the change (the
system's home written $SWI_HOME in them, so that they name no machine).
"""
import json
import os
import statistics
import subprocess
import sys
import time


def fail(line):
    """A bad command line: one line, status 2."""
    print(line, file=sys.stderr)
    sys.exit(2)


def main():
    usage = 'usage: bench-lsp.py ANALYSER [RUNS] [top|tree]'
    if not 2 <= len(sys.argv) <= 4 or (len(sys.argv) > 2 and not sys.argv[2].isdigit()) \
            or (len(sys.argv) > 3 and sys.argv[3] not in ('top', 'tree')):
        fail(usage)
    exe = sys.argv[1]
    if not os.access(exe, os.X_OK):
        fail('bench-lsp.py: %s is no program' % exe)
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    if runs < 1:
        fail(usage)
    corpus = sys.argv[3] if len(sys.argv) > 3 else 'top'
    home = subprocess.run(['swipl', '-g', 'current_prolog_flag(home,H),write(H),halt'],
                          capture_output=True, text=True, check=True).stdout
    if corpus == 'tree':
        files = [home + '/library', home + '/boot']
    else:
        files = sorted(os.path.join(home, d, f) for d in ('library', 'boot')
                       for f in os.listdir(os.path.join(home, d)) if f.endswith('.pl'))
    lists = home + '/library/lists.pl'
    server = subprocess.Popen([exe, '--lsp', '--'] + files, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    log = []  # (time, direction, message) of the edit being recorded
    recording = [None]

    def send(msg):
        body = json.dumps(msg).encode()
        if recording[0] is not None:
            log.append((time.monotonic() - recording[0], '->', msg))
        server.stdin.write(b'Content-Length: %d\r\n\r\n' % len(body) + body)
        server.stdin.flush()

    def receive():
        header = b''
        while not header.endswith(b'\r\n\r\n'):
            c = server.stdout.read(1)
            if not c:
                sys.exit('the server ended')
            header += c
        length = int([h for h in header.decode().split('\r\n') if h.lower().startswith('content-length')][0]
                     .split(':')[1])
        msg = json.loads(server.stdout.read(length))
        if recording[0] is not None:
            log.append((time.monotonic() - recording[0], '<-', msg))
        return msg

    def answer(id_):
        published = 0
        while True:
            m = receive()
            if m.get('method') == 'textDocument/publishDiagnostics':
                published += 1
            if m.get('id') == id_ and 'method' not in m:
                return m, published

    uri = 'file://' + lists
    text = open(lists, encoding='utf-8').read()
    head = next(i for i, l in enumerate(text.split('\n')) if l.startswith('append(['))
    send({'jsonrpc': '2.0', 'id': 1, 'method': 'initialize',
          'params': {'processId': os.getpid(), 'rootUri': None, 'capabilities': {}}})
    answer(1)
    t0 = time.monotonic()
    send({'jsonrpc': '2.0', 'method': 'initialized', 'params': {}})
    send({'jsonrpc': '2.0', 'method': 'textDocument/didOpen',
          'params': {'textDocument': {'uri': uri, 'languageId': 'prolog', 'version': 1, 'text': text}}})
    hover = {'textDocument': {'uri': uri}, 'position': {'line': head, 'character': 1}}
    send({'jsonrpc': '2.0', 'id': 2, 'method': 'textDocument/hover', 'params': hover})
    first_answer, first_published = answer(2)
    first = time.monotonic() - t0
    times, published = [], []
    for k in range(runs):
        edited = text + ('\nlsp_bench_edit(X) :- atom_length(X, _).\n' if k % 2 == 0 else '')
        if k == 0:
            recording[0] = time.monotonic()
        t = time.monotonic()
        send({'jsonrpc': '2.0', 'method': 'textDocument/didChange',
              'params': {'textDocument': {'uri': uri, 'version': k + 2}, 'contentChanges': [{'text': edited}]}})
        send({'jsonrpc': '2.0', 'id': 10 + k, 'method': 'textDocument/hover', 'params': hover})
        _, n = answer(10 + k)
        times.append(time.monotonic() - t)
        published.append(n)
        recording[0] = None
    send({'jsonrpc': '2.0', 'id': 99, 'method': 'shutdown'})
    answer(99)
    send({'jsonrpc': '2.0', 'method': 'exit'})
    status = server.wait()

    print('| corpus | files | first analysis | edit: best | median | worst | diagnostics published per edit |')
    print('|---|---|---|---|---|---|---|')
    print('| %s | %d | %.3f s | %.3f s | %.3f s | %.3f s | %d |' % (
        corpus, len(files), first, min(times), statistics.median(times), max(times), max(published)))
    print()
    print('The messages of the first edit (times from the change; the publishDiagnostics')
    print('of other files counted, not shown; exit status %d):' % status)
    print()
    print('```')
    skipped = 0
    for t, d, m in log:
        if m.get('method') == 'textDocument/publishDiagnostics' and m['params']['uri'] != uri:
            skipped += 1
            continue
        if skipped:
            print('%8.3f s %s %d publishDiagnostics of other files' % (t, '<-', skipped))
            skipped = 0
        shown = json.loads(json.dumps(m))
        if m.get('method') == 'textDocument/didChange':
            c = shown['params']['contentChanges'][0]
            c['text'] = '<the whole text of lists.pl, %d bytes, and a clause>' % len(c['text'])
        if m.get('method') == 'textDocument/publishDiagnostics':
            ds = shown['params']['diagnostics']
            if len(ds) > 2:
                shown['params']['diagnostics'] = ds[:2] + ['<%d more>' % (len(ds) - 2)]
        print('%8.3f s %s %s' % (t, d, json.dumps(shown, ensure_ascii=False).replace(home, '$SWI_HOME')))
    if skipped:
        print('         <- %d publishDiagnostics of other files' % skipped)
    print('```')


if __name__ == '__main__':
    main()
