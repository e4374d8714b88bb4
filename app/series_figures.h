#pragma once
// The figures of a series that qfv fit draws after its fits: values against a metadata
// variable (--trend), and the spectra offset with their fits (--stack).
#include <string>
#include <vector>

#include "app/joint_tables.h"
#include "display/series_figure.h"
#include "job/spectrum_job.h"

namespace qfv::batch {

// "a,b,c" into its names; empty names are dropped.
std::vector<std::string> trendNames(const std::string& list);

// The variable a trend is drawn against: the one given, else the law's of the first value that
// has one (a joint fit), else the first metadata column every spectrum has as a number.
// Empty, with problem set, when there is none.
std::string trendVariable(const std::vector<metadata::Values>& metadata, const std::string& given,
                          const std::string& lawVariable, std::string& problem);

// A trend of the joint fit's values (a model's value, or SITE_area, SITE_fraction); each
// value with a law has the law drawn through it, a shared value its line.
SeriesFigure jointTrend(const JointTableInput& in, const std::vector<std::string>& names, const std::string& variable,
                        std::string& problem);
SeriesFigure jointStack(const JointTableInput& in, const std::vector<joint::JointSpectrum>& spectra);

// The same of a series fitted one spectrum after another, by the names of its values (and
// SITE_area, SITE_fraction).
SeriesFigure outcomeTrend(const std::vector<std::string>& files, const std::vector<std::string>& names,
                          const std::vector<std::string>& siteNames, const std::vector<SpectrumOutcome>& outcomes,
                          const std::vector<metadata::Values>& metadata, const std::vector<std::string>& wanted,
                          const std::string& variable, std::string& problem);
SeriesFigure outcomeStack(const std::vector<std::string>& files, const std::vector<SpectrumOutcome>& outcomes,
                          const std::vector<metadata::Values>& metadata);

}  // namespace qfv::batch
