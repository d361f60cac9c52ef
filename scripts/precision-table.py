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
    python3 scripts/precision-table.py --check README.md
    python3 scripts/precision-table.py --loan 5000000 8.5 240 43391.16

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


def table(binary):
    """The README's table, as lines of Markdown."""
    lines = [HEADER, "|" + "---:|" * 7]
    for principal in PRINCIPALS:
        for years in YEARS:
            months = 12 * years
            emi = f"{float(stated_emi(principal, RATE, months)):.2f}"
            g = gaps(*schedules(binary, principal, RATE, months, emi))
            lines.append(f"| {rupees(principal, 0)} | {years} | {rupees(emi)} | "
                         + " | ".join(f"{float(x):.2f}" for x in g) + " |")
    return lines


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
    parser.add_argument("--check", metavar="README",
                        help="fail unless this file holds the table as made now")
    parser.add_argument("--loan", nargs=4,
                        metavar=("PRINCIPAL", "RATE", "MONTHS", "EMI"),
                        help="show one monthly loan instead of the table")
    args = parser.parse_args()
    if args.loan:
        principal, rate, months, emi = args.loan
        loan(args.binary, principal, rate, int(months), emi)
        return
    lines = table(args.binary)
    if args.check:
        with open(args.check, encoding="utf-8") as f:
            held = f.read().splitlines()
        start = held.index(HEADER) if HEADER in held else -1
        if start < 0 or held[start:start + len(lines)] != lines:
            print(f"{args.check} does not hold this table:", *lines, sep="\n")
            sys.exit(1)
        print(f"{args.check} holds the table as measured now")
        return
    print(*lines, sep="\n")


if __name__ == "__main__":
    main()
