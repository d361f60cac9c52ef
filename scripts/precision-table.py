#!/usr/bin/env python3
"""Measures how far the program's figures drift from exact arithmetic.

The grid: principals of Rs. 1, 10 and 50 lakh, 1 and 5 crore, yearly rates
of 0 to 36 % in steps of 1 %, all four frequencies, terms of 1, 5, 10, 20
and 30 years, and for each loan four EMIs: the annuity's (the formula a
lender states, exactly, then rounded to the paisa) and 0.9, 1.1 and 1.25
times the formula's, rounded to the paisa. For each principal and rate the real binary is run once through a pipe,
every loan entered in turn and asked for every installment, and each
statement's closing principal and three running totals are compared with
the same schedule worked exactly in rational arithmetic from the typed
inputs: the rate per period is the typed rate divided by 1200, 400, 200 or
100, and no step is rounded. The exact figures are then rounded to the
paisa, as a statement prints them, and the gap of a loan is the largest
absolute difference, over its four figures and all its installments,
between what the program prints and that figure.

    python3 scripts/precision-table.py             # the table in README.md
    python3 scripts/precision-table.py --check README.md doc/norvelta.1
    python3 scripts/precision-table.py --loan 5000000 8.5 240 43391.16

--check fails unless the bounds in the program's opening notice hold for
the grid as measured now, and each file named holds only figures measured
now: the table, a copy of the opening notice as a 100-column terminal shows
it, the notice's bounds, one monthly loan's last installment ("For Rs. P at
R % over M months, EMI E, it shows ..."), a balance that freezes ("For
Rs. P at R % over M months, EMI E, every statement shows ...") and largest
gaps ("X for Rs. P at rates up to R %").

The binary is build/norvelta unless --binary or NORVELTA_BINARY names one.
"""

import argparse
import os
import re
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor
from fractions import Fraction

LAKH = 100000
PRINCIPALS = [LAKH, 10 * LAKH, 50 * LAKH, 100 * LAKH, 500 * LAKH]
RATES = [str(r) for r in range(0, 37)]
MODES = {"m": 12, "q": 4, "h": 2, "y": 1}  # answer: installments a year
YEARS = [1, 5, 10, 20, 30]
EMI_FACTORS = [Fraction(9, 10), Fraction(1), Fraction(11, 10), Fraction(5, 4)]
# The table's rows: the rates of each, lowest and highest.
ROWS = [(0, 6), (7, 12), (13, 18), (19, 24), (25, 30), (31, 36)]

# What the opening notice says of the drift: for each rate it names, the
# most it allows, in rupees per lakh lent. The measured largest must lie
# within that and above half of it, so that the words are neither false nor
# idle.
CLAIMS = [(12, 2), (24, 40), (36, 1100)]
NOTICE_BOUNDS = (
    f"on loans of one lakh to five crores over terms of up to {max(YEARS)} "
    f"years, with EMIs from {round((1 - min(EMI_FACTORS)) * 100)} % below to "
    f"{round((max(EMI_FACTORS) - 1) * 100)} % above the one that repays the "
    f"loan over its term, by at most {CLAIMS[0][1]} rupees per lakh lent at "
    f"yearly rates up to {CLAIMS[0][0]} %, {CLAIMS[1][1]} rupees up to "
    f"{CLAIMS[1][0]} % and {CLAIMS[2][1]:,} rupees up to {CLAIMS[2][0]} %")
WIDTH = 100  # the terminal of the README's session

# The statement's lines after its heading that the script reads, by label.
LABELS = {"(2)Principal": 7, "Closing Principal": 10, "Tot Interest Col": 13,
          "Tot Principal Col": 14, "Tot EMI Col": 15}
COLUMNS = ["Closing Principal", "Tot Interest Col", "Tot Principal Col",
           "Tot EMI Col"]


def to_paisa(x):
    """Rounds an exact amount to the paisa, halves away from zero."""
    hundredths = abs(x) * 100
    whole = (hundredths.numerator * 2 + hundredths.denominator) // (
        2 * hundredths.denominator)
    return Fraction(whole if x >= 0 else -whole, 100)


def period_rate(rate, per_year):
    """The rate per period, exactly, as the program's divisor gives it."""
    return Fraction(rate) / (100 * per_year)


def stated_emi(principal, rate, per_year, count, factor=1):
    """The annuity's EMI times factor, worked exactly, rounded to the paisa."""
    r = period_rate(rate, per_year)
    if r == 0:
        return to_paisa(Fraction(principal, count) * factor)
    growth = (1 + r) ** count
    return to_paisa(principal * r * growth / (growth - 1) * factor)


