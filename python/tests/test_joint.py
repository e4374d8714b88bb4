"""qfv.fit_joint: a series fitted as one problem, its metadata from dicts, a CSV file or a
pattern, against the ordinary fit of one spectrum and a numpy computation of the laws."""
import numpy as np
import pytest
from scipy.integrate import quad

import qfv

MODEL = """
[background]
base_line = 1.0e6
[fe]
kind = "doublet"
isomer_shift = 0.40
quadrupole_splitting = 0.70
width = 0.30
area = 35000
"""
JOINT = """
[joint]
shared = ["fe.quadrupole_splitting", "fe.width"]
[[joint.law]]
value = "fe.isomer_shift"
law = "debye_shift"
variable = "temperature"
theta = 400
"""
TEMPERATURES = [4.2, 80.0, 150.0, 220.0, 295.0]
CALIBRATION = (8.0 / 512, 256.5)
K_OVER_MC = 1.380649e-23 / (56.9353928 * 1.66053906660e-27 * 299792458.0) * 1e3  # mm/s per K


def doppler(t, theta):
    """The second-order Doppler shift of a Debye solid, by quadrature."""
    zero = -9.0 / 16.0 * K_OVER_MC * theta
    if t == 0:
        return zero
    integral = quad(lambda x: x**3 / np.expm1(x), 0, theta / t)[0]
    return zero - 4.5 * K_OVER_MC * t * (t / theta) ** 3 * integral


def doublet(shift, seed, title=""):
    v = (np.arange(1, 513) - CALIBRATION[1]) * CALIBRATION[0]
    lorentz = lambda p: (0.14 / np.pi) / ((v - p) ** 2 + 0.14**2)
    mean = 1.0e6 - 20000.0 * (lorentz(shift - 0.375) + lorentz(shift + 0.375))
    counts = np.floor(mean + np.sqrt(mean) * np.random.default_rng(seed).standard_normal(512) + 0.5)
    return qfv.Spectrum(counts, title=title)


@pytest.fixture
def model_file(tmp_path):
    def write(text):
        path = tmp_path / "model.toml"
        path.write_text(text)
        return qfv.read_model(str(path))
    return write


def series():
    return [doublet(0.45 + doppler(t, 450.0), 10 + k, title=f"FeX at {t} K") for k, t in enumerate(TEMPERATURES)]


def test_series_recovers_the_law_and_shares_its_values(model_file):
    result = qfv.fit_joint(series(), model_file(MODEL + JOINT), metadata=[{"temperature": t} for t in TEMPERATURES],
                           calibration=qfv.calibrate_linear(*CALIBRATION), jobs=2)
    assert result.converged, result.why
    values = dict(zip(result.names, zip(result.values, result.errors)))
    for name, truth in [("fe.isomer_shift.delta0", 0.45), ("fe.isomer_shift.theta_D", 450.0),
                        ("fe.quadrupole_splitting", 0.75), ("fe.width", 0.28)]:
        value, error = values[name]
        assert abs(value - truth) < 3 * error, name
    # One covariance over everything: the series' values last, their errors its diagonal.
    assert result.covariance.shape == (len(result.covariance_names),) * 2
    assert result.covariance_names[-4:] == result.names
    assert np.allclose(np.sqrt(np.diag(result.covariance)[-4:]), result.errors, rtol=1e-12)
    assert np.allclose(result.covariance, result.covariance.T)
    # Each spectrum's shift is the law's at its temperature (the law computed here by quadrature).
    delta0, theta = values["fe.isomer_shift.delta0"][0], values["fe.isomer_shift.theta_D"][0]
    for spectrum, t in zip(result.spectra, TEMPERATURES):
        shift = spectrum["values"][spectrum["names"].index("fe.isomer_shift")]
        assert shift == pytest.approx(delta0 + doppler(t, theta), rel=1e-7)
        assert float(spectrum["metadata"]["temperature"]) == t
    assert [law["law"] for law in result.laws] == ["shared", "shared", "debye_shift", "debye_shift"]


def test_metadata_from_a_file_or_the_names(model_file, tmp_path):
    model = model_file(MODEL + JOINT)
    calibration = qfv.calibrate_linear(*CALIBRATION)
    by_dicts = qfv.fit_joint(series(), model, metadata=[{"temperature": t} for t in TEMPERATURES], calibration=calibration)
    # Titles "FeX at 4.2 K" and so on: the pattern reads the temperature from them.
    by_title = qfv.fit_joint(series(), model, metadata_from_name=r"at (?<temperature>[0-9.]+) K", calibration=calibration)
    assert np.array_equal(by_title.values, by_dicts.values)
    table = tmp_path / "meta.csv"
    table.write_text("file,temperature\n" + "".join(f"spectrum{k},{t}\n" for k, t in enumerate(TEMPERATURES)))
    named = [qfv.Spectrum(s.counts, title=s.title, name=f"spectrum{k}") for k, s in enumerate(series())]
    by_file = qfv.fit_joint(named, model, metadata=table, calibration=calibration)
    assert np.array_equal(by_file.values, by_dicts.values)


def test_one_spectrum_gives_the_ordinary_fit(model_file):
    spectrum = doublet(0.3, 5)
    model = model_file(MODEL)
    calibration = qfv.calibrate_linear(*CALIBRATION)
    plain = qfv.fit(spectrum, model, calibration=calibration)
    joint = qfv.fit_joint([spectrum], model, calibration=calibration)
    own = joint.spectra[0]
    assert own["names"] == plain.names
    # The ordinary fit reports in single precision.
    assert np.allclose(own["values"], plain.values, rtol=2e-7, atol=0)
    assert np.allclose(own["errors"], plain.errors, rtol=1e-6, equal_nan=True)
    assert joint.chi_square == pytest.approx(plain.chi_square, rel=1e-6)


@pytest.mark.parametrize("metadata, pattern, error, message", [
    ([{"temperature": 4.2}] * 4 + [{"temperature": "room"}], None, qfv.FitError,
     'spectrum 5: temperature "room" is not a number (the law of fe.isomer_shift needs one)'),
    ([{"field": 0}] * 5, None, qfv.FitError,
     "spectrum 1: no temperature in its metadata (the law of fe.isomer_shift needs it)"),
    (None, r"T(?<temperature>[0-9]+)K", qfv.FitError,
     'spectrum 1: the pattern T(?<temperature>[0-9]+)K matches neither the file name SP.ASC nor the title "FeX at 4.2 K"'),
    (None, r"T([0-9]+", ValueError, "the pattern T([0-9]+ does not compile at 8: missing closing parenthesis"),
    ([{"temperature": 1}], None, ValueError, "metadata has 1 entries for 5 spectra"),
])
def test_metadata_errors(model_file, metadata, pattern, error, message):
    with pytest.raises(error) as caught:
        qfv.fit_joint(series(), model_file(MODEL + JOINT), metadata=metadata, metadata_from_name=pattern,
                      calibration=qfv.calibrate_linear(*CALIBRATION))
    assert message in str(caught.value)


def test_joint_table_errors_name_the_line(tmp_path):
    path = tmp_path / "model.toml"
    path.write_text(MODEL + '[joint]\nshared = ["fe.shift"]\n')
    with pytest.raises(qfv.ReadError, match=r"model.toml:11: \[joint\]: the model has no value fe.shift"):
        qfv.read_model(str(path))
