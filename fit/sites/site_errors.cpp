#include "fit/sites/site_errors.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

namespace qfv::sites {

namespace {

// The quantities a copy reports, in the order of BootstrapOutcome::spreads.
std::vector<double> reported(const ModelFitOutcome& o) {
  std::vector<double> v;
  for (const FittedValue& p : o.parameters)
    if (!p.fixed && !p.tied) v.push_back(p.value);
  for (const DistributionResult& d : o.distributions) {
    v.push_back(d.mean);
    v.push_back(d.sigma);
    v.push_back(d.area);
  }
  for (const SiteAreaValue& s : o.sites) {
    v.push_back(s.area);
    v.push_back(s.fraction);
  }
  return v;
}

std::vector<std::string> reportedNames(const ModelFitOutcome& o) {
  std::vector<std::string> v;
  for (const FittedValue& p : o.parameters)
    if (!p.fixed && !p.tied) v.push_back(p.name);
  for (const DistributionResult& d : o.distributions)
    for (const char* what : {".mean", ".sigma", ".area"}) v.push_back(d.site + what);
  for (const SiteAreaValue& s : o.sites) {
    v.push_back(s.name + " area");
    v.push_back(s.name + " fraction");
  }
  return v;
}

// The p-quantile of sorted values, linear between order statistics.
double quantile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return std::nan("");
  const double at = p * static_cast<double>(sorted.size() - 1);
  const size_t lo = static_cast<size_t>(std::floor(at));
  const size_t hi = std::min(sorted.size() - 1, lo + 1);
  return sorted[lo] + (at - static_cast<double>(lo)) * (sorted[hi] - sorted[lo]);
}

// The start of every refit: the fit's end point.
std::vector<double> endPoint(const ModelFitOutcome& fit) {
  std::vector<double> start;
  for (const FittedValue& p : fit.parameters) start.push_back(p.value);
  return start;
}

}  // namespace

BootstrapOutcome bootstrapSiteModel(const SiteModel& model, const ModelFitRequest& request, const ModelFitOutcome& fit,
                                    const BootstrapRequest& bootstrap) {
  BootstrapOutcome out;
  const size_t n = request.counts.size();
  // Residuals in units of their errors, drawn again for the residual bootstrap.
  std::vector<double> standardised;
  for (size_t i = 0; i < n; ++i)
    if (request.weights[i] > 0.0) standardised.push_back((request.counts[i] - fit.curve[i]) * std::sqrt(request.weights[i]));
  const std::vector<std::string> names = reportedNames(fit);
  const int copies = std::max(0, bootstrap.copies);
  std::vector<std::vector<double>> results(static_cast<size_t>(copies));
  std::vector<char> converged(static_cast<size_t>(copies), 0);
  std::atomic<int> next{0};
  std::atomic<bool> stopped{false};
  const std::vector<double> start = endPoint(fit);
  auto work = [&] {
    for (;;) {
      const int k = next.fetch_add(1);
      if (k >= copies) return;
      if (bootstrap.stopRequested && bootstrap.stopRequested()) {
        stopped = true;
        return;
      }
      std::mt19937_64 random(bootstrap.seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(k));
      std::normal_distribution<double> gaussian;
      std::uniform_int_distribution<size_t> pick(0, standardised.empty() ? 0 : standardised.size() - 1);
      ModelFitRequest copy = request;
      copy.start = start;
      for (size_t i = 0; i < n; ++i) {
        if (!(request.weights[i] > 0.0)) continue;
        const double z = bootstrap.kind == BootstrapKind::kParametric ? gaussian(random) : standardised[pick(random)];
        copy.counts[i] = fit.curve[i] + z / std::sqrt(request.weights[i]);
      }
      const ModelFitOutcome o = fitSiteModel(model, copy);
      if (o.status != ModelFitStatus::kConverged) continue;
      results[static_cast<size_t>(k)] = reported(o);
      converged[static_cast<size_t>(k)] = 1;
    }
  };
  const int jobs = std::clamp(bootstrap.jobs, 1, std::max(1, copies));
  std::vector<std::thread> threads;
  for (int j = 1; j < jobs; ++j) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  out.stopped = stopped;
  for (int k = 0; k < copies; ++k) (converged[static_cast<size_t>(k)] ? out.copies : out.failed) += 1;
  for (size_t q = 0; q < names.size(); ++q) {
    std::vector<double> v;
    for (int k = 0; k < copies; ++k)
      if (converged[static_cast<size_t>(k)] && q < results[static_cast<size_t>(k)].size()) v.push_back(results[static_cast<size_t>(k)][q]);
    Spread s;
    s.name = names[q];
    if (v.size() >= 2) {
      double mean = 0.0, m2 = 0.0;
      for (double x : v) mean += x;
      mean /= static_cast<double>(v.size());
      for (double x : v) m2 += (x - mean) * (x - mean);
      s.scatter = std::sqrt(m2 / static_cast<double>(v.size() - 1));
      std::sort(v.begin(), v.end());
      s.low = quantile(v, 0.16);
      s.high = quantile(v, 0.84);
    } else {
      s.scatter = s.low = s.high = std::nan("");
    }
    out.spreads.push_back(s);
  }
  return out;
}

