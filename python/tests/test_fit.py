"""The module's fits against qfv fit: the same inputs give the same digits and the same report."""
import datetime
import re

import numpy as np
import pytest

import qfv
from conftest import START, run_qfv


def exact(v):
    """A number as the program's table writes it: every digit of its single-precision value."""
    return "" if not np.isfinite(v) else "%.9g" % v


def table_row(result):
    """The CSV columns of one fit as qfv fit writes them, from the module's result."""
    undefined = any(np.isnan(e) and not f for e, f in zip(result.errors, result.fixed))
    if result.status == "converged":
        status = ["errors undefined", "the normal matrix is not positive definite"] if undefined else ["converged", ""]
    else:
        status = [result.status, result.why + ("; errors undefined" if undefined else "")]
    row = status + [str(result.iterations)]
    row += [exact(result.chi_square), exact(result.reduced_chi_square), exact(result.misfit), exact(result.misfit_error)]
    for value, error, fixed in zip(result.values, result.errors, result.fixed):
        row += [exact(value), "" if fixed else ("nan" if np.isnan(error) else exact(error)), "1" if fixed else "0"]
    for site in result.sites:
        error = lambda v: "nan" if np.isnan(v) else exact(v)
        row += [exact(site["area"]), error(site["area_error"]), exact(site["fraction"]), error(site["fraction_error"])]
    return row


# Each case: the qfv fit options, and the same request to the module.
CASES = {
    "fold auto, linear": (
        ["--fold", "auto", "--calibrate", "linear:0.03125,256.5"],
        dict(fold=None, calibration=("linear", 0.03125, 256.5)),
    ),
    "fold at a point, bounds, fixed": (
        ["--fold", "512.5", "--calibrate", "linear:0.03125,256.5", "--bounds", "20,490", "--fix", "5,6"],
        dict(fold=512.5, calibration=("linear", 0.03125, 256.5), bounds=(20, 490), fixed=(5, 6)),
    ),
    "sinusoidal": (
        ["--fold", "auto", "--calibrate", "sinusoidal:8.0,256.5"],
        dict(fold=None, calibration=("sinusoidal", 8.0, 256.5)),
    ),
    "uncalibrated, unfolded": (["--bounds", "10,1000"], dict(bounds=(10, 1000), start=[2.0e6, 4.0e4, 0, 33, 0, 0.25])),
}


def module_fit(demo, request, start=(2.0e6, 4.0e4, 0, 33, 0, 0.25)):
    spectrum = qfv.read_spectrum(str(demo / "SPECTRA" / "FE-FOIL.ASC"))
    if "fold" in request:
        spectrum, _ = qfv.fold(spectrum, request["fold"])
    calibration = None
    if "calibration" in request:
        kind, value, centre = request["calibration"]
        calibration = (qfv.calibrate_linear if kind == "linear" else qfv.calibrate_sinusoidal)(value, centre)
    tmatrix = qfv.read_tmatrix(str(demo / "TM" / "FESEXT.TM"))
    return qfv.fit(spectrum, tmatrix, list(request.get("start", start)), fixed=request.get("fixed", ()),
                   calibration=calibration, bounds=request.get("bounds"), options=qfv.read_profile(str(demo / "QFV.PIF")))


def fold_columns(spectrum, point):
    """The table's last columns of a folded spectrum: the point the module's fold took, and where it came from."""
    if point is False:
        return []
    return ["%g" % qfv.fold(spectrum, point)[1], "search" if point is None else "given"]


@pytest.mark.parametrize("case", CASES, ids=list(CASES))
def test_same_digits_as_the_program(demo, case):
    arguments, request = CASES[case]
    rows, _ = run_qfv(demo, *arguments, "--profile", "QFV.PIF", "--tmatrix", "TM/FESEXT.TM", "SPECTRA/FE-FOIL.ASC")
    result = module_fit(demo, request)
    spectrum = qfv.read_spectrum(str(demo / "SPECTRA" / "FE-FOIL.ASC"))
    assert rows[1][2:] == table_row(result) + fold_columns(spectrum, request.get("fold", False))
    assert rows[0][9::3][: len(result.names)] == result.names


