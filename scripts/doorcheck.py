#!/usr/bin/env python3
"""The doors check: fails when the program renames, links, removes, copies over, cuts, runs a
command or writes a file in place anywhere but through the door that is there for it.

What it reads is what was compiled, not how a call is spelled: the objects that make every
binary the program ships (build/doorcheck/program.txt, written by cmake/DoorCheck.cmake, lists
the binaries; ninja names the objects that go into each of them, its libraries included). Each
object's undefined symbols (readelf) show every library call it makes, however the call was written:
through a macro, a function pointer, a using-declaration, over several lines, unqualified, in a
header, a .cc, .cxx, .inl or .hpp file, or in any folder. A call that no door allows names the
object's source file and, from the debugging information, the line of each call.

The mode of an open (open, fopen, QFile::open, TIFFOpen) is a value, not a symbol. So the files
compiled into the program (each object's source and the project's files it includes, found from
its compile command) are also read as C++ tokens, comments and strings told apart from code:
a flag or a mode that opens for writing (O_WRONLY, O_RDWR, O_TRUNC, O_APPEND, WriteOnly,
ReadWrite, QIODevice::Truncate / Append, "w", "a", "r+", ...) is allowed only in the files listed
in IN_PLACE below, each for the tokens and the reason written there. A file that writes anew
writes a temporary it made itself (CreateUniqueFile, CAtomicFile) and gives it its name through
PublishFile; that is where the allowed write flags live.

What it cannot see: a call through a virtual function of a base class (QFileDevice::resize, or
open, through a pointer or a reference to the base) leaves no symbol, and a mode given as a bare
number, or a mode string built character by character, leaves no token. Such code is for review.

An entry marked TEMPORARY allows a call that is being replaced; once nothing uses it, the check
says so, and the entry goes.

Usage: doorcheck.py --source ROOT --build BUILD  (exit 0: every call goes through its door;
1: each finding printed as "file:line: what <- why"; 2: the check could not run).
"""

import argparse
import bisect
import json
import os
import re
import shlex
import subprocess
import sys
from collections import defaultdict

# ---------------------------------------------------------------------------------------------
# What each kind of call does, and the door it goes through instead.
KINDS = {
    "name": "give names through PublishFile (platform/publish.cpp)",
    "remove": "remove through RemoveMade and its siblings (platform/madeitems.cpp)",
    "cut": "cut back only what was appended, through CutAppended (platform/madeitems.cpp)",
    "copy": "copies over a file: write a new file and give it its name through PublishFile",
    "run": "run programs only through childprocess (platform/childprocess.cpp)",
    "syscall": "a raw system call can rename, link or remove past every door: call the function itself",
    "write": "writes a file in place: write a new file (CreateUniqueFile, CAtomicFile) and name it through PublishFile",
    "lookup": "looks a function up by its name at run time, which no symbol shows: only the loaders of the "
              "program's own libraries do",
}

