#!/usr/bin/env python3
"""Turns the JSON output of robdd_bench into BENCHMARKS.md and the data file
of the scaling plot.

Usage: report.py RESULTS.json OUT.md SCALING.dat COMMAND [PLOT_FILE]
"""
import json
import subprocess
import os
import sys
from collections import OrderedDict

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

DESCRIPTIONS = {
    "node_store/make_node_hit": "make_node for a triple that has a node (BuDDy: bdd_ite(x_v, t, e)), "
                                "with N live nodes in the table",
    "node_store/make_node_miss": "make_node for a new triple, N live nodes in the table",
    "node_store/churn": "make 65536 new nodes, drop them, collect until they are gone (timed)",
    "node_store/bytes_per_live_node": "memory per live node (ours: collector bytes handed out per node "
                                      "made; BuDDy: bytes bdd_init took per node slot, caches included)",
    "analysis/abstract_unify": "chains of 8 abstract_unify steps vs bdd_appex(f, bdd_biimp(v, cube), and, above)",
    "analysis/unify_stream": "the same unification steps as a stream of 4096 chains, no clean-up between batches: "
                             "each library collects when it decides to, inside the timing, and BuDDy keeps its caches",
    "analysis/restricted_glb": "restricted_glb vs bdd_appex(f, g, and, above)",
    "analysis/rename_perm": "renameArray through a permutation vs bdd_replace",
    "analysis/rename_merge": "renameArray with many-to-one and -1 entries vs bdd_veccompose(bdd_exist(f, dropped))",
    "analysis/abstract_exit": "abstract_exit (merging table) vs bdd_appex(ctx, veccompose(exist(f)), and, above)",
    "analysis/var_entailed": "var_entailed for every variable vs bdd_restrict(f, !v) == false",
    "analysis/vars_entailed_vs_support_tests": "vars_entailed vs one bdd_restrict test per support variable",
    "analysis/vars_entailed_vs_memo_walk": "vars_entailed vs a memoised walk of BuDDy's nodes (bdd_low/bdd_high)",
    "scaling/nqueens": "build the N-queens diagram (time per build)",
    "scaling/chain": "glb of two clause chains of n clauses (2n nodes, 2^n paths each)",
    "wide/iff_conj_array": "v <-> the conjunction of n variables (ascending) vs bdd_biimp(v, bdd_makeset)",
    "wide/iff_conj_unordered": "the same from the array reversed (the library sorts a copy) vs a sorted copy and "
                               "bdd_makeset",
    "wide/glb_array": "the conjunction of n variables vs bdd_makeset",
    "wide/rename_ascending": "renameArray of that conjunction through a table that keeps the order vs "
                             "bdd_replace (pair made once)",
    "wide/abstract_exit": "its exit into true with every variable projected, a call with fresh arguments, vs "
                          "bdd_appex(true, bdd_replace(f), and, targets)",
    "wide/conjoin_from_last": "the conjunction built one variable at a time from the last, as an analyser "
                              "conjoins a run of unifications",
    "wide/conjoin_from_first": "the same from the first, each step below all the others: quadratic in both",
    "wide/rename_reversed": "renameArray through a table that reverses the order, each variable placed below "
                            "the others: quadratic in both (the analyser takes a wide call's ground arguments "
                            "apart instead)",
}


def fmt_time(ns):
    if ns is None:
        return "-"
    if ns >= 1e9:
        return "%.2f s" % (ns / 1e9)
    if ns >= 1e6:
        return "%.2f ms" % (ns / 1e6)
    if ns >= 1e3:
        return "%.2f us" % (ns / 1e3)
    return "%.0f ns" % ns


def sh(cmd):
    try:
        return subprocess.run(cmd, shell=True, capture_output=True, text=True).stdout.strip()
    except OSError:
        return ""


def analyser_section():
    """The groundness analyser's figures, linked (they live in
    analyser/BENCHMARKS-analyser.md, written by analyser/bench.sh), as the last
    section."""
    return ["", "## robdd-ground: the analyser on SWI-Prolog's own library", "",
            "The analyser's figures (both backends, reading against the bare read,",
            "call patterns, documented modes, generated shapes, the soundness",
            "campaign) are in [analyser/BENCHMARKS-analyser.md](analyser/BENCHMARKS-analyser.md),",
            "measured by `analyser/bench.sh`."]


