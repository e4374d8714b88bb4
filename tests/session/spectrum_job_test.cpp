// A spectrum's whole job through its request and outcome, on sessions of the caller's: no
// console and no interactive session; many at once; and qfv fit's files the same whatever -j.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fit/sites/model_file.h"
#include "io/unit.h"
#include "job/spectrum_job.h"
#include "tests/support/qfv_run.h"
#include "tests/support/workspace.h"
#include "tools/demo_spectra.h"
#include "working/working_session.h"

namespace qfv {
namespace {

namespace fs = std::filesystem;

const char* const kSextetModel = R"([background]
base_line = 2.0e6
[iron]
kind = "sextet"
isomer_shift = 0.0
hyperfine_field = 32.8
quadrupole_shift = 0.0
width = 0.27
area = 1.0e5
)";

std::string sourceFile(const std::string& name) {
  std::string text;
  EXPECT_TRUE(io::readWholeFile(std::string(QFV_SOURCE_DIR) + "/examples/demo/" + name, text)) << name;
  return text;
}

struct Job {
  batch::FitSettings settings;
  batch::SeriesInputs inputs;
  batch::SpectrumRequest request;
  batch::SpectrumFile file;
};

// The demo's iron foil as qfv fit --fold auto --calibrate linear:0.03125,256.5 takes it, fitted
// by the demo T-matrix or by a sextet site, keeping its curves, sites and figure.
std::unique_ptr<Job> demoJob(bool siteModel) {
  auto job = std::make_unique<Job>();
  batch::FitSettings& s = job->settings;
  s.fold = batch::FoldMode::kAuto;
  s.calibration = batch::CalibrationKind::kLinear;
  s.calibrationValue = "0.03125";
  s.calibrationCentre = "256.5";
  s.keepSites = s.keepCurves = s.keepFigure = true;
  auto tmatrix = std::make_shared<const ParsedTmatrix>(parseTmatrix(sourceFile("TM/FESEXT.TM"), "FESEXT.TM"));
  if (siteModel) {
    const sites::ModelRead read = sites::readModelText(kSextetModel);
    EXPECT_TRUE(read.ok) << read.message;
    s.siteModel = std::make_shared<const sites::SiteModel>(read.model);
  } else {
    s.tmatrix = "FESEXT.TM";
    job->request.start = {"2.0E6", "4.0E4", "0", "33", "0", "0.25"};
  }
  job->inputs = batch::prepareSeries(s, tmatrix);
  job->request.path = std::string(QFV_SOURCE_DIR) + "/examples/demo/SPECTRA/FE-FOIL.ASC";
  job->file = batch::readSpectrumForFit(job->request.path);
  job->request.file = &job->file;
  return job;
}

struct JobRun {
  std::unique_ptr<Session> session = std::make_unique<Session>();
  std::unique_ptr<ConvertedModel> asRead = std::make_unique<ConvertedModel>();
  batch::SpectrumOutcome outcome;
};

void runJob(const Job& job, JobRun& run) {
  run.outcome = batch::runSpectrumJob(*run.session, *run.asRead, job.settings, job.inputs, job.request);
}

TEST(SpectrumJob, TmatrixJobCarriesTheWholeOutcomeAndLeavesTheInteractiveSessionAlone) {
  // Marks in the interactive session: a job that read or wrote it would change or take them.
  workingSession.spectrum.channelCount = 7;
  workingSession.spectrum.counts[0] = 123.0f;
  workingSession.calibration.calFactor = 9.0f;
  workingSession.flags.calibrated = false;
  const auto job = demoJob(false);
  JobRun run;
  runJob(*job, run);
  const batch::SpectrumOutcome& o = run.outcome;
  EXPECT_EQ(workingSession.spectrum.channelCount, 7);
  EXPECT_EQ(workingSession.spectrum.counts[0], 123.0f);
  EXPECT_EQ(workingSession.calibration.calFactor, 9.0f);
  EXPECT_FALSE(workingSession.flags.calibrated);

  ASSERT_EQ(o.status, batch::FitStatus::kConverged) << o.message;
  ASSERT_EQ(o.values.size(), 6u);
  // The demo foil was made at 33 T, no shift, lines 0.25 mm/s wide.
  EXPECT_NEAR(o.values[3], 33.0, 4.0 * o.errors[3]);
  EXPECT_NEAR(o.values[2], 0.0, 4.0 * o.errors[2]);
  EXPECT_NEAR(o.values[5], 0.25, 4.0 * o.errors[5]);

  // The covariance of the free parameters gives their errors.
  const batch::SpectrumDetails& d = o.details;
  const size_t n = d.freeFull.size();
  ASSERT_EQ(n, 6u);
  ASSERT_EQ(d.covariance.size(), n * n);
  for (size_t k = 0; k < n; ++k)
    EXPECT_NEAR(std::sqrt(d.covariance[k * n + k]), o.errors[static_cast<size_t>(d.freeFull[k] - 1)],
                1E-4 * o.errors[static_cast<size_t>(d.freeFull[k] - 1)]);
  ASSERT_EQ(d.sites.size(), 1u);
  EXPECT_NEAR(d.sites[0].fraction, 1.0, 1E-9);

  // The curves at every folded channel: the chi-square summed from them and the counts is the
  // fit's, and the single site's lines on the base line are the model.
  ASSERT_EQ(o.sites.size(), 1u);
  const std::vector<float>& model = o.curves.model;
  ASSERT_EQ(model.size(), 512u);
  ASSERT_EQ(o.curves.sites.size(), 1u);
  const SpectrumData& folded = run.session->spectrum;
  double chi2 = 0.0;
  for (int32_t ch = d.fitFirst; ch <= d.fitLast; ++ch) {
    const double c = folded.counts[static_cast<size_t>(ch - 1)];
    const double m = model[static_cast<size_t>(ch - 1)];
    if (c > 0.0) chi2 += (c - m) * (c - m) / c;
    EXPECT_FLOAT_EQ(o.curves.sites[0][static_cast<size_t>(ch - 1)], model[static_cast<size_t>(ch - 1)]);
  }
  EXPECT_NEAR(chi2, o.chiSquare, 1E-3 * o.chiSquare);

  // The figure's data: the counts it shows are the spectrum's, on the calibrated axis.
  ASSERT_TRUE(o.figure);
  ASSERT_FALSE(o.figure->data.empty());
  EXPECT_EQ(o.figure->xLabel.find("Velocity"), 0u) << o.figure->xLabel;
  EXPECT_NEAR(o.figure->data.front().x, (d.fitFirst - 256.5) * 0.03125, 1E-6);
  EXPECT_EQ(o.figure->data.front().count, folded.counts[static_cast<size_t>(d.fitFirst - 1)]);
}

TEST(SpectrumJob, SiteModelJobKeepsItsCurvesAtEveryChannel) {
  const auto job = demoJob(true);
  JobRun run;
  runJob(*job, run);
  const batch::SpectrumOutcome& o = run.outcome;
  ASSERT_EQ(o.status, batch::FitStatus::kConverged) << o.message;
  // As a T-matrix job keeps them: the model, its background and the one site's lines on it,
  // whose weighted squares over the fitted channels are the fit's chi-square.
  ASSERT_EQ(o.curves.model.size(), 512u);
  ASSERT_EQ(o.curves.background.size(), 512u);
  ASSERT_EQ(o.curves.sites.size(), 1u);
  const SpectrumData& folded = run.session->spectrum;
  double chi2 = 0.0;
  for (int32_t ch = o.details.fitFirst; ch <= o.details.fitLast; ++ch) {
    const auto i = static_cast<size_t>(ch - 1);
    const double c = folded.counts[i];
    if (c > 0.0) chi2 += (c - o.curves.model[i]) * (c - o.curves.model[i]) / c;
    EXPECT_FLOAT_EQ(o.curves.sites[0][i], o.curves.model[i]);
    EXPECT_GE(o.curves.background[i], o.curves.model[i]);
  }
  EXPECT_NEAR(chi2, o.chiSquare, 1E-4 * o.chiSquare);
}

TEST(SpectrumJob, ErrorsComeBackInTheOutcome) {
  struct Case {
    const char* name;
    void (*spoil)(Job&);
    const char* message;
  };
  const Case cases[] = {
      {"fold point outside", [](Job& j) { j.settings.fold = batch::FoldMode::kPoint, j.settings.foldPoint = "5000"; },
       "cannot fold at 5000: the point lies outside channels 1 to 1024"},
      {"bounds", [](Job& j) { j.settings.bounds = true, j.settings.boundFirst = 10, j.settings.boundLast = 900; },
       "the fit bounds 10,900 do not suit a spectrum of 512 channels"},
      {"calibration", [](Job& j) { j.settings.calibrationValue = "fast"; }, "cannot calibrate: Wrong input"},
      {"start values", [](Job& j) { j.request.start[3] = "iron"; },
       "the parameter entry did not take the start values (iron)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto job = demoJob(false);
    c.spoil(*job);
    JobRun run;
    runJob(*job, run);
    EXPECT_EQ(run.outcome.status, batch::FitStatus::kError);
    EXPECT_EQ(run.outcome.message.find(c.message), 0u) << run.outcome.message;
  }
}

// Jobs on sessions of their own at once give, each, what one job alone gives.
TEST(SpectrumJob, JobsOnSessionsOfTheirOwnRunAtOnce) {
  for (bool siteModel : {false, true}) {
    SCOPED_TRACE(siteModel ? "site model" : "T-matrix");
    const auto job = demoJob(siteModel);
    JobRun alone;
    runJob(*job, alone);
    ASSERT_NE(alone.outcome.status, batch::FitStatus::kError) << alone.outcome.message;
    ASSERT_TRUE(alone.outcome.figure);
    constexpr int kThreads = 8, kEach = 3;
    std::vector<std::vector<JobRun>> runs(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        runs[static_cast<size_t>(t)].resize(kEach);
        for (JobRun& r : runs[static_cast<size_t>(t)]) runJob(*job, r);
      });
    for (std::thread& t : threads) t.join();
    for (const std::vector<JobRun>& rs : runs)
      for (const JobRun& r : rs) {
        const batch::SpectrumOutcome& o = r.outcome;
        EXPECT_EQ(o.values, alone.outcome.values);
        EXPECT_EQ(o.chiSquare, alone.outcome.chiSquare);
        EXPECT_EQ(o.iterations, alone.outcome.iterations);
        EXPECT_EQ(o.details.covariance, alone.outcome.details.covariance);
        EXPECT_EQ(o.curves.model, alone.outcome.curves.model);
        ASSERT_TRUE(o.figure);
        EXPECT_EQ(o.figure->fit.size(), alone.outcome.figure->fit.size());
        for (size_t i = 0; i < o.figure->fit.size() && i < alone.outcome.figure->fit.size(); ++i)
          ASSERT_EQ(o.figure->fit[i].y, alone.outcome.figure->fit[i].y) << i;
      }
  }
}

// Every file of a directory tree, by its path inside it.
std::map<std::string, std::string> filesUnder(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::string bytes;
    EXPECT_TRUE(io::readWholeFile(e.path().string(), bytes)) << e.path();
    files[fs::relative(e.path(), dir).string()] = bytes;
  }
  return files;
}