# The library calls, as nm -C shows them undefined in an object. A C function is matched by its
# whole name; a C++ one from its start.
C_CALLS = {
    "name": ["rename", "renameat", "renameat2", "link", "linkat", "symlink", "symlinkat", "lept_mv"],
    "remove": ["unlink", "unlinkat", "rmdir", "remove", "lept_rm", "lept_rmfile", "lept_rmdir",
               "lept_rm_match"],
    # fallocate also punches holes into a file and collapses ranges of it (posix_fallocate only
    # allocates).
    "cut": ["truncate", "truncate64", "ftruncate", "ftruncate64", "fallocate", "fallocate64"],
    "copy": ["lept_cp"],
    "run": ["system", "popen", "execl", "execle", "execlp", "execv", "execve", "execvp", "execvpe",
            "fexecve", "execveat", "posix_spawn", "posix_spawnp"],
    "syscall": ["syscall"],
    "lookup": ["dlsym", "dlvsym"],
    # creat always truncates; the leptonica writers by name open with "wb" themselves.
    "write": ["creat", "creat64", "fopenWriteStream", "l_binaryWrite"],
}
FS = r"std::filesystem::(?:__cxx11::)?"
CXX_CALLS = {
    "name": [r"QFile::rename\(", r"QFile::link\(", r"QDir::rename\(", r"QTemporaryFile::rename\(",
             # QSaveFile writes a temporary and renames it over the name at commit.
             r"QSaveFile::",
             FS + r"(?:rename|create_hard_link|create_symlink|create_directory_symlink|copy_symlink)\("],
    "remove": [r"QFile::remove\(", r"QFile::moveToTrash\(", r"QDir::(?:remove|rmdir|rmpath|removeRecursively)\(",
               r"QFileSystemModel::(?:remove|rmdir)\(",
               FS + r"(?:remove|remove_all)\(",
               # QLockFile removes its lock file by name, and any it judges stale.
               r"QLockFile::"],
    "cut": [r"QFile::resize\(", r"QFileDevice::resize\(", r"QTemporaryFile::resize\(", FS + r"resize_file\("],
    "copy": [r"QFile::copy\(", FS + r"copy(?:_file)?\(", r"QTemporaryFile::createNativeFile\("],
    "run": [r"QProcess::"],
    "lookup": [r"QLibrary::resolve\("],
    "write": [r"std::basic_ofstream<", r"std::basic_fstream<", r"std::basic_filebuf<[^:]*>::open\(",
              # QSettings writes its store through QSaveFile and QLockFile.
              r"QSettings::QSettings\(",
              # A printer writes the file it is given (or the one its dialog chose) in place.
              r"QPrinter::QPrinter\(", r"QPrintDialog::QPrintDialog\(", r"QPdfWriter::QPdfWriter\(QString",
              r"QImage::save\(QString", r"QPixmap::save\(QString", r"QImageWriter::QImageWriter\(QString",
              r"QImageWriter::setFileName\(", r"QTextDocumentWriter::"],
}
# The leptonica writers that take a file name (not a stream, not memory).
LEPTONICA_WRITER = re.compile(r"[a-z][A-Za-z0-9_]*Write(?!Mem|Stream)[A-Za-z0-9_]*$")

# Where each kind may be called, and why. Keys are source files relative to the checkout.
DOORS = {
    "name": {
        "platform/publish.cpp": "PublishFile: puts the data on the disk, gives the name only as asked "
                                "(never over a file this user may not write) and puts the folder on the disk",
        # Only rename: see SYMBOL_LIMITS. A program of its own without the program's libraries, run by
        # the program through childprocess with a target that is the caller's own temporary (pdfwriter,
        # pagesave), which the caller then publishes.
        "standins/qz3conv/qz3conv_main.cpp": "the re-encoding program renames its new file (mkstemp beside the "
                                             "target) onto the temporary target its caller made",
    },
    "remove": {
        "platform/madeitems.cpp": "RemoveMade and its siblings: only what the program proves it made, following no link",
        # Only unlink: see SYMBOL_LIMITS.
        "platform/publish.cpp": "the link + unlink of a move that must not replace, where renameat2 is missing: "
                                "the file keeps a name throughout",
        # Only unlink: see SYMBOL_LIMITS.
        "standins/qz3conv/qz3conv_main.cpp": "the re-encoding program removes its own mkstemp file when it fails",
    },
    "cut": {
        "platform/madeitems.cpp": "CutAppended: cuts back only what the caller appended (its record of the length)",
    },
    "run": {
        "platform/childprocess.cpp": "the one child-process helper: an argument list, never a command line",
        # Only fork and execv: see SYMBOL_LIMITS.
        "platform/crashdump.cpp": "from the crash signal handler, where no Qt may run, it starts only the message "
                                  "program set by SetCrashMessageProgram, with an argument list",
    },
    "write": {
        "platform/profile.cpp": "the profile store: QSettings reads the store in place; a write goes to a copy in "
                                "a folder the writer made and holds, where QSettings's own rename and lock file "
                                "stay, and the copy takes the store's name through PublishFile",
        # The print job's dialog (whose printer is the print job's, below) and the preview's printer, which
        # draws on the screen.
        "editor/customprintdlg.cpp": "the print job's dialog and the print preview; the preview prints nothing",
        # A print to file never gives the printer the chosen name: it prints into a hidden temporary
        # of its own beside it (MakeTempBeside), which PublishFile names once the PDF is whole.
        "editor/viewtiffprint.cpp": "the printer of a print job; a print to file writes the job's own hidden "
                                    "temporary, which PublishFile then names",
        "app/pellaro6app.cpp": "the print setup: chooses the printer and its paper; prints nothing",
    },
    "lookup": {
        "imagefiles/xdwdecoder.cpp": "resolves the XDW library's XDW_* functions, each by its literal name",
        "helper/velmorabasicwnd.cpp": "resolves the raster control's entry points, each by its literal name",
    },
    "copy": {},
}

