#!/usr/bin/env python3
"""Measures how far the program's figures drift from exact arithmetic.

For each loan of a fixed set (monthly installments, the EMI a lender would
state: the annuity formula rounded to the paisa) the real binary is run once
through a pipe, asked for every installment in turn, and each statement's
closing principal and three running totals are compared with the same
schedule worked exactly in rational arithmetic from the typed inputs: the
rate per period is the typed rate divided by 1200, and no step is rounded.
The exact figures are then rounded to the paisa, as a statement prints them,
and the gap of a column is the largest absolute difference, over all the
installments of the loan, between what the program prints and that figure.

    python3 scripts/precision-table.py             # the table in README.md
    python3 scripts/precision-table.py --check README.md doc/norvelta.1
    python3 scripts/precision-table.py --loan 5000000 8.5 240 43391.16

--check fails unless the bounds in the program's opening notice hold for
the table as measured now, and each file named holds only figures measured
now: the table, a copy of the opening notice as a 100-column terminal shows
it, one loan's last installment ("For Rs. P at R % over M months, EMI E, it
shows ...") and largest gaps ("X for Rs. P over Y years").

The binary is build/norvelta unless --binary or NORVELTA_BINARY names one.
"""

import argparse
import os
import re
import subprocess
import sys
from fractions import Fraction

# Principals in rupees and terms in years: Rs. 1 lakh to 5 crore, 1 to 30
# years, at one typical home-loan rate.
PRINCIPALS = [100000, 1000000, 5000000, 10000000, 50000000]
YEARS = [1, 5, 10, 20, 30]
RATE = "8.5"

COLUMNS = ["Closing Principal", "Tot Interest Col", "Tot Principal Col",
           "Tot EMI Col"]
HEADER = ("| Principal Rs. | Years | EMI Rs. | Closing principal | "
          "Interest collected | Principal collected | EMI collected |")


def to_paisa(x):
    """Rounds an exact amount to the paisa, halves away from zero."""
    hundredths = abs(x) * 100
    whole = (hundredths.numerator * 2 + hundredths.denominator) // (
        2 * hundredths.denominator)
    return Fraction(whole if x >= 0 else -whole, 100)


def stated_emi(principal, rate, months):
    """The annuity EMI for a monthly loan, exact, then rounded to the paisa."""
    r = Fraction(rate) / 1200
    growth = (1 + r) ** months
    return to_paisa(Fraction(principal) * r * growth / (growth - 1))


def exact_schedule(principal, rate, months, emi):
    """Closing principal and running totals after each installment, exactly."""
    ir = Fraction(rate) / 1200
    cur = Fraction(principal)
    tic = tpc = tec = Fraction(0)
    rows = []
    for _ in range(months):
        interest = cur * ir
        part = emi - interest
        cur = cur - part
        tic += interest
        tpc += part
        tec += emi
        rows.append((cur, tic, tpc, tec))
    return rows


def program_schedule(binary, principal, rate, months, emi):
    """The same figures as the program prints them, one session for all."""
    answers = [f"y\n{principal} {rate} {months} m {emi}\n"]
    for k in range(1, months + 1):
        answers.append(f"{k}\n{'y' if k < months else 'n'}\n")
    answers.append("n\n")
    out = subprocess.run([binary], input="".join(answers).encode(),
                         stdout=subprocess.PIPE, check=True).stdout.decode()
    statements = out.split("Account as per Installment Number ")[1:]
    if len(statements) != months:
        sys.exit(f"{binary}: {len(statements)} statements, {months} asked for")
    rows = []
    for k, text in enumerate(statements, 1):
        if not text.startswith(f"{k}\n"):
            sys.exit(f"{binary}: statement {k} is headed {text[:10]!r}")
        row = []
        for label in COLUMNS:
            m = re.search(re.escape(label) + r" *Rs\.: *(-?[0-9.]+)\n", text)
            if not m:
                sys.exit(f"{binary}: statement {k} has no {label} line")
            row.append(Fraction(m.group(1)))
        rows.append(tuple(row))
    return rows


