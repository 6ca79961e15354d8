#!/usr/bin/env bash
# The manual page and `robdd-ground --help` list the same options.
# Usage: manpage_options.sh ANALYSER MANPAGE
# Both lists are read, not written down here: from --help, every option
# named in the first column of an indented line starting with '-'; from the
# page, every option named in a .TP or .TQ head of the OPTIONS section. The
# comparison is then checked on altered copies, so that a comparison which
# could not tell a missing option fails too.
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

# Compares the help text in $1 with the page in $2; prints what differs.
same_options() {
  help_options < "$1" > "$tmp/h"
  page_options < "$2" > "$tmp/p"
  [ -s "$tmp/h" ] || { echo "no options found in the help text"; return 1; }
  local only_help only_page
  only_help=$(comm -23 "$tmp/h" "$tmp/p" | tr '\n' ' ')
  only_page=$(comm -13 "$tmp/h" "$tmp/p" | tr '\n' ' ')
  [ -z "$only_help$only_page" ] && return 0
  [ -n "$only_help" ] && echo "only in --help: $only_help"
  [ -n "$only_page" ] && echo "only in the manual page: $only_page"
  return 1
}

"$analyser" --help > "$tmp/help" || fail "--help exited with status $?"
[ -f "$page" ] || fail "no manual page $page"

same_options "$tmp/help" "$page" || fail "the manual page and --help list different options"
cp "$tmp/h" "$tmp/options"

# Altered copies: NAME | expected result | sed script for the help | for the page
cases=(
  "unchanged|same||"
  "page lacks --json (still named in OUTPUT)|differ||/^\\.TP\$/{N;/\\\\-\\\\-json/d}"
  "help gains a short option|differ|\$a\\  -q N                   quiet|"
  "help gains a second name on one line|differ|s/^  --json /  --json, --as-json /|"
  "both gain a short alias as a .TQ head|same|s/^  --json /  -J, --json /|/^\\.B \\\\-\\\\-json\$/a\\.TQ\\n.B \\\\-J"
  "page names --pretty in running text only|same||s/^Print the results as one JSON object/& (not \\\\fB\\\\-\\\\-pretty\\\\fR)/"
  "page gains a .TQ head --pretty|differ||/^\\.B \\\\-\\\\-json\$/a\\.TQ\\n.B \\\\-\\\\-pretty"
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