def main():
    if len(sys.argv) < 5:
        sys.stderr.write("usage: report.py RESULTS.json OUT.md SCALING.dat COMMAND [PLOT_FILE]\n")
        sys.exit(2)
    results, out_md, scaling_dat, command = sys.argv[1:5]
    plot = sys.argv[5] if len(sys.argv) > 5 else None
    with open(results) as f:
        data = json.load(f)
    ctx = data.get("context", {})

    # workload -> size -> lib -> record
    groups = OrderedDict()
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        name = b["name"].split("/iterations:")[0]
        parts = name.split("/")
        if len(parts) != 4:
            continue
        workload = parts[0] + "/" + parts[1]
        size, lib = parts[2], parts[3]
        ops = b.get("ops", 1.0) or 1.0
        per_op = b["real_time"] * UNIT_NS[b["time_unit"]] / ops
        rec = dict(b)
        rec["per_op_ns"] = per_op
        # with repetitions, the fastest run of each benchmark counts: other
        # processes on the machine only ever add time
        libs = groups.setdefault(workload, OrderedDict()).setdefault(size, {})
        if lib not in libs or per_op < libs[lib]["per_op_ns"]:
            libs[lib] = rec

    lines = []
    model = sh("lscpu | sed -n 's/^Model name: *//p' | head -1")
    cpus = sh("nproc")
    commit = sh("git rev-parse --short HEAD")
    dirty = sh("git status --porcelain --untracked-files=no -- robdd bench/*.cpp bench/*.h bench/CMakeLists.txt")
    lines.append("# Benchmarks: robdd against BuDDy")
    lines.append("")
    lines.append("Produced by `%s` (from one run; same inputs from fixed seeds for both libraries)." % command)
    lines.append("")
    lines.append("- Machine: %s, %s logical CPUs (`lscpu`, `nproc`)" % (model or "unknown", cpus or "?"))
    lines.append("- Commit: %s%s; run at %s" % (commit or "unknown", " (with local changes)" if dirty else "",
                                               ctx.get("date", "?")))
    lines.append("- Host set-up: `GC_INIT()`, `GC_expand_hp(%s MB)` initial heap, then `ZQ_ROBDD_initRep()`; "
                 "BuDDy: %s, `bdd_gbc_hook(NULL)`" % (ctx.get("initial_heap_mb", "?"), ctx.get("buddy_setup", "?")))
    lines.append("- Mode: %s. Each timed batch runs the operation on every input set of the workload; "
                 "between batches, untimed, BuDDy runs `bdd_gbc()` (which also empties its caches, so every "
                 "batch starts cold) and this library's host runs collections until the last batch's nodes are "
                 "all reclaimed. Collections that fall inside a batch are timed for both." % ctx.get("mode", "?"))
    lines.append("- The machine is shared with other work, so single timings vary by up to about 1.5x between runs; "
                 "Google Benchmark's warning that its library was built as DEBUG concerns Debian's build of "
                 "libbenchmark, not the code measured (this library is built in Release, BuDDy is Debian's).")
    lines.append("- Times are wall-clock per operation, the best of the run's repetitions of each benchmark; ratio = ours / BuDDy (below 1: we are faster). "
                 "`nodes/op`: nodes made per operation (BuDDy: growth of its live nodes over the batch).")
    lines.append("")

    goals = {"analysis": [], "generic": [], "entail_tests": [], "entail_walk": []}
    scaling_rows = OrderedDict()
    for workload, sizes in groups.items():
        lines.append("## %s" % workload)
        lines.append("")
        if workload in DESCRIPTIONS:
            lines.append(DESCRIPTIONS[workload] + ".")
            lines.append("")
        mem = workload.endswith("bytes_per_live_node")
        churn = workload.endswith("churn")
        if mem:
            lines.append("| live nodes | ours bytes/node | BuDDy bytes/node | ratio |")
            lines.append("|---|---|---|---|")
        elif churn:
            lines.append("| N | ours nodes/s | BuDDy nodes/s | time ratio |")
            lines.append("|---|---|---|---|")
        else:
            lines.append("| size | ours | BuDDy | ratio | ours nodes/op | BuDDy nodes/op |")
            lines.append("|---|---|---|---|---|---|")
        for size, libs in sizes.items():
            o, b = libs.get("ours"), libs.get("buddy")
            if mem:
                ob = o.get("bytes_per_node") if o else None
                bb = b.get("bytes_per_node") if b else None
                ratio = "%.2f" % (ob / bb) if ob and bb else "-"
                lines.append("| %s | %.1f | %.1f | %s |" % (size, ob or 0, bb or 0, ratio))
                continue
            ratio = o["per_op_ns"] / b["per_op_ns"] if o and b else None
            if churn:
                lines.append("| %s | %.3gM | %.3gM | %s |" % (size, (o or {}).get("nodes_per_s", 0) / 1e6,
                                                            (b or {}).get("nodes_per_s", 0) / 1e6,
                                                            "%.2f" % ratio if ratio else "-"))
                continue
            lines.append("| %s | %s | %s | %s | %s | %s |" % (
                size, fmt_time(o["per_op_ns"] if o else None), fmt_time(b["per_op_ns"] if b else None),
                "%.2f" % ratio if ratio else "-",
                "%.1f" % o["nodes_per_op"] if o and "nodes_per_op" in o else "-",
                "%.1f" % b["nodes_per_op"] if b and "nodes_per_op" in b else "-"))
            if ratio is None:
                continue
            n = int(size) if size.isdigit() else 0
            if workload.startswith("analysis/") and "entailed" not in workload and "stream" not in workload \
                    and n <= 64:
                goals["analysis"].append((ratio, workload, size))
            if workload.startswith("generic/") and n <= 16:
                goals["generic"].append((ratio, workload, size))
            if workload.startswith("analysis/vars_entailed_vs_support"):
                goals["entail_tests"].append((1.0 / ratio, workload, size))
            if workload.startswith("analysis/vars_entailed_vs_memo"):
                goals["entail_walk"].append((1.0 / ratio, workload, size))
            if workload.startswith("scaling/"):
                scaling_rows.setdefault(workload.split("/")[1], []).append(
                    (n, o["per_op_ns"] / 1e6, b["per_op_ns"] / 1e6))
        lines.append("")

    summary = ["## Goals", "", "| goal | worst case in this run | met |", "|---|---|---|"]
    if goals["analysis"]:
        r = max(goals["analysis"])
        summary.append("| analysis steps up to 64 variables: ratio <= 1.0 | %.2f (%s/%s) | %s |"
                       % (r[0], r[1], r[2], "yes" if r[0] <= 1.0 else "no"))
    if goals["generic"]:
        r = max(goals["generic"])
        summary.append("| generic operations up to 16 variables: ratio <= 1.5 | %.2f (%s/%s) | %s |"
                       % (r[0], r[1], r[2], "yes" if r[0] <= 1.5 else "no"))
    for key, how in (("entail_tests", "BuDDy testing each support variable"),
                     ("entail_walk", "a memoised walk of BuDDy's nodes")):
        if goals[key]:
            r = min(goals[key])
            summary.append("| vars_entailed at least 4x faster than %s | %.2fx (%s/%s) | %s |"
                           % (how, r[0], r[1], r[2], "yes" if r[0] >= 4.0 else "no"))
    summary.append("")
    if plot:
        summary.append("Scaling plot: [%s](%s)" % (plot, plot))
        summary.append("")
    # goals right after the header
    head = lines.index("") if "" in lines else 0
    insert_at = [i for i, l in enumerate(lines) if l.startswith("## ")][0]
    lines[insert_at:insert_at] = summary

    lines += analyser_section()
    with open(out_md, "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(scaling_dat, "w") as f:
        for family, rows in scaling_rows.items():
            f.write("# %s: size ours_ms buddy_ms\n" % family)
            for n, ours, buddy in rows:
                f.write("%d %.6f %.6f\n" % (n, ours, buddy))
            f.write("\n\n")


if __name__ == "__main__":
    main()
