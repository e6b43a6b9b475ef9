#!/usr/bin/env bash
# Checks that every include of the program's own sources follows the direction
# of its libraries: a library uses its own headers and those of the libraries
# it links (target_link_libraries), and nothing above it. No build is needed:
# the CMake files and the sources are read as text.
#
# From the CMake files (every CMakeLists.txt of the tree, from the top one
# through add_subdirectory, then any that no add_subdirectory reaches):
#   - the targets: add_library, add_executable, target_sources, also when made
#     by a function or macro of the project (korvel_test, ...); sources are
#     relative to the folder of the CMakeLists.txt that makes the target; a
#     ${...} that cannot be known here (the build folder) or a generator
#     expression is left out;
#   - the links: target_link_libraries, every call and every branch of an if(),
#     with their PUBLIC, PRIVATE and INTERFACE; names that are not targets of
#     the project (Qt6::Core, PkgConfig::LIBSYSTEMD) are outside it.
# A target may include its own headers and those of every library it links
# itself (PUBLIC, PRIVATE or INTERFACE), then, from those, of the libraries
# they pass on (PUBLIC and INTERFACE): what a library links PRIVATE stays its
# own.
#
# A file belongs to the target that lists it. A header no target lists
# belongs to the one library made in the CMakeLists.txt of its folder (or of
# the nearest folder above it that has one); with none or several there it
# belongs to no library, which is a fault. The tests (tests/, with
# tests/fuzz) and the helper programs (tools/) sit on top: their programs may
# include everything; a library made there (korvel_testsupport, the
# simulator's) is checked like any other.
#
# An include in quotes is written from the top of the tree
# (#include "host/log/log.h"): one starting with ./ or ../, or naming no file
# from the top, is a fault. A header made by configure_file from X.h.in
# counts as a header of the folder of X.h.in. The moc and uic output (*.moc,
# moc_*.cpp, ui_*.h) and includes in angle brackets are not checked.
#
#   tools/check-layers.sh              check the tree this script lives in
#   tools/check-layers.sh --root DIR   check the tree at DIR
#   tools/check-layers.sh --verbose    also name, on stderr, what the CMake
#                                      files hold that is not understood here
#   tools/check-layers.sh --self-test  on copies of the tree: the copy passes,
#                                      an include of host/core/core.h planted in
#                                      the lowest library is refused, and so is
#                                      a ../ include
#
# Prints one line when all is well; else one line per fault,
# "check-layers: file:line: what", then a summary line, and exits 1.
set -euo pipefail
script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
caller=$PWD
cd "$(dirname "$0")/.."
export LC_ALL=C
exec python3 - "$script" "$PWD" "$caller" "$@" <<'EOF'
import fnmatch, os, re, shutil, signal, subprocess, sys, tempfile

script, here, caller, arguments = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]

SOURCE_EXTENSIONS = (".h", ".hh", ".hpp", ".hxx", ".cpp", ".cc", ".cxx")
TOP = "the tests and tools"          # the programs of tests/ and tools/
ON_TOP = ("tests/", "tools/")
LINK_SCOPES = {"PUBLIC": "PUBLIC", "PRIVATE": "PRIVATE", "INTERFACE": "INTERFACE",
               "LINK_PUBLIC": "PUBLIC", "LINK_PRIVATE": "PRIVATE",
               "LINK_INTERFACE_LIBRARIES": "INTERFACE"}
LIBRARY_WORDS = {"STATIC", "SHARED", "MODULE", "OBJECT", "INTERFACE", "UNKNOWN", "GLOBAL", "EXCLUDE_FROM_ALL"}
EXECUTABLE_WORDS = {"WIN32", "MACOSX_BUNDLE", "EXCLUDE_FROM_ALL"}


def usage():
    print("usage: check-layers.sh [--root DIR] [--verbose] [--self-test]", file=sys.stderr)
    sys.exit(2)


def skipped_folder(root, path, name):
    """Folders that hold no source of the program: hidden ones, build folders."""
    if name.startswith("."):
        return True
    if os.path.dirname(path) == root and name.startswith("build"):
        return True
    return os.path.isfile(os.path.join(path, "CMakeCache.txt"))


