"""A site-model fit's statistics against scipy: the chi-square tail, the information criteria,
the runs test of its residuals, and a doublet's warnings when its splitting sits at its bound."""
import numpy as np
import pytest
from scipy import stats

import qfv


def lorentz(v, position, width):
    return (0.5 * width / np.pi) / ((v - position) ** 2 + 0.25 * width**2)


@pytest.fixture
def doublet_spectrum():
    """512 folded channels of a doublet (0.3 mm/s, split 0.8) on 1e6 counts, Poisson noise."""
    v = (np.arange(1, 513) - 256.5) * 0.03125
    mean = 1.0e6 - 0.5 * 4.0e4 * (lorentz(v, -0.1, 0.3) + lorentz(v, 0.7, 0.3))
    counts = np.random.default_rng(29).poisson(mean).astype(np.float32)
    return qfv.Spectrum(counts, title="doublet"), v


def model(tmp_path, text):
    path = tmp_path / "M.toml"
    path.write_text("[background]\nbase_line = 1.0e6\n" + text)
    return qfv.read_model(str(path))


def test_statistics_agree_with_scipy(tmp_path, doublet_spectrum):
    spectrum, v = doublet_spectrum
    m = model(tmp_path, '[d]\nkind = "doublet"\nisomer_shift = 0.2\nquadrupole_splitting = 0.6\nwidth = 0.25\narea = 3.0e4\n')
    r = qfv.fit(spectrum, m, calibration=qfv.calibrate_linear(0.03125, 256.5))
    assert r.converged and r.fit_warnings == []
    k = len(r.free)
    n = r.degrees_of_freedom + k
    assert r.chi_square_probability == pytest.approx(stats.chi2.sf(r.chi_square, r.degrees_of_freedom), rel=1e-9)
    assert r.aic == pytest.approx(r.chi_square + 2 * k, rel=1e-12)
    assert r.aicc == pytest.approx(r.chi_square + 2 * k + 2 * k * (k + 1) / (n - k - 1), rel=1e-12)
    assert r.bic == pytest.approx(r.chi_square + k * np.log(n), rel=1e-12)
    # The runs test by hand: the residuals' signs from the model's own curve at the channels.
    d = dict(zip(r.names, r.values))
    curve = d["background.base_line"] - 0.5 * d["d.area"] * (
        lorentz(v, d["d.isomer_shift"] - 0.5 * d["d.quadrupole_splitting"], d["d.width"])
        + lorentz(v, d["d.isomer_shift"] + 0.5 * d["d.quadrupole_splitting"], d["d.width"]))
    first, last = r.fit_bounds
    signs = np.sign(spectrum.counts - curve)[first - 1 : last]
    signs = signs[signs != 0]
    runs = 1 + np.count_nonzero(signs[1:] != signs[:-1])
    p, q = np.count_nonzero(signs > 0), np.count_nonzero(signs < 0)
    mean = 2 * p * q / (p + q) + 1
    sd = np.sqrt((mean - 1) * (mean - 2) / (p + q - 1))
    assert r.runs_probability == pytest.approx(2 * stats.norm.sf(abs(runs - mean) / sd), rel=1e-6)


def test_a_singlet_spectrum_puts_the_splitting_on_its_bound(tmp_path):
    v = (np.arange(1, 513) - 256.5) * 0.03125
    counts = np.random.default_rng(30).poisson(1.0e6 - 3.0e4 * lorentz(v, 0.3, 0.3)).astype(np.float32)
    m = model(tmp_path, '[d]\nkind = "doublet"\nisomer_shift = 0.2\nquadrupole_splitting = { value = 0.4, min = 0.0 }\n'
                        "width = 0.25\narea = 3.0e4\n")
    r = qfv.fit(qfv.Spectrum(counts), m, calibration=qfv.calibrate_linear(0.03125, 256.5))
    assert r.converged
    names = list(r.names)
    split = names.index("d.quadrupole_splitting")
    assert r.at_bound[split] and r.values[split] == 0.0
    assert np.isnan(r.errors[split])
    assert any("d.quadrupole_splitting is at its lower bound 0" in w for w in r.fit_warnings)
    assert any("d.quadrupole_splitting is not determined" in w for w in r.fit_warnings)
    # The other values keep their errors, the shift and width those of a singlet.
    for name in ("d.isomer_shift", "d.width", "d.area", "background.base_line"):
        assert np.isfinite(r.errors[names.index(name)]) and not r.at_bound[names.index(name)]
    assert abs(r.values[names.index("d.isomer_shift")] - 0.3) < 3 * r.errors[names.index("d.isomer_shift")]
