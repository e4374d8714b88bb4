#pragma once
// The arguments of the module's fits made the engine's inputs, and its outputs made results.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include "python/engine.h"
#include "spectrum/metadata.h"

namespace qfv::python {

// errors= of fit: "covariance", "bootstrap:N" or "residual-bootstrap:N" (N copies, 2 to 100000),
// as qfv fit --errors takes them; with likelihood_profile, for site models only.
void setErrorMethod(FitInput& in, const std::string& errors, const std::optional<std::string>& profile);

// One spectrum's input; names and sites get the model's.
FitInput fitInput(pybind11::handle spectrum, pybind11::handle model, pybind11::handle start, pybind11::handle fixed,
                  pybind11::handle calibration, pybind11::handle bounds, pybind11::handle options,
                  std::vector<std::string>& names, std::vector<std::string>& sites);

// A FitResult of the output, with the spectrum's metadata.
pybind11::object resultOf(FitOutput output, const std::vector<std::string>& names, const std::vector<std::string>& sites,
                          pybind11::handle model, metadata::Values metadata = {});

// Each input's metadata: from metadata (None, the path of a CSV file with a column file, or a
// sequence of dicts one a spectrum), then the pattern's named groups over the spectrum's file
// name, else its title (None: no pattern); a value given in a dict keeps it. Throws ValueError
// for a malformed argument and Refusal naming the spectrum when its values cannot be found.
std::vector<metadata::Values> metadataOfInputs(const std::vector<FitInput>& inputs, pybind11::handle metadata,
                                               pybind11::handle pattern);

}  // namespace qfv::python
