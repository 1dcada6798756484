/*
 * Tests the engine log by driving WriteLog, WriteLogFormat and StartLogFile through the shared
 * global state in EngineLog and StartDirectory, then comparing the file that ReadLog reads back
 * with the text expected. ReadLog shows each line's time stamp as "T", and
 * TimeStampOffAndTheRawTimeStampFormat reads the raw file to check the digits themselves. A call
 * that doesn't end in a line end leaves the line open, and the next call continues it without a
 * new prefix. Every test begins from an emptied log file.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/tracked_alloc.h"
#include "core/platform.h"
#include "tests/core/log_test_support.h"

#ifdef _WIN32
#include <direct.h>
#else
#include <sys/stat.h>
#endif

namespace {

using quelt_test::ReadLog;
using quelt_test::StartFreshLog;

// The log state is global, so whatever one test sets would leak into the tests after it.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { StartFreshLog(); }
  // Many tests raise the indent. Resetting it here also covers a test that stops early on a failed
  // ASSERT.
  void TearDown() override { quelt::EngineLog.indentLevel = 0; }
};

// The tabs for the indent are written once, after the prefix, when a line begins. When "成功しました"
// continues the open line, it adds neither a prefix nor tabs. With indent 0, a lone "\n" gives a
// bare "T:\r\n".
TEST_F(LogTest, NestedAndContinuedLinesGetOnePrefixEach) {
  quelt::WriteLog("システムの情報を出力します\n");
  quelt::EngineLog.indentLevel = 1;
  quelt::WriteLog("ＣＯＭの初期化... ");
  quelt::WriteLog("成功しました\n");
  quelt::EngineLog.indentLevel = 2;
  quelt::WriteLog("first\n");
  quelt::WriteLog("second\n");
  quelt::WriteLog("part one, ");
  quelt::WriteLog("part two\n");
  quelt::EngineLog.indentLevel = 0;
  quelt::WriteLog("\n");
  quelt::WriteLog("end\n");

  EXPECT_EQ(ReadLog(),
            "T:システムの情報を出力します\r\n"
            "T:\tＣＯＭの初期化... 成功しました\r\n"
            "T:\t\tfirst\r\n"
            "T:\t\tsecond\r\n"
            "T:\t\tpart one, part two\r\n"
            "T:\r\n"
            "T:end\r\n");
}

// The prefix is written at the start of a call that begins a line; the lines inside one
// multi-line text get their CR LF but no prefix of their own.
TEST_F(LogTest, MultiLineTextsGetCrLfAndOnePrefix) {
  quelt::EngineLog.indentLevel = 1;
  // In the expected text only "first" gets "T:\t". Within one call, each "\n" becomes "\r\n" with
  // nothing written before the next line. The third call starts a line with its "\n", so it gets
  // the prefix and tab, which the empty line then ends at once.
  quelt::WriteLog("first\nsecond\n\nfourth");
  quelt::WriteLog(" continued\n");
  quelt::WriteLog("\nafter an empty line\n");
  EXPECT_EQ(ReadLog(), "T:\tfirst\r\nsecond\r\n\r\nfourth continued\r\nT:\t\r\nafter an empty line\r\n");
}

TEST_F(LogTest, ConversionStopsAtTheFirstLineEndThatAlreadyHasItsCarriageReturn) {
  // The "a\n" is converted. The "b\r\n" already has its CR, so conversion stops there, and
  // "c\nd\n" after it stays as written.
  quelt::WriteLog("a\nb\r\nc\nd\n");
  EXPECT_EQ(ReadLog(), "T:a\r\nb\r\nc\nd\n");
}

TEST_F(LogTest, TimeStampOffAndTheRawTimeStampFormat) {
  quelt::WriteLog("stamped\n");
  quelt::EngineLog.timeStampOff = 1;
  quelt::EngineLog.indentLevel = 1;
  quelt::WriteLog("plain\n");
  quelt::EngineLog.timeStampOff = 0;

  // The time stamp is one or more decimal digits before the colon. With timeStampOff set, the
  // "plain" line has no digits and no colon, only its indent.
  std::string raw = quelt_test::ReadWholeFile(quelt_test::LogPath());
  size_t colon = raw.find(':');
  ASSERT_NE(colon, std::string::npos);
  ASSERT_GT(colon, 0u);
  for (size_t i = 0; i < colon; ++i) EXPECT_TRUE(raw[i] >= '0' && raw[i] <= '9') << raw;
  EXPECT_EQ(raw.substr(colon), ":stamped\r\n\tplain\r\n");
}

TEST_F(LogTest, LongTextsUseATemporaryBlockAndFreeIt) {
  // The 601-byte text goes through a temporary block. An unchanged block count shows the block was
  // freed after the write.
  const int32_t countBefore = quelt::TrackedAllocator.blockCount;
  std::string text(300, 'x');
  text += "\n";
  text += std::string(300, 'y');
  text += "\n";
  quelt::WriteLog(text.c_str());
  EXPECT_EQ(quelt::TrackedAllocator.blockCount, countBefore);
  EXPECT_EQ(ReadLog(), "T:" + std::string(300, 'x') + "\r\n" + std::string(300, 'y') + "\r\n");
}

// Threads of the program and of the engine write the log at the same time: every line
// written in one call arrives whole, once, with its own time stamp.
TEST_F(LogTest, LinesWrittenFromManyThreadsAtOnceArriveWholeAndOnce) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 60;
  const int32_t countBefore = quelt::TrackedAllocator.blockCount;
  // Every third line is long enough to take the allocated conversion buffer.
  auto lineText = [](int thread, int line) {
    std::string text = "thread " + std::to_string(thread) + " line " + std::to_string(line);
    if (line % 3 == 0) text += " " + std::string(300, static_cast<char>('a' + thread));
    return text;
  };
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t, &lineText] {
      for (int i = 0; i < kLinesEach; ++i) quelt::WriteLog((lineText(t, i) + "\n").c_str());
    });
  }
  for (std::thread& writer : writers) writer.join();

  // A line counts only if it is one of the 480 expected texts. Because the count equals 480 and
  // the set of distinct lines is as large as the expected set, no line was lost, repeated, split
  // or mixed with another.
  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLinesEach; ++i) expected.insert("T:" + lineText(t, i));
  }
  const std::string log = ReadLog();
  std::set<std::string> found;
  int lines = 0;
  for (size_t start = 0; start < log.size();) {
    const size_t end = log.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "unended text at " << start;
    const std::string line = log.substr(start, end - start);
    EXPECT_EQ(expected.count(line), 1u) << "broken line: " << line.substr(0, 80);
    found.insert(line);
    ++lines;
    start = end + 2;
  }
  EXPECT_EQ(lines, kThreads * kLinesEach);
  EXPECT_EQ(found.size(), expected.size());
  // After every line has ended, no line may be left marked open.
  EXPECT_EQ(quelt::EngineLog.midLine, 0);
  EXPECT_EQ(quelt::TrackedAllocator.blockCount, countBefore);
}

// A line left open by one thread (a step logged before its result) is ended before
// another thread's text, which never lands in the middle of it.
TEST_F(LogTest, AnotherThreadsTextNeverJoinsALineLeftOpen) {
  // The main thread leaves this line open. The other thread's first call ends it with "\r\n"
  // before writing its own prefixed line. Its second line is in turn ended before the main
  // thread's text, which then starts a fresh line with its own prefix.
  quelt::WriteLog("ＣＯＭの初期化... ");
  std::thread([] {
    quelt::WriteLog("other thread\n");
    quelt::WriteLog("other thread's open line, ");
  }).join();
  quelt::WriteLog("成功しました\n");
  EXPECT_EQ(ReadLog(),
            "T:ＣＯＭの初期化... \r\n"
            "T:other thread\r\n"
            "T:other thread's open line, \r\n"
            "T:成功しました\r\n");
}

TEST_F(LogTest, FormattedLinesAreBoundedTo1022CharactersAndALineEnd) {
  std::string huge(5000, 'z');
  // The test expects -1 from both calls, the short one as well. The 5000 z's are cut to 1022
  // before the line end is added.
  EXPECT_EQ(quelt::WriteLogFormat("%s", huge.c_str()), -1);
  EXPECT_EQ(quelt::WriteLogFormat("value %d and %s", 42, "text"), -1);
  EXPECT_EQ(ReadLog(), "T:" + std::string(1022, 'z') + "\r\nT:value 42 and text\r\n");
}

TEST_F(LogTest, TruncationNeverLeavesHalfATwoByteCharacter) {
  // 1021 single bytes, then two-byte characters: the 1022-byte limit falls inside one.
  std::string text(1021, 'a');
  for (int i = 0; i < 4; ++i) text += "\x82\xA0";
  // The first two-byte character would fill bytes 1022 and 1023, one past the limit, so it is
  // dropped whole, together with the ones after it.
  quelt::WriteLogFormat("%s", text.c_str());
  EXPECT_EQ(ReadLog(), "T:" + std::string(1021, 'a') + "\r\n");
}

TEST_F(LogTest, NothingIsWrittenWhenDisabledOrWithoutAStartDirectory) {
  quelt::EngineLog.logDisabled = 1;
  quelt::WriteLog("hidden\n");
  quelt::EngineLog.logDisabled = 0;
  // The start directory is restored byte for byte, so "shown" reaches the usual file. Only the
  // line written with neither block in force appears.
  char saved[sizeof quelt::StartDirectory];
  std::memcpy(saved, quelt::StartDirectory, sizeof saved);
  quelt::StartDirectory[0] = 0;
  quelt::WriteLog("hidden too\n");
  std::memcpy(quelt::StartDirectory, saved, sizeof saved);
  quelt::WriteLog("shown\n");
  EXPECT_EQ(ReadLog(), "T:shown\r\n");
}

TEST_F(LogTest, StartLogFileMakesAnEmptyFileAndResetsTheLineState) {
  quelt::EngineLog.indentLevel = 3;
  // The open line and indent 3 must not carry over. "fresh" gets a plain prefix with no tab, which
  // shows that StartLogFile forgot both.
  quelt::WriteLog("left open");
  quelt::StartLogFile();
  EXPECT_TRUE(quelt_test::FileExists(quelt_test::LogPath()));
  EXPECT_EQ(ReadLog(), "");
  EXPECT_EQ(quelt::EngineLog.indentLevel, 0);
  quelt::WriteLog("fresh\n");
  EXPECT_EQ(ReadLog(), "T:fresh\r\n");
}

TEST_F(LogTest, DisabledLogCreatesNoFile) {
  // The file is removed first, so its absence afterwards proves StartLogFile created nothing. It
  // still returns 1.
  std::remove(quelt_test::LogPath().c_str());
  quelt::EngineLog.logDisabled = 1;
  EXPECT_EQ(quelt::StartLogFile(), 1);
  quelt::EngineLog.logDisabled = 0;
  EXPECT_FALSE(quelt_test::FileExists(quelt_test::LogPath()));
}

TEST_F(LogTest, DatedFileName) {
  quelt::EngineLog.datedName = 1;
  quelt::StartLogFile();
  quelt::EngineLog.datedName = 0;
  std::string name = quelt::EngineLog.fileName;
  // Log<year>_<month>_<day>_<hour>_<minute>_<second>.txt, no padding.
  ASSERT_EQ(name.substr(0, 3), "Log");
  ASSERT_EQ(name.substr(name.size() - 4), ".txt");
  std::string fields = name.substr(3, name.size() - 7);
  int underscores = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] == '_') {
      ++underscores;
      // An underscore at the start, or right after another underscore, would mark an empty date
      // field.
      EXPECT_TRUE(i > 0 && fields[i - 1] != '_') << name;
    } else {
      EXPECT_TRUE(fields[i] >= '0' && fields[i] <= '9') << name;
    }
  }
  EXPECT_EQ(underscores, 5) << name;
  EXPECT_TRUE(quelt_test::FileExists(quelt_test::LogPath()));
  std::remove(quelt_test::LogPath().c_str());
  // The default name is put back so the tests after this one read "Log.txt".
  std::snprintf(quelt::EngineLog.fileName, sizeof quelt::EngineLog.fileName, "Log.txt");
}

// A directory ending in "ソ" (0x83 0x5C) still gets its separator before the file name.
TEST_F(LogTest, StartDirectoryEndingInATwoByteCharacterWithABackslashTrailByte) {
  // If the trailing 0x5C were taken for a separator, no "/" would be added. The file would then be
  // named "dir\x83\x5CLog.txt", not "Log.txt" inside the directory.
  const std::string directory = quelt_test::CurrentDirectory() + "/dir\x83\x5C";
#ifdef _WIN32
  _mkdir(directory.c_str());
#else
  mkdir(directory.c_str(), 0755);
#endif
  std::snprintf(quelt::StartDirectory, sizeof quelt::StartDirectory, "%s", directory.c_str());
  quelt::WriteLog("inside\n");
  std::string written = quelt_test::ReadWholeFile(directory + "/Log.txt");
  std::remove((directory + "/Log.txt").c_str());
  StartFreshLog();
  EXPECT_EQ(quelt_test::StripTimeStamps(written), "T:inside\r\n");
}

#if QUELT_HAS_SJIS_LITERALS
// Built only where string literals compile to Shift JIS. It checks that the Japanese texts in the
// other tests are the two-byte sequences they rely on.
TEST(LogLiteralTest, JapaneseTextsAreShiftJisBytes) {
  EXPECT_STREQ("ＣＯＭ", "\x82\x62\x82\x6E\x82\x6C");
  EXPECT_STREQ("ソ", "\x83\x5C");
}
#endif

#ifndef _WIN32
// The debugger receives the indent tabs, the text and CR LF, but no time-stamp prefix. The
// continued line also reaches it without a second set of tabs.
TEST_F(LogTest, DebuggerGetsTabsAndTextButNoTimeStamp) {
  quelt::ClearNativeDebugOutput();
  quelt::EngineLog.indentLevel = 2;
  quelt::WriteLog("one\n");
  quelt::WriteLog("two");
  quelt::WriteLog(" more\n");
  EXPECT_STREQ(quelt::NativeDebugOutput(), "\t\tone\r\n\t\ttwo more\r\n");
  EXPECT_EQ(ReadLog(), "T:\t\tone\r\nT:\t\ttwo more\r\n");
}

// In user-window mode the text goes only to the debugger, without indent tabs, and the file stays
// empty.
TEST_F(LogTest, UserWindowModeSendsTheTextOnlyToTheDebugger) {
  quelt::ClearNativeDebugOutput();
  quelt::EngineLog.indentLevel = 1;
  quelt::UserWindowMode = 1;
  quelt::WriteLog("a\nb\n");
  quelt::UserWindowMode = 0;
  EXPECT_STREQ(quelt::NativeDebugOutput(), "a\r\nb\r\n");
  EXPECT_EQ(ReadLog(), "");
}

// The log file cannot be opened in a directory that doesn't exist. The debugger then receives
// nothing either.
TEST_F(LogTest, AnUnopenableFileWritesNothingAnywhere) {
  quelt::ClearNativeDebugOutput();
  std::snprintf(quelt::StartDirectory, sizeof quelt::StartDirectory, "/nonexistent-directory-for-the-log");
  quelt::WriteLog("lost\n");
  StartFreshLog();
  EXPECT_STREQ(quelt::NativeDebugOutput(), "");
}
#endif

}  // namespace
