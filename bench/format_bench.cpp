// The exact F18.8 and E14.8 fields on the numbers a fit writes (counts, parameters, small
// widths), against the same fields built from printf's %.120e expansion of every number.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "io/format.h"
#include "dialogs/working_forms.h"

namespace qfv {
namespace {

std::vector<float> fitNumbers() {
  std::mt19937 random(1024u);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> v;
  for (int i = 0; i < 1024; ++i) {
    v.push_back(1.0e6f + 3000.0f * unit(random));   // counts
    v.push_back(-10.0f + 20.0f * unit(random));      // positions
    v.push_back(1.0e-5f * unit(random));             // small widths and errors
  }
  return v;
}

// The printf form: the exact expansion with 120 significant digits, then one rounding of
// the digit string half away from zero (the fixed field only; enough to time it).
std::string printfFixed(float value, int d) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%.120e", std::fabs(static_cast<double>(value)));
  std::string digits(1, buf[0]);
  const char* e = buf;
  while (*e != 'e') ++e;
  digits.append(buf + 2, static_cast<size_t>(e - buf - 2));
  const int exp10 = std::atoi(e + 1) + 1;
  const int keep = exp10 + d;
  std::string kept = keep > 0 ? digits.substr(0, static_cast<size_t>(keep)) : std::string();
  if (keep >= 0 && digits[static_cast<size_t>(keep)] >= '5') {
    int i = static_cast<int>(kept.size()) - 1;
    while (i >= 0 && kept[static_cast<size_t>(i)] == '9') kept[static_cast<size_t>(i--)] = '0';
    if (i < 0) kept.insert(kept.begin(), '1'); else ++kept[static_cast<size_t>(i)];
  }
  return kept;
}

void exactFixed(benchmark::State& state) {
  const std::vector<float> v = fitNumbers();
  for (auto _ : state)
    for (float x : v) benchmark::DoNotOptimize(io::formatF(x, 18, 8));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}

void exactExponent(benchmark::State& state) {
  const std::vector<float> v = fitNumbers();
  for (auto _ : state)
    for (float x : v) benchmark::DoNotOptimize(io::formatE(x, 14, 8));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}

void printfFixedForm(benchmark::State& state) {
  const std::vector<float> v = fitNumbers();
  for (auto _ : state)
    for (float x : v) benchmark::DoNotOptimize(printfFixed(x, 8));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}

}  // namespace
}  // namespace qfv

BENCHMARK(qfv::exactFixed)->Name("format/F18.8 exact")->Unit(benchmark::kMicrosecond);
BENCHMARK(qfv::exactExponent)->Name("format/E14.8 exact")->Unit(benchmark::kMicrosecond);
BENCHMARK(qfv::printfFixedForm)->Name("format/F18.8 from %.120e")->Unit(benchmark::kMicrosecond);
