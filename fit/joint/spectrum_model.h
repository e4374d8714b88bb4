#pragma once
// One spectrum of a joint fit: its site model's curve at given free values and the curve's
// derivative by each of them, from the site model's own lines and profiles.
#include <vector>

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
};

}  // namespace qfv::joint
