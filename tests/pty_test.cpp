// The real binary on a pseudo-terminal: clearing, echo, the single-key
// farewell, and terminal modes put back after every way out.
#include "pty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "process.h"

namespace {

const char kClear[] = "\033[H\033[2J";

// The modes that matter for a sane terminal, for comparing before and after.
std::string modeSummary(const termios& t) {
  return std::to_string(t.c_iflag) + "/" + std::to_string(t.c_oflag) + "/" +
         std::to_string(t.c_lflag) + "/" + std::to_string(t.c_cc[VMIN]) + "/" +
         std::to_string(t.c_cc[VTIME]);
}

// Waits for the job to end and tells whether it exited with status 0.
testing::AssertionResult endsWithZero(PtySession& s) {
  int status = 0;
  if (!s.waitEnded(&status))
    return testing::AssertionFailure() << "did not end";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "wait status " << status;
}

// Types a key at the farewell and tells whether it ended the program with
// status 0 and left the modes summarised in before.
testing::AssertionResult keyEndsItWithModes(PtySession& s,
                                            const std::string& before) {
  s.type("k");
  testing::AssertionResult ended = endsWithZero(s);
  if (!ended) return ended;
  const std::string after = modeSummary(s.modes());
  if (after == before) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "modes " << after << ", found " << before;
}

// Continues the job in the foreground and tells whether it takes key mode
// again and then ends on a key with the modes summarised in before.
testing::AssertionResult fgTakesKeyModeAndKeyEndsIt(PtySession& s,
                                                    const std::string& before) {
  s.resume();
  if (!s.waitForModes(inKeyMode))
    return testing::AssertionFailure() << "key mode not taken after fg";
  return keyEndsItWithModes(s, before);
}

// Waits for the job to end and tells whether sig ended it with the modes
// summarised in before on the terminal.
testing::AssertionResult endedBySignalWithModes(PtySession& s, int sig,
                                                const std::string& before) {
  int status = 0;
  if (!s.waitEnded(&status))
    return testing::AssertionFailure() << "did not end";
  if (!WIFSIGNALED(status) || WTERMSIG(status) != sig)
    return testing::AssertionFailure() << "wait status " << status;
  const std::string after = modeSummary(s.modes());
  if (after == before) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "modes " << after << ", found " << before;
}

// Waits for the job to stop and tells whether sig stopped it with the modes
// summarised in before on the terminal.
testing::AssertionResult stoppedWithModes(PtySession& s, int sig,
                                          const std::string& before) {
  int got = 0;
  if (!s.waitStopped(10, &got))
    return testing::AssertionFailure() << "did not stop";
  if (got != sig)
    return testing::AssertionFailure() << "stopped by " << strsignal(got);
  const std::string now = modeSummary(s.modes());
  if (now == before) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "modes " << now << ", found " << before;
}

// Presses Ctrl-Z at the single-key read, checks that the job stopped with
// the modes summarised in before on the terminal, then continues it in the
// foreground, as fg does, and waits until it is back in key mode.
testing::AssertionResult ctrlZThenFg(PtySession& s, const std::string& before) {
  s.type("\x1a");
  const testing::AssertionResult stopped = stoppedWithModes(s, SIGTSTP, before);
  if (!stopped) return stopped;
  s.resume();
  if (!s.waitForModes(inKeyMode))
    return testing::AssertionFailure() << "no key mode after fg";
  return testing::AssertionSuccess();
}

// Answers a short session up to the new-account question.
void reachNewAccountQuestion(PtySession& s) {
  s.type("y\r");
  EXPECT_TRUE(s.waitFor("Principal        Rs.: \a "));
  s.type("1000 12 3 q 50\r");
  EXPECT_TRUE(s.waitFor("Enter the installment number (1 to 3) : \a"));
  s.type("2\r");
  EXPECT_TRUE(s.waitFor("Do you want to continue (y/n)?\a "));
  s.type("n\r");
  EXPECT_TRUE(s.waitFor("Do you want to continue with new account (y/n)?\a "));
}

// Answers a short session through to the farewell and waits until the
// program sits in its single-key read; returns the modes found at start.
std::string reachFarewell(PtySession& s) {
  EXPECT_TRUE(s.waitFor("Agree ?(n to exit)"));
  const std::string before = modeSummary(s.modes());
  reachNewAccountQuestion(s);
  s.type("n\r");
  EXPECT_TRUE(s.waitFor("Press any key to exit...\a"));
  EXPECT_TRUE(s.waitForModes(inKeyMode));
  return before;
}

// Puts back line editing and echo over the modes found, as a shell does for
// a job that stopped without seeing to its terminal (SIGSTOP).
void repairAsAShellDoes(PtySession& s, termios found) {
  found.c_lflag |= ICANON | ECHO;
  s.setModes(found);
}

// What the terminal showed, as the piped output would have it: clears
// removed and the terminal's CR LF turned back into LF.
std::string asPiped(const std::string& screen) {
  std::string out;
  const std::string clear = kClear;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    if (screen.compare(i, clear.size(), clear) == 0) {
      i += clear.size() - 1;
    } else if (screen[i] == '\r' && i + 1 < screen.size() &&
               screen[i + 1] == '\n') {
      continue;
    } else {
      out += screen[i];
    }
  }
  return out;
}

// True when a program of that name is on PATH.
bool installed(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  std::size_t from = 0;
  while (from <= dirs.size()) {
    std::size_t to = dirs.find(':', from);
    if (to == std::string::npos) to = dirs.size();
    if (access((dirs.substr(from, to - from) + "/" + name).c_str(), X_OK) == 0)
      return true;
    from = to + 1;
  }
  return false;
}

// A whole session typed at a terminal, one answer per prompt or the entry
// answered on one line, shows exactly the piped golden transcript with each
// answer echoed where it was typed. The notice is written without clearing
// first; the entry screen, the summary and the farewell each clear the
// screen. The Enter after the last answer does not count as the farewell's
// key, the key is not echoed, and the modes end as they were found.
TEST(Terminal, TypicalSessionShowsThePipedTranscript) {
  const std::vector<std::string> prompts = {
      "Agree ?(n to exit)",
      "Principal        Rs.: \a ",
      "Interest Rate       : \a",
      "No. of Installments : \a",
      "____________________: \a",
      "EMI Amount       Rs.: \a",
      "Enter the installment number (1 to 12) : \a",
      "Do you want to continue (y/n)?\a ",
      "Do you want to continue with new account (y/n)?\a ",
  };
  const struct {
    const char* name;
    std::vector<std::string> answers;  // empty: answered ahead
  } cases[] = {
      {"one answer per prompt",
       {"y", "100000", "12", "12", "m", "8884.88", "12", "n", "n"}},
      {"the entry on one line",
       {"y", "100000 12 12 m 8884.88", "", "", "", "", "12", "n", "n"}},
  };
  const std::string golden =
      readFile(std::string(NORVELTA_GOLDEN_DIR) + "/typical.out");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected;
    std::size_t from = 0;
    PtySession s;
    ASSERT_TRUE(s.waitFor("Agree ?(n to exit)"));
    EXPECT_EQ(s.output().rfind("QUEX NORVELTA\r\n\r\n", 0), 0u);
    const std::string before = modeSummary(s.modes());
    for (std::size_t i = 0; i < prompts.size(); ++i) {
      const std::size_t at = golden.find(prompts[i], from);
      ASSERT_NE(at, std::string::npos) << prompts[i];
      expected += golden.substr(from, at + prompts[i].size() - from);
      from = at + prompts[i].size();
      if (c.answers[i].empty()) continue;
      // The answer is typed only once its prompt is on the screen.
      const std::size_t shown = expected.size();
      ASSERT_TRUE(s.waitForOutput([shown](const std::string& out) {
        return asPiped(out).size() >= shown;
      })) << prompts[i];
      s.type(c.answers[i] + "\r");
      expected += c.answers[i] + "\n";
    }
    // At a terminal the key is followed by a fresh line for the shell.
    expected += golden.substr(from) + "\n";
    ASSERT_TRUE(s.waitFor("Press any key to exit...\a"));
    ASSERT_TRUE(s.waitForModes(inKeyMode));
    EXPECT_TRUE(s.stillRunningAfter(0.3));
    s.type("k");
    ASSERT_TRUE(endsWithZero(s));
    ASSERT_TRUE(s.waitFor("Press any key to exit...\a\n"));
    EXPECT_EQ(asPiped(s.output()), expected);
    EXPECT_EQ(modeSummary(s.modes()), before);
    for (const char* screen :
         {"Please Enter the details of the new Account\r\n",
          "DETAILS OF ACCOUNT\r\n", "Thank You For Using\r\n"})
      EXPECT_NE(s.output().find(std::string(kClear) + screen),
                std::string::npos)
          << screen;
  }
}

TEST(Terminal, DeclinedAgreementEndsAtOnce) {
  PtySession s;
  ASSERT_TRUE(s.waitFor("Agree ?(n to exit)"));
  s.type("n\r");
  ASSERT_TRUE(endsWithZero(s));
  // The notice and the echoed answer, and nothing after them.
  const std::string echoed = "Agree ?(n to exit)n\r\n";
  ASSERT_GE(s.output().size(), echoed.size());
  EXPECT_EQ(s.output().substr(s.output().size() - echoed.size()), echoed);
  EXPECT_EQ(s.output().find(kClear), std::string::npos);
}

// The signals the program catches, from /proc (Linux), or 0 where it cannot
// tell.
unsigned long long caughtSignals(pid_t pid) {
  const std::string status =
      readFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("SigCgt:");
  if (at == std::string::npos) return 0;
  return std::strtoull(status.c_str() + at + 7, nullptr, 16);
}

// The single-key read catches exactly the signals that a user or the system
// sends to end a program, typed or sent: each puts the modes back first and
// then ends the program the way the signal does. A fault the processor
// raises in the program, and every other signal, keeps its default and is
// not caught; besides, only the stops and the continue are.
TEST(Terminal, EndingSignalsAtTheFarewellRestoreModes) {
  const struct {
    const char* key;  // typed, or null to send the signal directly
    int sig;
    bool caught;
  } cases[] = {
      {"\x03", SIGINT, true},    {"\x1c", SIGQUIT, true},
      {nullptr, SIGTERM, true},  {nullptr, SIGHUP, true},
      {nullptr, SIGUSR1, true},  {nullptr, SIGUSR2, true},
      {nullptr, SIGALRM, true},  {nullptr, SIGXCPU, true},
      {nullptr, SIGPWR, true},   {nullptr, SIGSEGV, false},
      {nullptr, SIGBUS, false},  {nullptr, SIGFPE, false},
      {nullptr, SIGILL, false},  {nullptr, SIGABRT, false},
      {nullptr, SIGTRAP, false}, {nullptr, SIGSYS, false},
      {nullptr, SIGPIPE, true},  {nullptr, SIGXFSZ, false},
      {nullptr, SIGPROF, false}, {nullptr, SIGRTMIN + 2, false},
  };
  // A sanitized program's runtime catches these itself, to report a fault.
#ifdef NORVELTA_SANITIZED
  const std::vector<int> runtimes = {SIGSEGV, SIGBUS, SIGFPE};
#else
  const std::vector<int> runtimes;
#endif
  unsigned long long expected = 0;
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT})
    expected |= 1ULL << (sig - 1);
  for (int sig : runtimes) expected |= 1ULL << (sig - 1);
  for (const auto& c : cases)
    if (c.caught) expected |= 1ULL << (c.sig - 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key != nullptr ? "typed " : "sent ") +
                 strsignal(c.sig));
    const bool runtimeCatches =
        std::find(runtimes.begin(), runtimes.end(), c.sig) != runtimes.end();
    PtySession s;
    const std::string before = reachFarewell(s);
    const unsigned long long caught = caughtSignals(s.pid());
    if (caught != 0) {
      EXPECT_EQ(caught, expected) << std::hex << caught;
    }
    if (c.key != nullptr)
      s.type(c.key);
    else
      s.signalJob(c.sig);
    if (c.caught) {
      EXPECT_TRUE(endedBySignalWithModes(s, c.sig, before));
    } else {
      int status = 0;
      ASSERT_TRUE(s.waitEnded(&status));
      if (!runtimeCatches) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
      }
    }
  }
}

// An ending signal at a line read ends the cursor's line only where it holds
// text: at the prompt it does, so that the shell's prompt starts at the left
// margin, and after an Enter on an empty answer (the read waits on, the
// cursor already on a fresh line) it writes no blank line.
TEST(Terminal, AnEndingSignalAtALineReadEndsOnlyALineThatHoldsText) {
  const std::string principal = "Principal        Rs.: \a ";
  for (const bool enter : {false, true}) {
    SCOPED_TRACE(enter ? "after an empty Enter" : "at the prompt");
    PtySession s;
    ASSERT_TRUE(s.waitFor("Agree ?(n to exit)"));
    const std::string before = modeSummary(s.modes());
    s.type("y\r");
    ASSERT_TRUE(s.waitFor(principal));
    ASSERT_TRUE(waitUntilWaitingForInput(s.pid()));
    if (enter) {
      const std::size_t read = bytesRead(s.pid());
      s.type("\r");
      ASSERT_TRUE(waitUntilRead(s.pid(), read + 1));
    }
    s.signalJob(SIGTERM);
    EXPECT_TRUE(endedBySignalWithModes(s, SIGTERM, before));
    const std::string end = principal + "\r\n";
    ASSERT_GE(s.output().size(), end.size());
    EXPECT_EQ(s.output().substr(s.output().size() - end.size()), end);
  }
}

