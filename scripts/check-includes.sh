#!/usr/bin/env bash
# Checks the #include lines of src/ and fails (exit 1) when
#  - a file of src/ includes a module its own module may not use (the layer table
#    below), however the include is spelled: every include is resolved to its file
#    as the compiler does (beside the including file first for "...", then src/
#    and tests/, which are on the include path);
#  - the layer table lets a module use one that README.md's layout table does not
#    list below it, or the table or the files include each other in a circle;
#  - a file of src/ includes a file of tests/ or bench/;
#  - a file of src/ includes a header that is not its module's to use: every header
#    that is no file of ours belongs to a family with its owners (the family table).
# tests/ and bench/ stand above every module and drive the real libraries directly
# (an X11 selection owner, a loopback HTTPS server, a look into the database): their
# own includes are not limited, they are only what src/ must never include.
# Needs only bash, grep, sed, find and awk (mawk or gawk).
set -euo pipefail
cd "$(dirname "$0")/.."

# module: the modules it may include. Listed from the bottom layer up. A module is
# a folder of src/; src/platform/<os>/ counts as a module of its own. Every module
# may include itself. A row grants only what the module uses, even below it: a
# module that stops using one loses the grant, so a new use is a decision here.
layer_table='
base:
log: base
text: base
sensitive:
storage: base sensitive
clipboard: base log storage
ai: base log text
actions: base text ai
snippets: base text
shell: base
commands: base log text storage clipboard actions snippets ai shell
platform: base log clipboard ai shell
platform/linux: base clipboard ai shell platform
platform/windows: base log clipboard ai shell platform
app: base log storage clipboard ai shell commands platform
'

