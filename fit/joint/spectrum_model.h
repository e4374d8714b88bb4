#pragma once
// One spectrum of a joint fit: its site model's curve at given free values and the curve's
// derivative by each of them, from the site model's own lines and profiles.
#include <memory>
#include <vector>

#include "fit/sites/site_kernel.h"
#include "fit/sites/site_lines.h"
#include "fit/sites/site_model.h"
#include "fit/sites/transmission.h"

namespace qfv::joint {

class SpectrumModel {
 public:
  // velocity is the spectrum's fitted channels.
  SpectrumModel(const sites::SiteModel& model, const std::vector<double>& velocity);
  // The curve at theta (in the model's column order: the free values, then the histogram's bin
  // areas) and, when derivatives, its derivative by each; binColumns alone: by the bin areas.
  void evaluate(const std::vector<double>& theta, bool derivatives, bool binColumns = false);
  // Adds each bin's area times its column to the curve (the curve is linear in them).
  void addBins(const double* amplitudes);
  // For a thin absorber without histogram: the curve at theta and, from one pass over the
  // channels that stores no column, sumGradient[c] = sum w (curve - counts) column c and
  // sumNormal[a columns + b] = sum w column a column b; false, with no curve, when a line at
  // theta is not a plain Lorentzian (evaluate then gives the columns).
  bool evaluateSums(const std::vector<double>& theta, const double* weights, const double* counts);
  const std::vector<double>& sumGradient() const { return sumGradient_; }
  const std::vector<double>& sumNormal() const { return sumNormal_; }
  const std::vector<double>& curve() const { return y_; }
  const double* column(int c) const { return jacobian_.data() + static_cast<size_t>(c) * y_.size(); }
  const sites::ColumnMap& map() const { return map_; }

 private:
  const sites::SiteModel& model_;
  const std::vector<double>& velocity_;
  sites::ColumnMap map_;
  std::vector<double> y_, jacobian_, val_, dp_, dw_, ds_, dsplit_, drate_, amplitudes_;
  std::vector<sites::Line> lines_;
  sites::TransmissionWork thick_;
  // Every parameter's value at theta into full_, as sites::fullValues gives them: the tied
  // ones in tiedOrder_, each after the value it follows.
  void resolveValues(const std::vector<double>& theta);
  std::vector<double> full_;
  std::vector<int> tiedOrder_;
  // The one pass's lines, columns (the background's start columns made once) and scratch.
  void gatherTerms();
  std::vector<double> backgroundColumns_, sumGradient_, sumNormal_;
  std::vector<int> backgroundSlot_;  // by column: its start among backgroundColumns_, or -1
  std::vector<sites::PassLine> passLines_;
  std::vector<sites::PassColumn> passColumns_;
  std::vector<sites::ColumnTerm> columnTerms_;
  std::unique_ptr<double[]> scratch_;
  size_t scratchSize_ = 0;
};

}  // namespace qfv::joint
