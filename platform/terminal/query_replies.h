// The terminal's queries and the replies still pending, as a value with
// no input or output of its own: the caller sends the queries, reads the
// replies, and tells this object of each; the time is passed in.
//
// Every query of ours ends with the device attributes query (CSI c), whose
// reply is the fence: the replies before it answer the query. A query that
// stops waiting before its fence came leaves that fence pending; it comes
// later, through the keyboard or during another query's wait, and must end
// nothing then. The kitty keyboard protocol's question (CSI ? u, then the
// fence) is asked once per sitting, with the first paint, and is not waited
// for: its fence is one of the pending ones, and the protocol's flags met before it
// mean the terminal speaks the protocol. When a cursor query goes out before
// the first paint, the question rides on it instead (CSI ? u before the
// query, one fence for both, one wait). What was learnt goes into the
// session for the programs after (the caller keeps it there).
//
// A terminal that let the question's time run out with no answer at all
// answers nothing ('s', silent): no program of the sitting asks it anything
// again, neither the question nor the cursor, so that such a terminal costs
// one wait per sitting and nothing more. A terminal that has answered
// before (its answer on the protocol known) but lets a later query's time
// run out is a slow link: before the program hands the terminal on, the
// reply still pending is awaited once more, so that it lands in no command
// and no shell.
#pragma once

#include <chrono>
#include <optional>

#include "platform/terminal/key_decoder.h"

namespace zel::platform {

class QueryReplies {
 public:
  using Clock = std::chrono::steady_clock;
  // The answer to a query is awaited this long at most.
  static constexpr std::chrono::milliseconds kAnswerTime{200};

  // What the session knows of the keyboard protocol: '?' not asked yet, 'y'
  // the terminal speaks it, 'n' it does not, 's' it answered nothing (and
  // does not speak it). The Linux console is never asked: it knows no such
  // query, and counts as not speaking it.
  void Start(char protocol_known, bool linux_console);
  char ProtocolKnown() const { return protocol_known_; }
  // An answer that another program of the sitting found (read from the
  // session); '?' changes nothing.
  void LearnProtocol(char known);

  // Whether the protocol's question is to go out with the next paint.
  bool ProtocolQuestionDue() const { return question_due_; }
  // It went out at `now`: its fence is pending.
  void ProtocolQuestionSent(Clock::time_point now);
  // It will not go out (the terminal goes to a command, or back, before
  // the first paint).
  void DropProtocolQuestion() { question_due_ = false; }
  // Its answer is still awaited, and how long it may still be awaited.
  bool ProtocolAwaited() const { return question_fence_ > 0; }
  int ProtocolWaitMs(Clock::time_point now) const;
  // No answer came in its time: the terminal answers nothing, unless its
  // flags came (its fence stays pending).
  void GiveUpProtocol();
  // The question goes out now with a cursor query, ahead of it: the query's
  // fence answers both (a query's wait is never shorter than the question's).
  void ProtocolQuestionWithQuery();
  // Whether the terminal is known to answer no question: nothing is asked.
  bool AnswersNothing() const { return protocol_known_ == 's'; }

  // A cursor query stopped waiting before its fence came; a question that
  // rode on it is given up with it.
  void QueryGaveUp();

  // A reply met, through the keyboard or in a wait. True for a fence that
  // no query owes: the end of the caller's own wait.
  bool Reply(const KeyInput& reply);

  // Some reply is still pending: a cursor report may still come through the
  // keyboard, and must not be taken for a key.
  bool Pending() const { return owed_ > 0; }

  // Before the terminal goes to a command or back for good, the replies
  // still owed are awaited this long once more (a slow link answers late),
  // so that none reaches the command or the shell.
  static constexpr std::chrono::milliseconds kLateAnswerTime{1000};
  // That wait is due: some reply is pending, the terminal has answered
  // before (one that answered nothing at all is silent, not slow, and is
  // not waited for again), and no such wait of this program has run out
  // before (the terminal is not waited for twice).
  bool LateWaitDue() const { return owed_ > 0 && !late_wait_ran_out_ && protocol_known_ != 's'; }
  // The wait ran out with replies still owed.
  void LateWaitRanOut() { late_wait_ran_out_ = true; }

  // The protocol's answer once it is settled (by its fence, or given up),
  // taken once: the caller writes it into the session and, for 'y', turns
  // the protocol on.
  std::optional<char> TakeSettled();

 private:
  void Settle(bool answered);

  char protocol_known_ = '?';
  int owed_ = 0;             // fences still pending from queries that did not wait for them
  bool question_due_ = false;
  int question_fence_ = 0;   // the question is out: its fence is this pending one (1: the next)
  bool riding_ = false;      // the question is out with a cursor query: that query's fence is its own
  bool flags_seen_ = false;  // the protocol's flags have come
  bool late_wait_ran_out_ = false;  // a wait for the owed replies ran out
  Clock::time_point asked_{};
  std::optional<char> settled_;
};

}  // namespace zel::platform
