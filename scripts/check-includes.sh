#!/usr/bin/env bash
# Checks the direction of the includes under src/ and fails (exit 1) when
#  - a file includes a module its own module may not use (the table below),
#  - the table itself, or the files, include each other in a circle,
#  - a file outside src/platform/<os>/ includes a desktop toolkit or OS API header.
# A module is a folder of src/; src/platform/<os>/ counts as a module of its own.
# Every module may include itself. To let a module use another one, add it to
# its line, lower layers only. Needs only bash, grep, sort and awk (mawk or gawk).
set -euo pipefail
cd "$(dirname "$0")/.."

# module: the modules it may include. Listed from the bottom layer up.
allowed_table='
base:
log: base
text: base
sensitive: base
storage: base sensitive
clipboard: base log storage
ai: base log text
actions: base text storage ai
snippets: base text
shell: base
commands: base log text sensitive storage clipboard actions snippets ai shell
platform: base log storage clipboard ai shell
platform/linux: base log storage clipboard ai shell platform
platform/windows: base log storage clipboard ai shell platform
app: base log text sensitive storage clipboard actions snippets ai shell commands platform
'

# Headers only the platform adapters may include.
toolkit_headers='^(X11/|gtk/|gdk/|glib|gio/|gmodule|webkit|libsecret/|windows\.h|winuser\.h)'

# One line per include: "<file> <quoted|angled> <included path>".
includes=$(grep -rEo '^[[:space:]]*#[[:space:]]*include[[:space:]]*("[^"]+"|<[^>]+>)' src \
             --include='*.h' --include='*.cc' --include='*.cpp' --include='*.hpp' |
           sed -E 's/:[[:space:]]*#[[:space:]]*include[[:space:]]*/ /; s/ "(.*)"$/ quoted \1/; s/ <(.*)>$/ angled \1/' |
           sort)

printf '%s\n' "$allowed_table" | awk -v toolkit="$toolkit_headers" -v includes="$includes" '
  # The module of a path below src/ (or of an include path, without "src/").
  function module_of(path,   parts, n) {
    n = split(path, parts, "/")
    if (parts[1] == "platform" && n > 2) return parts[1] "/" parts[2]
    return parts[1]
  }
  function unit_of(path) { sub(/\.(h|cc|cpp|hpp)$/, "", path); return path }
  # Removes nodes without outgoing edges (then without incoming ones) until none
  # is left; what remains lies on a circle. Edges are keys "from SUBSEP to".
  function circle_members(nodes, edges, out,   changed, a, b, key, pair, outdeg, indeg, alive, n) {
    for (a in nodes) alive[a] = 1
    do {
      changed = 0
      for (a in alive) { outdeg[a] = 0; indeg[a] = 0 }
      for (key in edges) {
        split(key, pair, SUBSEP)
        if ((pair[1] in alive) && (pair[2] in alive) && pair[1] != pair[2]) { outdeg[pair[1]]++; indeg[pair[2]]++ }
      }
      for (a in alive) if (outdeg[a] == 0 || indeg[a] == 0) { delete alive[a]; changed = 1 }
    } while (changed)
    n = 0
    for (a in alive) { out[a] = 1; n++ }
    return n
  }
  # The allowed table, from standard input.
  NF > 0 {
    module = $1; sub(/:$/, "", module)
    known[module] = 1
    for (i = 2; i <= NF; i++) { may[module, $i] = 1; table_edges[module, $i] = 1; referenced[$i] = 1 }
  }
  END {
    failed = 0
    for (m in referenced) if (!(m in known)) { print "check-includes: the table names an unknown module " m; failed = 1 }
    if (circle_members(known, table_edges, table_circle) > 0) {
      printf "check-includes: the allowed table goes in a circle through:"
      for (m in table_circle) printf " %s", m
      print ""
      failed = 1
    }
    count = split(includes, lines, "\n")
    for (i = 1; i <= count; i++) {
      if (split(lines[i], field, " ") < 3) continue
      file = field[1]; kind = field[2]; target = field[3]
      path = file; sub(/^src\//, "", path)
      from = module_of(path)
      if (!(from in known)) { print "check-includes: " file " is in a module the table does not list (" from ")"; failed = 1; continue }
      if (kind == "angled") {
        if (target ~ toolkit && from !~ /^platform\//) {
          print "check-includes: " file " includes <" target ">: only src/platform/<os>/ may use desktop toolkits"
          failed = 1
        }
        continue
      }
      to = module_of(target)
      if (!(to in known)) continue  # generated or relative files
      if (to != from && !((from, to) in may)) {
        print "check-includes: " file " includes \"" target "\", but " from " may not use " to
        failed = 1
      }
      # A file pair (x.h with x.cc) is one unit; units must not include each other in a circle.
      units[unit_of(path)] = 1
      units[unit_of(target)] = 1
      if (unit_of(path) != unit_of(target)) unit_edges[unit_of(path), unit_of(target)] = 1
    }
    if (circle_members(units, unit_edges, unit_circle) > 0) {
      printf "check-includes: these files include each other in a circle:"
      for (u in unit_circle) printf " %s", u
      print ""
      failed = 1
    }
    if (failed) exit 1
    print "check-includes: every include points down"
  }
'