// A key typed along with the last answer, before the farewell is shown, is
// type-ahead: it is dropped, and the farewell waits for a new key.
TEST(Terminal, TypeAheadDoesNotAnswerTheFarewell) {
  PtySession s;
  ASSERT_TRUE(s.waitFor("Agree ?(n to exit)"));
  reachNewAccountQuestion(s);
  s.type("n\rz");
  ASSERT_TRUE(s.waitFor("Press any key to exit...\a"));
  ASSERT_TRUE(s.waitForModes(inKeyMode));
  EXPECT_TRUE(s.stillRunningAfter(0.3));
  s.type("k");
  ASSERT_TRUE(endsWithZero(s));
}

TEST(Terminal, DumbTerminalIsNotCleared) {
  PtySession s("dumb");
  reachFarewell(s);
  s.type(" ");
  ASSERT_TRUE(endsWithZero(s));
  EXPECT_EQ(s.output().find("\033"), std::string::npos);
}

// A dumb terminal takes no escape sequence after fg either: the prompt is
// written again from the line's start, with nothing erasing the rest.
TEST(Terminal, DumbTerminalGetsThePromptAgainWithoutAnEscape) {
  PtySession s("dumb");
  const std::string before = reachFarewell(s);
  const std::size_t stoppedAt = s.output().size();
  ASSERT_TRUE(ctrlZThenFg(s, before));
  const std::string again = "\rPress any key to exit...\a";
  ASSERT_TRUE(s.waitForOutput([&](const std::string& out) {
    return out.find(again, stoppedAt) != std::string::npos;
  }));
  s.type(" ");
  ASSERT_TRUE(endsWithZero(s));
  const std::string after = s.output().substr(stoppedAt);
  EXPECT_EQ(after.find("\033"), std::string::npos) << after;
  EXPECT_NE(after.find(again + "\r\n"), std::string::npos) << after;
}

// Ctrl-D at a prompt ends the input: every question left counts as declined
// and no read waits again, the farewell's key read included.
TEST(Terminal, EndOfInputDeclinesTheRest) {
  PtySession s;
  ASSERT_TRUE(s.waitFor("Agree ?(n to exit)"));
  s.type("y\r");
  ASSERT_TRUE(s.waitFor("Principal        Rs.: \a "));
  s.type("\x04");
  // The farewell stays on the screen, its line ended.
  ASSERT_TRUE(s.waitFor("Press any key to exit...\a\n"));
  ASSERT_TRUE(endsWithZero(s));
  EXPECT_TRUE(inCookedMode(s.modes()));
}

// After the farewell key the cursor goes to a fresh line, so the shell's
// prompt starts at the left margin.
TEST(Terminal, FarewellKeyLeavesAFreshLine) {
  PtySession s;
  reachFarewell(s);
  s.type("k");
  ASSERT_TRUE(endsWithZero(s));
  EXPECT_TRUE(s.waitFor("Press any key to exit...\a\n"));
}

