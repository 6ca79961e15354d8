#!/usr/bin/env bash
# The manual page and `robdd-ground --help` list the same options, with the
# same defaults.
# Usage: manpage_options.sh ANALYSER MANPAGE
# Both lists are read, not written down here: from --help, every option
# named in the first column of an indented line starting with '-'; from the
# page, every option named in a .TP or .TQ head of the OPTIONS section. An
# option whose help text says "(default X" (or "default: X") must have the
# word X after the first "default" of its paragraph on the page (the help
# prints the defaults of options.h). The comparison is then checked on
# altered copies, so that a comparison which could not tell a missing
# option or another default fails too.
set -uo pipefail
analyser=$1 page=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Option names in a text, each one starting a word ("--x", "-x", "[--x").
option_names() { grep -oE '(^|[][[:space:]"(,|])--?[A-Za-z][A-Za-z0-9-]*' | sed 's/^[^-]*//'; }

help_options() {  # help text on stdin
  grep -E '^[[:space:]]+-' | sed -E 's/[[:space:]]{2,}[^-].*$//' | option_names | sort -u
}

page_options() {  # roff source on stdin
  awk '/^\.SH/ { in_opts = ($0 ~ /^\.SH +"?OPTIONS"?[[:space:]]*$/); next }
       in_opts && head { print; head = 0; next }
       in_opts && /^\.(TP|TQ)/ { head = 1 }' |
    sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\f(..//g' -e 's/\\&//g' |
    option_names | sort -u
}

# OPTION DEFAULT for each option whose text states a default: of the help
# text (an option's line and the indented lines after it), of the page (a
# .TP head's options and the paragraph after it).
help_defaults() {
  awk '/^[[:space:]]+-/ { flush(); opt = $1; sub(/,$/, "", opt); text = $0; next }
       /^[[:space:]]+[^-[:space:]]/ && opt != "" { text = text " " $0; next }
       { flush() }
       END { flush() }
       function flush() {
         if (opt != "" && match(text, /\(default:? [^ ,;)]+/)) {
           d = substr(text, RSTART, RLENGTH); sub(/^\(default:? /, "", d); print opt, d
         }
         opt = ""; text = ""
       }'
}
page_defaults() {
  sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\f(..//g' -e 's/\\&//g' |
    awk '/^\.SH/ { flush(); in_opts = ($0 ~ /^\.SH +"?OPTIONS"?[[:space:]]*$/); next }
         !in_opts { next }
         /^\.(TP|TQ)/ { if ($0 ~ /^\.TP/) flush(); head = 1; next }
         head { if (match($0, /--?[A-Za-z][A-Za-z0-9-]*/)) opts = opts " " substr($0, RSTART, RLENGTH); head = 0; next }
         { text = text " " $0 }
         END { flush() }
         function flush(   n, i, a, d) {
           if (opts != "" && match(text, /default:? [^ ,;).]+/)) {
             d = substr(text, RSTART, RLENGTH); sub(/^default:? /, "", d)
             n = split(opts, a, " ")
             for (i = 1; i <= n; i++) print a[i], d
           }
           opts = ""; text = ""
         }'
}

# Compares the help text in $1 with the page in $2; prints what differs.
same_options() {
  help_options < "$1" > "$tmp/h"
  page_options < "$2" > "$tmp/p"
  [ -s "$tmp/h" ] || { echo "no options found in the help text"; return 1; }
  local only_help only_page
  only_help=$(comm -23 "$tmp/h" "$tmp/p" | tr '\n' ' ')
  only_page=$(comm -13 "$tmp/h" "$tmp/p" | tr '\n' ' ')
  help_defaults < "$1" | sort > "$tmp/hd"
  page_defaults < "$2" | sort > "$tmp/pd"
  [ -s "$tmp/hd" ] || { echo "no defaults found in the help text"; return 1; }
  local other_default
  other_default=$(join "$tmp/hd" "$tmp/pd" -a 1 -e MISSING -o 0,1.2,2.2 | awk '$2 != $3 { print $1 " (--help " $2 ", page " $3 ")" }' | tr '\n' ' ')
  [ -z "$only_help$only_page$other_default" ] && return 0
  [ -n "$only_help" ] && echo "only in --help: $only_help"
  [ -n "$only_page" ] && echo "only in the manual page: $only_page"
  [ -n "$other_default" ] && echo "other defaults: $other_default"
  return 1
}

"$analyser" --help > "$tmp/help" || fail "--help exited with status $?"
[ -f "$page" ] || fail "no manual page $page"

same_options "$tmp/help" "$page" || fail "the manual page and --help list different options or defaults"
cp "$tmp/h" "$tmp/options"
cp "$tmp/hd" "$tmp/defaults"

# Altered copies: NAME | expected result | sed script for the help | for the page
cases=(
  "unchanged|same||"
  "page lacks --json (still named in OUTPUT)|differ||/^\\.TP\$/{N;/\\\\-\\\\-json/d}"
  "help gains a short option|differ|\$a\\  -q N                   quiet|"
  "help gains a second name on one line|differ|s/^  --json /  --json, --as-json /|"
  "both gain a short alias as a .TQ head|same|s/^  --json /  -J, --json /|/^\\.B \\\\-\\\\-json\$/a\\.TQ\\n.B \\\\-J"
  "page names --pretty in running text only|same||s/^Print the results as one JSON object/& (not \\\\fB\\\\-\\\\-pretty\\\\fR)/"
  "page gains a .TQ head --pretty|differ||/^\\.B \\\\-\\\\-json\$/a\\.TQ\\n.B \\\\-\\\\-pretty"
  "page states another default for --widen|differ||s/^nodes (default 2000;/nodes (default 3000;/"
  "help states another default for --file-timeout|differ|s/(default 60,/(default 90,/|"
  "page drops the default of -j|differ||s/ (default: one per core)//"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name want help_sed page_sed <<< "$c"
  sed -e "$help_sed" "$tmp/help" > "$tmp/help.alt"
  sed -e "$page_sed" "$page" > "$tmp/page.alt"
  if [ -n "$help_sed$page_sed" ] && cmp -s "$tmp/help" "$tmp/help.alt" && cmp -s "$page" "$tmp/page.alt"; then
    fail "altered copy '$name': the alteration did not apply"
  fi
  if same_options "$tmp/help.alt" "$tmp/page.alt" > "$tmp/log"; then got=same; else got=differ; fi
  [ "$got" = "$want" ] || { cat "$tmp/log"; fail "altered copy '$name': options $got, expected $want"; }
done

echo "manual page and --help list the same $(wc -l < "$tmp/options") options: $(tr '\n' ' ' < "$tmp/options")"
echo "with the same defaults: $(tr '\n' ' ' < "$tmp/defaults")"
