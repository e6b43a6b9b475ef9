#!/usr/bin/env bash
# Compiles every source of the program for Windows, so that a slip in a
# Windows branch (#ifdef Q_OS_WIN, _WIN32) shows here and not only on a
# Windows machine.
#
# Debian has no Qt built for Windows, so nothing is linked: each source is
# compiled with -fsyntax-only by the MinGW-w64 cross compiler, with the flags
# and include paths the normal build gives it (build/compile_commands.json),
# the generated headers of that build (version.h, the moc output) and the Qt
# headers of this machine. Those headers see _WIN32 from the cross compiler
# and so take their Windows branches (Q_OS_WIN); a probe checks that first.
# Flags that only hold for this Linux build go: Linux-only defines
# (libsystemd), Linux system include folders, the linux-g++ mkspec (replaced
# by win32-g++), -fPIC, optimisation and debug information.
#
# Checked: the sources of host/ (its libraries, core/ and window/), link/, inbound/,
# status/, outbound/, update/, main.cpp, and the moc output of their targets.
# Not checked, each named in the output: the tests (tests/) and the helper
# programs in tools/ (the driver simulator, windowshot), which are not shipped.
#
#   tools/check-windows.sh              install the cross compiler, make sure the
#                                       normal build is there, check every source
#   tools/check-windows.sh --self-test  plant a misspelt Windows call in a copy of
#                                       host/platform/platform_process.cpp and check that
#                                       the check fails on it (no install, no build)
#   KORVEL_BUILD_DIR      the normal build (default build)
#   KORVEL_WINDOWS_JOBS   compilers run at the same time (default: the cores)
#
# One line per failing file with its first error; exits non-zero on any
# failure. Warnings are shown (one line per file) but do not fail the check,
# as in the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build="${KORVEL_BUILD_DIR:-build}"
jobs="${KORVEL_WINDOWS_JOBS:-$(nproc)}"
export KORVEL_WINDOWS_CXX=x86_64-w64-mingw32-g++-posix
export LC_ALL=C

# Sources whose Windows branch cannot be compiled here for a reason that is
# not a fault, such as a Windows header the cross compiler lacks:
# [path]="reason". Each is named in the output; none is left out silently.
declare -A not_checkable=(
)

mode=check
case "${1:-}" in
  "") ;;
  --self-test) mode=self-test ;;
  *) echo "usage: $0 [--self-test]" >&2; exit 2 ;;
esac

if [ "$mode" = check ]; then
  tools/install-deps.sh --windows
  if [ ! -f "$build/build.ninja" ] || [ ! -f "$build/compile_commands.json" ]; then
    [ "$build" = build ] || { echo "no configured build in $build" >&2; exit 1; }
    tools/build.sh
  else
    # The program's moc output and version header as the sources now need them.
    cmake --build "$build" --target KorvelVela
  fi