def tree_files(root):
    """Every file of the tree (relative paths), build folders and hidden folders left out."""
    found = []
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(s for s in subfolders if not skipped_folder(root, os.path.join(folder, s), s))
        for name in files:
            found.append(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    return sorted(found)


# ---------------------------------------------------------------- CMake files

BRACKET = re.compile(r"\[(=*)\[")
IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
VARIABLE = re.compile(r"\$(ENV|CACHE)?\{([^${}]*)\}")
UNKNOWN = "\x00"     # marks what a ${...} left unknown


def cmake_commands(text, where):
    """The command calls of a CMake file: (name, [(argument, quoted)], line, file)."""
    commands, i, n, line = [], 0, len(text), 1

    def comment_end(i, line):
        m = BRACKET.match(text, i + 1)
        if m:
            close = "]" + m.group(1) + "]"
            end = text.find(close, m.end())
            end = n if end < 0 else end + len(close)
        else:
            end = text.find("\n", i)
            end = n if end < 0 else end
        return end, line + text.count("\n", i, end)

    def quoted_end(i, line):
        j, value = i + 1, []
        while j < n and text[j] != '"':
            if text[j] == "\\" and j + 1 < n:
                following = text[j + 1]
                if following == "\n":
                    line += 1
                elif following in '"\\':
                    value.append(following)
                else:
                    value.append("\\" + following)
                j += 2
                continue
            if text[j] == "\n":
                line += 1
            value.append(text[j])
            j += 1
        return "".join(value), j + 1, line

    while i < n:
        c = text[i]
        if c == "#":
            i, line = comment_end(i, line)
            continue
        if c == "\n":
            line += 1
            i += 1
            continue
        m = IDENTIFIER.match(text, i)
        if not m:
            i += 1
            continue
        j = m.end()
        while j < n and text[j] in " \t":
            j += 1
        if j >= n or text[j] != "(":
            i = m.end()
            continue
        name, start, args, depth, i = m.group(0).lower(), line, [], 1, j + 1
        while i < n:
            c = text[i]
            if c == "\n":
                line += 1
                i += 1
            elif c in " \t\r":
                i += 1
            elif c == "#":
                i, line = comment_end(i, line)
            elif c == "(":
                depth += 1
                i += 1
            elif c == ")":
                depth -= 1
                i += 1
                if depth == 0:
                    break
            elif c == '"':
                value, i, line = quoted_end(i, line)
                args.append((value, True))
            elif BRACKET.match(text, i):
                m2 = BRACKET.match(text, i)
                close = "]" + m2.group(1) + "]"
                end = text.find(close, m2.end())
                end = n if end < 0 else end
                value = text[m2.end():end]
                args.append((value[1:] if value.startswith("\n") else value, True))
                line += text.count("\n", i, end)
                i = end + len(close)
            else:
                j = i
                while j < n and text[j] not in ' \t\r\n()#':
                    if text[j] == "\\":
                        j += 2
                    elif text[j] == '"':
                        _, j, line = quoted_end(j, line)
                    else:
                        j += 1
                args.append((text[i:j], False))
                i = j
        commands.append((name, args, start, where))
    return commands


def expand_text(text, variables):
    """${NAME} replaced by its value; what is not known here stays marked."""
    while True:
        m = VARIABLE.search(text)
        if not m:
            return text
        kind, name = m.group(1), m.group(2)
        if kind != "ENV" and UNKNOWN not in name and name in variables:
            value = variables[name]
        else:
            value = UNKNOWN + name.replace(UNKNOWN, "") + UNKNOWN
        text = text[:m.start()] + value + text[m.end():]


def split_list(text):
    return [item for item in re.split(r"(?<!\\);", text) if item != ""]


class Scope:
    def __init__(self, folder, variables, parent=None):
        self.folder, self.variables, self.parent = folder, variables, parent


class Target:
    def __init__(self, name, kind, folder, where):
        self.name, self.kind, self.folder, self.where = name, kind, folder, where
        self.sources = set()


class Project:
    """What the CMake files of the tree declare: targets, their sources and links."""

    def __init__(self, root, files):
        self.root, self.files, self.known = root, files, set(files)
        self.targets, self.aliases, self.imported = {}, {}, set()
        self.links = {}            # target -> [(dependency, scope, where)]
        self.extra_sources = {}    # target -> [path], from add_library, add_executable, target_sources
        self.functions = {}        # name -> (parameters, body, is_macro)
        self.notes, self.read, self.parsed = [], set(), {}
        self.folders_with_lists = {os.path.dirname(f) for f in files if os.path.basename(f) == "CMakeLists.txt"}
        lists = sorted((f for f in files if os.path.basename(f) == "CMakeLists.txt"),
                       key=lambda f: (f.count("/"), f))
        # Functions first, from every file, so that the order of reading does not matter.
        for listfile in lists:
            self.collect_functions(self.commands_of(listfile))
        if "CMakeLists.txt" in lists:
            self.read_folder("", {})
        for listfile in lists:
            if listfile not in self.read:
                if self.read:
                    self.note(listfile, 1, "reached by no add_subdirectory; read on its own")
                self.read_folder(os.path.dirname(listfile), {})
        self.resolve()

    # -- reading

    def note(self, where, line, text):
        self.notes.append("%s:%d: %s" % (where, line, text))

    def commands_of(self, listfile):
        if listfile not in self.parsed:
            with open(os.path.join(self.root, listfile), encoding="utf-8-sig", errors="replace") as f:
                self.parsed[listfile] = cmake_commands(f.read(), listfile)
        return self.parsed[listfile]

    def absolute(self, rel):
        return os.path.join(self.root, rel) if rel else self.root

    def relative(self, path):
        """The tree-relative path of an absolute path, or None outside the tree."""
        rel = os.path.relpath(os.path.normpath(path), self.root).replace(os.sep, "/")
        if rel == ".":
            return ""
        return None if rel == ".." or rel.startswith("../") else rel

    def read_folder(self, folder, inherited, parent=None):
        listfile = (folder + "/" if folder else "") + "CMakeLists.txt"
        if listfile in self.read:
            return
        self.read.add(listfile)
        variables = dict(inherited)
        where = self.absolute(folder)
        variables.update({"CMAKE_SOURCE_DIR": self.root, "CMAKE_HOME_DIRECTORY": self.root,
                          "CMAKE_CURRENT_SOURCE_DIR": where, "CMAKE_CURRENT_LIST_DIR": where,
                          "CMAKE_CURRENT_LIST_FILE": os.path.join(where, "CMakeLists.txt")})
        variables.setdefault("PROJECT_SOURCE_DIR", self.root)
        self.run(self.commands_of(listfile), Scope(folder, variables, parent), 0)

    def collect_functions(self, commands):
        i = 0
        while i < len(commands):
            name, args, line, where = commands[i]
            if name in ("function", "macro"):
                end = self.block_end(commands, i, ("function", "macro"), ("endfunction", "endmacro"))
                words = [a for a, _ in args]
                if words:
                    self.functions[words[0].lower()] = (words[1:], commands[i + 1:end], name == "macro")
                i = end + 1
            else:
                i += 1

    @staticmethod
    def block_end(commands, start, openers, closers):
        depth = 0
        for i in range(start, len(commands)):
            if commands[i][0] in openers:
                depth += 1
            elif commands[i][0] in closers:
                depth -= 1
                if depth == 0:
                    return i
        return len(commands)

    def expand(self, args, scope):
        values = []
        for value, quoted in args:
            text = expand_text(value, scope.variables)
            if quoted:
                values.append(text)
            else:
                values.extend(split_list(text))
        return values

    def run(self, commands, scope, depth):
        if depth > 40:
            return
        i = 0
        while i < len(commands):
            name, args, line, where = commands[i]
            if name in ("function", "macro"):
                end = self.block_end(commands, i, ("function", "macro"), ("endfunction", "endmacro"))
                self.collect_functions(commands[i:end + 1])
                i = end + 1
                continue
            if name == "foreach":
                end = self.block_end(commands, i, ("foreach",), ("endforeach",))
                self.run_foreach(args, commands[i + 1:end], scope, depth, where, line)
                i = end + 1
                continue
            try:
                self.command(name, args, line, where, scope, depth)
            except Exception as problem:       # a call this reading does not follow
                self.note(where, line, "%s() not understood (%s)" % (name, problem))
            i += 1

    def run_foreach(self, args, body, scope, depth, where, line):
        values = self.expand(args, scope)
        if not values:
            return
        variable, rest, items = values[0], values[1:], None
        if rest[:1] == ["RANGE"]:
            try:
                numbers = [int(v) for v in rest[1:]]
                if len(numbers) == 1:
                    numbers = [0, numbers[0]]
                start, stop, step = numbers[0], numbers[1], (numbers[2] if len(numbers) > 2 else 1)
                items = [str(k) for k in range(start, stop + 1, step)]
            except (ValueError, IndexError):
                items = None
        elif rest[:1] == ["IN"]:
            items, mode = [], None
            for v in rest[1:]:
                if v in ("LISTS", "ITEMS", "ZIP_LISTS"):
                    mode = v
                elif mode == "LISTS":
                    items += split_list(expand_text("${%s}" % v, scope.variables))
                elif mode == "ITEMS":
                    items.append(v)
                else:
                    items = None
                    break
        else:
            items = rest
        if items is None or any(UNKNOWN in item for item in items):
            self.note(where, line, "foreach() over what is not known here; its body is read once")
            items = [UNKNOWN + variable + UNKNOWN]
        before = scope.variables.get(variable)
        for item in items:
            scope.variables[variable] = item
            self.run(body, scope, depth + 1)
        if before is None:
            scope.variables.pop(variable, None)
        else:
            scope.variables[variable] = before

    def command(self, name, args, line, where, scope, depth):
        if name in self.functions:
            parameters, body, is_macro = self.functions[name]
            values = self.expand(args, scope)
            inner = scope if is_macro else Scope(scope.folder, dict(scope.variables), scope)
            for k, parameter in enumerate(parameters):
                inner.variables[parameter] = values[k] if k < len(values) else ""
            inner.variables["ARGN"] = ";".join(values[len(parameters):])
            inner.variables["ARGV"] = ";".join(values)
            inner.variables["ARGC"] = str(len(values))
            for k, value in enumerate(values):
                inner.variables["ARGV%d" % k] = value
            self.run(body, inner, depth + 1)
            return
        handler = getattr(self, "do_" + name, None)
        if handler:
            handler(self.expand(args, scope), line, where, scope, depth)

    def do_project(self, values, line, where, scope, depth):
        if values:
            folder = self.absolute(scope.folder)
            scope.variables.update({"PROJECT_NAME": values[0], "PROJECT_SOURCE_DIR": folder,
                                    values[0] + "_SOURCE_DIR": folder})
            scope.variables.setdefault("CMAKE_PROJECT_NAME", values[0])

    def do_set(self, values, line, where, scope, depth):
        if not values or values[0].startswith("ENV{"):
            return
        variable, rest, target = values[0], values[1:], scope
        if "CACHE" in rest:
            force = "FORCE" in rest[rest.index("CACHE"):]
            rest = rest[:rest.index("CACHE")]
            if variable in scope.variables and not force:
                return
        elif rest and rest[-1] == "PARENT_SCOPE":
            rest, target = rest[:-1], scope.parent
            if target is None:
                return
        if rest:
            target.variables[variable] = ";".join(rest)
        else:
            target.variables.pop(variable, None)

    def do_option(self, values, line, where, scope, depth):
        if len(values) >= 1:
            scope.variables.setdefault(values[0], values[2] if len(values) > 2 else "OFF")

    def do_unset(self, values, line, where, scope, depth):
        if values:
            scope.variables.pop(values[0], None)

    def do_list(self, values, line, where, scope, depth):
        if len(values) < 2:
            return
        operation, variable, rest = values[0], values[1], values[2:]
        items = split_list(scope.variables.get(variable, ""))
        if operation == "APPEND":
            items += rest
        elif operation == "PREPEND":
            items = rest + items
        elif operation == "REMOVE_ITEM":
            items = [item for item in items if item not in rest]
        elif operation == "REMOVE_DUPLICATES":
            items = list(dict.fromkeys(items))
        elif operation == "FILTER" and len(rest) == 3 and rest[1] == "REGEX":
            pattern = re.compile(rest[2])
            items = [item for item in items if bool(pattern.search(item)) == (rest[0] == "INCLUDE")]
        elif operation in ("LENGTH", "GET", "JOIN", "FIND", "SUBLIST", "POP_BACK", "POP_FRONT"):
            return       # their output variable stays unknown
        else:
            items = [UNKNOWN + variable + UNKNOWN]
        scope.variables[variable] = ";".join(items)

    def do_file(self, values, line, where, scope, depth):
        if not values or values[0] not in ("GLOB", "GLOB_RECURSE") or len(values) < 2:
            return
        recurse, variable, rest = values[0] == "GLOB_RECURSE", values[1], values[2:]
        relative_to, patterns, k = None, [], 0
        while k < len(rest):
            word = rest[k]
            if word in ("LIST_DIRECTORIES", "RELATIVE"):
                if word == "RELATIVE" and k + 1 < len(rest):
                    relative_to = rest[k + 1]
                k += 2
                continue
            if word not in ("CONFIGURE_DEPENDS", "FOLLOW_SYMLINKS"):
                patterns.append(word)
            k += 1
        if any(UNKNOWN in p for p in patterns):
            scope.variables[variable] = UNKNOWN + variable + UNKNOWN
            return
        found = []
        for pattern in patterns:
            pattern = os.path.normpath(os.path.join(self.absolute(scope.folder), pattern))
            base, leaf = os.path.split(pattern)
            for path in self.files:
                full = os.path.join(self.root, path)
                if not fnmatch.fnmatchcase(os.path.basename(full), leaf):
                    continue
                folder = os.path.dirname(full)
                folders = [folder]
                while recurse and len(folder) > len(self.root):
                    folder = os.path.dirname(folder)
                    folders.append(folder)
                if any(f.count("/") == base.count("/") and fnmatch.fnmatchcase(f, base) for f in folders):
                    found.append(os.path.relpath(full, relative_to) if relative_to else full)
        scope.variables[variable] = ";".join(sorted(set(found)))

    def do_add_subdirectory(self, values, line, where, scope, depth):
        if not values or UNKNOWN in values[0]:
            if values:
                self.note(where, line, "add_subdirectory(%s) not known here" % values[0].replace(UNKNOWN, "$"))
            return
        folder = self.relative(os.path.join(self.absolute(scope.folder), values[0]))
        if folder is not None and folder in self.folders_with_lists:
            self.read_folder(folder, scope.variables, scope)

    def do_include(self, values, line, where, scope, depth):
        if not values or UNKNOWN in values[0]:
            return
        path = os.path.join(self.absolute(scope.folder), values[0])
        rel = self.relative(path)
        if rel is None or rel not in self.known or rel in getattr(scope, "including", ()):
            return
        saved = scope.variables.get("CMAKE_CURRENT_LIST_DIR")
        scope.including = getattr(scope, "including", ()) + (rel,)
        scope.variables["CMAKE_CURRENT_LIST_DIR"] = os.path.dirname(path)
        self.run(self.commands_of(rel), scope, depth + 1)
        scope.variables["CMAKE_CURRENT_LIST_DIR"] = saved
        scope.including = scope.including[:-1]

    def add_target(self, kind, words, values, line, where, scope):
        if not values:
            return
        name = values[0]
        if UNKNOWN in name:
            self.note(where, line, "add_%s with a name not known here: %s" % (kind, name.replace(UNKNOWN, "$")))
            return
        rest = values[1:]
        if rest[:1] == ["ALIAS"] and len(rest) > 1:
            self.aliases[name] = rest[1]
            return
        if "IMPORTED" in rest:
            self.imported.add(name)
            return
        target = self.targets.get(name)
        if target is None:
            target = self.targets[name] = Target(name, kind, scope.folder, "%s:%d" % (where, line))
        self.add_sources(target.name, [v for v in rest if v not in words], line, where, scope)

    def do_add_library(self, values, line, where, scope, depth):
        self.add_target("library", LIBRARY_WORDS, values, line, where, scope)

    def do_add_executable(self, values, line, where, scope, depth):
        self.add_target("executable", EXECUTABLE_WORDS, values, line, where, scope)

    def add_sources(self, name, values, line, where, scope):
        for value in values:
            if UNKNOWN in value or "$<" in value:
                if not re.search(UNKNOWN + r"(CMAKE_|PROJECT_)?(CURRENT_)?BINARY_DIR" + UNKNOWN, value) \
                   and "$<" not in value:
                    self.note(where, line, "%s: source %s not known here" % (name, value.replace(UNKNOWN, "$")))
                continue
            path = value if os.path.isabs(value) else os.path.join(self.absolute(scope.folder), value)
            rel = self.relative(path)
            if rel is None:
                continue
            if rel in self.known:
                self.extra_sources.setdefault(name, []).append(rel)
            elif not os.path.isdir(path):
                self.note(where, line, "%s: source %s is no file of the tree" % (name, value))

    def do_target_sources(self, values, line, where, scope, depth):
        if not values or UNKNOWN in values[0]:
            return
        kept, skip_next = [], False
        for value in values[1:]:
            if skip_next:
                skip_next = False
            elif value in ("FILE_SET", "TYPE"):
                skip_next = True
            elif value not in ("PUBLIC", "PRIVATE", "INTERFACE", "BASE_DIRS", "FILES"):
                kept.append(value)
        self.add_sources(values[0], kept, line, where, scope)

    def do_target_link_libraries(self, values, line, where, scope, depth):
        if not values:
            return
        name = values[0]
        if UNKNOWN in name:
            self.note(where, line, "target_link_libraries for a target not known here: %s" % name.replace(UNKNOWN, "$"))
            return
        scope_word = "PUBLIC"          # the plain form passes its libraries on
        for value in values[1:]:
            if value in LINK_SCOPES:
                scope_word = LINK_SCOPES[value]
            elif value in ("debug", "optimized", "general"):
                continue
            elif UNKNOWN in value:
                self.note(where, line, "%s links %s, not known here" % (name, value.replace(UNKNOWN, "$")))
            else:
                self.links.setdefault(name, []).append((value, scope_word, "%s:%d" % (where, line)))

    # -- after reading

    def resolve(self):
        for name, sources in self.extra_sources.items():
            real = self.aliases.get(name, name)
            if real in self.targets:
                self.targets[real].sources.update(sources)
        self.edges = {name: [] for name in self.targets}
        for name, links in sorted(self.links.items()):
            real = self.aliases.get(name, name)
            if real not in self.targets:
                if real not in self.imported:
                    self.note(links[0][2].rsplit(":", 1)[0], int(links[0][2].rsplit(":", 1)[1]),
                              "target_link_libraries for %s, which no CMake file of the tree makes" % name)
                continue
            for dependency, scope_word, where in links:
                dependency = self.aliases.get(dependency, dependency)
                if dependency in self.targets:
                    if dependency != real:
                        self.edges[real].append((dependency, scope_word))
                elif "$<" not in dependency and "::" not in dependency and not dependency.startswith("-") \
                        and "/" not in dependency and dependency not in self.imported:
                    file, number = where.rsplit(":", 1)
                    self.note(file, int(number), "%s links %s, which no CMake file of the tree makes "
                                                 "(taken as a library from outside)" % (real, dependency))
        self.owners = {}
        for target in self.targets.values():
            for source in target.sources:
                self.owners.setdefault(source, set()).add(target.name)
        self.folder_libraries = {}
        for target in self.targets.values():
            if target.kind == "library":
                self.folder_libraries.setdefault(target.folder, []).append(target.name)

    def on_top(self, name):
        target = self.targets[name]
        return target.kind == "executable" and (target.folder + "/").startswith(ON_TOP)

    def strict_targets(self):
        return sorted(name for name in self.targets if not self.on_top(name))

    def libraries(self):
        return sorted(name for name, t in self.targets.items() if t.kind == "library")

    def usable(self, name):
        """The target itself, what it links, and what those pass on (PUBLIC, INTERFACE)."""
        allowed = {name}
        waiting = [dependency for dependency, _ in self.edges[name]]
        while waiting:
            dependency = waiting.pop()
            if dependency in allowed:
                continue
            allowed.add(dependency)
            waiting += [d for d, scope_word in self.edges[dependency] if scope_word in ("PUBLIC", "INTERFACE")]
        return allowed

    def owner_of(self, path):
        """({targets, or TOP}, None) for a file of the tree, or (None, why it belongs to no library)."""
        listed = self.owners.get(path)
        if listed:
            return {TOP if self.on_top(name) else name for name in listed}, None
        if path.startswith(ON_TOP):
            return {TOP}, None
        folder = os.path.dirname(path)
        while folder not in self.folders_with_lists:
            if folder == "":
                return None, "listed in no target, and no CMakeLists.txt in its folder or above"
            folder = os.path.dirname(folder)
        libraries = sorted(self.folder_libraries.get(folder, []))
        if len(libraries) == 1:
            return {libraries[0]}, None
        listfile = (folder + "/" if folder else "") + "CMakeLists.txt"
        if not libraries:
            return None, "listed in no target, and %s makes no library" % listfile
        return None, "listed in no target, and %s makes %d libraries (%s)" % (
            listfile, len(libraries), ", ".join(libraries))


# ---------------------------------------------------------------- sources

SOURCE_TOKEN = re.compile(r'''
    (?P<directive>^[ \t]*\#[^\n]*(?:(?<=\\)\n[^\n]*)*)
  | (?P<line_comment>//[^\n]*)
  | (?P<block_comment>/\*.*?\*/)
  | (?P<raw>R"(?P<delimiter>[^()\\\s"]{0,16})\(.*?\)(?P=delimiter)")
  | (?P<string>"(?:\\.|[^"\\\n])*")
  | (?P<character>'(?:\\.|[^'\\\n])*')
  | (?P<other>[^\n/"'\#R]+|.)
''', re.M | re.S | re.X)
INCLUDE = re.compile(r'[ \t]*#[ \t]*include[ \t]*"([^"\n]*)"')


def quoted_includes(text):
    """(line, name) of each #include "name" outside comments and string literals."""
    found, line = [], 1
    for m in SOURCE_TOKEN.finditer(text):
        kind = m.lastgroup
        if kind == "other":
            if m.group(0) == "\n":
                line += 1
            else:
                line += m.group(0).count("\n")
            continue
        if kind == "directive":
            include = INCLUDE.match(re.sub(r"\\\r?\n", "", m.group(0)))
            if include:
                found.append((line, include.group(1)))
        line += m.group(0).count("\n")
    return found


def skipped_include(name):
    leaf = name.rsplit("/", 1)[-1]
    return leaf.endswith(".moc") or (leaf.startswith("moc_") and leaf.endswith(".cpp")) \
        or (leaf.startswith("ui_") and leaf.endswith(".h"))


# ---------------------------------------------------------------- the check

def check(root, verbose):
    """(faults, summary counts, project)."""
    files = tree_files(root)
    known = set(files)
    project = Project(root, files)
    faults, included = [], 0

    def fault(path, line, text):
        faults.append((path, line, text))

    def describe(owners):
        return " and ".join(sorted(owners))

    by_leaf = {}
    for f in files:
        by_leaf.setdefault(f.rsplit("/", 1)[-1], []).append(f)
        if f.endswith(".h.in"):
            by_leaf.setdefault(f.rsplit("/", 1)[-1][:-3], []).append(f[:-3])

    def suggestion(name):
        """The one file of the tree whose path ends in what the include names, if there is one."""
        tail = "/".join(part for part in name.split("/") if part not in (".", ".."))
        found = [f for f in by_leaf.get(tail.rsplit("/", 1)[-1], []) if f == tail or f.endswith("/" + tail)]
        return ' (write "%s")' % found[0] if len(found) == 1 else ""

    usable = {name: project.usable(name) for name in project.targets}
    sources = [f for f in files if f.endswith(SOURCE_EXTENSIONS)]
    scanned = set(sources)
    for path in sources:
        owners, why = project.owner_of(path)
        if owners is None:
            fault(path, 1, "belongs to no library: " + why)
        with open(os.path.join(root, path), encoding="utf-8-sig", errors="replace") as f:
            text = f.read()
        for line, name in quoted_includes(text):
            if skipped_include(name):
                continue
            included += 1
            folder = os.path.dirname(path)
            if name.startswith(("./", "../")) or "/../" in name or "/./" in name:
                meant = os.path.normpath(os.path.join(folder, name)).replace(os.sep, "/")
                if meant == ".." or meant.startswith("../"):
                    fault(path, line, 'includes "%s", which leaves the tree%s' % (name, suggestion(name)))
                elif meant in known or meant + ".in" in known:
                    fault(path, line, 'includes "%s" relative to its own folder; write it from the top '
                                      'of the tree ("%s")' % (name, meant))
                else:
                    fault(path, line, 'includes "%s" relative to its own folder, where it is no file '
                                      'either%s' % (name, suggestion(name)))
                continue
            target = os.path.normpath(name).replace(os.sep, "/")
            if target in known:
                shown = target
            elif target + ".in" in known:
                shown, target = target, target + ".in"
            else:
                beside = os.path.normpath(os.path.join(folder, name)).replace(os.sep, "/")
                hint = ' (write "%s")' % beside if beside in known or beside + ".in" in known else suggestion(name)
                fault(path, line, 'includes "%s", which is no file from the top of the tree%s' % (name, hint))
                continue
            if owners is None:
                continue
            their, why = project.owner_of(target)
            if their is None:
                if target not in scanned:
                    fault(path, line, "includes %s, which belongs to no library: %s" % (shown, why))
                continue
            for owner in sorted(owners - {TOP}):
                if not their & usable[owner]:
                    fault(path, line, "includes %s of %s, which %s may not use" % (shown, describe(their), owner))
    strict = project.strict_targets()
    edges = {(name, dependency) for name in strict for dependency, _ in project.edges[name]}
    libraries = project.libraries()
    if not libraries:
        fault("CMakeLists.txt", 1, "no library found in the CMake files of the tree")
    if verbose:
        for text in project.notes:
            print("check-layers: note: " + text, file=sys.stderr)
    faults.sort(key=lambda f: (f[0], f[1], f[2]))
    return faults, (len(libraries), len(edges), included), project


def report(root, verbose):
    faults, (libraries, edges, included), _ = check(root, verbose)
    for path, line, text in faults:
        print("check-layers: %s:%d: %s" % (path, line, text))
    counts = "check-layers: %d libraries, %d allowed edges (declared), %d includes checked" % (
        libraries, edges, included)
    if faults:
        print("%s: %d fault%s" % (counts, len(faults), "" if len(faults) == 1 else "s"))
        return 1
    print(counts + ": no forbidden include")
    return 0


# ---------------------------------------------------------------- self-test

def copy_tree(root, into):
    """The project's own files: what git knows of (tracked or not ignored), else the plain tree."""
    paths = None
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                capture_output=True, check=True).stdout.decode("utf-8", "replace")
        paths = [p for p in listed.split("\0") if p]
    except (OSError, subprocess.CalledProcessError):
        pass
    if not paths:
        paths = tree_files(root)
    for path in paths:
        parts = path.split("/")
        if any(p.startswith(".") for p in parts[:-1]) or (len(parts) > 1 and parts[0].startswith("build")):
            continue
        source = os.path.join(root, path)
        if os.path.isfile(source):
            os.makedirs(os.path.join(into, os.path.dirname(path)), exist_ok=True)
            shutil.copyfile(source, os.path.join(into, path))