ProfileOutcome profileSiteModel(const SiteModel& model, const ModelFitRequest& request, const ModelFitOutcome& fit,
                                int parameterIndex, const std::function<bool()>& stopRequested) {
  ProfileOutcome out;
  const size_t p = static_cast<size_t>(parameterIndex);
  if (parameterIndex < 0 || p >= model.parameters.size()) {
    out.message = "there is no such value";
    return out;
  }
  const Parameter& target = model.parameters[p];
  out.name = target.name;
  if (target.fixed || target.tie >= 0) {
    out.message = target.name + " is not a free value";
    return out;
  }
  const FittedValue& at = fit.parameters[p];
  out.best = at.value;
  out.threshold = std::max(1.0, fit.reducedChiSquare);
  // The first step: half the covariance error, else a tenth of the value or of the bounds.
  double step = 0.5 * at.error;
  if (!(step > 0.0) || !std::isfinite(step)) {
    const double range = target.max - target.min;
    step = std::isfinite(range) ? 0.05 * range : 0.1 * std::max(std::fabs(at.value), 1.0E-3);
  }
  constexpr int kMaxSteps = 60, kBisections = 6;
  std::vector<ProfilePoint> points{{at.value, fit.chiSquare}};
  for (int side = -1; side <= 1; side += 2) {
    SiteModel fixedModel = model;
    Parameter& q = fixedModel.parameters[p];
    q.fixed = true;
    std::vector<double> start = endPoint(fit);
    double value = at.value, last = fit.chiSquare, h = step;
    bool reached = false, bound = false;
    double crossing = value;
    for (int k = 0; k < kMaxSteps && !reached; ++k) {
      if (stopRequested && stopRequested()) {
        out.message = "stopped";
        break;
      }
      double trial = value + side * h;
      const double limit = side < 0 ? target.min : target.max;
      if (side < 0 ? trial <= limit : trial >= limit) {
        trial = limit;
        bound = true;
      }
      q.value = trial;
      ModelFitRequest r = request;
      r.start = start;
      r.start[p] = trial;
      const ModelFitOutcome o = fitSiteModel(fixedModel, r);
      if (o.status == ModelFitStatus::kFailed || !std::isfinite(o.chiSquare)) break;
      points.push_back({trial, o.chiSquare});
      const double rise = o.chiSquare - fit.chiSquare;
      if (rise >= out.threshold) {
        // Bisection of the bracket, then linear between its ends.
        double inside = value, insideRise = last - fit.chiSquare, outside = trial, outsideRise = rise;
        for (int b = 0; b < kBisections; ++b) {
          const double middle = 0.5 * (inside + outside);
          q.value = middle;
          r.start = start;
          r.start[p] = middle;
          const ModelFitOutcome mid = fitSiteModel(fixedModel, r);
          if (mid.status == ModelFitStatus::kFailed || !std::isfinite(mid.chiSquare)) break;
          points.push_back({middle, mid.chiSquare});
          const double midRise = mid.chiSquare - fit.chiSquare;
          (midRise >= out.threshold ? outside : inside) = middle;
          (midRise >= out.threshold ? outsideRise : insideRise) = midRise;
        }
        const double t = outsideRise > insideRise ? (out.threshold - insideRise) / (outsideRise - insideRise) : 1.0;
        crossing = inside + t * (outside - inside);
        reached = true;
        break;
      }
      // Steps grow while chi-square hardly rises.
      if (rise - (last - fit.chiSquare) < 0.1 * out.threshold) h *= 2.0;
      value = trial;
      last = o.chiSquare;
      start.clear();
      for (const FittedValue& v : o.parameters) start.push_back(v.value);
      crossing = trial;
      if (bound) break;
    }
    // Chi-square that never rises bounds nothing on that side.
    if (!reached && !bound && out.message.empty()) {
      crossing = side * std::numeric_limits<double>::infinity();
      out.message = std::string("chi-square does not rise ") + (side < 0 ? "below" : "above") + " the best value";
    }
    if (side < 0) {
      out.low = crossing;
      out.lowAtBound = bound && !reached;
    } else {
      out.high = crossing;
      out.highAtBound = bound && !reached;
    }
  }
  std::sort(points.begin(), points.end(), [](const ProfilePoint& a, const ProfilePoint& b) { return a.value < b.value; });
  out.points = std::move(points);
  return out;
}

}  // namespace qfv::sites
