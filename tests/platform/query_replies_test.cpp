// The queries and the replies still pending, without a terminal: each row
// starts from what the session knows of the keyboard protocol, plays the
// events (the question sent, replies met, waits given up, the time passed)
// and states what each step gives and where the bookkeeping ends.
#include "platform/terminal/query_replies.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zel::platform {
namespace {

using namespace std::chrono_literals;

enum class Op {
  kSent,    // the protocol's question goes out with the first paint (at `ms`)
  kFlags,   // the protocol's flags met
  kFence,   // a device attributes reply met: `expect` 1 when it ends the caller's wait
  kCursor,  // a cursor report met: never a fence
  kGaveUp,  // a cursor query stopped waiting before its fence
  kGiveUp,  // the question's time is over (no answer came)
  kWaitAt,  // `expect`: the milliseconds the question may still be awaited at `ms`
  kLearn,   // another program's answer read from the session (`ms` holds it)
  kRide,    // the question goes out ahead of a cursor query, on its fence
};

struct Step {
  Op op;
  int ms = 0;
  int expect = 0;
};

struct Row {
  const char* what;
  char known;    // what the session knew at the start
  bool linux_console;
  bool asks;     // the question is due after the start
  std::vector<Step> steps;
  char known_after;
  bool pending_after;
  std::optional<char> settled;  // what was settled last (taken once, at the end)
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.what; }

class QueryRepliesTable : public ::testing::TestWithParam<Row> {};

TEST_P(QueryRepliesTable, EndsAsTheRowSays) {
  const Row& row = GetParam();
  const QueryReplies::Clock::time_point t0{};
  QueryReplies q;
  q.Start(row.known, row.linux_console);
  EXPECT_EQ(q.ProtocolQuestionDue(), row.asks);
  std::optional<char> settled = q.TakeSettled();
  for (std::size_t i = 0; i < row.steps.size(); ++i) {
    const Step& step = row.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    KeyInput reply;
    switch (step.op) {
      case Op::kSent:
        q.ProtocolQuestionSent(t0 + std::chrono::milliseconds(step.ms));
        EXPECT_FALSE(q.ProtocolQuestionDue());
        EXPECT_TRUE(q.ProtocolAwaited());
        break;
      case Op::kFlags:
        reply.kind = KeyInput::Kind::KeyboardFlags;
        EXPECT_FALSE(q.Reply(reply));
        break;
      case Op::kFence:
        reply.kind = KeyInput::Kind::DeviceAttributes;
        EXPECT_EQ(q.Reply(reply), step.expect == 1);
        break;
      case Op::kCursor:
        reply.kind = KeyInput::Kind::CursorReport;
        reply.row = 3;
        reply.col = 7;
        EXPECT_FALSE(q.Reply(reply));
        break;
      case Op::kGaveUp:
        q.QueryGaveUp();
        break;
      case Op::kGiveUp:
        q.GiveUpProtocol();
        EXPECT_FALSE(q.ProtocolAwaited());
        break;
      case Op::kWaitAt:
        EXPECT_EQ(q.ProtocolWaitMs(t0 + std::chrono::milliseconds(step.ms)), step.expect);
        break;
      case Op::kLearn:
        q.LearnProtocol(static_cast<char>(step.ms));
        break;
      case Op::kRide:
        q.ProtocolQuestionWithQuery();
        EXPECT_FALSE(q.ProtocolQuestionDue());
        EXPECT_FALSE(q.ProtocolAwaited()) << "the query's own wait is the question's";
        break;
    }
    if (std::optional<char> now = q.TakeSettled()) settled = now;
  }
  EXPECT_EQ(q.ProtocolKnown(), row.known_after);
  EXPECT_EQ(q.Pending(), row.pending_after);
  EXPECT_EQ(settled, row.settled);
  EXPECT_EQ(q.TakeSettled(), std::nullopt) << "a settled answer is taken once";
}

INSTANTIATE_TEST_SUITE_P(
    Replies, QueryRepliesTable,
    ::testing::Values(
        Row{"FlagsBeforeTheFenceMeanTheProtocol", '?', false, true,
            {{Op::kSent}, {Op::kFlags}, {Op::kFence, 0, 0}}, 'y', false, 'y'},
        Row{"AFenceAloneMeansNoProtocol", '?', false, true, {{Op::kSent}, {Op::kFence, 0, 0}}, 'n', false, 'n'},
        Row{"AKnownAnswerIsNotAskedAgain", 'y', false, false, {{Op::kFence, 0, 1}}, 'y', false, std::nullopt},
        Row{"TheLinuxConsoleIsNeverAsked", '?', true, false, {}, 'n', false, 'n'},
        Row{"AGivenUpQueryOwesOneFenceAndTheNextEndsAWait", 'n', false, false,
            {{Op::kGaveUp}, {Op::kCursor}, {Op::kFence, 0, 0}, {Op::kFence, 0, 1}}, 'n', false, std::nullopt},
        Row{"TheQuestionsFenceComesFirstThenTheCursorQuerysEndsItsWait", '?', false, true,
            {{Op::kSent}, {Op::kCursor}, {Op::kFlags}, {Op::kFence, 0, 0}, {Op::kFence, 0, 1}}, 'y', false, 'y'},
        Row{"AFenceOwedFromBeforeTheQuestionSettlesNothing", '?', false, true,
            {{Op::kGaveUp}, {Op::kSent}, {Op::kFence, 0, 0}, {Op::kFlags}, {Op::kFence, 0, 0}}, 'y', false, 'y'},
        Row{"NoAnswerInTimeMeansATerminalThatAnswersNothingAndTheFenceStaysOwed", '?', false, true,
            {{Op::kSent, 10},
             {Op::kWaitAt, 60, 150},
             {Op::kWaitAt, 400, 0},
             {Op::kGiveUp},
             {Op::kFence, 0, 0}},
            's', false, 's'},
        Row{"ATerminalThatAnswersNothingIsNotAskedAgain", 's', false, false, {{Op::kFence, 0, 1}}, 's', false,
            std::nullopt},
        Row{"AQuestionOnACursorQueryIsAnsweredByItsFence", '?', false, true,
            {{Op::kRide}, {Op::kFlags}, {Op::kCursor}, {Op::kFence, 0, 1}}, 'y', false, 'y'},
        Row{"AQuestionOnACursorQueryWithNoFlagsMeansNoProtocol", '?', false, true,
            {{Op::kRide}, {Op::kCursor}, {Op::kFence, 0, 1}}, 'n', false, 'n'},
        Row{"AQuestionOnACursorQueryThatGaveUpMeansSilence", '?', false, true,
            {{Op::kRide}, {Op::kGaveUp}, {Op::kFence, 0, 0}, {Op::kFence, 0, 1}}, 's', false, 's'},
        Row{"AQuestionOnAQueryAfterAnOwedFenceWaitsForItsOwn", '?', false, true,
            {{Op::kGaveUp}, {Op::kRide}, {Op::kFence, 0, 0}, {Op::kFlags}, {Op::kFence, 0, 1}}, 'y', false, 'y'},
        Row{"FlagsWithoutTheirFenceInTimeStillMeanTheProtocol", '?', false, true,
            {{Op::kSent}, {Op::kFlags}, {Op::kGiveUp}}, 'y', true, 'y'},
        Row{"FlagsOnceTheAnswerIsKnownChangeNothing", 'n', false, false, {{Op::kFlags}}, 'n', false, std::nullopt},
        Row{"AnotherProgramsAnswerIsTaken", '?', false, true,
            {{Op::kLearn, 'y'}, {Op::kLearn, '?'}}, 'y', false, std::nullopt},
        Row{"NoWaitIsLeftWhenNothingWasAsked", '?', false, true, {{Op::kWaitAt, 0, 0}}, '?', false, std::nullopt}),
    [](const ::testing::TestParamInfo<Row>& p) { return std::string(p.param.what); });

// Before the terminal is handed on, the replies still owed are awaited once
// more: due while one is owed, and not again in this program once such a
// wait has run out (a terminal that slow is not waited for twice).
TEST(QueryRepliesLate, TheOwedRepliesAreAwaitedOnceMore) {
  QueryReplies q;
  q.Start('n', false);
  EXPECT_FALSE(q.LateWaitDue()) << "nothing owed";
  q.QueryGaveUp();
  EXPECT_TRUE(q.LateWaitDue());
  KeyInput fence;
  fence.kind = KeyInput::Kind::DeviceAttributes;
  EXPECT_FALSE(q.Reply(fence));
  EXPECT_FALSE(q.LateWaitDue()) << "the late fence came";
  q.QueryGaveUp();
  EXPECT_TRUE(q.LateWaitDue()) << "a later query that gave up owes one again";
  q.LateWaitRanOut();
  EXPECT_FALSE(q.LateWaitDue());
  EXPECT_TRUE(q.Pending()) << "its reply is still owed, and no key when it comes";
  q.QueryGaveUp();
  EXPECT_FALSE(q.LateWaitDue()) << "not waited for twice";
}

// A terminal that answered nothing at all, neither the protocol's question
// nor the cursor query it rode on, is silent rather than slow: its one wait
// is spent, and handing the terminal on waits no more for it.
TEST(QueryRepliesLate, ASilentTerminalIsNotAwaitedAgain) {
  for (const bool riding : {true, false}) {
    SCOPED_TRACE(riding ? "the question on the cursor query" : "the question with the first paint");
    QueryReplies q;
    q.Start('?', false);
    if (riding) {
      q.ProtocolQuestionWithQuery();
      q.QueryGaveUp();
    } else {
      q.ProtocolQuestionSent(QueryReplies::Clock::now());
      q.GiveUpProtocol();
    }
    EXPECT_TRUE(q.AnswersNothing());
    EXPECT_TRUE(q.Pending()) << "a reply that comes after all is still no key";
    EXPECT_FALSE(q.LateWaitDue());
  }
}

}  // namespace
}  // namespace zel::platform