# Doors that allow only some calls of their kind.
SYMBOL_LIMITS = {
    ("remove", "platform/publish.cpp"): {"unlink"},
    ("name", "standins/qz3conv/qz3conv_main.cpp"): {"rename"},
    ("remove", "standins/qz3conv/qz3conv_main.cpp"): {"unlink"},
    ("run", "platform/crashdump.cpp"): {"fork", "execv"},
}

# Kept everywhere, and why: QTemporaryFile and QTemporaryDir make their name exclusively (O_EXCL,
# mkdtemp with mode 0700) and remove only what they made, in this process, when they go; they live
# in the private work folder or the system's sticky temporary folder, where no other user can put
# anything at their name. Their rename and createNativeFile are not kept (matched above).

# ---------------------------------------------------------------------------------------------
# Files that may open a file for writing, with the write tokens each may hold, and why. Every
# other file of the program opens for reading only.
IN_PLACE = {
    # The doors and the helpers below them.
    "platform/regularfile.cpp": ({"O_WRONLY", "O_RDWR", "O_TRUNC", "O_APPEND", "WriteOnly", "ReadWrite",
                                  "QIODevice::Truncate", "QIODevice::Append"},
                                 "the opening door: opens only regular files with its caller's flags (the caller's "
                                 "own tokens are checked in the caller), appends whole lines or cuts them back"),
    "platform/safefile.cpp": ({"O_WRONLY", "WriteOnly", "QIODevice::Truncate"},
                              "CAtomicFile and CreateUniqueFile: write only a file they made new (O_CREAT | O_EXCL), "
                              "which PublishFile names"),
    "platform/madeitems.cpp": ({"O_WRONLY", "O_APPEND"}, "the ledgers of what the program made: append-only records in "
                                                          "the program's private data folder"),
    "platform/heldfolder.cpp": ({"O_RDWR"}, "the lock files of held folders: locked, never written"),
    "platform/profile.cpp": ({"O_WRONLY"}, "the copy of the store it made new (CreateUniqueFile) in the folder it "
                                           "holds, which PublishFile then names"),
    "platform/crashdump.cpp": ({"O_WRONLY", "O_TRUNC"},
                               "the crash dump, written from the crash signal handler into the program's own data "
                               "folder under a name of the minute; it replaces only a dump of the same minute"),
    # The updates in place that are the program's design, each with what puts a failure right.
    "settings/inplaceappend.cpp": ({"O_WRONLY", "O_RDWR"},
                                   "the PDF append's update in place: its recovery record is on the disk before the "
                                   "file is touched, and a start cuts the file back to it (CutAppended)"),
    "imagefiles/pdfwriter.cpp": ({"ReadWrite"}, "the PDF append itself (AppendPdf...): writes after the end of the "
                                                "file read, under the recovery record of settings/inplaceappend"),
    "imagefiles/tiffappend.cpp": ({"O_RDWR"}, "the TIFF append in place: the pages go after the file's end and the "
                                              "new directory is linked in last; a failure cuts the file back to the "
                                              "length it had (CutAppended)"),
    "settings/waitingpages.cpp": ({"O_APPEND", "O_RDWR"}, "the list of waiting pages: the program's own record, "
                                                          "append-only, a line cut short cut back (CutAppended)"),
    # Files the program made new itself, or its own work files in its private work folder.
    "settings/sparsefile.cpp": ({"O_RDWR"}, "a new file (O_CREAT | O_EXCL)"),
    "settings/multipagestore.cpp": ({"WriteOnly"}, "a new file (QIODevice::NewOnly)"),
    "settings/datafolders.cpp": ({"WriteOnly"}, "writes a byte into the probe CreateUniqueFile made"),
    "imagefiles/imaging/imgsave.cpp": ({'"wb"'}, "fopen of the temporary MakeTempBeside made, named by PublishFile"),
    "imagefiles/pdfparse.cpp": ({'"wl"'}, "TIFFOpen of a CAtomicFile's temporary"),
    "imagefiles/tiffsupport.cpp": ({'"wl"', '"wb"'}, "OpenWrite: the libtiff writer, given a temporary the caller "
                                                     "made (CreateUniqueFile, CAtomicFile) or its own work file"),
    "imagefiles/tiffuty.cpp": ({"ReadWrite"}, "PatchFirstDirectory: the band file the scan is writing in its work "
                                              "folder, the program's own"),
    "scan/readbanding.cpp": ({"ReadWrite", "QIODevice::Truncate"}, "the page file a scan is writing in its work "
                                                                   "folder, the program's own"),
    "viewer/filerenamedlg_convert.cpp": ({"WriteOnly", "ReadWrite"},
                                         "the working output of a join in the run's own folder; the probe that asks "
                                         "whether an output can be written writes nothing"),
    # Opened for writing only to ask whether the file can be written: nothing is written.
    "docview/scanprefdoc.cpp": ({"ReadWrite"}, "a probe whether the file can be written; writes nothing"),
    "editor/kl5tiffdoc.cpp": ({"ReadWrite"}, "a probe whether the file can be written; writes nothing"),
    # Not files.
    "editor/thumblist.cpp": ({"WriteOnly"}, "a QDataStream over bytes in memory"),
    # The re-encoding program writes its own mkstemp file (TIFFClientOpen over its descriptor), and
    # strips in memory.
    "standins/qz3conv/qz3conv_main.cpp": ({'"w"'}, "TIFFClientOpen over the descriptor of its own mkstemp file"),
    "standins/qz3conv/stripbands.cpp": ({'"wm"'}, "TIFFClientOpen over memory"),
    # The XDW library writes a page file or a page's PDF into the new file MakeTempBeside has just
    # made for it (O_CREAT | O_EXCL), which ReplaceWith then names through PublishFile.
    "standins/xdw/xdwlib.cpp": ({"WriteOnly"}, "the new file MakeTempBeside has just made beside a page file or PDF "
                                               "it writes, which PublishFile then names"),
}

