#!/usr/bin/env python3
"""Brings every copy of the screens' texts along after a text is changed in
the program, and checks the README's session against the transcripts.

    make update-texts                                  # builds, then runs:
    python3 scripts/update-texts.py --binary build/norvelta
    python3 scripts/update-texts.py --check README.md  # CTest runs this

Updating does, in turn:

1. regenerates every golden transcript (tests/golden/*.out) from its input
   with the binary given;
2. takes each text the transcripts changed, line by line (a line, or the
   part of one between bells, changed into one other), and changes it in
   the copies: in the plain C reference (tests/reference/norvelta_reference.c)
   wherever it is found exactly once inside its string literals, the
   changed words widened until they are; and, in the manual, the README,
   the Windows README, the scripts and the tests, wherever the whole text
   stands in quotes, which is how those quote the program's texts;
3. writes the README's session again from the typical transcript.

It names each file it changed and each text it could not place, which is
then to be changed by hand; the page's tests take their texts from the
transcripts and need nothing. Read `git diff` afterwards, then run
`make test`.

--check fails, showing the difference, unless the README's session is the
typical transcript as a terminal 100 columns wide shows it.
"""

import argparse
import difflib
import glob
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GOLDEN = os.path.join(ROOT, "tests", "golden")
REFERENCE = os.path.join(ROOT, "tests", "reference", "norvelta_reference.c")
README = os.path.join(ROOT, "README.md")
# Where the program's texts are quoted whole.
QUOTED_COPIES = ["README.md", "doc/norvelta.1", "doc/README-windows.txt",
                 "scripts/*.sh", "tests/*.cpp", "tests/*.h", "tests/web/*.js",
                 "bench/*.js", "fuzz/*.cpp"]

# The README's session: the typical transcript at a terminal this wide, the
# screen cleared before these parts (the entry screen, the summary, the
# farewell), each shown as a block of its own.
WIDTH = 100
CLEARED_BEFORE = [1, 6, 9]
# The answers the README shows, the typical session's (typical.in) in the
# case a user would type them.
ANSWERS = ["y", "100000", "12", "12", "m", "8884.88", "12", "n", "n"]


def read(path):
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


def write(path, text):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def parts_of(typical, opening):
    """The typical transcript cut into the program's parts: part 0 is the
    opening (the declined transcript, which ends at its question), and each
    later part runs up to a bell and the blanks written behind it."""
    if not typical.startswith(opening):
        raise SystemExit("update-texts: typical.out does not begin with "
                         "declined.out, the opening")
    parts = [opening]
    rest = typical[len(opening):]
    for match in re.finditer(r"[^\a]*\a *|[^\a]+$", rest):
        parts.append(match.group(0))
    return parts


def readme_session(typical, opening):
    """The README's session blocks, as a terminal WIDTH columns wide shows
    the typical session with ANSWERS typed behind its questions."""
    parts = parts_of(typical, opening)
    words = read(os.path.join(GOLDEN, "typical.in")).split()
    if [w.lower() for w in words] != [a.lower() for a in ANSWERS]:
        raise SystemExit("update-texts: typical.in no longer holds the "
                         "README's answers " + " ".join(ANSWERS))
    if len(parts) != len(ANSWERS) + 1:
        raise SystemExit(f"update-texts: typical.out has {len(parts)} parts, "
                         f"not the {len(ANSWERS) + 1} the README shows")
    blocks, screen = [], ""
    for i, part in enumerate(parts):
        if i in CLEARED_BEFORE:
            blocks.append(screen)
            screen = ""
        screen += part.replace("\a", "")
        if i < len(ANSWERS):
            screen += ANSWERS[i] + "\n"
    blocks.append(screen)
    shown = []
    for block in blocks:
        rows = []
        for line in block.rstrip("\n").split("\n"):
            pieces = [line[j:j + WIDTH] for j in range(0, len(line), WIDTH)]
            rows.extend(p.rstrip() for p in pieces or [""])
        shown.append("\n".join(rows))
    return shown


SESSION = re.compile(r"^## A session\n", re.M)
FENCE = re.compile(r"^```\n(.*?)^```\n", re.S | re.M)


def session_fences(readme):
    """The spans of the README session's plain code blocks."""
    start = SESSION.search(readme)
    if start is None:
        raise SystemExit("update-texts: README.md has no '## A session'")
    end = readme.find("\n## ", start.end())
    end = len(readme) if end < 0 else end
    return [m.span(1) for m in FENCE.finditer(readme, start.end(), end)]


def with_session(readme, blocks):
    """The README with its session's blocks replaced by these."""
    spans = session_fences(readme)
    if len(spans) != len(blocks):
        raise SystemExit(f"update-texts: README.md's session has {len(spans)}"
                         f" blocks, not {len(blocks)}")
    for (start, end), block in reversed(list(zip(spans, blocks))):
        readme = readme[:start] + block + "\n" + readme[end:]
    return readme


def tokens(transcript):
    """A transcript's texts: its lines, each cut at its bells."""
    return [t for t in re.split(r"[\n\a]", transcript)]


def changed_texts(old, new):
    """The texts the new transcript changed, each one into one other."""
    pairs, unplaced = [], []
    a, b = tokens(old), tokens(new)
    matcher = difflib.SequenceMatcher(a=a, b=b, autojunk=False)
    for op, i1, i2, j1, j2 in matcher.get_opcodes():
        if op == "equal":
            continue
        if op == "replace" and i2 - i1 == j2 - j1:
            pairs.extend(zip(a[i1:i2], b[j1:j2]))
        else:
            unplaced.append((a[i1:i2], b[j1:j2]))
    return pairs, unplaced