# family: the headers (an extended regex on the included name) and the files of
# src/ that may include them (globs below src/; - for none). The first family whose
# headers match counts, and a header that matches none fails: a new library needs
# its line here first. Lines starting with # are notes.
family_table='
c++         ^[a-z_0-9]+$                                   *
c           ^(assert|ctype|errno|float|inttypes|limits|locale|math|setjmp|signal|stdarg|stddef|stdint|stdio|stdlib|string|time|uchar|wchar|wctype)\.h$  *
sqlite      ^sqlite3(ext)?\.h$                             storage/*
curl        ^curl/                                         platform/linux/*
secret      ^libsecret/                                    platform/linux/*
desktop     ^((X11|xcb|gtk|gdk|gdk-pixbuf|webkit2|jsc|glib|gio|gobject|gmodule|dbus|libsoup|cairo|pango)/|(glib|glib-unix|glib-object|gio|gmodule|xcb)\.h$)  platform/linux/*
# base names threads and appends to files for every layer, one file per system,
# and owns the descriptors every POSIX layer uses.
posix       ^(unistd|fcntl|poll|pwd|grp|dirent|dlfcn|spawn|syslog|termios|malloc|sys/.*|netinet/.*|arpa/.*)\.h$  platform/linux/* base/*_linux.cc base/unique_fd.h
win32       ^(win[a-z0-9_]*|[a-z]+api(set)?|shlobj|shlwapi|shobjidl|tlhelp32|commctrl|objbase|knownfolders|psapi|dwmapi|uxtheme|sddl|aclapi|userenv)\.h$  platform/windows/* base/*_win.cc
# main starts the program on a thread with a large stack, on Windows too (winpthreads).
threads     ^pthread\.h$                                   base/*_linux.cc app/main.cc
# The detectors and the text actions match with RE2; the case actions map with ICU.
re2         ^re2/                                          sensitive/* actions/*
icu         ^unicode/                                      text/* actions/*
fmt         ^fmt/                                          *
# Every other module uses the JSON type of base.
json        ^nlohmann/                                     base/json.h
brotli      ^brotli/                                       app/page_assets.cc
tests-only  ^((gtest|gmock|benchmark)/|httplib\.h$)        -
'

# One tagged stream: T layer table, F family table, R README, P every source file,
# I every include line ("file:line:text").
{
  printf '%s\n' "$layer_table" | sed 's/^/T /'
  printf '%s\n' "$family_table" | sed 's/^/F /'
  sed 's/^/R /' README.md
  find src tests bench -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \
    -o -name '*.h.in' \) | sed 's/^/P /'
  { grep -rHnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' src \
      --include='*.h' --include='*.hpp' --include='*.c' --include='*.cc' --include='*.cpp' --include='*.h.in' ||
      true; } | sed 's/^/I /'
} | awk '
  function fail(message) { print "check-includes: " message; failed = 1 }
  # The module of a path below src/.
  function module_of(path,   parts, n) {
    n = split(path, parts, "/")
    if (parts[1] == "platform" && n > 2) return parts[1] "/" parts[2]
    return parts[1]
  }
  function unit_of(path) { sub(/\.(h|hpp|c|cc|cpp)$/, "", path); return path }
  # Folds "." and ".." out of a relative path; "" when it climbs out of the tree.
  function normalize(path,   parts, n, i, out, depth) {
    n = split(path, parts, "/")
    depth = 0
    for (i = 1; i <= n; i++) {
      if (parts[i] == "" || parts[i] == ".") continue
      if (parts[i] == "..") { if (depth == 0) return ""; depth--; continue }
      kept[++depth] = parts[i]
    }
    out = ""
    for (i = 1; i <= depth; i++) out = out (i > 1 ? "/" : "") kept[i]
    return out
  }
  function dir_of(path) { sub(/\/[^\/]*$/, "", path); return path }
  # The project file an include names, or "" for a header of a library or the system.
  function resolve(file, kind, name,   candidate) {
    if (kind == "quoted") { candidate = normalize(dir_of(file) "/" name); if (candidate in project) return candidate }
    candidate = normalize("src/" name); if (candidate in project) return candidate
    candidate = normalize("tests/" name); if (candidate in project) return candidate
    return ""
  }
  function glob_regex(glob) { gsub(/\./, "\\.", glob); gsub(/\*/, ".*", glob); return "^" glob "$" }
  # Removes nodes without outgoing edges (then without incoming ones) until none
  # is left; what remains lies on a circle. Edges are keys "from SUBSEP to".
  function circle_members(nodes, edges, out,   changed, a, key, pair, outdeg, indeg, alive, n) {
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
  function print_circle(message, members,   m) {
    printf "check-includes: %s:", message
    for (m in members) printf " %s", m
    print ""
    failed = 1
  }

  { tag = $1; sub(/^[^ ]+ /, "") }
  tag == "T" && NF > 0 {
    module = $1; sub(/:$/, "", module)
    known[module] = 1; table_order[++modules] = module
    for (i = 2; i <= NF; i++) { may[module, $i] = 1; table_edges[module, $i] = 1 }
  }
  tag == "F" && NF > 0 && $1 !~ /^#/ {
    families++
    family_name[families] = $1; family_headers[families] = $2; family_owners[families] = ""
    for (i = 3; i <= NF; i++) if ($i != "-") family_owners[families] = family_owners[families] " " glob_regex($i)
  }
  # README.md: the rows of the layout table that name src/ folders, top row first.
  tag == "R" && /^## / { in_layout = ($0 ~ /^## Layout/) }
  tag == "R" && in_layout && /^\| *`src\// {
    row++
    line = $0
    while (match(line, /`src\/[^`]*`/)) {
      folder = substr(line, RSTART + 5, RLENGTH - 6); sub(/\/$/, "", folder)
      readme_row[folder] = row
      line = substr(line, RSTART + RLENGTH)
    }
  }
  tag == "P" { project[$0] = 1; if ($0 ~ /\.in$/) project[substr($0, 1, length($0) - 3)] = 1 }
  tag == "I" {
    # "file:line:   #  include <name>"
    split($0, head, ":")
    n = ++includes
    include_file[n] = head[1]; include_line[n] = head[2]
    text = $0; sub(/^[^:]*:[^:]*:[[:space:]]*#[[:space:]]*include[[:space:]]*/, "", text)
    include_kind[n] = (substr(text, 1, 1) == "\"") ? "quoted" : "angled"
    match(text, /^["<][^">]*[">]/)
    include_name[n] = substr(text, 2, RLENGTH - 2)
    include_text[n] = substr(text, 1, RLENGTH)
  }

  END {
    # The layer table: every module it names is listed, in README.md too, and
    # every use it allows points down there.
    for (key in table_edges) {
      split(key, pair, SUBSEP)
      if (!(pair[2] in known)) fail("the layer table names an unknown module " pair[2])
    }
    for (i = 1; i <= modules; i++) {
      m = table_order[i]; top = m; sub(/\/.*/, "", top)
      readme_of[m] = (m in readme_row) ? readme_row[m] : ((top in readme_row) ? readme_row[top] : 0)
      if (!readme_of[m]) fail("README.md'"'"'s layout table does not list src/" m "/")
    }
    for (key in table_edges) {
      split(key, pair, SUBSEP)
      from = pair[1]; to = pair[2]
      if (!readme_of[from] || !readme_of[to] || index(from, to "/") == 1) continue  # a folder of its own module
      if (readme_of[to] <= readme_of[from])
        fail("the layer table lets " from " use " to ", which README.md'"'"'s layout table does not list below it")
    }
    if (circle_members(known, table_edges, table_circle) > 0)
      print_circle("the layer table goes in a circle through", table_circle)

    for (n = 1; n <= includes; n++) {
      file = include_file[n]; name = include_name[n]
      where = file ":" include_line[n] " includes " include_text[n]
      path = substr(file, 5)
      from = module_of(path)
      if (!(from in known)) { fail(file ": its module " from " is not in the layer table"); continue }
      target = resolve(file, include_kind[n], name)
      if (target != "") {
        if (target !~ /^src\//) { fail(where " (" target "): only tests and benchmarks may use it"); continue }
        to = module_of(substr(target, 5))
        if (to != from && !((from, to) in may)) fail(where " (" target "), but " from " may not use " to)
        # A file pair (x.h with x.cc) is one unit; units must not include each other in a circle.
        a = unit_of(file); b = unit_of(target)
        units[a] = 1; units[b] = 1
        if (a != b) unit_edges[a, b] = 1
        continue
      }
      owner = 0
      for (f = 1; f <= families && !owner; f++) if (name ~ family_headers[f]) owner = f
      if (!owner) { fail(where ", which is no file of ours and no family of the family table"); continue }
      count = split(family_owners[owner], globs, " ")
      allowed = 0
      for (g = 1; g <= count; g++) if (path ~ globs[g]) allowed = 1
      if (!allowed) fail(where ", but " family_name[owner] " headers are not for " from " (the family table)")
    }
    if (circle_members(units, unit_edges, unit_circle) > 0)
      print_circle("these files include each other in a circle", unit_circle)
    if (failed) exit 1
    print "check-includes: every include points down, and every library header is where it belongs"
  }
'
