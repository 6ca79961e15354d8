#!/usr/bin/env python3
"""Checks a robdd-ground --sarif log before a CI job hands it on.

Usage: check-sarif.py LOG.sarif [SCHEMA.json]

The log must be JSON that the schema beside this script (sarif-schema.json,
a subset of the SARIF 2.1.0 format: what robdd-ground writes) accepts, and
what a schema cannot say must hold too: a result's ruleIndex names the rule
of the same id, rule ids are distinct, every uriBaseId is one of the run's
originalUriBaseIds, each of those is an absolute URI ending in "/", each URI
is a well-formed URI reference, and a region ends no earlier than it starts.
Prints one line per fault and ends with status 1 if there is one, 0 and a
summary line otherwise; 2 for a bad command line, a file it cannot read, or
no python3-jsonschema (Debian's package of the validator it uses).
"""
import json
import os
import re
import sys

# RFC 3986 characters of a URI reference, and percent escapes.
URI_REF = re.compile(r"^(?:[A-Za-z0-9\-._~:/?#\[\]@!$&'()*+,;=]|%[0-9A-Fa-f]{2})*$")
ABSOLUTE_URI = re.compile(r"^[A-Za-z][A-Za-z0-9+.\-]*:")


def where(path):
    return "/".join(str(p) for p in path) or "(the log)"


def cross_checks(log):
    """The faults a schema cannot express, as (place, message) pairs."""
    faults = []

    def uri(value, place):
        if not URI_REF.match(value):
            faults.append((place, "%r is no well-formed URI reference" % value))

    for r, run in enumerate(log.get("runs", [])):
        rules = run.get("tool", {}).get("driver", {}).get("rules", [])
        ids = [rule.get("id") for rule in rules]
        for k, rule_id in enumerate(ids):
            if rule_id in ids[:k]:
                faults.append((["runs", r, "tool", "driver", "rules", k], "rule id %r given twice" % rule_id))
        bases = run.get("originalUriBaseIds", {})
        for name, loc in bases.items():
            place = ["runs", r, "originalUriBaseIds", name]
            value = loc.get("uri", "")
            uri(value, place)
            if not ABSOLUTE_URI.match(value) and "uriBaseId" not in loc:
                faults.append((place, "%r is not absolute" % value))
            if not value.endswith("/"):
                faults.append((place, "%r does not end with /" % value))
        for i, result in enumerate(run.get("results", [])):
            at = ["runs", r, "results", i]
            if "ruleIndex" in result and result["ruleIndex"] >= 0:
                k = result["ruleIndex"]
                if k >= len(rules):
                    faults.append((at, "ruleIndex %d, but there are %d rules" % (k, len(rules))))
                elif "ruleId" in result and ids[k] != result["ruleId"]:
                    faults.append((at, "ruleIndex %d is rule %r, not the ruleId %r" % (k, ids[k], result["ruleId"])))
            if "ruleId" not in result and result.get("ruleIndex", -1) < 0:
                faults.append((at, "neither ruleId nor ruleIndex"))
            for j, loc in enumerate(result.get("locations", [])):
                phys = loc.get("physicalLocation", {})
                art = phys.get("artifactLocation", {})
                place = at + ["locations", j, "physicalLocation"]
                if "uri" in art:
                    uri(art["uri"], place + ["artifactLocation"])
                if "uriBaseId" in art and art["uriBaseId"] not in bases:
                    faults.append((place, "uriBaseId %r is not among the run's originalUriBaseIds" % art["uriBaseId"]))
                reg = phys.get("region", {})
                if "endLine" in reg and reg["endLine"] < reg.get("startLine", 1):
                    faults.append((place + ["region"], "endLine before startLine"))
                if ("startColumn" in reg and "endColumn" in reg and reg.get("endLine", reg.get("startLine")) ==
                        reg.get("startLine") and reg["endColumn"] < reg["startColumn"]):
                    faults.append((place + ["region"], "endColumn before startColumn"))
    return faults


def main(argv):
    if len(argv) not in (2, 3):
        print("usage: check-sarif.py LOG.sarif [SCHEMA.json]", file=sys.stderr)
        return 2
    log_path = argv[1]
    schema_path = argv[2] if len(argv) == 3 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                              "sarif-schema.json")
    try:
        import jsonschema
    except ImportError:
        print("check-sarif.py: python3-jsonschema is not installed (apt-get install python3-jsonschema)",
              file=sys.stderr)
        return 2
    try:
        with open(schema_path, encoding="utf-8") as f:
            schema = json.load(f)
    except (OSError, ValueError) as e:
        print("check-sarif.py: cannot read the schema %s: %s" % (schema_path, e), file=sys.stderr)
        return 2
    try:
        with open(log_path, encoding="utf-8") as f:
            text = f.read()
    except (OSError, UnicodeDecodeError) as e:
        print("check-sarif.py: cannot read %s: %s" % (log_path, e), file=sys.stderr)
        return 2
    try:
        log = json.loads(text)
    except ValueError as e:
        print("%s: not JSON: %s" % (log_path, e))
        return 1
    validator = jsonschema.Draft7Validator(schema)
    faults = [(list(e.absolute_path), e.message) for e in validator.iter_errors(log)]
    if not faults:
        faults = cross_checks(log)
    for place, message in faults:
        print("%s: %s: %s" % (log_path, where(place), message))
    if faults:
        return 1
    results = sum(len(run.get("results", [])) for run in log["runs"])
    print("%s: a SARIF 2.1.0 log of %d run(s), %d result(s)" % (log_path, len(log["runs"]), results))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