// A key that sends several bytes is one key press: all of it is taken, and
// nothing is left on the terminal for the shell to read as a command.
TEST(Terminal, MultiByteKeysAreTakenWhole) {
  const struct {
    const char* name;
    const char* bytes;
  } cases[] = {
      {"up arrow", "\033[A"},
      {"F5", "\033[15~"},
      {"Home", "\033[H"},
      {"keypad F1", "\033OP"},
      {"Alt-x", "\033x"},
      {"e acute", "\xc3\xa9"},
      {"euro sign", "\xe2\x82\xac"},
      {"emoji", "\xf0\x9f\x99\x82"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession s;
    const std::string before = reachFarewell(s);
    s.type(c.bytes);
    ASSERT_TRUE(endsWithZero(s));
    EXPECT_EQ(modeSummary(s.modes()), before);
    EXPECT_EQ(s.lineLeftForTheShell(), "");
  }
}

// A terminal set non-blocking by a parent, or left in non-canonical mode
// with MIN 0, has nothing to read at times; that is no end of the input.
TEST(Terminal, NonBlockingTerminalsWaitForInput) {
  const struct {
    const char* name;
    bool nonBlocking;
    bool minZero;
  } cases[] = {
      {"O_NONBLOCK", true, false},
      {"min 0 time 0", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyOptions options;
    options.nonBlocking = c.nonBlocking;
    options.minZero = c.minZero;
    PtySession s("xterm", options);
    ASSERT_TRUE(s.waitFor("Agree ?(n to exit)"));
    const std::string before = modeSummary(s.modes());
    reachNewAccountQuestion(s);
    s.type("n\r");
    ASSERT_TRUE(s.waitFor("Press any key to exit...\a"));
    ASSERT_TRUE(s.waitForModes(inKeyMode));
    EXPECT_TRUE(keyEndsItWithModes(s, before));
  }
}

// The modes with flow control turned the other way, as `stty -ixon` does.
termios withFlowControlToggled(termios t) {
  t.c_iflag ^= IXON;
  return t;
}

// Another process changes a mode while the farewell waits, as `stty -F
// /dev/pts/N -ixon` from another terminal does: the key puts back only what
// key mode changed, the other change stays, and the run ends with status 0.
TEST(Terminal, ChangeMadeByAnotherWhileTheFarewellWaitsStays) {
  PtySession s;
  ASSERT_TRUE(s.waitFor("Agree ?(n to exit)"));
  const termios cooked = s.modes();
  reachNewAccountQuestion(s);
  s.type("n\r");
  ASSERT_TRUE(s.waitFor("Press any key to exit...\a"));
  ASSERT_TRUE(s.waitForModes(inKeyMode));
  s.setModes(withFlowControlToggled(s.modes()));
  EXPECT_TRUE(
      keyEndsItWithModes(s, modeSummary(withFlowControlToggled(cooked))));
}

// A SIGCONT that comes without a stop writes nothing, at a line prompt or
// at the farewell: each prompt is on the screen once. The key is typed only
// once the program is back in its wait with every SIGCONT acted on, so that
// a prompt written again for one would come before the answer.
TEST(Terminal, ContinueWithoutAStopWritesNothing) {
  PtySession s;
  ASSERT_TRUE(s.waitFor("Agree ?(n to exit)"));
  s.type("y\r");
  const std::string principal = "Principal        Rs.: \a ";
  ASSERT_TRUE(s.waitFor(principal));
  ASSERT_TRUE(waitUntilWaitingForInput(s.pid()));
  for (int i = 0; i < 20; ++i) {
    s.signalJob(SIGCONT);
    ASSERT_TRUE(waitUntilWaitingForInput(s.pid()));
  }
  s.type("1000 12 3 q 50\r2\rn\rn\r");
  const std::string farewell = "Press any key to exit...\a";
  ASSERT_TRUE(s.waitFor(farewell));
  ASSERT_TRUE(s.waitForModes(inKeyMode));
  ASSERT_TRUE(waitUntilWaitingForInput(s.pid()));
  for (int i = 0; i < 20; ++i) {
    s.signalJob(SIGCONT);
    ASSERT_TRUE(waitUntilWaitingForInput(s.pid()));
  }
  s.type("k");
  ASSERT_TRUE(endsWithZero(s));
  for (const std::string& prompt : {principal, farewell}) {
    const std::size_t first = s.output().find(prompt);
    ASSERT_NE(first, std::string::npos) << prompt;
    EXPECT_EQ(s.output().find(prompt, first + 1), std::string::npos) << prompt;
  }
}

// Input that ends at the agreement, or cannot be read there: the program's
// end, and its line on standard error, start on a fresh line.
TEST(Terminal, InputEndingAtTheAgreementEndsOnAFreshLine) {
  const struct {
    const char* name;
    bool piped;       // standard input an empty pipe, as </dev/null
    bool closed;      // standard input closed, as <&-
    const char* key;  // typed at the agreement, or null
    int status;
    const char* end;
  } cases[] = {
      {"</dev/null", true, false, nullptr, 0, "Agree ?(n to exit)\r\n"},
      {"ctrl-d", false, false, "\x04", 0, "Agree ?(n to exit)\r\n"},
      {"<&-", false, true, nullptr, 1,
       "Agree ?(n to exit)\r\n"
       "norvelta: cannot read the input: Bad file descriptor\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyOptions options;
    options.pipedInput = c.piped;
    options.closedInput = c.closed;
    PtySession s("xterm", options);
    ASSERT_TRUE(s.waitFor("Agree ?(n to exit)"));
    if (c.key != nullptr) s.type(c.key);
    int status = 0;
    ASSERT_TRUE(s.waitEnded(&status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status;
    const std::string end = c.end;
    ASSERT_GE(s.output().size(), end.size());
    EXPECT_EQ(s.output().substr(s.output().size() - end.size()), end);
  }
}

// Output to a file, keys from the terminal: a stop and fg at the farewell
// write nothing into the file, which holds exactly the piped transcript.
TEST(Terminal, OutputToAFileGetsNoPromptAgainAfterFg) {
  PtyOptions options;
  options.outputFile =
      testing::TempDir() + "norvelta-output-" + std::to_string(getpid());
  PtySession s("xterm", options);
  const std::string golden =
      readFile(std::string(NORVELTA_GOLDEN_DIR) + "/typical.out");
  const std::string before = modeSummary(s.modes());
  s.type("y\r100000 12 12 m 8884.88\r12\rn\rn\r");
  ASSERT_TRUE(s.waitForModes(inKeyMode));
  ASSERT_TRUE(ctrlZThenFg(s, before));
  EXPECT_TRUE(keyEndsItWithModes(s, before));
  EXPECT_EQ(readFile(options.outputFile), golden);
  std::remove(options.outputFile.c_str());
}

// A session that answers a few hundred statements on one line, so that the
// output is far more than the terminal holds while nobody reads it.
std::string manyStatements() {
  std::string line;
  for (int i = 0; i < 700; ++i) line += "1 y ";
  return line + "1 n n";
}

// Stopped while blocked on a slow reader and sent on with bg, the program
// reaches the farewell in the background, where the terminal holds the
// shell's line-editing modes. Those are not the modes to put back: the ones
// found when fg hands the terminal over are.
TEST(Terminal, FarewellReachedInTheBackgroundPutsBackTheModesFoundAtFg) {
  PtySession s;
  ASSERT_TRUE(s.waitFor("Agree ?(n to exit)"));
  const termios cooked = s.modes();
  const std::string before = modeSummary(cooked);
  s.type("y\r");
  ASSERT_TRUE(s.waitFor("Principal        Rs.: \a "));
  s.type("100000 12 12 m 8884.88\r");
  ASSERT_TRUE(s.waitFor("Enter the installment number (1 to 12) : \a"));
  // From here on nothing is read, so the program's writes block well
  // before the end. Output beyond the echo of the line shows that the
  // program has read it and is writing.
  s.holdOutput(true);
  const std::string line = manyStatements();
  s.type(line + "\r");
  ASSERT_TRUE(s.waitHeldOutput(line.size() + 2));
  s.type("\x1a");
  int sig = 0;
  ASSERT_TRUE(s.waitStopped(10, &sig));
  EXPECT_EQ(sig, SIGTSTP);
  // The shell edits its command line in modes of its own.
  termios editing = cooked;
  editing.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  editing.c_iflag &= static_cast<tcflag_t>(~ICRNL);
  s.setModes(editing);
  const std::string shells = modeSummary(s.modes());
  s.holdOutput(false);
  s.resumeInBackground();
  ASSERT_TRUE(stoppedWithModes(s, SIGTTIN, shells));
  EXPECT_TRUE(s.waitFor("Press any key to exit...\a"));
  // And puts its own back before it runs fg.
  s.setModes(cooked);
  EXPECT_TRUE(fgTakesKeyModeAndKeyEndsIt(s, before));
}

// The real program with tcsetattr stood in for: the failure asked for, if
// any, and a log of every switch to key mode (k) and back (r).
struct StubbedModes {
  explicit StubbedModes(const char* failure)
      : log(testing::TempDir() + "norvelta-modes-" + std::to_string(getpid()) +
            "-" + std::to_string(++count)) {
    std::remove(log.c_str());
    const char* asan = getenv("ASAN_OPTIONS");
    // A sanitized program checks that its runtime comes before anything
    // preloaded; this stub uses nothing the runtime must see first.
    options.environment = {
        std::string("LD_PRELOAD=") + NORVELTA_MODES_STUB,
        "NORVELTA_TEST_MODES_LOG=" + log,
        std::string("NORVELTA_TEST_MODES=") + (failure ? failure : ""),
        std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
            ":verify_asan_link_order=0",
    };
  }
  ~StubbedModes() { std::remove(log.c_str()); }

  // What the log holds so far.
  std::string changes() const { return readFile(log); }

  static inline int count = 0;
  std::string log;
  PtyOptions options;
};

// Key mode is taken once at the start and once per continue in the
// foreground, and only where it no longer holds: every entry flushes what
// was typed, so a second one would throw a key away.
TEST(Terminal, KeyModeIsTakenOncePerContinue) {
  const struct {
    const char* name;
    int sig;
    bool repair;  // the shell puts cooked modes back while it is stopped
    const char* changes;
    bool again;  // the prompt is written again: the program saw a stop
  } cases[] = {
      {"ctrl-z and fg", SIGTSTP, false, "krkr", true},
      {"kill -STOP, repaired, fg", SIGSTOP, true, "kkr", true},
      // Nothing tells this from a SIGCONT that comes without a stop.
      {"kill -STOP and fg", SIGSTOP, false, "kr", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StubbedModes stub(nullptr);
    PtySession s("xterm", stub.options);
    const std::string before = reachFarewell(s);
    const termios found = s.modes();
    s.signalJob(c.sig);
    ASSERT_TRUE(s.waitStopped());
    if (c.repair) repairAsAShellDoes(s, found);
    const std::size_t stoppedAt = s.output().size();
    s.resume();
    // The prompt written again comes after key mode is taken.
    if (c.again) {
      EXPECT_TRUE(s.waitForOutput([stoppedAt](const std::string& out) {
        return out.find("Press any key to exit...\a", stoppedAt) !=
               std::string::npos;
      }));
    }
    EXPECT_TRUE(keyEndsItWithModes(s, before));
    EXPECT_EQ(stub.changes(), c.changes);
    EXPECT_EQ(s.output().find("Press any key", stoppedAt) != std::string::npos,
              c.again);
  }
}

// A SIGSTOP that comes just as key mode is taken, before the program reads
// the modes back, and the shell's repair meanwhile: the program takes key
// mode again after fg, rather than taking the repaired modes for a change
// the terminal refused, and writes its prompt again below what the shell
// wrote, as after any stop.
TEST(Terminal, AStopAsKeyModeIsTakenEndsInKeyModeAfterFg) {
  StubbedModes stub("stop-after-key");
  PtySession s("xterm", stub.options);
  ASSERT_TRUE(s.waitFor("Agree ?(n to exit)"));
  const termios cooked = s.modes();
  reachNewAccountQuestion(s);
  s.type("n\r");
  int sig = 0;
  ASSERT_TRUE(s.waitStopped(10, &sig));
  EXPECT_EQ(sig, SIGSTOP);
  const std::size_t stoppedAt = s.output().size();
  repairAsAShellDoes(s, s.modes());
  s.resume();
  ASSERT_TRUE(s.waitForModes(inKeyMode));
  EXPECT_TRUE(s.waitForOutput([&](const std::string& out) {
    return out.find("\rPress any key to exit...\a\033[K", stoppedAt) !=
           std::string::npos;
  }));
  EXPECT_TRUE(keyEndsItWithModes(s, modeSummary(cooked)));
}

// A SIGTERM that comes just as key mode is taken, or just as it is put back
// after the key, where the change lets signals through: it is acted on
// then, not left for a wait that would never see it.
TEST(Terminal, ASignalAsTheModesChangeEndsTheProgram) {
  for (const char* when : {"term-after-key", "term-after-restore"}) {
    SCOPED_TRACE(when);
    StubbedModes stub(when);
    PtySession s("xterm", stub.options);
    ASSERT_TRUE(s.waitFor("Agree ?(n to exit)"));
    const std::string before = modeSummary(s.modes());
    reachNewAccountQuestion(s);
    s.type("n\r");
    if (std::string(when) == "term-after-restore") {
      ASSERT_TRUE(s.waitFor("Press any key to exit...\a"));
      ASSERT_TRUE(s.waitForModes(inKeyMode));
      s.type("k");
    }
    EXPECT_TRUE(endedBySignalWithModes(s, SIGTERM, before));
  }
}

// Modes that cannot be put back, whether tcsetattr says so or claims a
// success it did not make, are said on standard error, and the run fails,
// or ends by the ending signal that came.
TEST(Terminal, ARestoreThatFailsIsReported) {
  for (const char* failure : {"fail-restore", "ignore-restore"}) {
    SCOPED_TRACE(failure);
    StubbedModes stub(failure);
    PtySession s("xterm", stub.options);
    reachFarewell(s);
    s.type("k");
    int status = 0;
    ASSERT_TRUE(s.waitEnded(&status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_TRUE(s.waitFor(
        "Press any key to exit...\a\n"
        "norvelta: cannot restore the terminal modes: Input/output error\n"));
  }
  // Before an ending signal, the program says so itself, then ends by it.
  StubbedModes stub("fail-restore");
  PtySession s("xterm", stub.options);
  reachFarewell(s);
  s.signalJob(SIGTERM);
  int status = 0;
  ASSERT_TRUE(s.waitEnded(&status));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(s.waitFor(
      "Press any key to exit...\a\n"
      "norvelta: cannot restore the terminal modes: Input/output error\n"));
}

// Taken to the background just as it puts the modes back after the key
// (the shell took the terminal when another process of the job stopped),
// the program still puts them back and ends: that restore never stops it on
// SIGTTOU, which its writes and drains keep blocked.
TEST(Terminal, ARestoreFromTheBackgroundNeverStopsTheProgram) {
  StubbedModes stub("background-at-restore");
  PtySession s("xterm", stub.options);
  const std::string before = reachFarewell(s);
  EXPECT_TRUE(keyEndsItWithModes(s, before));
}

// With no controlling terminal (setsid -w norvelta), the terminal it reads
// has no job control to respect: the program reads it, and its waits are
// idle, rather than taking itself for a background job and stopping itself
// in vain for ever.
TEST(Terminal, WithNoControllingTerminalItReadsAndWaits) {
  if (!installed("setsid"))
    GTEST_SKIP() << "setsid (util-linux) is not installed, so this test "
                 << "skips here, as expected; install util-linux to run it";
  TerminalSession t({"setsid", "-w", norveltaBinary()});
  ASSERT_TRUE(t.waitFor("Agree ?(n to exit)"));
  const std::string children =
      readFile("/proc/" + std::to_string(t.leader()) + "/task/" +
               std::to_string(t.leader()) + "/children");
  const pid_t program = std::atoi(children.c_str());
  ASSERT_GT(program, 0);
  // In a session of its own, nothing else ends it when the test fails.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (testing::Test::HasFailure()) kill(pid, SIGKILL);
    }
  } reaper{program};
  EXPECT_TRUE(waitUntilWaitingForInput(program));
  t.type("y\r1000 12 3 q 50\r2\rn\rn\r");
  ASSERT_TRUE(t.waitFor("Press any key to exit...\a"));
  EXPECT_TRUE(waitUntilWaitingForInput(program));
  EXPECT_TRUE(inKeyMode(t.modes()));
  t.type("k");
  int status = 0;
  ASSERT_TRUE(t.waitEnded(&status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(inCookedMode(t.modes()));
}

// Where key mode cannot be taken, the key comes as a line, and the whole
// line is taken, none of it left for the shell to run: a short one, and
// lines longer than the key read's first read (32 bytes) and its later ones
// (256) together, each read that fills its buffer followed by another, up
// to the line end.
TEST(Terminal, WithoutKeyModeTheKeyIsALineTakenWhole) {
  for (const std::size_t length : {100u, 287u, 288u, 1000u}) {
    SCOPED_TRACE(length);
    StubbedModes stub("fail-key");
    PtySession s("xterm", stub.options);
    ASSERT_TRUE(s.waitFor("Agree ?(n to exit)"));
    const std::string before = modeSummary(s.modes());
    reachNewAccountQuestion(s);
    s.type("n\r");
    ASSERT_TRUE(s.waitFor("Press any key to exit...\a"));
    ASSERT_TRUE(s.waitForOutput(
        [&stub](const std::string&) { return !stub.changes().empty(); }));
    // With its line end the first fills both reads exactly; the others
    // take a third read, and more.
    s.type(std::string(length, 'x') + "\r");
    ASSERT_TRUE(endsWithZero(s));
    EXPECT_EQ(modeSummary(s.modes()), before);
    EXPECT_EQ(s.lineLeftForTheShell(), "");
  }
}

// Piped input and the screen for output: the farewell is answered from the
// input, and the shell's prompt still starts on a fresh line.
TEST(Terminal, PipedInputAtATerminalEndsOnAFreshLine) {
  PtyOptions options;
  options.pipedInput = true;
  options.input = "y\n100000 12 12 m 8884.88\n12\nn\nn\n";
  PtySession s("xterm", options);
  ASSERT_TRUE(endsWithZero(s));
  const std::string end = "Press any key to exit...\a\r\n";
  ASSERT_GE(s.output().size(), end.size());
  EXPECT_EQ(s.output().substr(s.output().size() - end.size()), end);
}

// A key whose bytes arrive apart, as over a slow link, split at every
// point: the rest follows within the time the read waits for it (100 ms),
// and is taken with the first part. This test relies on a pause: the rest
// is typed 20 ms after the first part. Where the machine is so loaded that
// the rest went out 50 ms or more after the first part, the case says so
// and is skipped, since the pause was not the one meant.
TEST(Terminal, MultiByteKeyArrivingInPiecesIsTakenWhole) {
  const std::string key = "\033[15~";
  for (std::size_t split = 1; split < key.size(); ++split) {
    SCOPED_TRACE(split);
    PtySession s;
    const std::string before = reachFarewell(s);
    const double start = now();
    s.type(key.substr(0, split));
    poll(nullptr, 0, 20);
    s.type(key.substr(split));
    const double pause = now() - start;
    ASSERT_TRUE(endsWithZero(s));
    EXPECT_EQ(modeSummary(s.modes()), before);
    const std::string left = s.lineLeftForTheShell();
    if (!left.empty() && pause >= 0.05)
      GTEST_SKIP() << "the rest was typed " << pause << " s after the first "
                   << "part, too late to show anything";
    EXPECT_EQ(left, "");
  }
}

// A terminal left raw (stty raw -echo, as a crashed program leaves it): no
// line editing, no CR taken for a line end, no signal keys. Enter sends CR
// there, which ends an answer as a line end does, so the run is answered
// through to the farewell and its key, and the modes stay as found.
TEST(Terminal, EnterEndsAnAnswerAtATerminalLeftRaw) {
  PtySession s;
  ASSERT_TRUE(s.waitFor("Agree ?(n to exit)"));
  termios raw = s.modes();
  cfmakeraw(&raw);
  s.setModes(raw);
  const std::string before = modeSummary(s.modes());
  s.type("y\r100000 12 12 m 8884.88\r12\rn\rn\r");
  EXPECT_TRUE(s.waitFor("Principal             Rs.:       100000.00"));
  ASSERT_TRUE(s.waitFor("Press any key to exit...\a"));
  ASSERT_TRUE(waitUntilWaitingForInput(s.pid()));
  EXPECT_TRUE(keyEndsItWithModes(s, before));
}

// A hang-up that a launcher turns into an end of input (script, whose own
// terminal the program reads, sends one Ctrl-D when its terminal hangs up,
// and stays until its program ends): every question left is declined and
// the farewell waits for no key, so the program and the launcher end.
TEST(Terminal, AHangUpTurnedIntoAnEndOfInputEndsTheRun) {
  if (!installed("script"))
    GTEST_SKIP() << "script is not installed; CI installs it (bsdutils)";
  const std::string pidFile =
      testing::TempDir() + "norvelta-script-pid-" + std::to_string(getpid());
  std::remove(pidFile.c_str());
  TerminalSession t(
      {"script", "-q", "-c",
       "sh -c 'echo $$ >" + pidFile + "; exec " + norveltaBinary() + "'",
       "/dev/null"});
  ASSERT_TRUE(t.waitFor("Agree ?(n to exit)"));
  const double deadline = now() + 10;
  std::string text;
  while ((text = readFile(pidFile)).find('\n') == std::string::npos &&
         now() < deadline)
    poll(nullptr, 0, 5);
  const pid_t program = std::atoi(text.c_str());
  ASSERT_GT(program, 0);
  t.type("y\r");
  ASSERT_TRUE(t.waitFor("Principal        Rs.: \a "));
  ASSERT_TRUE(waitUntilWaitingForInput(program));
  t.hangUp();
  EXPECT_TRUE(waitUntilGone(program));
  int status = 0;
  EXPECT_TRUE(t.waitEnded(&status));
  std::remove(pidFile.c_str());
}

// A terminal that hangs up under the program (its window closed, with the
// program the terminal's only one) ends it by SIGHUP at once, at a line
// prompt and at the farewell alike: the wait for a quiet terminal ends at
// the hang-up, which the terminal reports for ever after.
TEST(Terminal, AHangUpEndsTheProgramAtOnce) {
  for (const bool atTheFarewell : {false, true}) {
    SCOPED_TRACE(atTheFarewell ? "at the farewell" : "at the agreement");
    TerminalSession t({norveltaBinary()});
    ASSERT_TRUE(t.waitFor("Agree ?(n to exit)"));
    if (atTheFarewell) {
      t.type("y\r1000 12 3 q 50\r2\rn\rn\r");
      ASSERT_TRUE(t.waitFor("Press any key to exit...\a"));
    }
    ASSERT_TRUE(waitUntilWaitingForInput(t.leader()));
    t.hangUp();
    int status = 0;
    ASSERT_TRUE(t.waitEnded(&status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
  }
}

// A paste at the farewell, more than one read takes: the key is its first
// byte, and the rest is dropped with the restore, not left for the shell.
TEST(Terminal, PasteAtTheFarewellLeavesNothingForTheShell) {
  PtySession s;
  const std::string before = reachFarewell(s);
  s.type(std::string(200, 'x'));
  ASSERT_TRUE(endsWithZero(s));
  EXPECT_EQ(modeSummary(s.modes()), before);
  EXPECT_EQ(s.lineLeftForTheShell(), "");
}

// What a step of a stop-and-continue case does.
enum class Do {
  kType,          // types text
  kSignal,        // sends sig to the program
  kSignalGroup,   // sends sig to the job's process group, as kill %1 does
  kStopped,       // the job stops by sig, the modes as expected
  kStoppedBy,     // the job stops by sig, whatever the modes (SIGSTOP)
  kRepair,        // the shell puts line editing and echo back over the
                  // modes it finds, as after a stop it saw
  kStty,          // the shell sets the modes found at the start, with
                  // flow control toggled when sig is 1 (`stty -ixon`)
  kShellEdits,    // the shell sets its own line-editing modes (-icrnl)
  kTake,          // the shell takes the terminal, the job still running
  kFg,            // continues the job in the foreground
  kBg,            // continues it in the background
  kKeyMode,       // the program takes key mode
  kStillKeyMode,  // the terminal is still in key mode
  kStillRunning,  // the program has not ended a short while later (0.2
                  // s: that something does not happen no event can show)
  kShows,         // the screen shows text after the last stop
  kKeyEnds,       // a key ends it with status 0, the modes as expected
  kEndsBy,        // sig ends it, the modes as expected
  kReadFails,     // it ends with status 1, the input lost (EIO)
  kLeftForShell,  // the line the terminal then holds for the shell is text
};

struct Step {
  Do what;
  int sig = 0;
  const char* text = nullptr;
};

// Runs the steps of a case on s, the modes found at the start summarised in
// before and held in cooked; every step that sets modes makes them the ones
// expected from then on.
void runSteps(PtySession& s, const std::vector<Step>& steps,
              const termios& cooked) {
  std::string expected = modeSummary(cooked);
  std::size_t stoppedAt = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(static_cast<int>(&step - steps.data()));
    switch (step.what) {
      case Do::kType:
        s.type(step.text);
        break;
      case Do::kSignal:
        s.signalJob(step.sig);
        break;
      case Do::kSignalGroup:
        s.signalGroup(step.sig);
        break;
      case Do::kStopped:
        ASSERT_TRUE(stoppedWithModes(s, step.sig, expected));
        stoppedAt = s.output().size();
        break;
      case Do::kStoppedBy: {
        int sig = 0;
        ASSERT_TRUE(s.waitStopped(10, &sig));
        EXPECT_EQ(sig, step.sig);
        stoppedAt = s.output().size();
        break;
      }
      case Do::kRepair:
        repairAsAShellDoes(s, s.modes());
        expected = modeSummary(s.modes());
        break;
      case Do::kStty: {
        termios t = step.sig == 1 ? withFlowControlToggled(cooked) : cooked;
        t.c_lflag |= ICANON | ECHO;
        s.setModes(t);
        expected = modeSummary(s.modes());
        break;
      }
      case Do::kShellEdits: {
        termios editing = s.modes();
        editing.c_iflag &= static_cast<tcflag_t>(~ICRNL);
        s.setModes(editing);
        expected = modeSummary(s.modes());
        break;
      }
      case Do::kTake:
        ASSERT_TRUE(s.takeTerminal());
        break;
      case Do::kFg:
        s.resume();
        break;
      case Do::kBg:
        s.resumeInBackground();
        break;
      case Do::kKeyMode:
        ASSERT_TRUE(s.waitForModes(inKeyMode));
        break;
      case Do::kStillKeyMode:
        EXPECT_TRUE(inKeyMode(s.modes()));
        break;
      case Do::kStillRunning:
        EXPECT_TRUE(s.stillRunningAfter(0.2));
        break;
      case Do::kShows: {
        std::string shown;
        for (const char* c = step.text; *c != '\0'; ++c)
          shown += *c == '\n' ? std::string("\r\n") : std::string(1, *c);
        EXPECT_TRUE(s.waitForOutput([&](const std::string& out) {
          return out.find(shown, stoppedAt) != std::string::npos;
        })) << step.text;
        break;
      }
      case Do::kKeyEnds:
        EXPECT_TRUE(keyEndsItWithModes(s, expected));
        break;
      case Do::kEndsBy:
        EXPECT_TRUE(endedBySignalWithModes(s, step.sig, expected));
        break;
      case Do::kLeftForShell:
        EXPECT_EQ(s.lineLeftForTheShell(), step.text);
        break;
      case Do::kReadFails: {
        int status = 0;
        ASSERT_TRUE(s.waitEnded(&status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_TRUE(
            s.waitFor("norvelta: cannot read the input: Input/output error\n"));
        EXPECT_EQ(modeSummary(s.modes()), expected);
        break;
      }
    }
    if (testing::Test::HasFatalFailure()) return;
  }
}

// Stops and continues at the farewell, or in the middle of an answer, as a
// shell, a user and other processes make them: by the keyboard, by signals
// to the program or its job, with the shell taking the terminal and setting
// modes of its own, with signals found ignored or blocked, and a job of two
// processes. Through every one the modes are put back before the program
// stops or ends, a change made while it was stopped is kept, fg takes key
// mode again and writes the prompt again, and the end is the one asked for.
TEST(Terminal, StopsAndContinues) {
  const char* const kFarewellAgain = "\rPress any key to exit...\a\033[K";
  const char* const kPrincipalAgain = "\rPrincipal        Rs.: \a \033[K";
  const char* const kEntry = "100000 12 12 m 8884.88\r";
  const char* const kEntryShown =
      "Principal             Rs.:       100000.00\n"
      "Interest Rate            :           12.00\n";
  const struct {
    const char* name;
    bool PtyOptions::*option;  // the one option set, if any
    bool atTheFarewell;        // else with "100000 12" typed at the principal
    std::vector<Step> steps;
    int rounds;  // how many times the case is run
  } cases[] = {
      // clang-format off
      // A signal to the stopped job (kill %1 sends it and SIGCONT) ends the
      // program by that signal, and it never stops again on the way.
      {"kill %1", nullptr, true,
       {{Do::kType, 0, "\x1a"}, {Do::kStoppedBy, SIGTSTP},
        {Do::kSignalGroup, SIGTERM}, {Do::kSignalGroup, SIGCONT},
        {Do::kEndsBy, SIGTERM}}, 1},
      {"kill -HUP %1", nullptr, true,
       {{Do::kType, 0, "\x1a"}, {Do::kStoppedBy, SIGTSTP},
        {Do::kSignalGroup, SIGHUP}, {Do::kSignalGroup, SIGCONT},
        {Do::kEndsBy, SIGHUP}}, 1},
      {"kill -TERM, then kill -CONT", nullptr, true,
       {{Do::kType, 0, "\x1a"}, {Do::kStoppedBy, SIGTSTP},
        {Do::kSignalGroup, SIGTERM}, {Do::kStillRunning},
        {Do::kSignalGroup, SIGCONT}, {Do::kEndsBy, SIGTERM}}, 1},
      // ... and from the background it leaves what is typed at the shell's
      // prompt meanwhile alone: that is the shell's input.
      {"kill -TERM while stopped, bg", nullptr, true,
       {{Do::kType, 0, "\x1a"}, {Do::kStopped, SIGTSTP}, {Do::kType, 0, "ls"},
        {Do::kSignal, SIGTERM}, {Do::kBg}, {Do::kEndsBy, SIGTERM},
        {Do::kLeftForShell, 0, "ls"}}, 1},
      // bg: the program does not take the modes from the shell; its read
      // stops it on SIGTTIN, modes as found, until fg.
      {"ctrl-z, bg, fg", nullptr, true,
       {{Do::kType, 0, "\x1a"}, {Do::kStopped, SIGTSTP}, {Do::kBg},
        {Do::kStopped, SIGTTIN}, {Do::kFg}, {Do::kKeyMode}, {Do::kKeyEnds}}, 1},
      // With SIGTTIN found ignored, a read from the background cannot stop
      // the program: the terminal gives it EIO, and the run ends with that
      // failure, not a loop that waits for nothing.
      {"SIGTTIN ignored, ctrl-z, bg", &PtyOptions::ttinIgnored, true,
       {{Do::kType, 0, "\x1a"}, {Do::kStopped, SIGTSTP}, {Do::kBg},
        {Do::kReadFails}}, 1},
      // A job of two processes, as when a script starts the program: the
      // shell takes the terminal back as soon as the first one stops,
      // before the program has put its modes back. That restore must
      // neither stop the program on SIGTTOU nor keep it from key mode.
      {"two processes, the shell first to the terminal",
       &PtyOptions::secondProcess, true,
       {{Do::kTake}, {Do::kSignalGroup, SIGTSTP}, {Do::kStopped, SIGTSTP},
        {Do::kFg}, {Do::kKeyMode}, {Do::kType, 0, "\x1a"},
        {Do::kStopped, SIGTSTP}, {Do::kFg}, {Do::kKeyMode}, {Do::kKeyEnds}}, 3},
      // ... and modes the shell set before the stop are the shell's, and
      // the program leaves them as they are.
      {"two processes, the shell's modes set first",
       &PtyOptions::secondProcess, true,
       {{Do::kTake}, {Do::kShellEdits}, {Do::kSignalGroup, SIGTSTP},
        {Do::kStopped, SIGTSTP}, {Do::kStty, 0}, {Do::kFg}, {Do::kKeyMode},
        {Do::kKeyEnds}}, 1},
      // Started with SIGTSTP, SIGINT and SIGQUIT ignored, the program keeps
      // them ignored: the keys do nothing, the next key ends it.
      {"job signals found ignored", &PtyOptions::ignoreJobSignals, true,
       {{Do::kType, 0, "\x1a"}, {Do::kStillRunning}, {Do::kType, 0, "\x03"},
        {Do::kStillRunning}, {Do::kType, 0, "\x1c"}, {Do::kStillRunning},
        {Do::kStillKeyMode}, {Do::kKeyEnds}}, 1},
      // SIGSTOP cannot be caught, so the shell finds key mode and repairs
      // it; fg then brings key mode back, and only fg: continued in the
      // background the program leaves the modes alone.
      {"kill -STOP, repaired, fg", nullptr, true,
       {{Do::kSignal, SIGSTOP}, {Do::kStoppedBy, SIGSTOP}, {Do::kRepair},
        {Do::kFg}, {Do::kKeyMode}, {Do::kKeyEnds}}, 1},
      {"kill -STOP, repaired, bg, fg", nullptr, true,
       {{Do::kSignal, SIGSTOP}, {Do::kStoppedBy, SIGSTOP}, {Do::kRepair},
        {Do::kBg}, {Do::kStopped, SIGTTIN}, {Do::kFg}, {Do::kKeyMode},
        {Do::kKeyEnds}}, 1},
      // Each stop at the farewell: the modes are put back before it (the
      // shell repairs them after a SIGSTOP), a change made while stopped is
      // kept at the end, and fg writes the prompt again at the start of the
      // line, takes key mode again and waits for the key.
      {"ctrl-z, nothing changed", nullptr, true,
       {{Do::kType, 0, "\x1a"}, {Do::kStopped, SIGTSTP}, {Do::kStty, 0},
        {Do::kFg}, {Do::kShows, 0, kFarewellAgain}, {Do::kKeyMode},
        {Do::kStillRunning}, {Do::kKeyEnds}}, 1},
      {"ctrl-z, stty -ixon", nullptr, true,
       {{Do::kType, 0, "\x1a"}, {Do::kStopped, SIGTSTP}, {Do::kStty, 1},
        {Do::kFg}, {Do::kShows, 0, kFarewellAgain}, {Do::kKeyMode},
        {Do::kStillRunning}, {Do::kKeyEnds}}, 1},
      {"kill -TSTP, stty -ixon", nullptr, true,
       {{Do::kSignal, SIGTSTP}, {Do::kStopped, SIGTSTP}, {Do::kStty, 1},
        {Do::kFg}, {Do::kShows, 0, kFarewellAgain}, {Do::kKeyMode},
        {Do::kStillRunning}, {Do::kKeyEnds}}, 1},
      {"kill -TTIN, stty -ixon", nullptr, true,
       {{Do::kSignal, SIGTTIN}, {Do::kStopped, SIGTTIN}, {Do::kStty, 1},
        {Do::kFg}, {Do::kShows, 0, kFarewellAgain}, {Do::kKeyMode},
        {Do::kStillRunning}, {Do::kKeyEnds}}, 1},
      {"kill -TTOU, stty -ixon", nullptr, true,
       {{Do::kSignal, SIGTTOU}, {Do::kStopped, SIGTTOU}, {Do::kStty, 1},
        {Do::kFg}, {Do::kShows, 0, kFarewellAgain}, {Do::kKeyMode},
        {Do::kStillRunning}, {Do::kKeyEnds}}, 1},
      {"kill -STOP, stty -ixon", nullptr, true,
       {{Do::kSignal, SIGSTOP}, {Do::kStoppedBy, SIGSTOP}, {Do::kStty, 1},
        {Do::kFg}, {Do::kShows, 0, kFarewellAgain}, {Do::kKeyMode},
        {Do::kStillRunning}, {Do::kKeyEnds}}, 1},
      // SIGCONT found ignored or blocked continues the program all the
      // same, and a stop, seen or not, ends in key mode again after fg.
      {"SIGCONT ignored, kill -TSTP", &PtyOptions::continueIgnored, true,
       {{Do::kSignal, SIGTSTP}, {Do::kStoppedBy, SIGTSTP}, {Do::kFg},
        {Do::kKeyMode}, {Do::kKeyEnds}}, 1},
      {"SIGCONT blocked, kill -TSTP", &PtyOptions::continueBlocked, true,
       {{Do::kSignal, SIGTSTP}, {Do::kStoppedBy, SIGTSTP}, {Do::kFg},
        {Do::kKeyMode}, {Do::kKeyEnds}}, 1},
      {"SIGCONT ignored, kill -STOP, repaired", &PtyOptions::continueIgnored,
       true,
       {{Do::kSignal, SIGSTOP}, {Do::kStoppedBy, SIGSTOP}, {Do::kRepair},
        {Do::kFg}, {Do::kKeyMode}, {Do::kKeyEnds}}, 1},
      {"SIGCONT blocked, kill -STOP, repaired", &PtyOptions::continueBlocked,
       true,
       {{Do::kSignal, SIGSTOP}, {Do::kStoppedBy, SIGSTOP}, {Do::kRepair},
        {Do::kFg}, {Do::kKeyMode}, {Do::kKeyEnds}}, 1},
      // A stop in the middle of an answer: the part typed is no longer in
      // the input, so after fg the prompt is written again at the start of
      // the line, and what is typed then is exactly what is read.
      {"ctrl-z in an answer", nullptr, false,
       {{Do::kType, 0, "\x1a"}, {Do::kStoppedBy, SIGTSTP}, {Do::kFg},
        {Do::kShows, 0, kPrincipalAgain}, {Do::kType, 0, kEntry},
        {Do::kShows, 0, kEntryShown}}, 1},
      {"kill -TSTP in an answer", nullptr, false,
       {{Do::kSignal, SIGTSTP}, {Do::kStoppedBy, SIGTSTP}, {Do::kFg},
        {Do::kShows, 0, kPrincipalAgain}, {Do::kType, 0, kEntry},
        {Do::kShows, 0, kEntryShown}}, 1},
      {"kill -TTIN in an answer", nullptr, false,
       {{Do::kSignal, SIGTTIN}, {Do::kStoppedBy, SIGTTIN}, {Do::kFg},
        {Do::kShows, 0, kPrincipalAgain}, {Do::kType, 0, kEntry},
        {Do::kShows, 0, kEntryShown}}, 1},
      // clang-format on
  };
  for (const auto& c : cases) {
    for (int round = 0; round < c.rounds; ++round) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      PtyOptions options;
      if (c.option != nullptr) options.*c.option = true;
      PtySession s("xterm", options);
      ASSERT_TRUE(s.waitFor("Agree ?(n to exit)"));
      const termios cooked = s.modes();
      if (c.atTheFarewell) {
        reachFarewell(s);
      } else {
        s.type("y\r");
        ASSERT_TRUE(s.waitFor("Principal        Rs.: \a "));
        s.type("100000 12");
        ASSERT_TRUE(s.waitFor("100000 12"));
      }
      runSteps(s, c.steps, cooked);
    }
  }
}

// ---- Under real shells, and with no shell at all.

const char kShellPrompt[] = "shell> ";

// How a shell is started interactive, reading none of the user's files and
// prompting with kShellPrompt (dash and mksh take it from the ENV file,
// since mksh sets its own PS1 for root).
std::vector<std::string> interactive(const std::string& shell) {
  if (shell.empty()) return {norveltaBinary()};
  if (shell == "bash") return {"bash", "--norc", "--noprofile", "-i"};
  if (shell == "zsh") return {"zsh", "-f", "-i"};
  if (shell == "fish")
    return {"fish", "--no-config", "-i", "-C",
            std::string("function fish_prompt; echo -n '") + kShellPrompt +
                "'; end"};
  return {shell, "-i"};
}

// An ENV file that sets the prompt, written once and removed as the tests
// end, so that runs leave no file behind.
std::string promptFile() {
  static const std::string path = [] {
    const std::string p =
        testing::TempDir() + "norvelta-env-" + std::to_string(getpid());
    FILE* f = std::fopen(p.c_str(), "w");
    if (f != nullptr) {
      std::fprintf(f, "PS1='%s'\n", kShellPrompt);
      std::fclose(f);
    }
    return p;
  }();
  // Registered once the path is made, so that it runs before the path goes.
  static const int removed =
      std::atexit([] { std::remove(promptFile().c_str()); });
  (void)removed;
  return path;
}

// A run under a real interactive job-control shell on its own terminal,
// the program started from the shell's command line as a user starts it.
// What the steps look for is searched from mark on, which each step moves
// past what it found.
struct ShellRun {
  // Under the shell named, or with none the program alone on the terminal.
  explicit ShellRun(const std::string& shell)
      : alone(shell.empty()),
        fish(shell == "fish"),
        pidFile(tempName("pid")),
        launcherFile(tempName("launcher")),
        modesFile(tempName("modes")),
        terminal(interactive(shell),
                 {std::string("PS1=") + kShellPrompt, "ENV=" + promptFile(),
                  "HOME=/nonexistent"}) {
    for (const std::string* f : {&pidFile, &launcherFile, &modesFile})
      std::remove(f->c_str());
  }
  ~ShellRun() {
    for (const std::string* f : {&pidFile, &launcherFile, &modesFile})
      std::remove(f->c_str());
  }

  // A file name of this run's own.
  static std::string tempName(const char* what) {
    return testing::TempDir() + "norvelta-" + what + "-" +
           std::to_string(getpid()) + "-" + std::to_string(++count);
  }

  // Waits for text from mark on and moves mark past it.
  bool see(const std::string& text) {
    if (!terminal.waitFor(text, mark)) return false;
    std::string shown;
    for (char c : text)
      shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
    mark = terminal.output().find(shown, mark) + shown.size();
    return true;
  }

  // Types a command line at the shell's next prompt.
  bool command(const std::string& line) {
    if (!see(kShellPrompt)) return false;
    terminal.type(line + "\r");
    return true;
  }

  // The command line that starts the program, with the settings given
  // (NAME=value ...) for it alone, and notes its process id.
  std::string program(const std::string& settings = "") const {
    return settings + " sh -c 'echo $$ >" + pidFile + "; exec " +
           norveltaBinary() + "'";
  }

  // The command line of a script that starts the program and goes on after
  // it: it notes its own process id, and the modes the program left, which
  // are the ones its next command gets.
  std::string launched() const {
    return "sh -c 'echo $$ >" + launcherFile + "; sh -c \"echo \\$\\$ >" +
           pidFile + "; exec " + norveltaBinary() + "\"; stty -g >" +
           modesFile + "'";
  }

  // The process id written to file, once it is there.
  static pid_t pidIn(const std::string& file) {
    const double deadline = now() + 10;
    while (now() < deadline) {
      const std::string text = readFile(file);
      if (!text.empty() && text.back() == '\n') return std::atoi(text.c_str());
      poll(nullptr, 0, 5);
    }
    return -1;
  }

  // The program's process id, once it has started.
  pid_t pid() { return alone ? terminal.leader() : pidIn(pidFile); }

  // The launcher's process id, once it has started.
  pid_t launcherPid() { return pidIn(launcherFile); }

  // Whether the modes that the launcher's next command got have canonical
  // input and echo, from stty -g (its fourth field is c_lflag in hex).
  bool nextCommandGotLinesAndEcho() {
    const double deadline = now() + 10;
    std::string text;
    while (now() < deadline &&
           (text = readFile(modesFile)).find('\n') == std::string::npos)
      poll(nullptr, 0, 5);
    std::size_t at = 0;
    for (int field = 0; field < 3 && at != std::string::npos; ++field)
      at = text.find(':', at == 0 ? 0 : at + 1);
    if (at == std::string::npos) return false;
    const unsigned long lflag =
        std::strtoul(text.c_str() + at + 1, nullptr, 16);
    return (lflag & (ICANON | ECHO)) == (ICANON | ECHO);
  }

  // Asks the shell, at its next prompt, for the status of the last job, or
  // for the value of the expression given (${PIPESTATUS[0]} in bash).
  int status(const std::string& of = "") {
    const std::string value = !of.empty() ? of : fish ? "$status" : "$?";
    if (!command("echo \"status:" + value + "\"")) return -1;
    // The command's echo, if the terminal echoes, says "status:$?".
    while (see("status:")) {
      const char* at = terminal.output().c_str() + mark;
      if (*at >= '0' && *at <= '9') return std::atoi(at);
    }
    return -1;
  }

  // Waits until the shell says the job stopped, once the shell has taken
  // every command line typed before. A shell tells of a foreground job's
  // stop at once, and of a background job's at the prompt after it has seen
  // the stop: so each time the shell sits at its prompt without having said
  // it, Enter is pressed and its next prompt awaited.
  bool jobStopped() {
    const std::string said = fish ? "has stopped" : "Stopped";
    for (int i = 0; i < 20; ++i) {
      if (!waitUntilAtPrompt(terminal.leader())) return false;
      // Everything the shell wrote before it sat down to read is there.
      if (terminal.waitFor(said, mark, 0)) return see(said);
      const std::size_t before = terminal.output().size();
      terminal.type("\r");
      if (!terminal.waitFor(kShellPrompt, before)) return false;
    }
    return false;
  }

  // Waits until the agreement is shown and the program waits to read it.
  bool atAgreement(pid_t program) {
    return see("Agree ?(n to exit)") && waitUntilWaitingForInput(program);
  }

  // Once the shell has said the job stopped, brings it back with fg and
  // waits until the program waits to read again.
  bool fgStoppedJob(pid_t program) {
    return jobStopped() && command("fg") && waitUntilWaitingForInput(program);
  }

  // As fgStoppedJob, where the program may stop once more after fg: a stop
  // it noted before a SIGSTOP from elsewhere froze it is taken once it goes
  // on, as a stop always is. Then the shell says so, and fg is typed again.
  bool fgStoppedJobAgainIfStopped(pid_t program) {
    const std::string said = fish ? "has stopped" : "Stopped";
    for (int i = 0; i < 2; ++i) {
      if (!jobStopped() || !command("fg")) return false;
      const double deadline = now() + 10;
      while (!waitUntilWaitingForInput(program, 0)) {
        if (terminal.waitFor(said, mark, 0.05)) break;
        if (now() > deadline) return false;
      }
      if (waitUntilWaitingForInput(program, 0)) return true;
    }
    return false;
  }

  // Answers a short session up to the farewell, once the agreement is shown,
  // and waits until the program reads its key.
  bool reachFarewell(pid_t program) {
    if (!see("Agree ?(n to exit)")) return false;
    terminal.type("y\r1000 12 3 q 50\r2\rn\rn\r");
    return see("Press any key to exit...\a") &&
           waitUntilWaitingForInput(program);
  }

  static inline int count = 0;
  bool alone;
  bool fish;
  std::string pidFile;
  std::string launcherFile;
  std::string modesFile;
  TerminalSession terminal;
  std::size_t mark = 0;
};

// The settings that preload the tcsetattr stand-in with a failure.
std::string stubSettings(const char* failure) {
  const char* asan = getenv("ASAN_OPTIONS");
  return std::string("LD_PRELOAD=") + NORVELTA_MODES_STUB +
         " NORVELTA_TEST_MODES=" + failure +
         " ASAN_OPTIONS=" + (asan ? asan : "") + ":verify_asan_link_order=0";
}

// Types an answer at the principal prompt and, once the program has it in,
// stops it the way the case says, then continues it with fg: it writes the
// prompt again, and the principal read then takes only what is typed after.
void stopWithATypedPartThenFg(ShellRun& r, pid_t program, const char* typed,
                              int sig) {
  ASSERT_TRUE(r.see("Agree ?(n to exit)"));
  r.terminal.type("y\r");
  ASSERT_TRUE(r.see("Principal        Rs.: \a "));
  ASSERT_TRUE(waitUntilWaitingForInput(program));
  const std::size_t shown = strcspn(typed, "\x04");
  const std::size_t readBefore = bytesRead(program);
  r.terminal.type(typed);
  ASSERT_TRUE(r.see(std::string(typed, shown)));
  // Ctrl-D hands the typed part to the program without Enter.
  if (typed[shown] != '\0') {
    ASSERT_TRUE(waitUntilRead(program, readBefore + shown));
  }
  if (sig == 0)
    r.terminal.type("\x1a");
  else
    kill(program, sig);
  ASSERT_TRUE(r.see("Stopped"));
  ASSERT_TRUE(r.command("fg"));
  ASSERT_TRUE(r.see("\rPrincipal        Rs.: \a \033[K"));
  r.terminal.type("100000 12 12 m 8884.88\r");
  EXPECT_TRUE(r.see("Principal             Rs.:       100000.00\n"));
  EXPECT_EQ(r.terminal.output().find("1000fg"), std::string::npos);
}

// The faults found by trying the program under real shells, one row each:
// a stop stops the whole job (bash continues at fg only a job it knows is
// stopped), what is seen after fg is what is read, a stop from elsewhere
// leaves nothing typed for the shell, a stop that does nothing keeps key
// mode, a storm of stops and continues never loses the input, a failed
// restore is remembered, the end by a signal leaves a fresh line, and a
// signal sent to the program ends it alone, not its job.
TEST(Terminal, JobControlUnderRealShells) {
  const struct {
    const char* name;
    const char* shell;  // null: the program alone on the terminal, orphaned
    std::function<void(ShellRun&)> steps;
  } cases[] = {
      {"norvelta | cat & then fg", "bash",
       [](ShellRun& r) {
         ASSERT_TRUE(r.command(r.program() + " | cat &"));
         const pid_t program = r.pid();
         ASSERT_TRUE(waitUntilStopped(program));
         ASSERT_TRUE(r.fgStoppedJob(program));
         r.terminal.type("n\r");
         EXPECT_EQ(r.status(), 0);
       }},
      {"norvelta | cat at the farewell, ctrl-z, bg, fg", "bash",
       [](ShellRun& r) {
         ASSERT_TRUE(r.command(r.program() + " | cat"));
         const pid_t program = r.pid();
         ASSERT_TRUE(r.reachFarewell(program));
         r.terminal.type("\x1a");
         ASSERT_TRUE(r.see("Stopped"));
         ASSERT_TRUE(r.command("bg"));
         // The prompt after bg's report: the job has been continued, and
         // stops again at the key read from the background.
         ASSERT_TRUE(r.terminal.waitFor(kShellPrompt, r.mark));
         ASSERT_TRUE(waitUntilStopped(program));
         ASSERT_TRUE(r.fgStoppedJob(program));
         r.terminal.type("k");
         EXPECT_EQ(r.status(), 0);
       }},
      {"kill -TSTP to the program alone in norvelta | cat", "bash",
       [](ShellRun& r) {
         ASSERT_TRUE(r.command(r.program() + " | cat"));
         const pid_t program = r.pid();
         ASSERT_TRUE(r.atAgreement(program));
         kill(program, SIGTSTP);
         ASSERT_TRUE(r.fgStoppedJob(program));
         r.terminal.type("n\r");
         EXPECT_EQ(r.status(), 0);
       }},
      {"kill -TSTP to the program blocked writing to a slow reader", "bash",
       [](ShellRun& r) {
         const std::string reader = ShellRun::tempName("reader");
         ASSERT_TRUE(r.command(r.program() + " | (sh -c 'echo $$ >" + reader +
                               "; exec sleep 1000'; wc -c)"));
         const pid_t program = r.pid();
         ASSERT_TRUE(waitUntilWaitingForInput(program));
         r.terminal.type("y\r100000 12 12 m 8884.88\r" + manyStatements() +
                         "\r");
         ASSERT_TRUE(waitUntilInSystemCall(program, SYS_write));
         // Typed while the write waits: the stop drops it, or the shell
         // would take it for the start of its command line.
         r.terminal.type("1000");
         ASSERT_TRUE(r.see("1000"));
         kill(program, SIGTSTP);
         ASSERT_TRUE(r.jobStopped());
         ASSERT_TRUE(r.command("fg"));
         kill(ShellRun::pidIn(reader), SIGTERM);
         std::remove(reader.c_str());
         ASSERT_TRUE(waitUntilWaitingForInput(program));
         r.terminal.type("k");
         EXPECT_EQ(r.status(), 0);
         EXPECT_EQ(r.terminal.output().find("1000fg"), std::string::npos);
       }},
      {"norvelta | cat >file, ctrl-z at a line prompt, fg", "bash",
       [](ShellRun& r) {
         const std::string file = ShellRun::tempName("output");
         ASSERT_TRUE(r.command(r.program() + " | cat >" + file));
         const pid_t program = r.pid();
         ASSERT_TRUE(waitUntilWaitingForInput(program));
         const std::size_t readBefore = bytesRead(program);
         r.terminal.type("y\r");
         ASSERT_TRUE(waitUntilRead(program, readBefore + 2));
         r.terminal.type("\x1a");
         ASSERT_TRUE(r.fgStoppedJob(program));
         // Standard error, the terminal, shows which question waits.
         ASSERT_TRUE(r.see("\rPrincipal        Rs.: \a \033[K"));
         r.terminal.type("100000 12 12 m 8884.88\r12\rn\rn\r");
         ASSERT_TRUE(waitUntilRead(program, readBefore + 32));
         r.terminal.type("k");
         EXPECT_EQ(r.status(), 0);
         EXPECT_EQ(readFile(file),
                   readFile(std::string(NORVELTA_GOLDEN_DIR) + "/typical.out"));
         std::remove(file.c_str());
       }},
      {"norvelta 2>another terminal | cat, ctrl-z, fg", "bash",
       [](ShellRun& r) {
         // Standard error on a terminal other than the one typed at gets
         // no prompt again: nobody there answers it.
         const int other = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
         ASSERT_GE(other, 0);
         ASSERT_EQ(grantpt(other), 0);
         ASSERT_EQ(unlockpt(other), 0);
         ASSERT_TRUE(
             r.command(r.program() + " 2>" + ptsname(other) + " | cat"));
         const pid_t program = r.pid();
         ASSERT_TRUE(r.atAgreement(program));
         r.terminal.type("\x1a");
         ASSERT_TRUE(r.fgStoppedJob(program));
         r.terminal.type("n\r");
         EXPECT_EQ(r.status(), 0);
         char shown[256];
         const ssize_t n = read(other, shown, sizeof shown);
         EXPECT_LE(n, 0) << std::string(
             shown, n > 0 ? static_cast<std::size_t>(n) : 0);
         close(other);
       }},
      {"1000 and ctrl-d, ctrl-z, fg", "dash",
       [](ShellRun& r) {
         ASSERT_TRUE(r.command(r.program()));
         stopWithATypedPartThenFg(r, r.pid(), "1000\x04", 0);
       }},
      {"stty -icanon, y, ctrl-z, fg, n", "dash",
       [](ShellRun& r) {
         ASSERT_TRUE(r.command("stty -icanon; " + r.program()));
         const pid_t program = r.pid();
         ASSERT_TRUE(r.atAgreement(program));
         const std::size_t readBefore = bytesRead(program);
         r.terminal.type("y");
         ASSERT_TRUE(waitUntilRead(program, readBefore + 1));
         r.terminal.type("\x1a");
         ASSERT_TRUE(r.see("Stopped"));
         ASSERT_TRUE(r.command("fg"));
         ASSERT_TRUE(r.see("\rAgree ?(n to exit)\033[K"));
         r.terminal.type("n\r");
         EXPECT_EQ(r.status(), 0);
         EXPECT_EQ(r.terminal.output().find("Please Enter"), std::string::npos);
       }},
      {"kill -TSTP with 1000 typed", "dash",
       [](ShellRun& r) {
         ASSERT_TRUE(r.command(r.program()));
         stopWithATypedPartThenFg(r, r.pid(), "1000", SIGTSTP);
       }},
      {"kill -TTIN with 1000 typed", "dash",
       [](ShellRun& r) {
         ASSERT_TRUE(r.command(r.program()));
         stopWithATypedPartThenFg(r, r.pid(), "1000", SIGTTIN);
       }},
      {"kill -TTOU with 1000 typed", "dash",
       [](ShellRun& r) {
         ASSERT_TRUE(r.command(r.program()));
         stopWithATypedPartThenFg(r, r.pid(), "1000", SIGTTOU);
       }},
      {"stty noflsh, ctrl-z with 1000 typed", "dash",
       [](ShellRun& r) {
         ASSERT_TRUE(r.command("stty noflsh; " + r.program()));
         stopWithATypedPartThenFg(r, r.pid(), "1000", 0);
       }},
      {"ctrl-z at the farewell, no shell", nullptr,
       [](ShellRun& r) {
         // Alone, the program saves the cursor where typing begins, and
         // puts it back there after a stop, erasing the screen below.
         ASSERT_TRUE(r.reachFarewell(r.pid()));
         ASSERT_TRUE(r.see("\0337"));
         r.terminal.type("\x1a");
         ASSERT_TRUE(r.see("\0338\rPress any key to exit...\a\033[J"));
         EXPECT_TRUE(inKeyMode(r.terminal.modes()));
         r.terminal.type("k");
         int status = 0;
         ASSERT_TRUE(r.terminal.waitEnded(&status));
         EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
         EXPECT_TRUE(inCookedMode(r.terminal.modes()));
       }},
      {"1000 and ctrl-z at a line prompt, no shell", nullptr,
       [](ShellRun& r) {
         ASSERT_TRUE(r.see("Agree ?(n to exit)\0337"));
         ASSERT_TRUE(waitUntilWaitingForInput(r.pid()));
         r.terminal.type("1000");
         ASSERT_TRUE(r.see("1000"));
         r.terminal.type("\x1a");
         ASSERT_TRUE(r.see("^Z"));
         ASSERT_TRUE(r.see("\0338\rAgree ?(n to exit)\033[J"));
         r.terminal.type("n\r");
         int status = 0;
         ASSERT_TRUE(r.terminal.waitEnded(&status));
         EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
       }},
      {"1000 stops and continues", "dash",
       [](ShellRun& r) {
         ASSERT_TRUE(r.command(r.program()));
         const pid_t program = r.pid();
         ASSERT_TRUE(r.atAgreement(program));
         for (int i = 0; i < 1000; ++i) {
           kill(program, SIGSTOP);
           kill(program, SIGCONT);
         }
         kill(program, SIGSTOP);
         ASSERT_TRUE(waitUntilStopped(program));
         // Continued in the background by the storm, the program may have
         // noted the terminal's SIGTTIN just before a SIGSTOP.
         ASSERT_TRUE(r.fgStoppedJobAgainIfStopped(program));
         r.terminal.type("n\r");
         EXPECT_EQ(r.status(), 0);
         EXPECT_EQ(r.terminal.output().find("cannot read"), std::string::npos);
       }},
      {"restore without echo before ctrl-z", "dash",
       [](ShellRun& r) {
         ASSERT_TRUE(r.command(r.program(stubSettings("drop-echo"))));
         const pid_t program = r.pid();
         ASSERT_TRUE(r.reachFarewell(program));
         r.terminal.type("\x1a");
         ASSERT_TRUE(r.see("Stopped"));
         ASSERT_TRUE(r.command("fg"));
         ASSERT_TRUE(waitUntilWaitingForInput(program));
         r.terminal.type("k");
         ASSERT_TRUE(
             r.see("norvelta: cannot restore the terminal modes: "
                   "Input/output error\n"));
         EXPECT_EQ(r.status(), 1);
       }},
      {"kill -TERM at the agreement ends the program alone", "bash",
       [](ShellRun& r) {
         // The reader shares the job: ended with the program, it would
         // never write its line.
         ASSERT_TRUE(
             r.command(r.program() + " | (cat; echo reader-went-$((1+1)))"));
         const pid_t program = r.pid();
         ASSERT_TRUE(r.atAgreement(program));
         kill(program, SIGTERM);
         EXPECT_TRUE(r.see("reader-went-2\n"));
         EXPECT_EQ(r.status("${PIPESTATUS[0]}"), 128 + SIGTERM);
       }},
      {"kill -HUP at the agreement", "dash",
       [](ShellRun& r) {
         ASSERT_TRUE(r.command(r.program()));
         const pid_t program = r.pid();
         ASSERT_TRUE(r.atAgreement(program));
         kill(program, SIGHUP);
         EXPECT_EQ(r.status(), 128 + SIGHUP);
         EXPECT_NE(r.terminal.output().find("Agree ?(n to exit)\r\n"),
                   std::string::npos);
       }},
      {"kill -TERM at a line prompt with 1000 typed", "dash",
       [](ShellRun& r) {
         ASSERT_TRUE(r.command(r.program()));
         const pid_t program = r.pid();
         ASSERT_TRUE(r.see("Agree ?(n to exit)"));
         r.terminal.type("y\r");
         ASSERT_TRUE(r.see("Principal        Rs.: \a "));
         ASSERT_TRUE(waitUntilWaitingForInput(program));
         r.terminal.type("1000");
         ASSERT_TRUE(r.see("1000"));
         ASSERT_TRUE(waitUntilWaitingForInput(program));
         kill(program, SIGTERM);
         EXPECT_EQ(r.status(), 128 + SIGTERM);
         EXPECT_NE(
             r.terminal.output().find("Principal        Rs.: \a 1000\r\n"),
             std::string::npos);
         EXPECT_EQ(r.terminal.output().find("1000echo"), std::string::npos);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.shell != nullptr && !installed(c.shell)) {
      std::printf("[ SKIPPED  ] %s: %s is not installed\n", c.name, c.shell);
      continue;
    }
    ShellRun r(c.shell != nullptr ? c.shell : "");
    const bool failedBefore = HasFailure();
    c.steps(r);
    if (!failedBefore && HasFailure())
      ADD_FAILURE() << "the terminal showed: "
                    << testing::PrintToString(r.terminal.output());
  }
}

// A FIFO that the program's first two flushes of its input wait at, through
// the tcflush stand-in: what the test types while the program waits there
// comes after that flush, as the rest of a paste does that the terminal
// emulator could not hand over before.
class FlushGate {
 public:
  FlushGate() : path_(ShellRun::tempName("gate")) {
    for (int n = 1; n <= 2; ++n) mkfifo(fifo(n).c_str(), 0600);
  }
  ~FlushGate() {
    if (fd_ >= 0) close(fd_);
    for (int n = 1; n <= 2; ++n) std::remove(fifo(n).c_str());
  }

  // The settings that preload the stand-in with this gate.
  std::string settings() const {
    return stubSettings("none") + " NORVELTA_TEST_FLUSH_GATE=" + path_;
  }

  // The same, as the environment of a PtySession, with the given number of
  // flushes let through first.
  std::vector<std::string> environment(int skipped) const {
    const char* asan = getenv("ASAN_OPTIONS");
    return {std::string("LD_PRELOAD=") + NORVELTA_MODES_STUB,
            std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                ":verify_asan_link_order=0",
            "NORVELTA_TEST_FLUSH_GATE=" + path_,
            "NORVELTA_TEST_FLUSH_GATE_SKIP=" + std::to_string(skipped)};
  }

  // Waits until the program has made its next flush and waits at the gate,
  // taking in what the terminal writes meanwhile (meanwhile, called often:
  // a reader may need it read to go on); true when it did.
  bool reached(const std::function<void()>& meanwhile, double seconds = 10) {
    const double deadline = now() + seconds;
    ++passed_;
    while ((fd_ = ::open(fifo(passed_).c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
      if (now() > deadline) return false;
      meanwhile();
    }
    return true;
  }

  // The same, taking in what a terminal session writes.
  bool reached(TerminalSession& terminal) {
    return reached([&] { terminal.readOutput(0.01); });
  }

  // Lets the program go on from the gate.
  void open() {
    if (write(fd_, "g", 1) != 1) ADD_FAILURE() << "the gate did not open";
    close(fd_);
    fd_ = -1;
  }

 private:
  // The FIFO the nth flush waits at.
  std::string fifo(int n) const { return path_ + "." + std::to_string(n); }

  std::string path_;
  int fd_ = -1;
  int passed_ = 0;
};

// Lines of answers as a user pastes them ahead, n of them.
std::string pastedAnswers(int n) {
  std::string lines;
  for (int i = 0; i < n; ++i) lines += "1 y\r";
  return lines;
}

// A command line pasted after the answers, which must never run: its output
// is not its echo.
const char kMarker[] = "echo $((6*7))LEFT\r";
const char kMarkerRan[] = "42LEFT";

// Starts the program under bash writing to a slow reader, answers far more
// statements than the pipe holds, and waits until the program's write is
// blocked; returns the file that then holds the reader's process id. The
// reader ignores SIGINT, so that a Ctrl-C ends the program alone: ended too,
// it would leave the program to end by SIGPIPE after bash has taken the
// terminal back, where what was typed is the shell's.
std::string blockedOnASlowReader(ShellRun& r, const std::string& settings) {
  const std::string reader = ShellRun::tempName("reader");
  EXPECT_TRUE(r.command(r.program(settings) +
                        " | (trap '' INT; sh -c 'echo $$ >" + reader +
                        "; exec sleep 1000'; wc -c)"));
  const pid_t program = r.pid();
  EXPECT_TRUE(waitUntilWaitingForInput(program));
  r.terminal.type("y\r100000 12 12 m 8884.88\r" + manyStatements() + "\r");
  EXPECT_TRUE(waitUntilInSystemCall(program, SYS_write));
  return reader;
}

// Ends the slow reader, so that the shell gets its prompt back.
void endSlowReader(const std::string& reader) {
  kill(ShellRun::pidIn(reader), SIGTERM);
  std::remove(reader.c_str());
}

// Once the program waits at the gate after its first flush, types the rest
// of a paste in two parts, one at each of the two flushes: answers and the
// marker (far less than the terminal holds while nobody reads it), then the
// marker again with no line end, which wakes no wait in canonical mode.
// Lets the program go on and waits until it has ended.
void restOfThePasteAtTheGate(ShellRun& r, FlushGate& gate, pid_t program) {
  ASSERT_TRUE(gate.reached(r.terminal));
  r.terminal.type(pastedAnswers(240) + kMarker);
  gate.open();
  ASSERT_TRUE(gate.reached(r.terminal));
  r.terminal.type(std::string(kMarker, sizeof kMarker - 2));
  gate.open();
  ASSERT_TRUE(waitUntilGone(program));
}

// The steps that end the program by sig while its write waits for a slow
// reader, with answers pasted ahead: the rest of the paste, held back until
// the program has flushed, must not reach the shell either.
std::function<void(ShellRun&)> endedWhileAWriteWaits(int sig) {
  return [sig](ShellRun& r) {
    FlushGate gate;
    const std::string reader = blockedOnASlowReader(r, gate.settings());
    const pid_t program = r.pid();
    r.terminal.type(pastedAnswers(243));
    kill(program, sig);
    restOfThePasteAtTheGate(r, gate, program);
    endSlowReader(reader);
    EXPECT_EQ(r.status("${PIPESTATUS[0]}"), 128 + sig);
  };
}

// On every way out, what was typed or pasted for the program is dropped,
// the part that reaches the terminal after the program's first flush too,
// and never left for the shell: an ending signal while a write waits for a
// slow reader or for an output stopped by Ctrl-S, Ctrl-C under stty noflsh,
// the reader gone (SIGPIPE), and the farewell's key. Each row pastes a
// marker command after the answers, which the shell must never run, and
// checks the status the program ended with.
TEST(Terminal, NothingTypedForTheProgramReachesTheShell) {
  const struct {
    const char* name;
    const char* shell;
    std::function<void(ShellRun&)> steps;
  } cases[] = {
      {"kill -TERM while a write waits for a slow reader", "bash",
       endedWhileAWriteWaits(SIGTERM)},
      {"kill -INT while a write waits for a slow reader", "bash",
       endedWhileAWriteWaits(SIGINT)},
      {"kill -HUP while a write waits for a slow reader", "bash",
       endedWhileAWriteWaits(SIGHUP)},
      {"stty noflsh, ctrl-c while a write waits for a slow reader", "bash",
       [](ShellRun& r) {
         ASSERT_TRUE(r.command("stty noflsh"));
         FlushGate gate;
         const std::string reader = blockedOnASlowReader(r, gate.settings());
         const pid_t program = r.pid();
         r.terminal.type(pastedAnswers(243) + "\x03");
         restOfThePasteAtTheGate(r, gate, program);
         endSlowReader(reader);
         EXPECT_EQ(r.status("${PIPESTATUS[0]}"), 128 + SIGINT);
       }},
      {"output held by ctrl-s, then kill -TERM", "bash",
       [](ShellRun& r) {
         FlushGate gate;
         ASSERT_TRUE(r.command(r.program(gate.settings())));
         const pid_t program = r.pid();
         ASSERT_TRUE(r.atAgreement(program));
         r.terminal.type("\x13y\r100000 12 12 m 8884.88\r");
         ASSERT_TRUE(waitUntilInSystemCall(program, SYS_write));
         r.terminal.type(pastedAnswers(243));
         kill(program, SIGTERM);
         restOfThePasteAtTheGate(r, gate, program);
         r.terminal.type("\x11");
         EXPECT_EQ(r.status(), 128 + SIGTERM);
       }},
      {"the reader gone: norvelta | head -c 20000", "bash",
       [](ShellRun& r) {
         FlushGate gate;
         ASSERT_TRUE(
             r.command(r.program(gate.settings()) + " | head -c 20000"));
         const pid_t program = r.pid();
         ASSERT_TRUE(waitUntilWaitingForInput(program));
         r.terminal.type("y\r100000 12 12 m 8884.88\r" + manyStatements() +
                         "\r" + pastedAnswers(100));
         restOfThePasteAtTheGate(r, gate, program);
         EXPECT_EQ(r.status("${PIPESTATUS[0]}"), 128 + SIGPIPE);
       }},
      {"the reader gone, SIGPIPE found ignored", "bash",
       [](ShellRun& r) {
         FlushGate gate;
         ASSERT_TRUE(r.command("trap '' PIPE"));
         ASSERT_TRUE(
             r.command(r.program(gate.settings()) + " | head -c 20000"));
         const pid_t program = r.pid();
         ASSERT_TRUE(waitUntilWaitingForInput(program));
         r.terminal.type("y\r100000 12 12 m 8884.88\r" + manyStatements() +
                         "\r" + pastedAnswers(100));
         restOfThePasteAtTheGate(r, gate, program);
         EXPECT_EQ(r.status("${PIPESTATUS[0]}"), 1);
         EXPECT_NE(r.terminal.output().find(
                       "norvelta: cannot write the output: Broken pipe"),
                   std::string::npos);
       }},
      {"a paste longer than the input buffer at the farewell", "dash",
       [](ShellRun& r) {
         FlushGate gate;
         ASSERT_TRUE(r.command(r.program(gate.settings())));
         const pid_t program = r.pid();
         ASSERT_TRUE(r.reachFarewell(program));
         std::string paste;
         while (paste.size() < 8192) paste += kMarker;
         r.terminal.type(paste);
         restOfThePasteAtTheGate(r, gate, program);
         EXPECT_EQ(r.status(), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!installed(c.shell)) {
      std::printf("[ SKIPPED  ] %s: %s is not installed\n", c.name, c.shell);
      continue;
    }
    ShellRun r(c.shell);
    const bool failedBefore = HasFailure();
    c.steps(r);
    EXPECT_EQ(r.terminal.output().find(kMarkerRan), std::string::npos);
    EXPECT_EQ(r.terminal.output().find("not found"), std::string::npos);
    if (!failedBefore && HasFailure())
      ADD_FAILURE() << "the terminal showed: "
                    << testing::PrintToString(r.terminal.output());
  }
}

// The program alone in a tmux pane of the size given, as a pane that runs it
// itself starts it: it leads its session, so no stop ever stops it. The
// server is the test's own.
class TmuxPane {
 public:
  TmuxPane(int width, int height)
      : socket_("norvelta-test-" + std::to_string(getpid()) + "-" +
                std::to_string(++count_)) {
    tmux("new-session -d -x " + std::to_string(width) + " -y " +
         std::to_string(height) + " 'exec " + norveltaBinary() + "'");
  }
  ~TmuxPane() { tmux("kill-server"); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // Types text as it stands, or with keys true names tmux's keys (C-z).
  void type(const std::string& text, bool keys = false) {
    tmux(std::string("send-keys ") + (keys ? "" : "-l ") + "'" + text + "'");
  }

  // Waits until the screen, its rows as tmux captures them, satisfies pred.
  bool shows(const std::function<bool(const std::string&)>& pred) {
    const double deadline = now() + 10;
    while (!pred(screen_ = tmux("capture-pane -p"))) {
      if (now() > deadline) return false;
      poll(nullptr, 0, 20);
    }
    return true;
  }

  // Waits until the screen shows the text.
  bool shows(const std::string& text) {
    return shows([&](const std::string& screen) {
      return screen.find(text) != std::string::npos;
    });
  }

  // The screen as last captured.
  const std::string& screen() const { return screen_; }

 private:
  // Runs a tmux command on the test's server; returns what it printed.
  std::string tmux(const std::string& command) {
    const std::string line =
        "tmux -L " + socket_ + " -f /dev/null " + command + " 2>&1";
    FILE* p = popen(line.c_str(), "r");
    std::string out;
    if (p == nullptr) return out;
    char chunk[4096];
    std::size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    pclose(p);
    return out;
  }

  static inline int count_ = 0;
  std::string socket_;
  std::string screen_;
};

// Ctrl-Z where nothing can stop the program drops the typed part, and the
// screen shows it gone: every row the answer was echoed over is erased, at
// any width, a prompt that wraps itself included, and what is read next is
// what the screen then shows.
TEST(Terminal, AStopThatCannotStopClearsTheWholeWrappedAnswer) {
  if (!installed("tmux")) {
    std::printf("[ SKIPPED  ] tmux is not installed\n");
    return;
  }
  std::string typed;
  for (int i = 0; i < 30; ++i) typed += "9876543210";
  const auto noTypedDigits = [](const std::string& screen) {
    return screen.find("98765") == std::string::npos &&
           screen.find("^Z") == std::string::npos;
  };
  // The last row that is not blank.
  const auto lastRow = [](const std::string& screen) {
    std::size_t end = screen.find_last_not_of("\n ");
    if (end == std::string::npos) return std::string();
    const std::size_t start = screen.rfind('\n', end);
    return screen.substr(
        start == std::string::npos ? 0 : start + 1,
        end + 1 - (start == std::string::npos ? 0 : start + 1));
  };
  const struct {
    const char* name;
    int width;
    int height;
    bool atInstallment;
  } cases[] = {
      {"the principal, 100 columns", 100, 40, false},
      {"the principal, 40 columns", 40, 40, false},
      {"the installment number, 40 columns: the prompt wraps", 40, 40, true},
      {"the installment number, 41 columns: the prompt fills its row", 41, 40,
       true},
      // The answer's rows that scroll up out of the saved place's reach
      // stay; the prompt comes again on a row of its own, and is what is
      // read.
      {"the principal, 12 rows: the answer scrolls the screen", 40, 12, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxPane pane(c.width, c.height);
    ASSERT_TRUE(pane.shows("Agree ?(n to exit)"));
    pane.type("y");
    pane.type("Enter", true);
    ASSERT_TRUE(pane.shows("Principal        Rs.:"));
    if (c.atInstallment) {
      pane.type("100000 12 12 m 8884.88");
      pane.type("Enter", true);
      ASSERT_TRUE(pane.shows("(1 to 12)"));
    }
    const char* const start = c.atInstallment ? "Enter the" : "Principal ";
    // The rows above the prompt, which the prompt written again never
    // reaches.
    const std::string above =
        pane.screen().substr(0, pane.screen().find(start));
    pane.type(typed);
    // The whole answer echoed, over as many rows as it takes.
    ASSERT_TRUE(pane.shows([&](std::string screen) {
      screen.erase(std::remove(screen.begin(), screen.end(), '\n'),
                   screen.end());
      return screen.find(typed) != std::string::npos;
    })) << pane.screen();
    pane.type("C-z", true);
    if (c.height > 12) {
      EXPECT_TRUE(pane.shows(noTypedDigits)) << pane.screen();
      // The prompt once, whole, where it was.
      const std::string& screen = pane.screen();
      EXPECT_EQ(screen.find(start), screen.rfind(start)) << screen;
      EXPECT_EQ(screen.substr(0, screen.find(start)), above) << screen;
    } else {
      EXPECT_TRUE(pane.shows([&](const std::string& screen) {
        return lastRow(screen) == "Principal        Rs.:";
      })) << pane.screen();
    }
    if (c.atInstallment) {
      pane.type("2");
      pane.type("Enter", true);
      EXPECT_TRUE(pane.shows("Account as per Installment Number 2\n"))
          << pane.screen();
    } else {
      pane.type("100000 12 12 m 8884.88");
      pane.type("Enter", true);
      EXPECT_TRUE(pane.shows("Principal             Rs.:       100000."))
          << pane.screen();
    }
  }
}

// Stops the launcher from elsewhere and waits until the shell tells of it:
// the shell has kept the modes of that moment as the job's, and hands them
// back at fg. Then the program is stopped too, from elsewhere.
void stopLauncherThenProgram(ShellRun& r, pid_t program) {
  kill(r.launcherPid(), SIGSTOP);
  ASSERT_TRUE(r.jobStopped());
  // Its prompt comes once it has done with the stop, modes kept.
  ASSERT_TRUE(r.terminal.waitFor(kShellPrompt, r.mark));
  kill(program, SIGTSTP);
  ASSERT_TRUE(waitUntilStopped(program));
}

// The modes put back are the user's, whatever the shell hands back at fg.
// mksh and fish keep the terminal's modes as a job's when they see any of
// its processes stop, and give them back at fg: with a launcher stopped
// first, those are the program's key mode, which are no modes to put back.
// Each row ends the program and checks the status and the modes it left:
// with a launcher, those its next command gets; without one, where fish
// hands its next command the modes kept for the job, the last change the
// program made, from the tcsetattr stand-in's log.
void modesPutBackUnder(const char* shell) {
  if (!installed(shell))
    GTEST_SKIP() << shell << " is not installed, so these rows skip here, "
                 << "as expected; CI installs it. To run them: apt-get "
                 << "install " << shell
                 << ", then ctest --test-dir build -R ModesPutBack";
  const struct {
    const char* name;
    bool launcher;
    std::function<void(ShellRun&, pid_t)> steps;
  } cases[] = {
      {"launcher and program stopped at the farewell, fg", true,
       [](ShellRun& r, pid_t program) {
         ASSERT_TRUE(r.reachFarewell(program));
         stopLauncherThenProgram(r, program);
         ASSERT_TRUE(r.command("fg"));
         ASSERT_TRUE(r.see("Press any key to exit...\a"));
         ASSERT_TRUE(waitUntilWaitingForInput(program));
         r.terminal.type("k");
       }},
      {"launcher and program stopped at a line prompt, fg", true,
       [](ShellRun& r, pid_t program) {
         ASSERT_TRUE(r.atAgreement(program));
         stopLauncherThenProgram(r, program);
         ASSERT_TRUE(r.command("fg"));
         ASSERT_TRUE(r.see("Agree ?(n to exit)"));
         ASSERT_TRUE(waitUntilWaitingForInput(program));
         r.terminal.type("y\r1000 12 3 q 50\r2\rn\rn\r");
         ASSERT_TRUE(r.see("Press any key to exit...\a"));
         ASSERT_TRUE(waitUntilWaitingForInput(program));
         r.terminal.type("k");
       }},
      {"ctrl-z at the farewell with a launcher, fg", true,
       [](ShellRun& r, pid_t program) {
         ASSERT_TRUE(r.reachFarewell(program));
         r.terminal.type("\x1a");
         ASSERT_TRUE(r.fgStoppedJob(program));
         r.terminal.type("k");
       }},
      {"SIGSTOP at the farewell, no launcher, fg", false,
       [](ShellRun& r, pid_t program) {
         ASSERT_TRUE(r.reachFarewell(program));
         kill(program, SIGSTOP);
         ASSERT_TRUE(r.fgStoppedJob(program));
         r.terminal.type("k");
       }},
      {"ctrl-z at a line prompt, no launcher, fg", false,
       [](ShellRun& r, pid_t program) {
         ASSERT_TRUE(r.atAgreement(program));
         r.terminal.type("\x1a");
         ASSERT_TRUE(r.fgStoppedJob(program));
         r.terminal.type("y\r1000 12 3 q 50\r2\rn\rn\r");
         ASSERT_TRUE(r.see("Press any key to exit...\a"));
         ASSERT_TRUE(waitUntilWaitingForInput(program));
         r.terminal.type("k");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellRun r(shell);
    ASSERT_TRUE(r.command(
        c.launcher ? r.launched()
                   : r.program(stubSettings("") +
                               " NORVELTA_TEST_MODES_LOG=" + r.modesFile)));
    const bool failedBefore = testing::Test::HasFailure();
    c.steps(r, r.pid());
    EXPECT_EQ(r.status(), 0);
    if (c.launcher) {
      EXPECT_TRUE(r.nextCommandGotLinesAndEcho());
    } else {
      const std::string changes = readFile(r.modesFile);
      EXPECT_TRUE(!changes.empty() && changes.back() == 'r') << changes;
    }
    if (!failedBefore && testing::Test::HasFailure())
      ADD_FAILURE() << "the terminal showed: "
                    << testing::PrintToString(r.terminal.output());
  }
}

TEST(Terminal, ModesPutBackUnderMksh) { modesPutBackUnder("mksh"); }

TEST(Terminal, ModesPutBackUnderFish) { modesPutBackUnder("fish"); }

// Stops the program with Ctrl-Z, holds the output with Ctrl-S and
// continues it, so that the prompt written again waits in its write.
testing::AssertionResult stoppedThenHeldAtThePromptAgain(
    PtySession& s, const std::string& before) {
  s.type("\x1a");
  const testing::AssertionResult stopped = stoppedWithModes(s, SIGTSTP, before);
  if (!stopped) return stopped;
  s.type("\x13");
  if (!s.waitOutputStopped())
    return testing::AssertionFailure() << "Ctrl-S did not stop the output";
  s.resume();
  if (!waitUntilInSystemCall(s.pid(), SYS_write))
    return testing::AssertionFailure()
           << "the prompt written again never waited in its write";
  return testing::AssertionSuccess();
}

// An ending signal in a read, while the prompt written again after fg
// waits for an output stopped by Ctrl-S, drops the answers typed ahead
// meanwhile, and the rest of a paste that comes after, until the terminal
// is quiet: none of it is left for the shell.
TEST(Terminal, AnEndInAReadDropsThePasteUntilTheTerminalIsQuiet) {
  FlushGate gate;
  PtyOptions options;
  // The stop's own flush goes through.
  options.environment = gate.environment(1);
  PtySession s("xterm", options);
  ASSERT_TRUE(s.waitFor("Agree ?(n to exit)"));
  const std::string before = modeSummary(s.modes());
  ASSERT_TRUE(waitUntilWaitingForInput(s.pid()));
  s.type("y\r");
  ASSERT_TRUE(s.waitFor("Principal        Rs.: \a "));
  ASSERT_TRUE(waitUntilWaitingForInput(s.pid()));
  ASSERT_TRUE(stoppedThenHeldAtThePromptAgain(s, before));
  s.type(pastedAnswers(100));
  s.signalJob(SIGTERM);
  const auto meanwhile = [&] { s.waitFor("", 0.01); };
  ASSERT_TRUE(gate.reached(meanwhile));
  s.type(pastedAnswers(100));
  gate.open();
  ASSERT_TRUE(gate.reached(meanwhile));
  s.type(pastedAnswers(100));
  gate.open();
  EXPECT_TRUE(endedBySignalWithModes(s, SIGTERM, before));
  s.type("\x11");
  EXPECT_EQ(s.lineLeftForTheShell(), "");
}

// A stop while a write waits for an output stopped by Ctrl-S stops the
// program there, and the write goes on whole once it is continued and the
// output is started again: it is restarted, not failed.
TEST(Terminal, AStopWhileAWriteWaitsLetsTheWriteGoOn) {
  PtySession s;
  ASSERT_TRUE(s.waitFor("Agree ?(n to exit)"));
  const std::string before = modeSummary(s.modes());
  ASSERT_TRUE(waitUntilWaitingForInput(s.pid()));
  s.type("\x13");
  ASSERT_TRUE(s.waitOutputStopped());
  s.type("y\r");
  ASSERT_TRUE(waitUntilInSystemCall(s.pid(), SYS_write));
  s.signalJob(SIGTSTP);
  ASSERT_TRUE(stoppedWithModes(s, SIGTSTP, before));
  s.type("\x11");
  s.resume();
  ASSERT_TRUE(s.waitFor("Principal        Rs.: \a "));
  s.type("1000 12 3 q 50\r2\rn\rn\r");
  ASSERT_TRUE(s.waitFor("Press any key to exit...\a"));
  ASSERT_TRUE(s.waitForModes(inKeyMode));
  EXPECT_TRUE(keyEndsItWithModes(s, before));
  EXPECT_EQ(s.output().find("cannot write"), std::string::npos);
}

// Without canonical input, a read can take the start of the next answer
// along with whole lines; the console holds it back. A stop while a later
// write waits drops what the terminal held of that line, and the console
// drops its part too: the answer after fg is what is typed then.
TEST(Terminal, AStopWhileAWriteWaitsDropsTheHeldPartOfTheLine) {
  PtySession s;
  ASSERT_TRUE(s.waitFor("Agree ?(n to exit)"));
  termios keys = s.modes();
  keys.c_lflag &= static_cast<tcflag_t>(~ICANON);
  s.setModes(keys);
  s.type("y\n100000 12 12 m 8884.88\n");
  ASSERT_TRUE(s.waitFor("Enter the installment number (1 to 12) : \a"));
  ASSERT_TRUE(waitUntilWaitingForInput(s.pid()));
  // Typed while the supervisor holds the terminal, so that one read takes
  // it all: statements enough to fill the held output, then a 3 unended.
  s.signalJob(SIGSTOP);
  ASSERT_TRUE(s.waitStopped());
  s.holdOutput(true);
  std::string line;
  for (int i = 0; i < 700; ++i) line += "1 y ";
  s.type(line + "\n3");
  s.resume();
  ASSERT_TRUE(waitUntilInSystemCall(s.pid(), SYS_write));
  s.signalJob(SIGTSTP);
  int sig = 0;
  ASSERT_TRUE(s.waitStopped(10, &sig));
  EXPECT_EQ(sig, SIGTSTP);
  s.holdOutput(false);
  s.resume();
  // The stop came outside a read, so the read after it writes its prompt
  // again. The same prompt ends many of the writes on the way: the last is
  // the one the program then waits at.
  const std::string last =
      "\rEnter the installment number (1 to 12) : \a\033[K";
  ASSERT_TRUE(s.waitForOutput([&](const std::string& o) {
    return o.size() > line.size() * 100 &&
           o.compare(o.size() - last.size(), last.size(), last) == 0 &&
           waitUntilWaitingForInput(s.pid(), 0);
  }));
  // Only that stop dropped anything: a part held after it is kept.
  const std::size_t readBefore = bytesRead(s.pid());
  s.type("2");
  ASSERT_TRUE(waitUntilRead(s.pid(), readBefore + 1));
  s.type("\nn\nn\n");
  ASSERT_TRUE(s.waitFor("Press any key to exit...\a"));
  const std::size_t at = s.output().rfind("Account as per Installment Number");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(s.output().compare(at, 36, "Account as per Installment Number 2\r"),
            0)
      << s.output().substr(at, 40);
  s.type("k");
  EXPECT_TRUE(endsWithZero(s));
}

// A signal sent to the job while it is stopped at a prompt waits, and acts
// as soon as the job is continued, in the background too (bash's kill %1
// sends SIGCONT with it): the read lets in what is pending before it asks
// the terminal, which would stop it again.
TEST(Terminal, ASignalPendingThroughAStopActsInTheBackground) {
  PtySession s;
  ASSERT_TRUE(s.waitFor("Agree ?(n to exit)"));
  const std::string before = modeSummary(s.modes());
  ASSERT_TRUE(waitUntilWaitingForInput(s.pid()));
  s.type("\x1a");
  ASSERT_TRUE(stoppedWithModes(s, SIGTSTP, before));
  s.signalJob(SIGTERM);
  s.resumeInBackground();
  EXPECT_TRUE(endedBySignalWithModes(s, SIGTERM, before));
}

// With output stopped by Ctrl-S, the prompt written again after fg waits
// for the output; an ending signal then ends the program all the same, with
// the modes put back, as it would during any other write. (A shell that
// writes its job line at fg would wait for the output itself, so the
// supervisor plays the shell here.)
TEST(Terminal, EndingSignalActsWhileThePromptWaitsForStoppedOutput) {
  PtySession s;
  const std::string before = reachFarewell(s);
  ASSERT_TRUE(stoppedThenHeldAtThePromptAgain(s, before));
  s.signalJob(SIGTERM);
  EXPECT_TRUE(endedBySignalWithModes(s, SIGTERM, before));
  s.type("\x11");
}

}  // namespace