def test_report_is_the_programs_but_for_its_date(demo):
    run_qfv(demo, "--profile", "QFV.PIF", "--tmatrix", "TM/FESEXT.TM", "--fold", "auto",
            "--calibrate", "linear:0.03125,256.5", "SPECTRA/FE-FOIL.ASC")
    written = (demo / "reports" / "FE-FOIL.REP").read_bytes().decode("cp437").replace("\r\n", "\n")
    result = module_fit(demo, CASES["fold auto, linear"][1])
    when = datetime.datetime(2024, 3, 5, 7, 8, 9)
    report = result.report(when)
    date_line = re.compile(r"Date .*\n")
    assert date_line.sub("", report) == date_line.sub("", written)
    assert " 5: 3:24" in report and " 7: 8: 9" in report
    assert "Hyperfine field" in report


HAMILTONIAN_FOIL = """[background]
base_line = 2.0e6
[iron]
kind = "hamiltonian"
isomer_shift = 0.0
hyperfine_field = 33.0
quadrupole_splitting = 0.01
theta = { value = 0, fixed = true }
width = 0.25
area = 1.9e5
"""


@pytest.mark.parametrize("name", ["FESEXT.toml", "THICK.toml", "HAMILTONIAN.toml"])
def test_site_model_gives_the_programs_digits(demo, name):
    (demo / "MODELS" / "HAMILTONIAN.toml").write_text(HAMILTONIAN_FOIL)
    rows, _ = run_qfv(demo, "--profile", "QFV.PIF", "--model", "MODELS/" + name, "--fold", "auto",
                      "--calibrate", "linear:0.03125,256.5", "SPECTRA/FE-FOIL.ASC", start=None)
    spectrum, _ = qfv.fold(qfv.read_spectrum(str(demo / "SPECTRA" / "FE-FOIL.ASC")))
    model = qfv.read_model(str(demo / "MODELS" / name))
    result = qfv.fit(spectrum, model, calibration=qfv.calibrate_linear(0.03125, 256.5),
                     options=qfv.read_profile(str(demo / "QFV.PIF")))
    assert result.converged
    expected = rows[1][4:9]
    assert expected == [str(result.iterations), exact(result.chi_square), exact(result.reduced_chi_square),
                        exact(result.misfit), exact(result.misfit_error)]
    values = rows[1][9::3][: len(result.names)]
    assert values == [exact(v) for v in result.values]
    # Its report: the model, the date asked for, every value and error in full, the site's area.
    report = result.report(datetime.datetime(2026, 5, 4, 3, 2, 1))
    assert "Model: " + model.title in report and "Date  4: 5:26  time  3: 2: 1" in report
    lines = {line.split()[0]: line.split() for line in report.splitlines() if line.strip()}
    for quantity, value, error, fixed in zip(result.names, result.values, result.errors, result.fixed):
        words = lines[quantity]
        if fixed:
            assert words[-1] == "fixed" and float(words[-2]) == value, quantity
        else:
            assert float(words[-2]) == value and float(words[-1]) == error, quantity
    site = result.sites[0]
    assert float(lines[site["name"]][1]) == pytest.approx(site["area"], abs=site["area_error"])
    assert f"AIC {result.aic!r}, AICc {result.aicc!r}, BIC {result.bic!r}" in report


def test_curves_and_covariance_agree_with_the_fit(demo):
    result = module_fit(demo, CASES["fold auto, linear"][1])
    spectrum, _ = qfv.fold(qfv.read_spectrum(str(demo / "SPECTRA" / "FE-FOIL.ASC")))
    counts = spectrum.counts
    first, last = result.fit_bounds
    fitted = slice(first - 1, last)
    chi2 = np.sum((counts[fitted] - result.curve[fitted]) ** 2 / counts[fitted])
    assert chi2 == pytest.approx(result.chi_square, rel=1e-3)
    # One site: its lines on the background are the whole model.
    np.testing.assert_allclose(result.site_curves["Amplitude"], result.curve, rtol=1e-6)
    assert np.all(result.background >= result.curve)
    free = result.free
    np.testing.assert_allclose(np.sqrt(np.diag(result.covariance)), result.errors[free], rtol=1e-5)
    assert result.velocity[255] == pytest.approx(-0.5 * 0.03125)