# The tokens that open for writing.
WRITE_FLAGS = {"O_WRONLY", "O_RDWR", "O_TRUNC", "O_APPEND"}
QT_WRITE_MODES = {"WriteOnly", "ReadWrite"}
QT_WRITE_QUALIFIED = {"Truncate", "Append"}
# fopen, freopen, TIFFOpen and leptonica modes that write: "w", "a", "r+" and their modifiers.
MODE_STRING = re.compile(r"^(?:[wa][bx+emctlLBHMCh48DOZ]{0,4}|r[bemctlLBHMCh48DOZ]{0,3}\+[bx+emctlLBHMCh48DOZ]{0,3})$")


def fail(message):
    print("doorcheck: " + message, file=sys.stderr)
    sys.exit(2)


def run(args, cwd=None):
    p = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace")
    if p.returncode != 0:
        fail("%s failed: %s" % (" ".join(args[:3]), p.stderr.strip()[:2000]))
    return p.stdout


# ---------------------------------------------------------------------------------------------
# The program's objects.

def program_objects(build):
    if not os.path.isfile(os.path.join(build, "build.ninja")):
        fail("the check reads the build through ninja: configure %s with -G Ninja" % build)
    listing = os.path.join(build, "doorcheck", "program.txt")
    if not os.path.isfile(listing):
        fail("%s is missing: configure the build with the project's CMakeLists.txt" % listing)
    with open(listing) as f:
        binaries = [os.path.relpath(line.strip(), build) for line in f if line.strip()]
    if not binaries:
        fail("no binaries of the program are listed in " + listing)
    inputs = run(["ninja", "-C", build, "-t", "inputs"] + binaries).split("\n")
    objects = sorted({i.strip() for i in inputs if i.strip().endswith((".o", ".obj"))})
    if not objects:
        fail("ninja names no objects of the program's binaries")
    missing = [o for o in objects if not os.path.isfile(os.path.join(build, o))]
    if missing:
        fail("objects of the program are not built yet (%s ...): build first" % missing[0])
    return objects


class Compile:
    def __init__(self, source, directory, quote_dirs, include_dirs):
        self.source = source
        self.directory = directory
        self.quote_dirs = quote_dirs
        self.include_dirs = include_dirs