fi
command -v "$KORVEL_WINDOWS_CXX" >/dev/null || { echo "$KORVEL_WINDOWS_CXX missing: tools/install-deps.sh --windows" >&2; exit 1; }
[ -f "$build/compile_commands.json" ] || { echo "$build/compile_commands.json missing: tools/build.sh" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Writes, for each source of the program, a response file with its Windows
# flags ($work/N.rsp) and a line "path<TAB>response file<TAB>source" in
# $work/plan; the sources that are not checked go to $work/skipped, one
# "path: reason" a line.
for path in "${!not_checkable[@]}"; do printf '%s\t%s\n' "$path" "${not_checkable[$path]}"; done >"$work/not-checkable"
python3 - "$root" "$build" "$work" <<'EOF'
import json, os, shlex, sys

root, build, work = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
program = ("host/", "link/", "inbound/", "status/", "outbound/", "update/", "main.cpp")
helpers = {"tools/simulator/": "helper program for tests and demonstrations, not shipped",
           "tools/windowshot/": "helper program for the README's pictures, not shipped"}
# Libraries of this machine that a Windows build finds only where they are
# installed for Windows: libsystemd never, libsodium from a Windows package.
# Debian has no libsodium for MinGW-w64, so its Windows branch (the build that
# refuses every update list) is the one checked here.
linux_only_defines = {"KORVEL_HAVE_LIBSYSTEMD", "KORVEL_HAVE_SODIUM"}
qt_headers = "/usr/include/x86_64-linux-gnu/qt6"
not_checkable = dict(line.rstrip("\n").split("\t", 1) for line in open(os.path.join(work, "not-checkable")))

def relative(path):
    return os.path.relpath(path, root)

def source_path(file):
    """Where a source stands in the repository; moc output counts as the folder of its target."""
    if file.startswith(build + "/"):
        inside = os.path.relpath(file, build)
        return "main.cpp" if inside.startswith("KorvelVela_autogen/") else inside
    return relative(file)

def reason_not_checked(path):
    if path in not_checkable:
        return "not checkable here: " + not_checkable[path]
    if path.startswith("tests/"):
        return "test"
    for folder, why in helpers.items():
        if path.startswith(folder):
            return why
    if not path.startswith(program):
        return "outside the program's folders"
    return None

def include_dir_kept(folder):
    # The cross compiler brings its own C library and Windows headers.
    return not folder.startswith("/usr/include") or folder.startswith(qt_headers)

def windows_flags(arguments):
    flags, args = [], iter(arguments[1:])
    for a in args:
        if a in ("-o", "-c"):
            next(args)
        elif a == "-fPIC" or a == "-g" or a.startswith("-O"):
            pass
        elif a.startswith("-D") and a[2:].split("=")[0] in linux_only_defines:
            pass
        elif a in ("-I", "-isystem"):
            folder = next(args)
            if include_dir_kept(folder):
                flags += [a, folder.replace("/mkspecs/linux-g++", "/mkspecs/win32-g++")]
        elif a.startswith("-I"):
            if include_dir_kept(a[2:]):
                flags.append(a)
        else:
            flags.append(a)
    return flags

def response_line(arg):
    return "".join("\\" + c if c in " \t'\"\\" else c for c in arg)

entries = json.load(open(os.path.join(build, "compile_commands.json")))
seen, plan, skipped = set(), [], []
for entry in entries:
    file = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    path = source_path(file)
    label = relative(file) if file.startswith(build + "/") else path
    if label in seen:
        continue
    seen.add(label)
    reason = reason_not_checked(path)
    if reason:
        skipped.append((label, reason))
        continue
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    rsp = os.path.join(work, "%d.rsp" % len(plan))
    with open(rsp, "w") as f:
        f.write("\n".join(response_line(a) for a in windows_flags(arguments)) + "\n")
    plan.append((label, rsp, file))

# Program sources that no target compiles are named too.
sources = [p for p in program if os.path.isfile(os.path.join(root, p))]
for folder in program:
    for dirpath, _, files in os.walk(os.path.join(root, folder)):
        sources += [relative(os.path.join(dirpath, name)) for name in sorted(files)]
for path in sources:
    if path.endswith(".cpp") and path not in seen and reason_not_checked(path) is None:
        skipped.append((path, "compiled by no target of the build"))

with open(os.path.join(work, "plan"), "w") as f:
    f.writelines("%s\t%s\t%s\n" % p for p in plan)
with open(os.path.join(work, "skipped"), "w") as f:
    f.writelines("%s: %s\n" % s for s in skipped)
EOF

# Compiles one source for Windows: one line "FAIL path: first error" and a
# non-zero exit when it does not compile, one line "WARN path: first warning"
# when it compiles with warnings, else nothing.
check_one() {  # path, response file, source, [extra flags...]
  local path=$1 rsp=$2 source=$3 out first
  shift 3
  if out=$(nice "$KORVEL_WINDOWS_CXX" @"$rsp" "$@" -fsyntax-only "$source" 2>&1); then
    first=$(grep -m1 -E 'warning:' <<<"$out" || true)
    [ -z "$first" ] || printf 'WARN %s: %s\n' "$path" "${first#"$KORVEL_WINDOWS_ROOT/"}"
    return 0
  fi
  first=$(grep -m1 -E '(fatal )?error:' <<<"$out" || head -n1 <<<"$out")
  printf 'FAIL %s: %s\n' "$path" "${first#"$KORVEL_WINDOWS_ROOT/"}"
  return 1
}
export -f check_one
export KORVEL_WINDOWS_ROOT=$root

# The Qt headers must take their Windows branches, or every Windows branch
# of the program would go unseen while the check passes.
first_rsp=$(head -n1 "$work/plan" | cut -f2)
if ! printf '#include <QtGlobal>\n#if !defined(Q_OS_WIN) || defined(Q_OS_UNIX)\n#error not Windows\n#endif\n' |
     "$KORVEL_WINDOWS_CXX" @"$first_rsp" -fsyntax-only -x c++ - 2>"$work/probe"; then
  cat "$work/probe"
  echo "FAIL: the Qt headers do not see Windows (Q_OS_WIN) with $KORVEL_WINDOWS_CXX"
  exit 1
fi

if [ "$mode" = self-test ]; then
  # A misspelt Windows call in the Windows branch of the platform layer: the
  # Linux build never sees it, this check must.
  original=host/platform/platform_process.cpp
  line=$(grep -P "^\Q$original\E\t" "$work/plan") || { echo "FAIL: $original is not in the plan"; exit 1; }
  IFS=$'\t' read -r _ rsp _ <<<"$line"
  check_one "$original" "$rsp" "$root/$original" || { echo "FAIL: $original itself does not compile for Windows"; exit 1; }
  planted="$work/$(basename "$original")"
  sed 's/SetConsoleCtrlHandler(/SetConsoleCtrlHandlr(/' "$original" >"$planted"
  cmp -s "$original" "$planted" && { echo "FAIL: nothing planted (SetConsoleCtrlHandler( not in $original)"; exit 1; }
  if report=$(check_one "$original" "$rsp" "$planted" -iquote "$root/$(dirname "$original")"); then
    echo "FAIL: the misspelt SetConsoleCtrlHandlr in $original went unnoticed"
    exit 1
  fi
  grep -q "SetConsoleCtrlHandlr" <<<"$report" || { echo "FAIL: unexpected report: $report"; exit 1; }
  echo "self-test passed: the planted slip was caught ($report)"
  exit 0
fi

while read -r line; do echo "not checked: $line"; done < <(grep -v ': test$' "$work/skipped" || true)
tests=$(grep -c ': test$' "$work/skipped" || true)
count=$(wc -l <"$work/plan")
start=$(date +%s)
set +e
tr '\t' '\n' <"$work/plan" | xargs -d '\n' -n 3 -P "$jobs" bash -c 'check_one "$@"' check_one | tee "$work/report"
compiled=${PIPESTATUS[1]}
set -e
failed=$(grep -c '^FAIL ' "$work/report" || true)
warned=$(grep -c '^WARN ' "$work/report" || true)
seconds=$(( $(date +%s) - start ))
summary="Windows: $count files checked in ${seconds} s, $failed failed, $warned with warnings; $tests test sources not checked"
if [ "$failed" -ne 0 ] || [ "$compiled" -ne 0 ]; then
  echo "$summary: FAILED"
  exit 1
fi
echo "$summary"
