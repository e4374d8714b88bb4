#include "app/fit_workers.h"
#include "dialogs/working_forms.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/stop_signals.h"

namespace qfv::batch {

namespace {

// A spectrum's fit, whatever it throws (memory, in the end) becoming that spectrum's failure.
template <typename Fit>
SpectrumOutcome caught(Fit fit) {
  try {
    return fit();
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
  struct Restored {
    sigset_t before;
    ~Restored() { ::pthread_sigmask(SIG_SETMASK, &before, nullptr); }
  } mask;
  ::pthread_sigmask(SIG_BLOCK, &stops, &mask.before);
  start();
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
    WorkerPool* pool = instance();
    return pool->busy_.try_lock() ? pool : nullptr;
  }

  // The pool, whoever uses it.
  static WorkerPool* instance() {
    static std::once_flag registered;
    std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, [] { current = nullptr; }); });
    static std::mutex made;
    std::lock_guard<std::mutex> hold(made);
    if (!current) current = new WorkerPool;
    return current;
  }

  // Starts the threads still missing up to `workers`, while the caller goes on.
  void warm(size_t workers) {
    std::lock_guard<std::mutex> hold(lock_);
    grow(workers);
  }

  // Runs job on `workers` threads at most; a thread that comes up late, or is free again
  // while a run is still unclaimed, takes it.
  void start(size_t workers, const std::function<void()>& job) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      grow(workers);
      job_ = &job;
      slots_ = workers;
    }
    wakeMore();
  }

  // Waits until every run of the job that started has returned, and frees the pool for the
  // next series. Called once the job has no work left: the runs no thread has claimed yet
  // are dropped, not waited for.
  void finish() {
    {
      std::unique_lock<std::mutex> hold(lock_);
      slots_ = 0;
      finished_.wait(hold, [this] { return running_ == 0; });
      job_ = nullptr;
    }
    busy_.unlock();
  }

 private:
  // Under lock_: starts the threads still missing up to `workers`, from a thread that then
  // serves with them (starting fifteen threads one after another takes the caller most of a
  // millisecond).
  void grow(size_t workers) {
    if (planned_ >= workers) return;
    const size_t more = workers - planned_;
    planned_ = workers;
    // A thread the system will not start is done without: the caller fits too, so the
    // series still ends, with fewer at once.
    try {
      startWithoutStopSignals([&] {
        threads_.emplace_back([this, more] {
          for (size_t k = 1; k < more; ++k) {
            try {
              std::thread t([this] { serve(); });
              std::lock_guard<std::mutex> hold(lock_);
              threads_.push_back(std::move(t));
            } catch (const std::system_error&) {
              std::lock_guard<std::mutex> hold(lock_);
              planned_ -= more - k;
              break;
            }
          }
          serve();
        });
      });
    } catch (const std::system_error&) {
      planned_ -= more;
    }
  }

  void serve() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [this] { return slots_ > 0; });
      --slots_;
      ++running_;
      const std::function<void()>* job = job_;
      const bool more = slots_ > 0;
      hold.unlock();
      if (more) wakeMore();
      (*job)();
      hold.lock();
      if (--running_ == 0) finished_.notify_all();
    }
  }

  // Waking a sleeping thread costs the waker a system call and the processor it wakes its
  // time to come up: each thread woken for a series wakes two more, instead of the caller
  // waking them all one after another.
  void wakeMore() {
    wake_.notify_one();
    wake_.notify_one();
  }

  static inline WorkerPool* current = nullptr;
  std::mutex busy_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::vector<std::thread> threads_;  // never joined
  size_t planned_ = 0;                // threads started or about to be
  const std::function<void()>* job_ = nullptr;
  size_t slots_ = 0;
  size_t running_ = 0;
};