def run_check(tree):
    done = subprocess.run(["bash", script, "--root", tree], capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def append_line(path, text):
    with open(path, encoding="utf-8", errors="replace") as f:
        content = f.read()
    if content and not content.endswith("\n"):
        content += "\n"
    content += text + "\n"
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)
    return content.count("\n")


def self_test(root):
    work = tempfile.mkdtemp(prefix="check-layers-")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))     # the copies go on an interrupted run too
    try:
        return planted_includes_refused(root, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def planted_includes_refused(root, work):
    def failed(why, output=""):
        if output:
            sys.stdout.write(output if output.endswith("\n") else output + "\n")
        print("check-layers self-test: FAILED: " + why)
        return 1

    clean = os.path.join(work, "clean")
    copy_tree(root, clean)
    status, output = run_check(clean)
    if status != 0:
        return failed("the copy of the tree does not pass to begin with", output)

    faults, _, project = check(clean, False)
    # The lowest library: one that links no library of the project, and that
    # most targets use; the include planted in it comes from the top.
    lowest = [name for name in project.libraries()
              if not project.edges[name] and not (project.targets[name].folder + "/").startswith(ON_TOP)
              and any(s.endswith(".cpp") for s in project.targets[name].sources)]
    if not lowest:
        return failed("no library without project dependencies and with a .cpp source")
    users = {name: sum(name in project.usable(t) for t in project.targets) for name in lowest}
    lowest.sort(key=lambda name: (-users[name], name))
    library = lowest[0]
    source = sorted(s for s in project.targets[library].sources if s.endswith(".cpp"))[0]

    def owned_by(name, path):
        owners, _ = project.owner_of(path)
        return owners == {name}

    upper = "host/core/core.h"
    if not os.path.isfile(os.path.join(clean, upper)) or owned_by(library, upper):
        highest = sorted((t for t in project.libraries() if t != library),
                         key=lambda t: (-len(project.usable(t)), t))
        headers = [f for f in sorted(project.files) if f.endswith((".h", ".hpp"))]
        upper = next((h for t in highest for h in headers if owned_by(t, h)), None)
        if upper is None:
            return failed("no header of another library to plant in %s" % source)

    # A header above the lowest library.
    line = append_line(os.path.join(clean, source), '#include "%s"' % upper)
    status, output = run_check(clean)
    expected = "check-layers: %s:%d: includes %s of " % (source, line, upper)
    if status != 1 or expected not in output:
        return failed("%s including %s (in %s) was not refused" % (source, upper, library), output)
    print("check-layers self-test: %s (%s) including %s: refused" % (source, library, upper))

    # A header of the library itself, written relative to the source's folder.
    relative_copy = os.path.join(work, "relative")
    copy_tree(root, relative_copy)
    own = sorted(h for h in project.files if h.endswith((".h", ".hpp")) and owned_by(library, h))
    own.sort(key=lambda h: os.path.dirname(h) != os.path.dirname(source))
    if not own:
        return failed("no header of %s to include relatively" % library)
    folder = os.path.dirname(source)
    written = os.path.relpath(own[0], folder or ".").replace(os.sep, "/")
    if not written.startswith("../"):
        written = ("../%s/%s" % (os.path.basename(folder), written)) if folder else "./" + written
    line = append_line(os.path.join(relative_copy, source), '#include "%s"' % written)
    status, output = run_check(relative_copy)
    expected = 'check-layers: %s:%d: includes "%s" relative to its own folder' % (source, line, written)
    if status != 1 or expected not in output:
        return failed('%s including "%s" was not refused' % (source, written), output)
    print('check-layers self-test: %s including "%s": refused' % (source, written))
    print("check-layers self-test: the planted include was refused")
    return 0


def main():
    root, verbose, mode, k = here, False, "check", 0
    while k < len(arguments):
        word = arguments[k]
        if word == "--root" and k + 1 < len(arguments):
            root = os.path.join(caller, arguments[k + 1])
            k += 1
        elif word == "--verbose":
            verbose = True
        elif word == "--self-test":
            mode = "self-test"
        else:
            usage()
        k += 1
    root = os.path.realpath(root)
    if not os.path.isfile(os.path.join(root, "CMakeLists.txt")):
        print("check-layers: no CMakeLists.txt in %s" % root, file=sys.stderr)
        return 2
    return self_test(root) if mode == "self-test" else report(root, verbose)


sys.exit(main())
EOF
