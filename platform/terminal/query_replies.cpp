// The terminal's queries and the replies still pending: counting only.
#include "platform/terminal/query_replies.h"

#include <algorithm>

namespace zel::platform {

// Takes what the session knows; asks when nothing is known.
void QueryReplies::Start(char protocol_known, bool linux_console) {
  protocol_known_ = protocol_known;
  if (protocol_known_ != '?') return;
  if (linux_console) {
    Settle(true);
  } else {
    question_due_ = true;
  }
}

// Takes another program's answer.
void QueryReplies::LearnProtocol(char known) {
  if (known != '?') protocol_known_ = known;
}

// The question is out; its fence is the last of the pending ones.
void QueryReplies::ProtocolQuestionSent(Clock::time_point now) {
  question_due_ = false;
  ++owed_;
  question_fence_ = owed_;
  asked_ = now;
}

// The rest of the question's time.
int QueryReplies::ProtocolWaitMs(Clock::time_point now) const {
  if (question_fence_ == 0) return 0;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(asked_ + kAnswerTime - now);
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// No answer in time.
void QueryReplies::GiveUpProtocol() {
  if (question_fence_ > 0) Settle(false);
}

// The question rides on a cursor query: no fence of its own is pending.
void QueryReplies::ProtocolQuestionWithQuery() {
  question_due_ = false;
  riding_ = true;
}

// The query's fence is pending now; a question on it had no answer either.
void QueryReplies::QueryGaveUp() {
  ++owed_;
  if (!riding_) return;
  riding_ = false;
  Settle(false);
}

// Flags count while the answer is not known; a fence is counted as pending, or
// ends the caller's wait.
bool QueryReplies::Reply(const KeyInput& reply) {
  if (reply.kind == KeyInput::Kind::KeyboardFlags) {
    if (protocol_known_ == '?') flags_seen_ = true;
    return false;
  }
  if (reply.kind != KeyInput::Kind::DeviceAttributes) return false;
  if (owed_ == 0) {
    // The fence of the caller's query: the answer of a question on it too.
    if (riding_) {
      riding_ = false;
      Settle(true);
    }
    return true;
  }
  --owed_;
  if (question_fence_ > 0 && --question_fence_ == 0) Settle(true);
  return false;
}

// The protocol's answer, taken once.
std::optional<char> QueryReplies::TakeSettled() {
  std::optional<char> out = settled_;
  settled_.reset();
  return out;
}

// The question is over: the terminal speaks the protocol when its flags
// came before the fence. With no answer at all the terminal answers
// nothing, and no program of the sitting asks it again.
void QueryReplies::Settle(bool answered) {
  question_fence_ = 0;
  if (answered || flags_seen_) {
    protocol_known_ = flags_seen_ ? 'y' : 'n';
  } else {
    protocol_known_ = 's';
  }
  settled_ = protocol_known_;
}

}  // namespace zel::platform