// The files of a series fitted one spectrum after another, read by a thread of their own a
// few files ahead of the fits: a fit does not wait for the system's reads (on a slow disk or
// a network drive, for the disk itself) nor for the decoding of its counts and the check of
// what the file holds beside them. The reader sleeps while the files ahead fill its ring (of
// decoded spectra, a few KB each) and is woken when half of it is free again: a thread woken
// here may take a few hundred microseconds to run, and the files left ahead must last the
// fits that long, or the two would wake each other for every file.
class ReadAhead {
 public:
  ReadAhead(const std::vector<std::string>& paths, SpectrumFormat format) : paths_(paths), format_(format) {
    try {
      startWithoutStopSignals([&] { reader_ = std::thread([this] { run(); }); });
    } catch (const std::system_error&) {
      // No reader: each file is read when its fit starts.
    }
  }
  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    writable_.notify_one();
    if (reader_.joinable()) reader_.join();
  }

  // File i, taken in order.
  SpectrumFile take(size_t i) {
    if (!reader_.joinable()) return read(i);
    std::unique_lock<std::mutex> hold(lock_);
    takerWaits_ = true;
    readable_.wait(hold, [&] { return read_ > i; });
    takerWaits_ = false;
    Slot slot = std::move(ring_[i % kAhead]);
    taken_ = i + 1;
    const bool wake = readerWaits_ && read_ - taken_ <= kAhead / 2;
    hold.unlock();
    if (wake) writable_.notify_one();
    if (!slot.failure.empty()) throw std::runtime_error(slot.failure);
    return std::move(slot.file);
  }

 private:
  static constexpr size_t kAhead = 64;
  struct Slot {
    SpectrumFile file;
    std::string failure;  // what the read threw
  };

  SpectrumFile read(size_t i) const { return readSpectrumForFit(paths_[i], format_); }

  void run() {
    for (size_t i = 0; i < paths_.size(); ++i) {
      {
        std::unique_lock<std::mutex> hold(lock_);
        readerWaits_ = true;
        writable_.wait(hold, [&] { return stop_ || i - taken_ < kAhead; });
        readerWaits_ = false;
        if (stop_) return;
      }
      Slot slot;
      try {
        slot.file = read(i);
      } catch (const std::exception& e) {
        slot.failure = e.what();
      }
      std::unique_lock<std::mutex> hold(lock_);
      ring_[i % kAhead] = std::move(slot);
      read_ = i + 1;
      const bool wake = takerWaits_;
      hold.unlock();
      if (wake) readable_.notify_one();
    }
  }

  const std::vector<std::string>& paths_;
  const SpectrumFormat format_;
  std::mutex lock_;
  std::condition_variable readable_;
  std::condition_variable writable_;
  std::vector<Slot> ring_ = std::vector<Slot>(kAhead);  // a few hundred KB: not on the stack
  size_t read_ = 0;   // files read
  size_t taken_ = 0;  // files taken
  bool stop_ = false;
  bool readerWaits_ = false;
  bool takerWaits_ = false;
  std::thread reader_;
};

}  // namespace

void warmWorkers(size_t workers) {
  // The calling thread is one of them.
  if (workers > 1) WorkerPool::instance()->warm(workers - 1);
}