def compile_commands(build):
    path = os.path.join(build, "compile_commands.json")
    if not os.path.isfile(path):
        fail(path + " is missing (CMAKE_EXPORT_COMPILE_COMMANDS)")
    with open(path) as f:
        entries = json.load(f)
    by_object = {}
    for e in entries:
        directory = e["directory"]
        command = e.get("command", "")
        args = e["arguments"] if "arguments" in e else \
            (shlex.split(command) if any(c in command for c in "'\"\\") else command.split())
        out = None
        quote, incl = [], []
        i = 0
        while i < len(args):
            a = args[i]
            def value():
                nonlocal i
                if len(a) > 2 and a[:2] in ("-o", "-I"):
                    return a[2:]
                i += 1
                return args[i] if i < len(args) else ""
            if a.startswith("-o"):
                out = value()
            elif a.startswith("-I"):
                incl.append(os.path.normpath(os.path.join(directory, value())))
            elif a == "-iquote":
                i += 1
                quote.append(os.path.normpath(os.path.join(directory, args[i])))
            i += 1
        if out is None:
            continue
        obj = os.path.relpath(os.path.normpath(os.path.join(directory, out)), build)
        by_object[obj] = Compile(os.path.normpath(os.path.join(directory, e["file"])), directory, quote, incl)
    return by_object


# ---------------------------------------------------------------------------------------------
# Symbols.

def undefined_symbols(build, objects):
    """The symbols each object uses and does not define (readelf, which is quicker than nm on
    objects with debugging information), demangled."""
    raw = defaultdict(set)
    file_re = re.compile(r"^File: (.*)$")
    und_re = re.compile(r"^\s*\d+:\s+[0-9a-f]+\s+\d+\s+\S+\s+(?:GLOBAL|WEAK)\s+\S+\s+UND\s+(\S+)")
    for start in range(0, len(objects), 400):
        chunk = objects[start:start + 400]
        current = chunk[0] if len(chunk) == 1 else None
        for line in run(["readelf", "-sW"] + chunk, cwd=build).split("\n"):
            m = file_re.match(line)
            if m:
                current = m.group(1)
                continue
            m = und_re.match(line)
            if m and current:
                raw[current].add(m.group(1).split("@")[0])
    names = sorted(set().union(*raw.values())) if raw else []
    p = subprocess.run(["c++filt"], input="\n".join(names) + "\n", stdout=subprocess.PIPE, text=True, errors="replace")
    demangled = dict(zip(names, p.stdout.split("\n")))
    return {obj: {demangled.get(n, n) for n in syms} for obj, syms in raw.items()}


def build_matchers():
    """One pattern for every call of the lists above; its group names the call."""
    keys = []
    parts = []
    for kind, names in C_CALLS.items():
        for n in names:
            keys.append((kind, n))
            parts.append(re.escape(n) + r"$")
    for kind, patterns in CXX_CALLS.items():
        for p in patterns:
            keys.append((kind, p))
            parts.append(p)
    keys.append(("write", "leptonica writer"))
    parts.append(LEPTONICA_WRITER.pattern)
    return keys, re.compile("|".join("(?P<g%d>%s)" % (i, p) for i, p in enumerate(parts)))


_classified = {}


def classify(symbol, matchers):
    if symbol not in _classified:
        keys, rx = matchers
        m = rx.match(symbol)
        _classified[symbol] = keys[int(m.lastgroup[1:])] if m else None
    return _classified[symbol]


def allowed(kind, key, symbol, source):
    if source not in DOORS.get(kind, {}):
        return False
    limit = SYMBOL_LIMITS.get((kind, source))
    return limit is None or symbol in limit or key in limit


def checkout_path(path, build, root):
    """`path` from an object's debugging information as a path in the checkout, or None. An
    object may come from the compiler cache, filled by a checkout in another folder: its paths
    name that folder, so the longest tail of the path that names a file here is taken."""
    full = os.path.normpath(os.path.join(build, path))
    if full.startswith(root + os.sep):
        return os.path.relpath(full, root)
    if full.startswith("/usr/"):
        return None
    parts = full.split(os.sep)
    for k in range(1, len(parts)):
        tail = os.path.join(*parts[k:])
        if os.path.isfile(os.path.join(root, tail)):
            return tail
    return None


_disassembly = {}


