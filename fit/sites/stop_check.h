#pragma once
// The caller's question whether to stop, asked from long loops (a column of a factorisation, a
// line of the model, a step of the fit): once it says yes it stays yes, every loop that sees
// it ends at once, and what they computed then is not used.
#include <functional>
#include <utility>

namespace qfv::sites {

class StopCheck {
 public:
  StopCheck() = default;
  explicit StopCheck(std::function<bool()> asked) : asked_(std::move(asked)) {}
  bool operator()() {
    if (!stopped_ && asked_) stopped_ = asked_();
    return stopped_;
  }
  bool stopped() const { return stopped_; }

 private:
  std::function<bool()> asked_;
  bool stopped_ = false;
};

}  // namespace qfv::sites
