// The fuzz corpus through the real read path: each input is fed to the real
// binary through a pipe in small and random pieces, so that its reads return
// a few bytes at a time and its 4 KiB chunk is refilled at every point of a
// token, and the output must be exactly what the same bytes give in memory.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dialogue.h"
#include "dialogue_console.h"
#include "memory_terminal.h"
#include "process.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Adds every file of dir whose name ends in suffix to files, as (path,
// bytes).
void addDirectory(const std::string& dir, Files& files,
                  const std::string& suffix = "") {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name[0] == '.' || name.size() < suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::ifstream file(dir + "/" + e->d_name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    files.emplace_back(dir + "/" + e->d_name, bytes.str());
  }
  closedir(d);
}

// Every file of the fuzzers' seed corpora, the golden inputs (which seed the
// dialogue fuzzer too), and, when asked, the corpus a fuzzer run has grown
// in $NORVELTA_CORPUS.
Files corpus(bool grown) {
  Files files;
  for (const char* sub : {"dialogue", "reads"})
    addDirectory(std::string(NORVELTA_CORPUS_DIR) + "/" + sub, files);
  addDirectory(NORVELTA_GOLDEN_DIR, files, ".in");
  const char* more = std::getenv("NORVELTA_CORPUS");
  if (grown && more != nullptr && *more != '\0') addDirectory(more, files);
  std::sort(files.begin(), files.end());
  return files;
}

// What the dialogue writes for these bytes, run in memory as the fuzzers do.
std::string inMemory(const std::string& input) {
  std::string output;
  startMemoryTerminal(input, &output);
  runDialogue();
  flushOutput();
  return output;
}

// The input source that gives text in pieces of 1 to maxPiece bytes, the
// sizes drawn from seed.
InputSource randomPieces(std::string text, std::size_t maxPiece,
                         std::uint32_t seed) {
  auto pos = std::make_shared<std::size_t>(0);
  auto held = std::make_shared<std::string>(std::move(text));
  auto rng = std::make_shared<std::mt19937>(seed);
  return [pos, held, rng, maxPiece](char* buffer, std::size_t size) {
    std::uniform_int_distribution<std::size_t> piece(1, maxPiece);
    const std::size_t n = std::min({size, piece(*rng), held->size() - *pos});
    std::copy_n(held->data() + *pos, n, buffer);
    *pos += n;
    return n;
  };
}

// Runs input through the binary in pieces and compares with memory.
void expectSameAsInMemory(const std::string& input, std::size_t maxPiece,
                          std::uint32_t seed) {
  PipeOptions options;
  options.drainEachPiece = true;
  options.timeoutSeconds = 60;
  options.keep = 1 << 22;
  const PipedRun run = runPiped(randomPieces(input, maxPiece, seed), options);
  EXPECT_TRUE(exitedWithZero(run)) << run.status;
  EXPECT_EQ(run.output, inMemory(input));
}

TEST(Corpus, SeedsReadInSmallPiecesMatchMemory) {
  const Files files = corpus(true);
  ASSERT_FALSE(files.empty());
  std::uint32_t seed = 1;
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    for (std::size_t maxPiece :
         {std::size_t{1}, std::size_t{3}, std::size_t{64}})
      expectSameAsInMemory(bytes, maxPiece, seed++);
  }
}

// The seeds are shorter than the chunk, so each is also put behind white
// space that brings every one of its bytes in turn to the chunk's edge.
TEST(Corpus, SeedsAcrossTheChunkRefillMatchMemory) {
  constexpr std::size_t kChunk = 4096;
  std::uint32_t seed = 1000;
  for (const auto& [name, bytes] : corpus(false)) {
    SCOPED_TRACE(name);
    for (std::size_t at = 0; at <= bytes.size(); ++at) {
      SCOPED_TRACE(at);
      const std::string input = std::string(kChunk - at, ' ') + bytes;
      expectSameAsInMemory(input, 2 * kChunk, seed++);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
