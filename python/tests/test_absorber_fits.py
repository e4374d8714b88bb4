"""Fits of the Hamiltonian and thick-absorber sites to spectra made here (numpy's diagonalisation,
a fine trapezoid of the transmission integral) with Poisson noise: the values come back within
their errors, and the errors are the scatter of many noisy copies."""
import numpy as np
import pytest

import qfv
from test_absorber_physics import NATURAL_WIDTH, hyperfine_lines, lorentz, model

CHANNELS = 512
FACTOR = 0.03


def velocity():
    # As the fit takes a linear calibration: (channel - centre) x factor, in single precision.
    return (np.arange(1, CHANNELS + 1) - 256.5) * float(np.float32(FACTOR))


COMBINED = dict(base=1.0e6, shift=0.3, field=10.0, splitting=2.5, theta=60.0, width=0.3, area=1.0e5)
COMBINED_MODEL = """[background]
base_line = 1.0e6
[s]
kind = "hamiltonian"
isomer_shift = 0.25
hyperfine_field = 10.4
quadrupole_splitting = 2.4
theta = { value = 55, min = 0, max = 90 }
width = 0.28
area = 0.9e5
"""


def combined_mean():
    energy, strength = hyperfine_lines(COMBINED["field"], COMBINED["splitting"], theta=COMBINED["theta"])
    v = velocity()
    return COMBINED["base"] - COMBINED["area"] * sum(s * lorentz(v, COMBINED["shift"] + e, COMBINED["width"])
                                                    for e, s in zip(energy, strength))


def values_of(result, names):
    return {n.split(".")[-1]: (v, e) for n, v, e in zip(names, result.values, result.errors)}


def test_strong_combined_powder_and_its_scatter(tmp_path):
    m = model(tmp_path, COMBINED_MODEL)
    mean = combined_mean()
    rng = np.random.default_rng(30)
    calibration = qfv.calibrate_linear(FACTOR, 256.5)
    spectra = [qfv.Spectrum(rng.poisson(mean).astype(np.float64)) for _ in range(240)]
    results = qfv.fit_series(spectra, m, calibration=calibration, jobs=0)
    assert all(r.status == "converged" for r in results)
    keys = {"isomer_shift": "shift", "hyperfine_field": "field", "quadrupole_splitting": "splitting",
            "theta": "theta", "width": "width"}
    first = values_of(results[0], m.names)
    for key, truth in keys.items():
        value, error = first[key]
        assert abs(value - COMBINED[truth]) < 3 * error, key
    assert results[0].reduced_chi_square < 1.3
    for key, truth in keys.items():
        got = np.array([values_of(r, m.names)[key][0] for r in results])
        errors = np.array([values_of(r, m.names)[key][1] for r in results])
        assert abs(got.mean() - COMBINED[truth]) < 4 * got.std() / np.sqrt(len(got)), key
        assert got.std() / errors.mean() == pytest.approx(1.0, abs=0.1), key


def thick_counts(v, base, thickness, fraction, width, source_width, field, shift):
    """The transmission integral by a fine trapezoid over +-60 mm/s."""
    split = {1: 10.657, 2: 6.167, 3: 1.677}
    grid = np.arange(-60, 60, 0.003)
    tau = np.zeros_like(grid)
    for k, r in ((1, 3), (2, 2), (3, 1)):
        for sign in (-1, 1):
            tau += thickness * np.pi / 2 * NATURAL_WIDTH * r / 12 * lorentz(grid, shift + sign * split[k] / 2 * field / 33, width)
    absorbed = -np.expm1(-tau)
    out = np.empty_like(v)
    for lo in range(0, len(v), 64):
        part = v[lo:lo + 64]
        out[lo:lo + 64] = np.trapz(lorentz(grid[None, :], part[:, None], source_width) * absorbed[None, :], grid, axis=1)
    return base * (1 - fraction * out)


def test_thick_alpha_iron_foil(tmp_path):
    truth = dict(base=1.0e6, thickness=9.0, fraction=0.8, width=0.22, source_width=0.12, field=33.0, shift=0.0)
    text = """[background]
base_line = 0.99e6
[absorber]
effective_thickness = 7.0
source_fraction = { value = 0.7, min = 0, max = 1 }
source_width = { value = 0.12, fixed = true }
[iron]
kind = "sextet"
isomer_shift = 0.01
hyperfine_field = 32.9
width = 0.24
area = { value = 1, fixed = true }
"""
    m = model(tmp_path, text)
    factor = 0.04
    v = (np.arange(1, CHANNELS + 1) - 256.5) * float(np.float32(factor))
    mean = thick_counts(v, **truth)
    counts = np.random.default_rng(9).poisson(mean).astype(np.float64)
    result = qfv.fit(qfv.Spectrum(counts), m, calibration=qfv.calibrate_linear(factor, 256.5))
    assert result.status == "converged"
    got = values_of(result, m.names)
    for key, want in (("effective_thickness", 9.0), ("source_fraction", 0.8), ("width", 0.22), ("hyperfine_field", 33.0)):
        value, error = got[key]
        assert abs(value - want) < 3 * error, (key, value, error)
    assert result.reduced_chi_square < 1.3
