#pragma once
// The static hyperfine Hamiltonian of 57Fe: a magnetic field and an electric field gradient acting
// on the ground (I = 1/2) and 14.4 keV (I = 3/2) states, diagonalised exactly, and the energies and
// strengths of the eight magnetic-dipole lines between them.
#include <array>

namespace qfv::sites {

struct HyperfineValues {
  double fieldTesla = 0.0;
  double splittingMmPerS = 0.0;  // quadrupole splitting e Q Vzz / 2 sqrt(1 + eta^2 / 3), with its sign
  double eta = 0.0;              // asymmetry of the gradient, 0 to 1
  double thetaDegrees = 0.0;     // the field's direction in the gradient's principal frame
  double phiDegrees = 0.0;
  bool crystal = false;          // false: a powder
  double gammaThetaDegrees = 0.0;  // a crystal's gamma-ray direction in the same frame
  double gammaPhiDegrees = 0.0;
};

struct HyperfineLine {
  double positionMmPerS = 0.0;  // from the isomer shift
  double strength = 0.0;        // the eight sum to 1
};

// The values the lines depend on, in the order of the slopes below.
enum HyperfineVariable { kHfField, kHfSplitting, kHfEta, kHfTheta, kHfPhi, kHfGammaTheta, kHfGammaPhi, kHfVariables };

// The derivatives of each line's position and strength by each variable (angles per degree).
struct HyperfineSlopes {
  std::array<std::array<double, 8>, kHfVariables> position{}, strength{};
};

// The lines, ordered by excited state then ground state, each in increasing energy, so a small
// change of the values moves each line a little and keeps its place (away from level crossings).
// With slopes, the derivatives by the wanted variables: the energies' from the eigenvectors
// (Hellmann-Feynman), the strengths' through the eigenvectors' first-order change.
std::array<HyperfineLine, 8> hyperfineLines(const HyperfineValues& v, HyperfineSlopes* slopes = nullptr,
                                            const std::array<bool, kHfVariables>& wanted = {});

// Splitting per tesla per unit of magnetic quantum number, mm/s, of the ground and excited states;
// the same alpha-iron scale as the sextet's (33 T: outer lines 10.657 mm/s apart).
extern const double kGroundMmPerSPerTesla;
extern const double kExcitedMmPerSPerTesla;

}  // namespace qfv::sites
