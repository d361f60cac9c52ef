// The real binary on a pseudo-terminal: clearing, echo, the single-key
// farewell, and terminal modes put back after every way out.
#include "pty.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

TEST(Terminal, WholeSessionClearsEchoesAndEndsOnOneKey) {
  PtySession s;
  ASSERT_TRUE(s.waitFor("Agree ?(n to exit)"));
  // The notice is written without clearing first.
  EXPECT_EQ(s.output().rfind("QUEX NORVELTA\r\n\r\n", 0), 0u);
  const std::string before = modeSummary(s.modes());
  s.type("y\r");
  ASSERT_TRUE(s.waitFor("Principal        Rs.: \a "));
  EXPECT_NE(s.output().find(std::string(kClear) +
                            "Please Enter the details of the new Account\r\n"),
            std::string::npos);
  // One line answers all five entry prompts; the terminal echoes it.
  s.type("100000 12 12 m 8884.88\r");
  ASSERT_TRUE(s.waitFor("100000 12 12 m 8884.88\n"));
  ASSERT_TRUE(s.waitFor("Enter the installment number (1 to 12) : \a"));
  EXPECT_NE(s.output().find(std::string(kClear) + "DETAILS OF ACCOUNT"),
            std::string::npos);
  s.type("12\r");
  ASSERT_TRUE(s.waitFor("Tot EMI Col       Rs.:      106618.57\n"));
  ASSERT_TRUE(s.waitFor("Do you want to continue (y/n)?\a "));
  s.type("n\r");
  ASSERT_TRUE(s.waitFor("Do you want to continue with new account (y/n)?\a "));
  s.type("n\r");
  ASSERT_TRUE(s.waitFor(std::string(kClear) + "Thank You For Using\n"));
  ASSERT_TRUE(s.waitFor("Press any key to exit...\a"));
  ASSERT_TRUE(s.waitForModes(inKeyMode));
  // The Enter after the last answer must not count as the key.
  EXPECT_TRUE(s.stillRunningAfter(0.3));
  s.type("x");
  ASSERT_TRUE(endsWithZero(s));
  EXPECT_EQ(modeSummary(s.modes()), before);
  // The key is not echoed.
  const std::string farewell = "Press any key to exit...\a";
  EXPECT_EQ(s.output().find("x", s.output().find(farewell) + farewell.size()),
            std::string::npos);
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

// The same session typed at a terminal, one answer per prompt, shows exactly
// the piped golden transcript with each answer echoed behind its prompt.
TEST(Terminal, SameScreensAsThePipedTranscript) {
  const std::vector<std::pair<std::string, std::string>> answers = {
      {"Agree ?(n to exit)", "y"},
      {"Principal        Rs.: \a ", "100000"},
      {"Interest Rate       : \a", "12"},
      {"No. of Installments : \a", "12"},
      {"____________________: \a", "m"},
      {"EMI Amount       Rs.: \a", "8884.88"},
      {"Enter the installment number (1 to 12) : \a", "12"},
      {"Do you want to continue (y/n)?\a ", "n"},
      {"Do you want to continue with new account (y/n)?\a ", "n"},
  };
  std::ifstream file(std::string(NORVELTA_GOLDEN_DIR) + "/typical.out",
                     std::ios::binary);
  std::ostringstream golden;
  golden << file.rdbuf();
  std::string expected;
  std::size_t from = 0;
  PtySession s;
  for (const auto& [prompt, answer] : answers) {
    const std::size_t at = golden.str().find(prompt, from);
    ASSERT_NE(at, std::string::npos) << prompt;
    expected += golden.str().substr(from, at + prompt.size() - from);
    from = at + prompt.size();
    // The answer is typed only once its prompt is on the screen.
    const std::size_t shown = expected.size();
    ASSERT_TRUE(s.waitForOutput([shown](const std::string& out) {
      return asPiped(out).size() >= shown;
    })) << prompt;
    s.type(answer + "\r");
    expected += answer + "\n";
  }
  expected += golden.str().substr(from);
  ASSERT_TRUE(s.waitFor("Press any key to exit...\a"));
  ASSERT_TRUE(s.waitForModes(inKeyMode));
  s.type("k");
  ASSERT_TRUE(endsWithZero(s));
  EXPECT_EQ(asPiped(s.output()), expected);
}

TEST(Terminal, DeclinedAgreementEndsAtOnce) {
  PtySession s;
  ASSERT_TRUE(s.waitFor("Agree ?(n to exit)"));
  s.type("n\r");
  ASSERT_TRUE(endsWithZero(s));
  EXPECT_EQ(s.output().find(kClear), std::string::npos);
  EXPECT_TRUE(inCookedMode(s.modes()));
}

// Each signal at the single-key read puts the modes back and then ends the
// program the way the signal does.
TEST(Terminal, EndingSignalsAtTheFarewellRestoreModes) {
  const struct {
    const char* name;
    const char* key;  // typed, or null to send the signal directly
    int sig;
  } cases[] = {
      {"ctrl-c", "\x03", SIGINT},
      {"ctrl-backslash", "\x1c", SIGQUIT},
      {"sigterm", nullptr, SIGTERM},
      {"sighup", nullptr, SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession s;
    const std::string before = reachFarewell(s);
    if (c.key != nullptr)
      s.type(c.key);
    else
      s.signalJob(c.sig);
    int status = 0;
    ASSERT_TRUE(s.waitEnded(&status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
    EXPECT_EQ(modeSummary(s.modes()), before);
  }
}

TEST(Terminal, CtrlZHandsTheTerminalBackAndFgResumes) {
  PtySession s;
  const std::string before = reachFarewell(s);
  s.type("\x1a");
  ASSERT_TRUE(s.waitStopped());
  EXPECT_EQ(modeSummary(s.modes()), before);
  s.resume();
  ASSERT_TRUE(s.waitForModes(inKeyMode));
  EXPECT_TRUE(s.stillRunningAfter(0.2));
  s.type("k");
  ASSERT_TRUE(endsWithZero(s));
  EXPECT_EQ(modeSummary(s.modes()), before);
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

// Ctrl-D at a prompt ends the input: every question left counts as declined
// and the farewell still waits for its key.
TEST(Terminal, EndOfInputDeclinesTheRest) {
  PtySession s;
  ASSERT_TRUE(s.waitFor("Agree ?(n to exit)"));
  s.type("y\r");
  ASSERT_TRUE(s.waitFor("Principal        Rs.: \a "));
  s.type("\x04");
  ASSERT_TRUE(s.waitFor("Press any key to exit...\a"));
  ASSERT_TRUE(s.waitForModes(inKeyMode));
  s.type("q");
  ASSERT_TRUE(endsWithZero(s));
  EXPECT_TRUE(inCookedMode(s.modes()));
}

}  // namespace