def schedules(binary, principal, rate, months, emi):
    """One loan's statements as the program prints them and as worked exactly."""
    return (program_schedule(binary, principal, rate, months, emi),
            exact_schedule(principal, rate, months, Fraction(emi)))


def gaps(shown, exact):
    """The largest gap of each column over every installment of one loan."""
    return [max(abs(s[c] - to_paisa(e[c])) for s, e in zip(shown, exact))
            for c in range(len(COLUMNS))]


def rupees(x, decimals=2):
    """An amount in the Indian digit grouping (lakhs and crores)."""
    whole, _, frac = f"{float(x):.{decimals}f}".partition(".")
    if len(whole) > 3:
        head, tail = whole[:-3], whole[-3:]
        groups = []
        while len(head) > 2:
            groups.insert(0, head[-2:])
            head = head[:-2]
        whole = ",".join([head] + groups + [tail])
    return f"{whole}.{frac}" if frac else whole


def measure(binary):
    """Each loan of the table with its EMI and its gaps."""
    rows = []
    for principal in PRINCIPALS:
        for years in YEARS:
            months = 12 * years
            emi = f"{float(stated_emi(principal, RATE, months)):.2f}"
            g = gaps(*schedules(binary, principal, RATE, months, emi))
            rows.append((principal, years, emi, g))
    return rows


def table(measured):
    """The README's table, as lines of Markdown."""
    lines = [HEADER, "|" + "---:|" * 7]
    for principal, years, emi, g in measured:
        lines.append(f"| {rupees(principal, 0)} | {years} | {rupees(emi)} | "
                     + " | ".join(f"{float(x):.2f}" for x in g) + " |")
    return lines


# What the opening notice says of the drift: for each of its phrases, the
# principals it speaks of and the range, in rupees, that its words name for
# the largest gap of their loans.
BANDS = [("about a rupee on a loan of one lakh", [100000], 0.5, 2),
         ("tens of rupees on tens of lakhs", [1000000, 5000000], 10, 100),
         ("hundreds of rupees on crores", [10000000, 50000000], 100, 1000)]
NOTICE_BOUNDS = (f"over terms of up to {max(YEARS)} years, by at most "
                 f"{BANDS[0][0]}, {BANDS[1][0]} and {BANDS[2][0]}")
WIDTH = 100  # the terminal of the README's session


def flat(text):
    """Text with its line breaks, runs of blanks and troff's \\  as one blank."""
    return " ".join(text.replace("\\ ", " ").split())


def opening_notice(binary):
    """The program's output up to the agreement question."""
    return subprocess.run([binary], input=b"n\n", stdout=subprocess.PIPE,
                          check=True).stdout.decode()


def check_notice(notice, measured):
    """Problems with the bounds the opening notice states."""
    if NOTICE_BOUNDS not in flat(notice):
        return [f"the opening notice does not say: {NOTICE_BOUNDS}"]
    problems = []
    for words, principals, low, high in BANDS:
        largest = max(max(g) for p, _, _, g in measured if p in principals)
        if not low <= largest < high:
            problems.append(f"the notice says {words!r}, the largest gap is "
                            f"{float(largest):.2f}")
    return problems


def check_session(held, notice):
    """Problems with a copy of the notice on a WIDTH-column terminal."""
    shown = []
    for line in notice.split("\n"):
        shown += [line[i:i + WIDTH].rstrip()
                  for i in range(0, max(len(line), 1), WIDTH)]
    shown[-1] += "y"  # the answer, echoed
    start = held.index(shown[0])
    if held[start:start + len(shown)] != shown:
        return ["its opening notice is not the program's as a "
                f"{WIDTH}-column terminal shows it:", *shown]
    return []


LOAN = re.compile(
    r"For Rs\. ([0-9,]+) at ([0-9.]+) % over ([0-9]+) months, EMI ([0-9.]+), "
    r"it shows `Tot EMI Col` as ([0-9.]+) where ([0-9]+) × ([0-9.]+) is "
    r"([0-9.]+), and a closing principal of ([-+]?[0-9.]+) where the exact "
    r"schedule ends at ([-+]?[0-9.]+)\.")
