#!/usr/bin/env python3
"""Where scripts/update-texts.py puts a changed screen text: a table of
copies (a C reference's literals, quoted copies), each with the text
changed, the copy wanted, or None where the change is not to be placed.

    python3 tests/update_texts_test.py
"""

import importlib.util
import os
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# The script's file name holds a dash, so it is loaded by its path.
script = importlib.util.spec_from_file_location(
    "update_texts", os.path.join(HERE, "..", "scripts", "update-texts.py"))
update_texts = importlib.util.module_from_spec(script)
script.loader.exec_module(update_texts)

# What the reference holds, the text as the transcript had it and has it,
# and the reference wanted (None: not placed, to be changed by hand).
REFERENCE = [
    ("a whole line", 'printf("    Y - Yearl\\n");', "    Y - Yearl", "    Y - Yearly",
     'printf("    Y - Yearly\\n");'),
    ("a percent sign, doubled for printf", 'printf("Interest Rate       : \\a");',
     "Interest Rate       : ", "Interest Rate     %: ", 'printf("Interest Rate     %%: \\a");'),
    ("a word of a literal split over lines", 'printf(\n  "figures are a "\n  "guide, not an offer.");',
     "figures are a guide, not an offer.", "figures are a guide, never an offer.",
     'printf(\n  "figures are a "\n  "guide, never an offer.");'),
    ("a label beside a figure, widened until it is found once",
     'printf("Tot Interest Col  Rs.:%15.2f\\n");\nprintf("Tot EMI Col       Rs.:%15.2f\\n");',
     "Tot EMI Col       Rs.:      106618.57", "Total EMI Col     Rs.:      106618.57",
     'printf("Tot Interest Col  Rs.:%15.2f\\n");\nprintf("Total EMI Col     Rs.:%15.2f\\n");'),
    ("a quote in the text, escaped", 'printf("say \\"y\\" or n");', 'say "y" or n', 'say "Y" or n',
     'printf("say \\"Y\\" or n");'),
    ("a word found twice and no wider part once: not placed", 'printf("a b");\nprintf("a b");', "a b", "a c", None),
    ("a text the reference lacks: not placed", 'printf("elsewhere");', "Agree ?(n to exit)", "Agree ?(N to exit)", None),
]

# A copy, the text as it was and is, and the copy wanted.
QUOTED = [
    ("quoted alone", "wait_for \"Agree ?(n to exit)\"", "Agree ?(n to exit)", "Agree ?(N to exit)",
     "wait_for \"Agree ?(N to exit)\""),
    ("in single quotes", "pageWaitFor(page, 'Agree ?(n to exit)')", "Agree ?(n to exit)", "Agree ?(N to exit)",
     "pageWaitFor(page, 'Agree ?(N to exit)')"),
    ("beside the escapes written with it", 'see("\\0338\\rPress any key to exit...\\a\\033[J")',
     "Press any key to exit...", "Press any key to leave...", 'see("\\0338\\rPress any key to leave...\\a\\033[J")'),
    ("with the blanks written before the bell", '"Interest Rate       : \\a"', " Interest Rate       : ",
     " Interest Rate     %: ", '"Interest Rate     %: \\a"'),
    ("before the | of a question|answer pair", '("Interest Rate       :|12")', "Interest Rate       : ",
     "Interest Rate     %: ", '("Interest Rate     %:|12")'),
    ("part of a longer quoted text: left", '"Press any key to exit... now"', "Press any key to exit...",
     "Press any key to leave...", '"Press any key to exit... now"'),
    ("unquoted prose: left", "the farewell, Press any key to exit..., waits", "Press any key to exit...",
     "Press any key to leave...", "the farewell, Press any key to exit..., waits"),
    ("a text grown from the old one, changed once", '"    Y - Yearl\\n"', "    Y - Yearl", "    Y - Yearly",
     '"    Y - Yearly\\n"'),
]


class Placing(unittest.TestCase):
    def test_reference(self):
        for what, source, old, new, wanted in REFERENCE:
            with self.subTest(what):
                self.assertEqual(update_texts.place_in_reference(source, old, new), wanted)

    def test_quoted_copies(self):
        for what, text, old, new, wanted in QUOTED:
            with self.subTest(what):
                self.assertEqual(update_texts.place_quoted(text, old, new), wanted)

    def test_changed_texts_pairs_lines_and_keeps_the_rest_apart(self):
        pairs, unplaced = update_texts.changed_texts("a\nb: \a c\nd\n", "a\nB: \a c\nd\ne\n")
        self.assertEqual(pairs, [("b: ", "B: ")])
        self.assertEqual(unplaced, [([], ["e"])])


if __name__ == "__main__":
    unittest.main()