def test_returned_arrays_are_copies(demo):
    counts = qfv.read_spectrum(str(demo / "SPECTRA" / "DOUBLET.ASC")).counts
    spectrum = qfv.Spectrum(counts, title="doublet")
    counts[:] = 0.0
    assert spectrum.counts[100] > 0.0
    result = module_fit(demo, CASES["fold auto, linear"][1])
    values, curve, cov = result.values, result.curve, result.covariance
    values[:] = 0.0
    curve[:] = 0.0
    cov[:] = 0.0
    assert result.values[3] == pytest.approx(33.0, abs=0.01)
    assert result.curve.max() > 1.0e6
    assert result.covariance[0, 0] > 0.0
    got = spectrum.counts
    got[:] = -1.0
    assert spectrum.counts[100] > 0.0


def test_chained_and_parallel_series_give_the_programs_rows(demo):
    series = demo / "SERIES"
    series.mkdir()
    text = (demo / "SPECTRA" / "FE-FOIL.ASC").read_text().splitlines()
    rng = np.random.default_rng(7)
    names = []
    base = qfv.read_spectrum(str(demo / "SPECTRA" / "FE-FOIL.ASC")).counts
    for k in range(6):
        noisy = np.round(base + rng.normal(0.0, np.sqrt(base))).astype(int)
        name = series / f"S{k}.ASC"
        name.write_text("\n".join([text[0]] + [str(c) for c in noisy]) + "\n")
        names.append(name)
    common = ["--profile", "QFV.PIF", "--tmatrix", "TM/FESEXT.TM", "--fold", "auto", "--calibrate", "linear:0.03125,256.5"]
    spectra = [qfv.fold(qfv.read_spectrum(str(n)))[0] for n in names]
    tmatrix = qfv.read_tmatrix(str(demo / "TM" / "FESEXT.TM"))
    options = qfv.read_profile(str(demo / "QFV.PIF"))
    calibration = qfv.calibrate_linear(0.03125, 256.5)
    for chain in (False, True):
        rows, _ = run_qfv(demo, *common, *(["--chain"] if chain else ["-j", "3"]), *[str(n) for n in names])
        results = qfv.fit_series(spectra, tmatrix, [2.0e6, 4.0e4, 0, 33, 0, 0.25], calibration=calibration,
                                 options=options, chain=chain, jobs=3)
        folds = [fold_columns(qfv.read_spectrum(str(n)), None) for n in names]
        assert [r[2:] for r in rows[1:]] == [table_row(r) + f for r, f in zip(results, folds)]


def test_series_reports_a_fit_that_cannot_start_and_fits_the_rest(demo):
    tmatrix = qfv.read_tmatrix(str(demo / "TM" / "FESEXT.TM"))
    good = qfv.fold(qfv.read_spectrum(str(demo / "SPECTRA" / "FE-FOIL.ASC")))[0]
    short = qfv.Spectrum(np.full(12, 100.0))
    results = qfv.fit_series([good, short, good], tmatrix, [2.0e6, 4.0e4, 0, 33, 0, 0.25], bounds=(20, 490),
                             calibration=qfv.calibrate_linear(0.03125, 256.5), jobs=2)
    assert [r.status for r in results] == ["converged", "error", "converged"]
    assert "do not suit a spectrum of 12 channels" in results[1].why
    assert list(results[0].values) == list(results[2].values)


def test_reversed_drive_is_a_negative_factor(demo):
    """The folded demo foil with its channels in reverse order, on the negative factor about the mirrored
    centre, is the same spectrum on the same velocities: the same fit to single precision."""
    folded, _ = qfv.fold(qfv.read_spectrum(str(demo / "SPECTRA" / "FE-FOIL.ASC")))
    reversed_ = qfv.Spectrum(folded.counts[::-1].copy(), title=folded.title)
    tmatrix = qfv.read_tmatrix(str(demo / "TM" / "FESEXT.TM"))
    options = qfv.read_profile(str(demo / "QFV.PIF"))
    start = [2.0e6, 4.0e4, 0.02, 33, 0, 0.25]
    forward = qfv.fit(folded, tmatrix, start, calibration=qfv.calibrate_linear(0.03125, 256.5), options=options)
    backward = qfv.fit(reversed_, tmatrix, start, calibration=qfv.calibrate_linear(-0.03125, 513 - 256.5),
                       options=options)
    assert forward.status == backward.status == "converged"
    assert np.allclose(backward.values, forward.values, rtol=1e-4, atol=2e-5)
    assert np.allclose(backward.errors, forward.errors, rtol=1e-3)
    with pytest.raises(ValueError, match="amplitude must not be negative"):
        qfv.calibrate_sinusoidal(-8.0, 256.5)
