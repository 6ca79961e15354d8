// robdd-ground --lsp: a Language Server Protocol server (JSON-RPC 2.0 with
// Content-Length framing, LSP 3.17) on standard input and output. The
// workspace folders are the program; the options of the command line and
// those of initializationOptions.options apply to it. Every analysis runs in
// a process of its own, forked from the server, so that an edit that arrives
// while one runs supersedes it (the old process and its readers are
// stopped), and a fault of an analysis costs that analysis only.
#ifndef GROUNDNESS_LSP_H
#define GROUNDNESS_LSP_H

namespace ground {

// Serves until the client sends exit or closes standard input; returns the
// exit status (0 after shutdown and exit, 1 otherwise).
int serve_lsp(int argc, char **argv);

}  // namespace ground

#endif
