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


def write_series(folder):
    """The series as ASCII spectrum files and a metadata table naming them."""
    rows = ["file,temperature,sample"]
    for k, (spectrum, t) in enumerate(zip(series(), TEMPERATURES)):
        name = f"FE_{t}K.ASC"
        text = spectrum.title + "\r\n" + "".join(f" {int(c)}\r\n" for c in spectrum.counts)
        (folder / name).write_bytes(text.encode("ascii"))
        rows.append(f'{name},{t},"FeX, batch 2"')
    (folder / "meta.csv").write_text("\n".join(rows) + "\n")
    (folder / "series.toml").write_text(MODEL + JOINT)
    return [f"FE_{t}K.ASC" for t in TEMPERATURES]


def run_joint(folder, *arguments):
    import subprocess
    from conftest import BINARY
    return subprocess.run([BINARY, "fit", "--joint", "--model", "series.toml", "--calibrate",
                           f"linear:{CALIBRATION[0]},{CALIBRATION[1]}", *arguments], cwd=folder, capture_output=True, text=True)


def test_command_line_tidy_table_holds_the_modules_numbers(tmp_path):
    import csv
    files = write_series(tmp_path)
    done = run_joint(tmp_path, "--metadata", "meta.csv", "--table", "tidy.csv", "--csv", "wide.csv", "--json", "joint.json",
                     "-j", "3", *files)
    assert done.returncode == 0, done.stderr
    with open(tmp_path / "tidy.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    result = qfv.fit_joint([qfv.read_spectrum(str(tmp_path / f)) for f in files], qfv.read_model(str(tmp_path / "series.toml")),
                           metadata=tmp_path / "meta.csv", calibration=qfv.calibrate_linear(*CALIBRATION))
    assert list(rows[0]) == ["spectrum", "temperature", "sample", "name", "value", "error", "fixed", "at_bound", "status"]
    series_rows = [r for r in rows if r["spectrum"] == ""]
    assert [r["name"] for r in series_rows] == result.names
    assert [float(r["value"]) for r in series_rows] == list(result.values)
    assert [float(r["error"]) for r in series_rows] == list(result.errors)
    for spectrum, file in zip(result.spectra, files):
        own = [r for r in rows if r["spectrum"] == file]
        assert {r["sample"] for r in own} == {"FeX, batch 2"}
        for name, value, error, fixed in zip(spectrum["names"], spectrum["values"], spectrum["errors"], spectrum["fixed"]):
            row = next(r for r in own if r["name"] == name)
            assert float(row["value"]) == value
            # Numbers only: a fixed value has an empty error and 1 in fixed.
            assert row["error"] == "" if fixed else float(row["error"]) == error
            assert row["fixed"] == ("1" if fixed else "0") and row["at_bound"] == "0" and row["status"] == "converged"
    with open(tmp_path / "wide.csv", newline="") as f:
        wide = list(csv.DictReader(f))
    assert [r["file"] for r in wide] == files
    assert all(float(r["fe.quadrupole_splitting"]) == result.values[0] for r in wide)
    assert wide[0]["fe.asymmetry_error"] == "" and wide[0]["fe.asymmetry_fixed"] == "1"
    assert done.stdout.splitlines()[-1].startswith("joint fit of 5 spectra: converged")
    import json
    doc = json.loads((tmp_path / "joint.json").read_text())
    assert doc["status"] == "converged" and doc["degreesOfFreedom"] == result.degrees_of_freedom
    assert [v["name"] for v in doc["values"]] == result.names
    assert [v["value"] for v in doc["values"]] == list(result.values)
    assert doc["covariance"]["values"] == result.names
    assert np.allclose(np.sqrt(np.diag(doc["covariance"]["matrix"])), result.errors, rtol=1e-12)
    assert doc["spectra"][2]["metadata"] == {"temperature": 150.0, "sample": "FeX, batch 2"}
    assert doc["spectra"][2]["parameters"][1]["law"] == "debye_shift"


@pytest.mark.parametrize("damage, arguments, message", [
    ("drop a row", ["--metadata", "meta.csv"], "FE_295.0K.ASC: no row of meta.csv names it (its file column names 4 spectra)"),
    ("", ["--metadata-from-name", r"T(?<temperature>[0-9]+)"],
     'FE_4.2K.ASC: the pattern T(?<temperature>[0-9]+) matches neither the file name FE_4.2K.ASC nor the title "FeX at 4.2 K"'),
    ("room", ["--metadata", "meta.csv"],
     'FE_4.2K.ASC: temperature "room" is not a number (the law of fe.isomer_shift needs one)'),
    ("", [], "FE_4.2K.ASC: no temperature in its metadata (the law of fe.isomer_shift needs it)"),
    ("", ["--metadata", "none.csv"], "--metadata none.csv: cannot be read"),
])
def test_command_line_metadata_errors(tmp_path, damage, arguments, message):
    files = write_series(tmp_path)
    table = (tmp_path / "meta.csv").read_text().splitlines()
    if damage == "drop a row":
        table = table[:-1]
    elif damage == "room":
        table[1] = table[1].replace(",4.2,", ",room,")
    (tmp_path / "meta.csv").write_text("\n".join(table) + "\n")
    done = run_joint(tmp_path, *arguments, "--table", "tidy.csv", *files)
    assert done.returncode == 2
    assert done.stderr == f"qfv fit: {message}\n"
    assert not (tmp_path / "tidy.csv").exists()