def exact_steps(principal, rate, per_year, count, emi):
    """The exact schedule's closing principal and three running totals after
    each installment, as integers in paisa over a denominator given with them.

    The denominator is the k-th power of the rate's, so that every step is an
    integer one: the closing principal x and the interest collected y, from
    which the principal collected is k EMIs less y.
    """
    r = period_rate(rate, per_year)
    a, b = r.numerator, r.denominator
    e = int(Fraction(emi) * 100)
    x, y, scale = principal * 100, 0, 1
    for k in range(1, count + 1):
        y = y * b + x * a
        x = x * (a + b) - e * scale * b
        scale *= b
        yield (x, y, k * e * scale - y, k * e * scale), scale


def exact_schedule(principal, rate, per_year, count, emi):
    """The exact schedule's four figures after each installment, in rupees."""
    return [tuple(Fraction(v, 100 * scale) for v in figures)
            for figures, scale in exact_steps(principal, rate, per_year,
                                              count, emi)]


def rounded_schedule(principal, rate, per_year, count, emi):
    """The exact schedule's four figures rounded to the paisa, in paisa."""
    return [tuple((2 * abs(v) + scale) // (2 * scale) * (1 if v >= 0 else -1)
                  for v in figures)
            for figures, scale in exact_steps(principal, rate, per_year,
                                              count, emi)]


def program_statements(binary, loans):
    """Each loan's statements as the program prints them, one session for all.

    Every figure of LABELS in paisa, statement by statement; loans are
    (principal, rate, mode answer, count, EMI).
    """
    answers = ["y\n"]
    for i, (principal, rate, mode, count, emi) in enumerate(loans):
        answers.append(f"{principal} {rate} {count} {mode} {float(emi):.2f}\n")
        for k in range(1, count + 1):
            answers.append(f"{k}\n{'y' if k < count else 'n'}\n")
        answers.append("y\n" if i + 1 < len(loans) else "n\n")
    out = subprocess.run([binary], input="".join(answers).encode(),
                         stdout=subprocess.PIPE, check=True).stdout.decode()
    statements = out.split("Account as per Installment Number ")[1:]
    expected = sum(loan[3] for loan in loans)
    if len(statements) != expected:
        sys.exit(f"{binary}: {len(statements)} statements, {expected} asked for")
    result, at = [], 0
    for principal, rate, mode, count, emi in loans:
        rows = []
        for k in range(1, count + 1):
            lines = statements[at].split("\n")
            at += 1
            if lines[0] != str(k):
                sys.exit(f"{binary}: statement {k} is headed {lines[0]!r}")
            row = {}
            for label, n in LABELS.items():
                figure = lines[n].partition("Rs.:")[2].strip()
                if not lines[n].startswith(label) or not re.fullmatch(
                        r"-?[0-9]+\.[0-9]{2}", figure):
                    sys.exit(f"{binary}: statement {k} of {principal} {rate} "
                             f"{mode} {count} {emi} has {lines[n]!r}")
                row[label] = int(figure.replace(".", ""))
            rows.append(row)
        result.append(rows)
    return result


def largest_gap(shown, exact):
    """The largest gap, in paisa, over one loan's four figures and statements."""
    return max(abs(s[label] - e[c]) for s, e in zip(shown, exact)
               for c, label in enumerate(COLUMNS))


def grid_loans(principal, rate):
    """The grid's loans of one principal and rate, each with its EMI."""
    loans = []
    for mode, per_year in MODES.items():
        for years in YEARS:
            count = per_year * years
            for factor in EMI_FACTORS:
                emi = stated_emi(principal, rate, per_year, count, factor)
                loans.append((principal, rate, mode, count, emi))
    return loans


def measure_one(binary, principal, rate):
    """The largest gap in rupees of each loan of one principal and rate."""
    loans = grid_loans(principal, rate)
    shown = program_statements(binary, loans)
    return [(loan, Fraction(largest_gap(s, rounded_schedule(
        loan[0], loan[1], MODES[loan[2]], loan[3], loan[4])), 100))
            for loan, s in zip(loans, shown)]


def measure(binary):
    """Every loan of the grid with its largest gap, in rupees."""
    jobs = [(p, r) for p in PRINCIPALS for r in RATES]
    workers = min(4, os.cpu_count() or 1)
    with ProcessPoolExecutor(max_workers=workers) as pool:
        parts = pool.map(measure_one, [binary] * len(jobs),
                         [p for p, _ in jobs], [r for _, r in jobs])
        return [loan for part in parts for loan in part]


def largest(measured, principal=None, low=0, high=max(map(int, RATES))):
    """The largest gap over the loans of one principal (or, with none, the
    largest per lakh lent over every principal) at rates from low to high."""
    return max(gap if principal else gap * LAKH / loan[0]
               for loan, gap in measured
               if low <= Fraction(loan[1]) <= high
               and principal in (None, loan[0]))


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


HEADER = ("| Yearly rate | " + " | ".join(
    f"Rs. {rupees(p, 0)}" for p in PRINCIPALS) + " | Per lakh lent |")


