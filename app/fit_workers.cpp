#include "app/fit_workers.h"
#include "dialogs/working_forms.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <memory>
#include <thread>

#include "app/stop_signals.h"

namespace qfv::batch {

namespace {

SpectrumOutcome fitOne(const FitSettings& settings, const SeriesInputs& inputs, const std::string& spectrum,
                       const std::vector<std::string>& start) {
  try {
    return fitSpectrum(settings, inputs, spectrum, start);
  } catch (const std::exception& e) {
    SpectrumOutcome o;
    o.message = std::string("the fit failed: ") + e.what();
    return o;
  }
}

// Starts threads with the stop signals blocked: they go to the thread that delivers the
// outcomes, never to a worker.
template <typename Start>
void startWithoutStopSignals(Start start) {
  sigset_t stops;
  sigemptyset(&stops);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM, SIGQUIT}) sigaddset(&stops, sig);
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &stops, &before);
  start();
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Worker threads kept for the life of the process, waiting between series: a series after
// another finds them with their sessions and kernel workspaces made, and no thread is started
// or ended, whose stacks and memory the system would map and unmap while the others run. One
// series at a time uses them; the pool is never destroyed (the threads end with the process),
// and a child made by fork starts without one.
class WorkerPool {
 public:
  // The pool, free for this caller until finish(); null while another series uses it.
  static WorkerPool* acquire() {
    static std::once_flag registered;
    std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, [] { current = nullptr; }); });
    static std::mutex made;
    WorkerPool* pool;
    {
      std::lock_guard<std::mutex> hold(made);
      if (!current) current = new WorkerPool;
      pool = current;
    }
    return pool->busy_.try_lock() ? pool : nullptr;
  }

  // Runs job once on each of `workers` threads, starting the threads still missing.
  void start(size_t workers, const std::function<void()>& job) {
    std::lock_guard<std::mutex> hold(lock_);
    // A new thread takes part in the series about to start.
    startWithoutStopSignals([&] {
      while (threads_.size() < workers) threads_.emplace_back([this, started = generation_] { serve(started); });
    });
    job_ = &job;
    slots_ = workers;
    ++generation_;
    wake_.notify_all();
  }

  // Waits until every run of the job has returned, and frees the pool for the next series.
  void finish() {
    {
      std::unique_lock<std::mutex> hold(lock_);
      finished_.wait(hold, [this] { return slots_ == 0 && running_ == 0; });
      job_ = nullptr;
    }
    busy_.unlock();
  }

 private:
  void serve(uint64_t seen) {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [&] { return generation_ != seen; });
      seen = generation_;
      if (slots_ == 0) continue;  // more threads than this series asked for
      --slots_;
      ++running_;
      const std::function<void()>* job = job_;
      hold.unlock();
      (*job)();
      hold.lock();
      if (--running_ == 0 && slots_ == 0) finished_.notify_all();
    }
  }

  static inline WorkerPool* current = nullptr;
  std::mutex busy_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::vector<std::thread> threads_;  // never joined
  const std::function<void()>* job_ = nullptr;
  uint64_t generation_ = 0;
  size_t slots_ = 0;
  size_t running_ = 0;
};

}  // namespace

bool fitInWorkers(const FitSettings& settings, const SeriesInputs& inputs, const std::vector<std::string>& spectra,
                  int parallel, const StartValuesFor& startFor, const OutcomeText& text, const OutcomeDone& done,
                  const ProgressShown& progress) {
  const size_t total = spectra.size();
  if (parallel <= 1 || total <= 1) {
    for (size_t i = 0; i < total && !stopSignal(); ++i) {
      const std::vector<std::string> start = startFor(i);
      progress(i, i);
      SpectrumOutcome o = fitOne(settings, inputs, spectra[i], start);
      if (stopSignal()) break;
      const std::string line = text(i, o);
      done(i, o, line);
      progress(i + 1, i);
    }
    return stopSignal() == 0;
  }

  // Without a chain the start values do not depend on earlier outcomes.
  std::vector<std::vector<std::string>> starts;
  for (size_t i = 0; i < total; ++i) starts.push_back(startFor(i));
  struct Ended {
    SpectrumOutcome outcome;
    std::string text;
  };
  // Made by the worker that ends it: a table of whole outcomes would be cleared page by page
  // before the first fit starts.
  std::vector<std::unique_ptr<Ended>> outcomes(total);
  std::mutex lock;
  std::condition_variable ended;
  std::atomic<size_t> next{0};
  std::atomic<size_t> latest{0};
  std::atomic<bool> stop{false};
  size_t waitedFor = 0;  // under lock

  auto worker = [&] {
    for (;;) {
      const size_t i = next.fetch_add(1);
      if (i >= total || stop) return;
      latest = i;
      auto e = std::make_unique<Ended>(Ended{fitOne(settings, inputs, spectra[i], starts[i]), {}});
      e->text = text(i, e->outcome);
      std::lock_guard<std::mutex> hold(lock);
      outcomes[i] = std::move(e);
      // The deliverer waits for the next outcome in order only.
      if (i == waitedFor) ended.notify_one();
    }
  };

  const size_t count = std::min(total, static_cast<size_t>(parallel));
  const std::function<void()> job = worker;
  // A series while another one runs in this process has threads of its own.
  WorkerPool* pool = WorkerPool::acquire();
  std::vector<std::thread> workers;
  if (pool) {
    pool->start(count, job);
  } else {
    startWithoutStopSignals([&] {
      for (size_t k = 0; k < count; ++k) workers.emplace_back(job);
    });
  }

  size_t delivered = 0;
  size_t shown = 0;
  progress(0, 0);
  std::vector<std::unique_ptr<Ended>> ready;
  while (delivered < total && !stopSignal()) {
    ready.clear();
    {
      std::unique_lock<std::mutex> hold(lock);
      waitedFor = delivered;
      // The wait is short so that a recorded stop signal is seen soon.
      ended.wait_for(hold, std::chrono::milliseconds(20), [&] { return outcomes[delivered] != nullptr; });
      // Every outcome ready in order is taken at once.
      for (size_t i = delivered; i < total && outcomes[i]; ++i) {
        ready.push_back(std::move(outcomes[i]));
      }
    }
    if (ready.empty()) {
      if (latest != shown) progress(delivered, shown = latest);
      continue;
    }
    for (std::unique_ptr<Ended>& e : ready) {
      if (stopSignal()) break;
      done(delivered, e->outcome, e->text);
      ++delivered;
    }
    progress(delivered, latest);
  }
  stop = true;
  if (pool) pool->finish();
  for (std::thread& t : workers) t.join();
  return stopSignal() == 0;
}

}  // namespace qfv::batch