def call_lines(build, obj, symbol, root):
    """The lines of the checkout that refer to `symbol` in `obj`, from its debugging
    information: for a call inlined from a header outside the checkout, the line it was
    inlined into."""
    if obj not in _disassembly:
        p = subprocess.run(["objdump", "-dr", "-l", "--inlines", "-C", "--no-show-raw-insn", obj], cwd=build,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, errors="replace")
        refs = defaultdict(list)
        chain = []
        loc_re = re.compile(r"^(?: inlined by )?(\S.*?):(\d+)(?: \(discriminator \d+\))?$")
        rel_re = re.compile(r"^\s+[0-9a-f]+: R_\S+\s+(.*?)(?:[-+]0x[0-9a-f]+)?$")
        for text in p.stdout.split("\n"):
            m = loc_re.match(text)
            if m and not text.startswith(" inlined by "):
                chain = [(m.group(1), int(m.group(2)))]
                continue
            if m:
                chain.append((m.group(1), int(m.group(2))))
                continue
            m = rel_re.match(text)
            if m:
                for path, line in chain:
                    here = checkout_path(path, build, root)
                    if here:
                        if (here, line) not in refs[m.group(1)]:
                            refs[m.group(1)].append((here, line))
                        break
        _disassembly[obj] = refs
    return _disassembly[obj].get(symbol, [])


# ---------------------------------------------------------------------------------------------
# Tokens.

# Comments, literals and preprocessor includes are told apart from code in one pass; of the code
# only the identifiers that open for writing are kept (a qualified one with its qualifier).
WRITE_IDS = "O_WRONLY|O_RDWR|O_TRUNC|O_APPEND|WriteOnly|ReadWrite|Truncate|Append"
TOKEN = re.compile(r"""
   (?P<lc>//[^\n]*)
  |(?P<bc>/\*.*?\*/)
  |(?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^()\\\s"]{0,16})\((?P<rawbody>.*?)\)(?P=delim)")
  |(?P<str>(?<![\w'])(?:u8|u|U|L)?"(?P<body>(?:[^"\\\n]|\\.)*)")
  |(?P<num>(?<![\w.])\.?\d(?:[eEpP][+-]|\w|\.|'(?=\w))*)
  |(?P<chr>(?<![\w'])(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)*')
  |(?P<inc>^[ \t]*\#[ \t]*include(?:_next)?[ \t]*(?P<incname>[^\n]*))
  |(?:(?P<qual>(?<!\w)[A-Za-z_]\w*)[ \t]*::[ \t]*)?(?P<id>(?<!\w)(?:""" + WRITE_IDS + r""")(?!\w))
""", re.S | re.X | re.M)


class SourceFile:
    def __init__(self, path):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        # Lines joined by a backslash are one line to the compiler; the findings keep the
        # numbers of the lines as written.
        self.splices = []
        parts = text.split("\\\n")
        at = 0
        for part in parts[:-1]:
            at += len(part)
            self.splices.append(at)
        self.text = "".join(parts)
        self.newlines = [m.start() for m in re.finditer("\n", self.text)]
        self.found = []  # (token, position)
        self.includes = []
        for m in TOKEN.finditer(self.text):
            kind = m.lastgroup
            if kind in ("raw", "delim", "rawbody", "str", "body"):
                body = m.group("rawbody") if m.group("raw") else m.group("body")
                if body is not None and MODE_STRING.match(body):
                    self.found.append(('"%s"' % body, m.start()))
            elif m.group("inc") is not None:
                self.includes.append(m.group("incname").split("//")[0].split("/*")[0].strip())
            elif m.group("id") is not None:
                ident, qual = m.group("id"), m.group("qual")
                if ident in QT_WRITE_QUALIFIED:
                    if qual and (qual.startswith("Q") or qual == "OpenModeFlag"):
                        self.found.append(("QIODevice::" + ident, m.start("id")))
                else:
                    self.found.append((ident, m.start("id")))

    def line(self, pos):
        return bisect.bisect_right(self.newlines, pos - 1) + bisect.bisect_right(self.splices, pos) + 1

    def write_tokens(self):
        return [(token, self.line(pos)) for token, pos in self.found]


class TokenCache:
    """What was read of each file, kept in the build folder while the file is unchanged, so that
    a build reads again only the files it changed."""

    def __init__(self, build):
        self.path = os.path.join(build, "doorcheck", "tokens.json")
        try:
            with open(self.path) as f:
                self.entries = json.load(f)
            if self.entries.get("version") != TOKEN.pattern:
                self.entries = {}
        except (OSError, ValueError):
            self.entries = {}
        self.entries["version"] = TOKEN.pattern
        self.changed = False

    def read(self, path):
        st = os.stat(path)
        stamp = [st.st_mtime_ns, st.st_size]
        entry = self.entries.get(path)
        if not entry or entry[0] != stamp:
            f = SourceFile(path)
            entry = [stamp, f.write_tokens(), f.includes]
            self.entries[path] = entry
            self.changed = True
        return entry[1], entry[2]

    def save(self):
        if not self.changed:
            return
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        temp = "%s.%d" % (self.path, os.getpid())
        with open(temp, "w") as f:
            json.dump(self.entries, f)
        # The check's own cache in the build folder: a name nobody else relies on.
        os.replace(temp, self.path)


