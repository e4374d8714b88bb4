#pragma once
// The lines of the sites whose shapes come from the nuclear Hamiltonian: the exact static
// Hamiltonian of a field and a gradient, and the sextet of a field flipping between two states.
#include <vector>

#include "fit/sites/site_lines.h"

namespace qfv::sites {

// derivatives false: the lines' positions and strengths without their slopes by the Hamiltonian's values.
void hamiltonianLines(const Site& site, int siteIndex, const ColumnMap& map, const std::vector<double>& full,
                      bool derivatives, std::vector<Line>& lines);
void relaxationLines(const Site& site, int siteIndex, const ColumnMap& map, const std::vector<double>& full,
                     std::vector<Line>& lines);

// A line's unit-area profile at x, whatever its shape.
double lineValue(const Line& l, double x);

}  // namespace qfv::sites