TEST(SpectrumJob, EightWorkersWriteWhatOneWrites) {
  struct Case {
    const char* name;
    const char* fit;
    size_t filesEach;  // a spectrum's files: table, figures and, from a T-matrix, the report
  };
  const Case cases[] = {
      {"T-matrix", "--tmatrix FESEXT.TM --start start.txt", 4},
      {"site model", "--model IRON.toml", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Workspace ws;
    ws.writeProfile({{1, 0}, {16, -8}});
    ws.write("FESEXT.TM", sourceFile("TM/FESEXT.TM"));
    ws.write("IRON.toml", kSextetModel);
    ws.write("start.txt", "2.0E6\n4.0E4\n0\n33\n0\n0.25\n");
    std::string files;
    for (int i = 0; i < 12; ++i) {
      const std::string name = "IN/FE" + std::to_string(i) + ".ASC";
      ws.write(name, demo::asciiImage(Title("iron"), demo::doubleSpectrum(demo::kIronSextet, 1.0E6, 500 + i)));
      files += " " + name;
    }
    std::string outputs[2];
    for (int k = 0; k < 2; ++k) {
      const std::string out = k == 0 ? "one" : "eight";
      const std::string report = c.filesEach == 4 ? " --report " + out + "/reports" : "";
      const test::QfvRun r =
          test::runQfv(ws, std::string("fit ") + c.fit + " --fold auto --calibrate linear:0.03125,256.5 -j " +
                               (k == 0 ? "1" : "8") + " --csv " + out + "/fit.csv --json " + out + "/fit.json --export " +
                               out + "/tables --plot " + out + "/figures --plot-format svg,png" + report + files);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      outputs[k] = r.out;
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    const std::map<std::string, std::string> one = filesUnder(ws.path("one")), eight = filesUnder(ws.path("eight"));
    EXPECT_EQ(one.size(), 2u + 12u * c.filesEach);
    ASSERT_EQ(one.size(), eight.size());
    for (const auto& [path, bytes] : one) {
      const auto other = eight.find(path);
      ASSERT_NE(other, eight.end()) << path;
      // A report is dated when it is written.
      auto undated = [](const std::string& text) {
        std::string kept;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
          if (line.find("Date     :") == std::string::npos) kept += line + "\n";
        return kept;
      };
      EXPECT_TRUE(undated(other->second) == undated(bytes)) << path;
    }
  }
}

}  // namespace
}  // namespace qfv
