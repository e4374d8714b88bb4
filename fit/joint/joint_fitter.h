#pragma once
// The joint fit's working state, shared by the files that make it up: the descent
// (joint_fit.cpp), each spectrum's histogram bins (joint_bins.cpp) and what is reported of
// the end point (joint_report.cpp).
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fit/joint/block_arrow.h"
#include "fit/joint/joint_fit.h"
#include "fit/joint/spectrum_model.h"
#include "fit/sites/site_lines.h"

namespace qfv::joint::detail {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A derivative of a reported quantity by the fit's variables: (variable, coefficient).
using Terms = std::vector<std::pair<int, double>>;

// One joint fit of a request: its variables (each spectrum's own in a block, the series' after
// them), their bounds, each spectrum's model and its part of the normal matrix.
class JointFitter {
 public:
  JointFitter(const sites::SiteModel& model, const JointLaws& laws, const JointRequest& request)
      : laws_(laws), req_(request), work_(model) {}

  JointOutcome run();

 private:
  const JointLaws& laws_;
  const JointRequest& req_;
  sites::SiteModel work_;  // the model with every jointly fitted value made free
  sites::ColumnMap map_;
  // A spectrum's own variables: its own free values (own_ of them), then its histogram's bins.
  int spectra_ = 0, local_ = 0, shared_ = 0, top_ = 0, own_ = 0, bins_ = 0;
  std::vector<int> columnLaw_;     // by column of work_: the law, or -1 for the spectrum's own
  std::vector<int> localColumns_;  // the columns each spectrum has of its own
  std::vector<int> valueIndex_;    // by value of the laws: its shared variable, or -1 when fixed
  std::vector<std::vector<double>> variable_;  // by spectrum, by law
  std::vector<double> lower_, upper_;
  std::vector<std::unique_ptr<SpectrumModel>> models_;
  std::vector<std::vector<double>> theta_, design_, sharedNormal_, sharedGradient_;
  std::vector<double> chi_, dataChi_;  // chi-square with the histograms' penalty, and without
  // By spectrum: its histograms' second-difference penalty (bins_ x bins_) and bin areas.
  std::vector<std::vector<double>> penalty_, amplitudes_;
  std::vector<double> smoothing_;  // each site's weight of its penalty
  std::vector<char> stopped_;      // by spectrum: its bins' solution was stopped
  BlockArrow normal_;
  std::vector<double> gradient_;  // half the gradient of chi-square, by variable
  // A thin absorber without histogram: each spectrum's sums come from one pass over its
  // channels, a trial step's with its value, and are the next step's when it is taken.
  bool fused_ = false;
  BlockArrow trialNormal_, dampedNormal_;
  std::vector<double> trialGradient_;
  // By spectrum: each of its columns as its variables (own, then shared) at this evaluation.
  struct ColumnVariables {
    int count = 0;
    int variable[2] = {0, 0};
    double coef[2] = {0.0, 0.0};
  };
  std::vector<std::vector<ColumnVariables>> columnVariables_;
  // The step's vectors, kept from step to step.
  std::vector<double> q_, rhs_, step_, trial_;
  std::vector<char> inStep_;
  BlockArrowWork solveWork_;

  std::string prepare(std::vector<double>& z);
  void lawValues(const std::vector<double>& z, std::vector<double>& q) const;
  std::vector<double> lawValues(const std::vector<double>& z) const {
    std::vector<double> q;
    lawValues(z, q);
    return q;
  }
  void spectrumPass(int s, const std::vector<double>& z, const std::vector<double>& q, bool derivatives, BlockArrow& normal,
                    std::vector<double>& gradient);
  void columnSums(int s, const double* columnGradient, const double* columnNormal, BlockArrow& normal,
                  std::vector<double>& gradient);
  void solveBins(int s, std::vector<double>& theta);
  void makePenalty(int s);
  bool evaluate(std::vector<double>& z, bool derivatives, double& objective, BlockArrow& normal, std::vector<double>& gradient);
  bool isBin(size_t variable) const {
    return variable < static_cast<size_t>(top_) && static_cast<int>(variable) % local_ >= own_;
  }
  Terms termsOf(int s, int parameter, const std::vector<double>& q) const;
  Terms columnTerms(int s, int column, double coefficient, const std::vector<double>& q) const;
  double errorOf(const JointOutcome& o, const Terms& t) const;
  double effectiveValues(const JointOutcome& o, const std::vector<double>& z) const;
  double effectiveBins(const JointOutcome& o, int s) const;
  void report(JointOutcome& o, const std::vector<double>& z);
};

// The normal matrix damped by 1 + mu on its diagonal (a block's first own variables only: its
// bins are solved again at every step), the variables not in the step made inert; into d.
void damped(const BlockArrow& m, double mu, const std::vector<char>& inStep, int own, BlockArrow& d);

}  // namespace qfv::joint::detail