def c_literal(text):
    """Text as it stands inside a C string literal given to printf."""
    return text.replace("\\", "\\\\").replace('"', '\\"').replace("%", "%%")


def place_in_reference(source, old, new):
    """The reference with old changed into new, or None where no part of
    old around the change is found exactly once among its literals. The
    change is widened word by word, on both sides, until it is."""
    prefix = len(os.path.commonprefix([old, new]))
    suffix = len(os.path.commonprefix([old[prefix:][::-1], new[prefix:][::-1]]))
    start, end = prefix, len(old) - suffix
    # To whole words.
    while start > 0 and not old[start - 1].isspace():
        start -= 1
    while end < len(old) and not old[end].isspace():
        end += 1
    while True:
        before = old[start:end]
        after = new[start:len(new) - (len(old) - end)]
        if before.strip() and not re.search(r"\d", before):
            found = source.count(c_literal(before))
            if found == 1:
                return source.replace(c_literal(before), c_literal(after))
        if start == 0 and end == len(old):
            return None
        while start > 0 and old[start - 1].isspace():
            start -= 1
        while start > 0 and not old[start - 1].isspace():
            start -= 1
        while end < len(old) and old[end].isspace():
            end += 1
        while end < len(old) and not old[end].isspace():
            end += 1


def place_quoted(text, old, new):
    """Text with every quoted whole occurrence of old changed into new: the
    text alone between quotes, or beside the escapes of the line ends, the
    bell and the terminal's sequences written with it ("\\rText\\a\\033[K")."""
    escapes = r"(?:\\[rna]|(?:\\033|\\x1b|\\e)\[?[0-9;?]*[A-Za-z]?)*"
    # The text with the blanks the program writes around it, then without;
    # a text may also stand before the | of the Wine console check's
    # question|answer pairs.
    variants = [(old, new), (old.lstrip(), new.lstrip()), (old.rstrip(), new.rstrip()), (old.strip(), new.strip())]
    for before, after in dict(variants).items():
        if before.strip():
            pattern = re.compile(f"([\"']{escapes}){re.escape(before)}(?={escapes}[\"'|])")
            text = pattern.sub(lambda m: m.group(1) + after, text)
    return text


def update(binary):
    changed_files = set()
    pairs, unplaced = [], []
    for infile in sorted(glob.glob(os.path.join(GOLDEN, "*.in"))):
        outfile = infile[:-3] + ".out"
        old = read(outfile) if os.path.exists(outfile) else ""
        with open(infile, "rb") as stdin:
            new = subprocess.run([binary], stdin=stdin, capture_output=True,
                                 check=False).stdout.decode("utf-8")
        if new != old:
            write(outfile, new)
            changed_files.add(os.path.relpath(outfile, ROOT))
            got, lost = changed_texts(old, new)
            pairs.extend(p for p in got if p not in pairs)
            unplaced.extend(lost)
    # The figures' rows change with the figures, and are no text to place.
    pairs = [(o, n) for o, n in pairs
             if re.sub(r"[\d.,-]+", "#", o) != re.sub(r"[\d.,-]+", "#", n)]

    reference = read(REFERENCE)
    for old, new in pairs:
        placed = place_in_reference(reference, old, new)
        if placed is None:
            unplaced.append(([old], [new]))
        else:
            reference = placed
    if reference != read(REFERENCE):
        write(REFERENCE, reference)
        if shutil.which("clang-format"):
            subprocess.run(["clang-format", "-i", REFERENCE], check=True)
        changed_files.add(os.path.relpath(REFERENCE, ROOT))

    for pattern in QUOTED_COPIES:
        for path in sorted(glob.glob(os.path.join(ROOT, pattern))):
            text = read(path)
            for old, new in pairs:
                text = place_quoted(text, old, new)
            if text != read(path):
                write(path, text)
                changed_files.add(os.path.relpath(path, ROOT))
                if path.endswith((".cpp", ".h")) and shutil.which("clang-format"):
                    subprocess.run(["clang-format", "-i", path], check=True)

    readme = read(README)
    typical = read(os.path.join(GOLDEN, "typical.out"))
    opening = read(os.path.join(GOLDEN, "declined.out"))
    readme = with_session(readme, readme_session(typical, opening))
    if readme != read(README):
        write(README, readme)
        changed_files.add("README.md")

    for path in sorted(changed_files):
        print(f"update-texts: changed {path}")
    if not changed_files:
        print("update-texts: every copy already holds the program's texts")
    for old, new in unplaced:
        print("update-texts: not placed in the reference, to change by hand:\n"
              f"  was: {old!r}\n  now: {new!r}", file=sys.stderr)
    print("update-texts: read git diff, then run make test")
    return 1 if unplaced else 0


def check(readme_path):
    readme = read(readme_path)
    typical = read(os.path.join(GOLDEN, "typical.out"))
    opening = read(os.path.join(GOLDEN, "declined.out"))
    wanted = with_session(readme, readme_session(typical, opening))
    if wanted == readme:
        return 0
    sys.stdout.writelines(difflib.unified_diff(
        readme.splitlines(True), wanted.splitlines(True),
        readme_path, "the typical transcript"))
    print(f"{readme_path}: the session is not the typical transcript; "
          "make update-texts writes it again", file=sys.stderr)
    return 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "norvelta"))
    parser.add_argument("--check", metavar="README", help="check the README's session only")
    args = parser.parse_args()
    if args.check:
        return check(args.check)
    return update(args.binary)


if __name__ == "__main__":
    sys.exit(main())
