#pragma once
// The command line of "qfv fit": what each option asks for, as the answers its dialog takes.
#include <string>
#include <vector>

#include "job/spectrum_job.h"

namespace qfv::batch {


enum class ErrorMethod { kCovariance, kBootstrap, kResidualBootstrap };

// The value of --errors: bootstrap:N or residual-bootstrap:N; empty, or what is wrong.
std::string parseErrorMethod(const std::string& text, ErrorMethod& method, int& copies);

struct FitOptions {
  std::string tmatrix;
  std::string model;  // a site model file, in place of the T-matrix and the start values
  std::string start;
  std::string profile;  // empty: QFV.PIF in the current directory when there is one
  std::vector<int> fix;  // full indices, as typed
  FoldMode fold = FoldMode::kNone;
  std::string foldPoint;  // as typed at the folding-point prompt
  CalibrationKind calibration = CalibrationKind::kNone;
  std::string calibrationValue;  // mm/s per channel, or the velocity amplitude
  std::string calibrationCentre;
  std::string calibrationFoil;  // foil:FILE, a saved calibration or a foil spectrum
  std::string format;  // --format: the spectra's format by name; empty: each file's content tells
  bool declaredFolded = false;  // --folded: the file holds a folded spectrum
  bool statisticalErrors = false;  // --errors statistical: not scaled by the reduced chi-square
  bool bounds = false;
  int boundFirst = 0;
  int boundLast = 0;
  bool chain = false;
  bool force = false;  // a table or document under a name of another ending
  std::string reportDir;
  std::string csv;
  std::string plotDir;
  std::string json;
  std::string exportDir;
  std::string yAxis = "counts";     // counts, transmission or absorption
  std::string plotFormats = "svg,png";
  int jobs = 1;
  // --errors: how errors beyond the covariance are found (site models).
  ErrorMethod errors = ErrorMethod::kCovariance;
  int bootstrapCopies = 0;  // bootstrap:N and residual-bootstrap:N
  std::string likelihoodProfile;  // --likelihood-profile NAME
  bool joint = false;             // one least-squares problem for all spectra (with --model)
  std::string metadata;           // a CSV table: a column file and named columns
  std::string metadataFromName;   // a pattern with named groups over the file name or title
  std::string table;              // one row a spectrum and value
  std::vector<std::pair<std::string, std::string>> siteLabels;  // --site-label NAME=TEXT
  double figureWidthInches = 3.5, figureHeightInches = 3.25;
  bool figureHeader = true;
  std::string trend;          // --trend NAMES: values against a metadata variable
  std::string trendVariable;  // empty: the law's, else the first numeric metadata column
  bool stack = false;         // --stack: the spectra offset on one axis with their fits
  bool velocityRange = false;
  double velocityMin = 0.0, velocityMax = 0.0;  // mm/s, or channels without a calibration
  bool help = false;
  std::vector<std::string> spectra;
  std::vector<std::string> nameLists;  // the --files-from files, read as the options are
};

// Reads the arguments after "fit". Returns an empty text, or what is wrong with them.
std::string parseFitOptions(const std::vector<std::string>& args, FitOptions& options);

// The text of "qfv fit --help".
const char* fitHelpText();

}  // namespace qfv::batch