def table(measured):
    """The README's table, as lines of Markdown."""
    lines = [HEADER, "|---|" + "---:|" * (len(PRINCIPALS) + 1)]
    for low, high in ROWS:
        cells = [rupees(largest(measured, p, low, high)) for p in PRINCIPALS]
        cells.append(rupees(largest(measured, None, low, high)))
        lines.append(f"| {low} to {high} % | " + " | ".join(cells) + " |")
    return lines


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
    for high, bound in CLAIMS:
        most = largest(measured, None, 0, high)
        if not bound / 2 < most <= bound:
            problems.append(f"the notice says {bound} rupees per lakh up to "
                            f"{high} %, the largest is {float(most):.2f}")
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
FROZEN = re.compile(
    r"For Rs\. ([0-9,]+) at ([0-9.]+) % over ([0-9]+) months, EMI ([0-9.]+), "
    r"every statement shows a principal part of ([0-9.]+) and a closing "
    r"principal of ([0-9.]+), where the exact schedule's is ([0-9.]+) after "
    r"installment ([0-9]+) and ([-+]?[0-9.]+) after the last\.")
GAP = re.compile(r"([0-9]+\.[0-9]{2})(?: rupees)? for Rs\. ([0-9,]+) at "
                 r"rates up to ([0-9]+) %")


def monthly(binary, principal, rate, months, emi):
    """One monthly loan's statements as shown and exactly, in rupees."""
    shown = program_statements(binary, [(principal, rate, "m", months, emi)])
    exact = exact_schedule(principal, rate, 12, months, emi)
    return [{k: Fraction(v, 100) for k, v in s.items()} for s in shown[0]], exact


def named_loan(binary, m):
    """The statements of the monthly loan a document's sentence names."""
    return monthly(binary, int(m.group(1).replace(",", "")), m.group(2),
                   int(m.group(3)), m.group(4))


def check_loan(binary, m):
    """Problems with one loan's last installment as a document states it."""
    shown, exact = named_loan(binary, m)
    true = [shown[-1]["Tot EMI Col"], Fraction(m.group(3)),
            Fraction(m.group(4)), to_paisa(exact[-1][3]),
            shown[-1]["Closing Principal"], to_paisa(exact[-1][0])]
    if [Fraction(m.group(k)) for k in range(5, 11)] != true:
        return [f"{m.group(0)!r}: the program and exact arithmetic give "
                + ", ".join(f"{float(x):.2f}" for x in true)]
    return []


def check_frozen(binary, m):
    """Problems with a balance that a document says stays where it is."""
    shown, exact = named_loan(binary, m)
    k = int(m.group(8))
    if not 1 <= k <= len(exact):
        return [f"{m.group(0)!r}: the loan has no installment {k}"]
    true = [shown[-1]["(2)Principal"], shown[-1]["Closing Principal"],
            to_paisa(exact[k - 1][0]), to_paisa(exact[-1][0])]
    stays = all(s["(2)Principal"] == true[0] and
                s["Closing Principal"] == true[1] for s in shown)
    if not stays or [Fraction(m.group(n)) for n in (5, 6, 7, 9)] != true:
        return [f"{m.group(0)!r}: the program and exact arithmetic give "
                + ", ".join(f"{float(x):.2f}" for x in true)
                + ("" if stays else ", and the balance moves")]
    return []


def check_gap(measured, m):
    """Problems with one stated largest gap over a principal's loans."""
    principal, high = int(m.group(2).replace(",", "")), int(m.group(3))
    if principal not in PRINCIPALS or str(high) not in RATES:
        return [f"{m.group(0)!r}: no such loans in the grid"]
    true = f"{float(largest(measured, principal, 0, high)):.2f}"
    return [] if m.group(1) == true else [
        f"{m.group(0)!r}: the largest gap is {true}"]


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
        found += [check_frozen(binary, m) for m in FROZEN.finditer(flat(text))]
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
    """Prints one monthly loan's last installment, as shown and exactly."""
    shown, exact = monthly(binary, int(principal), rate, months, emi)
    annuity = stated_emi(int(principal), rate, 12, months)
    print(f"loan Rs. {principal} at {rate} % over {months} months, EMI {emi}"
          f" (annuity EMI {float(annuity):.2f})")
    print(f"installment {months}:")
    for c, label in enumerate(COLUMNS):
        s, e = shown[-1][label], exact[-1][c]
        print(f"  {label:18} shown {float(s):14.2f}  exact {float(e):18.6f}"
              f"  gap {float(abs(s - to_paisa(e))):.2f}")
    gap = max(abs(s[label] - to_paisa(e[c])) for s, e in zip(shown, exact)
              for c, label in enumerate(COLUMNS))
    print(f"largest gap over all installments: {float(gap):.2f}")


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