bool fitInWorkers(const FitSettings& settings, const SeriesInputs& inputs, const std::vector<std::string>& spectra,
                  int parallel, const StartValuesFor& startFor, const OutcomeText& text, const OutcomeDone& done,
                  const ProgressShown& progress) {
  const size_t total = spectra.size();
  if (parallel <= 1 || total <= 1) {
    std::optional<ReadAhead> ahead;
    if (total > 1) ahead.emplace(spectra, settings.format);
    for (size_t i = 0; i < total && !stopSignal(); ++i) {
      const std::vector<std::string> start = startFor(i);
      progress(i, i);
      SpectrumOutcome o = caught([&] {
        return ahead ? fitSpectrumFile(settings, inputs, spectra[i], start, ahead->take(i))
                     : fitSpectrum(settings, inputs, spectra[i], start);
      });
      if (stopSignal()) break;
      OutcomeTexts texts = text(i, o);
      done(i, o, texts);
      progress(i + 1, i);
    }
    return stopSignal() == 0;
  }

  // Without a chain the start values do not depend on earlier outcomes.
  std::vector<std::vector<std::string>> starts;
  for (size_t i = 0; i < total; ++i) starts.push_back(startFor(i));
  struct Ended {
    SpectrumOutcome outcome;
    OutcomeTexts text;
    size_t slot = 0;  // of the thread that made it
  };
  // Each worker has a slot; the calling thread takes the last.
  const size_t slots = std::min(total, static_cast<size_t>(parallel));
  const size_t helpers = slots - 1;
  // Made by the worker that ends it (a table of whole outcomes would be cleared page by page
  // before the first fit starts) and handed over without a lock: a worker takes the lock
  // only to wake the deliverer, when the deliverer waits for that very outcome.
  std::vector<std::atomic<Ended*>> outcomes(total);
  std::mutex lock;
  std::condition_variable ended;
  // Each on a cache line of its own: every fit takes a number and says it started, and the
  // line that moves between the processors for that should carry nothing else.
  alignas(64) std::atomic<size_t> next{0};
  alignas(64) std::atomic<size_t> latest{0};
  alignas(64) std::atomic<bool> stop{false};
  constexpr size_t kNoneWaitedFor = SIZE_MAX;
  alignas(64) std::atomic<size_t> waitedFor{kNoneWaitedFor};
  // The fits run at most this far ahead of the outcomes delivered, so that the outcomes
  // waiting for one that is late (a worker the system holds back) stay few, not the series.
  const size_t window = 256 * static_cast<size_t>(parallel);
  alignas(64) std::atomic<size_t> delivered{0};
  alignas(64) std::atomic<size_t> waitingForRoom{0};
  std::mutex roomLock;
  std::condition_variable room;

  // Outcomes delivered go back to the thread that made them, which frees them between its
  // fits: memory freed by another thread waits for the lock of the allocator's pool of the
  // thread that made it, which that thread takes for each of its own allocations.
  struct alignas(64) Spent {
    std::mutex lock;
    std::vector<Ended*> list;
    std::atomic<bool> any{false};
  };
  std::vector<Spent> spentBy(slots);
  std::vector<std::vector<Ended*>> deliveredNow(slots);
  auto freeSpent = [&](size_t slot) {
    Spent& own = spentBy[slot];
    if (!own.any.load(std::memory_order_relaxed)) return;
    std::vector<Ended*> taken;
    {
      std::lock_guard<std::mutex> hold(own.lock);
      taken.swap(own.list);
      own.any.store(false, std::memory_order_relaxed);
    }
    for (Ended* e : taken) delete e;
  };

  size_t shown = 0;
  // Every outcome ready in order, at once.
  auto deliverReady = [&] {
    const size_t before = delivered;
    while (delivered < total && !stopSignal()) {
      Ended* e = outcomes[delivered].exchange(nullptr);
      if (!e) break;
      deliveredNow[e->slot].push_back(e);
      done(delivered, e->outcome, e->text);
      ++delivered;
    }
    for (size_t slot = 0; slot < slots; ++slot) {
      std::vector<Ended*>& now = deliveredNow[slot];
      if (now.empty()) continue;
      bool many = false;
      {
        std::lock_guard<std::mutex> hold(spentBy[slot].lock);
        spentBy[slot].list.insert(spentBy[slot].list.end(), now.begin(), now.end());
        spentBy[slot].any.store(true, std::memory_order_relaxed);
        many = spentBy[slot].list.size() > window;
      }
      now.clear();
      // A thread that takes none back (it waits, or ended): they stay few all the same.
      if (many || slot == helpers) freeSpent(slot);
    }
    // Sequentially consistent, as the worker's count and its look at delivered.
    if (delivered != before && waitingForRoom.load() > 0) {
      std::lock_guard<std::mutex> hold(roomLock);
      room.notify_all();
    }
  };
  // Delivers outcomes, waiting for each, until `count` are delivered (or a stop signal).
  auto deliverUntil = [&](size_t count) {
    while (delivered < count && !stopSignal()) {
      const size_t at = delivered;
      if (!outcomes[at].load()) {
        std::unique_lock<std::mutex> hold(lock);
        waitedFor.store(at);
        // The wait is short so that a recorded stop signal is seen soon.
        ended.wait_for(hold, std::chrono::milliseconds(20), [&] { return outcomes[at].load() != nullptr; });
        waitedFor.store(kNoneWaitedFor);
      }
      if (!outcomes[at].load()) {
        if (latest != shown) progress(delivered, shown = latest);
        continue;
      }
      deliverReady();
      progress(delivered, latest);
    }
  };

  // Fits the next spectrum not taken; false when none is left. The calling thread delivers
  // while it waits for room, a worker sleeps.
  auto fitNext = [&](size_t slot) {
    const bool delivers = slot == helpers;
    if (!delivers) freeSpent(slot);
    const size_t i = next.fetch_add(1);
    if (i >= total || stop) return false;
    if (i >= delivered.load() + window) {
      if (delivers) {
        deliverUntil(i + 1 - window);
      } else {
        std::unique_lock<std::mutex> hold(roomLock);
        ++waitingForRoom;
        room.wait(hold, [&] { return stop || i < delivered.load() + window; });
        --waitingForRoom;
      }
      // A stop signal ends the run here: the deliverer stops waiting for outcomes.
      if (stop || stopSignal()) return false;
    }
    latest = i;
    auto e = std::make_unique<Ended>(Ended{caught([&] { return fitSpectrum(settings, inputs, spectra[i], starts[i]); }), {}});
    e->text = text(i, e->outcome);
    e->slot = slot;
    // Sequentially consistent, the store and the load below pair with the deliverer's:
    // either it sees the outcome or this thread sees that it waits.
    outcomes[i].store(e.release());
    if (waitedFor.load() == i) {
      std::lock_guard<std::mutex> hold(lock);
      ended.notify_one();
    }
    return true;
  };

  // The calling thread fits as one of them, delivering between its fits; the others start
  // while it fits the first spectrum.
  std::atomic<size_t> nextSlot{0};
  const std::function<void()> job = [&] {
    const size_t slot = std::min(nextSlot.fetch_add(1), helpers - 1);
    while (fitNext(slot)) {
    }
  };
  // A series while another one runs in this process has threads of its own.
  WorkerPool* pool = WorkerPool::acquire();
  std::vector<std::thread> workers;
  if (pool) {
    pool->start(helpers, job);
  } else {
    try {
      startWithoutStopSignals([&] {
        for (size_t k = 0; k < helpers; ++k) workers.emplace_back(job);
      });
    } catch (const std::system_error&) {
      // Fewer at once: this thread fits too.
    }
  }

  progress(0, 0);
  // The calling thread fits only while the outcomes ended and waiting for it are few: when
  // delivering them (writing the table and the document) is the longer work, it delivers, so
  // the workers never wait for room because it was fitting.
  const size_t fewWaiting = 2 * static_cast<size_t>(parallel);
  while (!stopSignal()) {
    deliverReady();
    progress(delivered, shown = latest);
    if (delivered >= total) break;
    if (std::min(next.load(), total) - delivered > fewWaiting) {
      deliverUntil(delivered + 1);
      continue;
    }
    if (!fitNext(helpers)) break;
  }
  deliverUntil(total);
  {
    std::lock_guard<std::mutex> hold(roomLock);
    stop = true;
    room.notify_all();
  }
  if (pool) pool->finish();
  for (std::thread& t : workers) t.join();
  // Outcomes past a stop signal, and those delivered last.
  for (std::atomic<Ended*>& o : outcomes) delete o.exchange(nullptr);
  for (Spent& own : spentBy)
    for (Ended* e : own.list) delete e;
  for (const std::vector<Ended*>& now : deliveredNow)
    for (Ended* e : now) delete e;
  return stopSignal() == 0;
}

}  // namespace qfv::batch