def test_ordinary_fits_carry_the_metadata_to_their_line_and_tidy_table(demo):
    import csv
    from conftest import run_qfv
    rows, done = run_qfv(demo, "--profile", "QFV.PIF", "--tmatrix", "TM/FESEXT.TM", "--fold", "auto",
                         "--calibrate", "linear:0.03125,256.5", "--metadata-from-name", r"(?<sample>[A-Z]+)-(?<kind>[A-Z]+)\.",
                         "--table", "tidy.csv", "SPECTRA/FE-FOIL.ASC")
    assert done.returncode == 0, done.stderr
    header, row = rows
    assert done.stdout.rstrip().endswith("; sample FE, kind FOIL")
    with open(demo / "tidy.csv", newline="") as f:
        tidy = list(csv.DictReader(f))
    values = dict(zip(header, row))
    # The pattern's groups follow the file column, in the pattern's order.
    assert header[:4] == ["file", "sample", "kind", "title"] and row[1:3] == ["FE", "FOIL"]
    first = header.index("misfit_error") + 1
    names = header[first::3][:6]
    assert [r["name"] for r in tidy[:6]] == names
    for r in tidy[:6]:
        assert r["sample"] == "FE" and r["kind"] == "FOIL" and r["status"] == "converged"
        assert float(r["value"]) == pytest.approx(float(values[r["name"]]), rel=1e-6)
    assert [r["name"] for r in tidy[6:]] == ["Amplitude_area", "Amplitude_fraction"]


SIGNAL_SCRIPT = """
import sys, numpy as np, qfv
model = qfv.read_model(sys.argv[1])
v = (np.arange(1, 1025) - 512.5) * (8.0 / 1024)
rng = np.random.default_rng(1)
m = 1e6 - 20000 * ((0.14 / np.pi) / (v**2 + 0.14**2) + (0.14 / np.pi) / ((v - 0.75)**2 + 0.14**2))
spectra = [qfv.Spectrum(np.floor(m + np.sqrt(m) * rng.standard_normal(1024))) for _ in range(3000)]
print("ready", flush=True)
try:
    qfv.fit_joint(spectra, model, calibration=qfv.calibrate_linear(8.0 / 1024, 512.5))
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


def test_ctrl_c_stops_a_long_joint_fit(tmp_path):
    import os
    import signal
    import subprocess
    import sys
    import time
    (tmp_path / "model.toml").write_text(MODEL + '[joint]\nshared = ["fe.quadrupole_splitting", "fe.width"]\n')
    (tmp_path / "run.py").write_text(SIGNAL_SCRIPT)
    child = subprocess.Popen([sys.executable, str(tmp_path / "run.py"), str(tmp_path / "model.toml")],
                             stdout=subprocess.PIPE, text=True, env=dict(os.environ))
    assert child.stdout.readline().strip() == "ready"
    time.sleep(0.3)
    child.send_signal(signal.SIGINT)
    # The 3000 spectra take seconds to fit; a stopped fit says so instead of finishing.
    assert child.stdout.read().strip() == "interrupted"
    assert child.wait(timeout=60) == 0


def test_the_covariance_in_blocks_is_the_dense_one_of_a_block_arrow_normal_matrix(model_file):
    result = qfv.fit_joint(series(), model_file(MODEL + JOINT), metadata=[{"temperature": t} for t in TEMPERATURES],
                           calibration=qfv.calibrate_linear(*CALIBRATION))
    shared, own, cross = result.shared_covariance, result.spectrum_covariances, result.cross_covariances
    spectra, local, g = len(TEMPERATURES), own.shape[1], shared.shape[0]
    assert own.shape == (spectra, local, local) and cross.shape == (spectra, local, g)
    assert spectra * local + g == len(result.covariance_names) and g == len(result.names)
    dense = result.covariance
    np.testing.assert_allclose(shared, dense[-g:, -g:], rtol=1e-12, atol=0)
    np.testing.assert_allclose(np.sqrt(np.diag(shared)), result.errors, rtol=1e-12)
    for k in range(spectra):
        rows = slice(k * local, (k + 1) * local)
        assert all(n.startswith(result.spectra[k]["name"] + ": ") for n in result.covariance_names[rows])
        np.testing.assert_allclose(own[k], dense[rows, rows], rtol=1e-12, atol=0)
        np.testing.assert_allclose(cross[k], dense[rows, -g:], rtol=1e-12, atol=0)
    # Inverted back, the covariance is the normal matrix: two spectra meet only through the series' values.
    normal = np.linalg.inv(dense)
    scale = np.sqrt(np.outer(np.diag(normal), np.diag(normal)))
    for k in range(spectra):
        for j in range(spectra):
            if j != k:
                block = (normal / scale)[k * local:(k + 1) * local, j * local:(j + 1) * local]
                assert np.abs(block).max() < 1e-6, (k, j)
    coupled = (normal / scale)[:spectra * local, -g:]
    assert np.abs(coupled).max() > 1e-3