GAP = re.compile(r"([0-9]+\.[0-9]{2})(?: rupees)? for Rs\. ([0-9,]+) over "
                 r"([0-9]+) years")


def check_loan(binary, m):
    """Problems with one loan's last installment as a document states it."""
    principal, rate, months, emi = (m.group(1).replace(",", ""), m.group(2),
                                    int(m.group(3)), m.group(4))
    shown_all, exact_all = schedules(binary, principal, rate, months, emi)
    shown, exact = shown_all[-1], exact_all[-1]
    true = [shown[3], Fraction(months), Fraction(emi), to_paisa(exact[3]),
            shown[0], to_paisa(exact[0])]
    if [Fraction(m.group(k)) for k in range(5, 11)] != true:
        return [f"{m.group(0)!r}: the program and exact arithmetic give "
                + ", ".join(f"{float(x):.2f}" for x in true)]
    return []


def check_gap(measured, m):
    """Problems with one stated largest gap of a loan of the table."""
    principal, years = int(m.group(2).replace(",", "")), int(m.group(3))
    for p, y, _, g in measured:
        if (p, y) == (principal, years):
            true = f"{float(max(g)):.2f}"
            return [] if m.group(1) == true else [
                f"{m.group(0)!r}: the largest gap is {true}"]
    return [f"{m.group(0)!r}: no such loan in the table"]


def check(binary, files):
    """Checks the notice and each file; exits 1 on any problem."""
    measured = measure(binary)
    lines = table(measured)
    notice = opening_notice(binary)
    problems = check_notice(notice, measured)
    for name in files:
        with open(name, encoding="utf-8") as f:
            text = f.read()
        held = text.splitlines()
        found = []
        if HEADER in held:
            start = held.index(HEADER)
            found.append([] if held[start:start + len(lines)] == lines else
                         ["it does not hold this table:", *lines])
        if notice.split("\n")[0] in held:
            found.append(check_session(held, notice))
        if NOTICE_BOUNDS in flat(text):
            found.append([])  # the notice's own words, checked above
        found += [check_loan(binary, m) for m in LOAN.finditer(flat(text))]
        found += [check_gap(measured, m) for m in GAP.finditer(flat(text))]
        if not found:
            found.append(["it holds none of the figures this script checks"])
        problems += [f"{name}: {line}" for p in found for line in p]
    if problems:
        print(*problems, sep="\n")
        sys.exit(1)
    print(f"the opening notice and {', '.join(files)} hold the figures "
          "as measured now")


def loan(binary, principal, rate, months, emi):
    """Prints one loan's last installment, as shown and exactly, and its gaps."""
    shown_all, exact_all = schedules(binary, principal, rate, months, emi)
    shown, exact = shown_all[-1], exact_all[-1]
    print(f"loan Rs. {principal} at {rate} % over {months} months, EMI {emi}"
          f" (annuity EMI {float(stated_emi(principal, rate, months)):.2f})")
    print(f"installment {months}:")
    for label, s, e in zip(COLUMNS, shown, exact):
        print(f"  {label:18} shown {float(s):14.2f}  exact {float(e):18.6f}"
              f"  gap {float(abs(s - to_paisa(e))):.2f}")
    g = gaps(shown_all, exact_all)
    print("largest gaps over all installments: "
          + ", ".join(f"{label} {float(x):.2f}" for label, x in zip(COLUMNS, g)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", default=os.environ.get(
        "NORVELTA_BINARY", os.path.join("build", "norvelta")))
    parser.add_argument("--check", metavar="FILE", nargs="+",
                        help="fail unless the notice's bounds and the figures "
                        "in these files are what is measured now")
    parser.add_argument("--loan", nargs=4,
                        metavar=("PRINCIPAL", "RATE", "MONTHS", "EMI"),
                        help="show one monthly loan instead of the table")
    args = parser.parse_args()
    if args.loan:
        principal, rate, months, emi = args.loan
        loan(args.binary, principal, rate, int(months), emi)
        return
    if args.check:
        check(args.binary, args.check)
        return
    print(*table(measure(args.binary)), sep="\n")


if __name__ == "__main__":
    main()