def project_files(compiles, objects, root, build):
    """Every file of the checkout that the program's objects are compiled from (each object's
    source and the files of the checkout it includes, found as its compiler finds them), with
    the write tokens of each; and the includes that name no file by a literal."""
    cache = TokenCache(build)
    files = {}
    unresolved = []
    build_abs = os.path.realpath(build)
    real_of = {}

    def real(path):
        if path not in real_of:
            real_of[path] = os.path.realpath(path)
        return real_of[path]

    def inside(path):
        r = real(path)
        return r.startswith(root + os.sep) and not r.startswith(build_abs + os.sep)

    exists = {}

    def isfile(path):
        if path not in exists:
            exists[path] = os.path.isfile(path)
        return exists[path]

    todo = []
    for obj in objects:
        c = compiles.get(obj)
        if c and inside(c.source):
            todo.append((real(c.source), c))
    seen = set()
    while todo:
        path, c = todo.pop()
        key = (path, tuple(c.quote_dirs), tuple(c.include_dirs))
        if key in seen:
            continue
        seen.add(key)
        if path not in files:
            files[path] = cache.read(path)
        for inc in files[path][1]:
            m = re.match(r'^"([^"]+)"|^<([^>]+)>', inc)
            if not m:
                unresolved.append((path, inc))
                continue
            name = m.group(1) or m.group(2)
            dirs = ([os.path.dirname(path)] + c.quote_dirs if m.group(1) else []) + c.include_dirs
            for d in dirs:
                candidate = os.path.join(d, name)
                if isfile(candidate):
                    if inside(candidate):
                        todo.append((real(candidate), c))
                    break
    cache.save()
    return {path: tokens for path, (tokens, _) in files.items()}, unresolved


# ---------------------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    root = os.path.realpath(args.source)
    build = os.path.realpath(args.build)

    objects = program_objects(build)
    compiles = compile_commands(build)
    findings = []

    def source_of(obj):
        c = compiles.get(obj)
        return os.path.relpath(os.path.realpath(c.source), root) if c else obj

    used = set()

    matchers = build_matchers()
    for obj, syms in sorted(undefined_symbols(build, objects).items()):
        source = source_of(obj)
        for sym in sorted(syms):
            hit = classify(sym, matchers)
            if not hit:
                continue
            kind, key = hit
            if allowed(kind, key, sym, source):
                used.add((kind, source))
                continue
            where = call_lines(build, obj, sym, root) or [(source, None)]
            for path, line in where:
                findings.append(("%s:%s" % (path, line) if line else path, sym, KINDS[kind]))

    files, unresolved = project_files(compiles, objects, root, build)
    for real, inc in unresolved:
        findings.append((os.path.relpath(real, root), "#include " + inc, "an include the check cannot follow"))
    for real, tokens in sorted(files.items()):
        rel = os.path.relpath(real, root)
        allowed_tokens = IN_PLACE.get(rel, (set(), ""))[0]
        for token, line in tokens:
            used.add((rel, token))
            if token not in allowed_tokens:
                findings.append(("%s:%d" % (rel, line), token, "opens for writing: " + KINDS["write"]))

    for kind, doors in DOORS.items():
        for source, reason in doors.items():
            if reason.startswith("TEMPORARY") and (kind, source) not in used:
                print("doorcheck: note: %s no longer needs its TEMPORARY %s entry: remove it" % (source, kind),
                      file=sys.stderr)
    for rel, (tokens, reason) in IN_PLACE.items():
        if reason.startswith("TEMPORARY") and not any((rel, t) in used for t in tokens):
            print("doorcheck: note: %s no longer needs its TEMPORARY IN_PLACE entry: remove it" % rel, file=sys.stderr)

    for where, what, why in sorted(set(findings)):
        print("%s: %s    <- %s" % (where, what, why))
    if findings:
        print("doorcheck: %d call(s) around their doors in %d object(s) of the program" %
              (len(set(findings)), len(objects)), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
