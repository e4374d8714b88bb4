"""A site model's errors beyond the covariance from Python: the bootstrap and the likelihood
profile give what qfv fit --errors and --likelihood-profile give for the same fit."""
import json
import subprocess

import numpy as np
import pytest

import qfv
from conftest import BINARY

FIT = ["--model", "MODELS/FESEXT.toml", "--fold", "auto", "--calibrate", "linear:0.03125,256.5"]


def module_fit(demo, **kwargs):
    spectrum, _ = qfv.fold(qfv.read_spectrum(str(demo / "SPECTRA" / "FE-FOIL.ASC")))
    model = qfv.read_model(str(demo / "MODELS" / "FESEXT.toml"))
    return qfv.fit(spectrum, model, calibration=qfv.calibrate_linear(0.03125, 256.5),
                   options=qfv.read_profile(str(demo / "QFV.PIF")), **kwargs)


def program_entry(demo, *arguments):
    done = subprocess.run([BINARY, "fit", "--profile", "QFV.PIF", "--json", "fit.json", *FIT, *arguments,
                           "SPECTRA/FE-FOIL.ASC"], cwd=demo, capture_output=True, text=True)
    assert done.returncode in (0, 3), done.stderr
    return json.loads((demo / "fit.json").read_text())["spectra"][0]


@pytest.mark.parametrize("errors", ["bootstrap:40", "residual-bootstrap:40"])
def test_bootstrap_is_the_programs(demo, errors):
    result = module_fit(demo, errors=errors)
    entry = program_entry(demo, "--errors", errors)["bootstrap"]
    got = result.bootstrap
    assert got["method"] == entry["method"] and got["copies"] == entry["copies"] == 40
    assert [v["name"] for v in got["values"]] == [v["name"] for v in entry["values"]]
    for ours, theirs in zip(got["values"], entry["values"]):
        for key in ("scatter", "p16", "p84"):
            assert ours[key] == pytest.approx(theirs[key], rel=1e-9, abs=1e-12), (ours["name"], key)
    # The copies' scatter of the field is its covariance error, within what 40 copies can tell.
    field = dict(zip(result.names, result.errors))["iron.hyperfine_field"]
    scatter = next(v["scatter"] for v in got["values"] if v["name"] == "iron.hyperfine_field")
    assert 0.6 < scatter / field < 1.4


def test_likelihood_profile_brackets_the_value_by_its_error(demo):
    result = module_fit(demo, likelihood_profile="iron.hyperfine_field")
    p = result.likelihood_profile
    entry = program_entry(demo, "--likelihood-profile", "iron.hyperfine_field")["likelihoodProfile"]
    assert p["low"] == pytest.approx(entry["low"], rel=1e-12) and p["high"] == pytest.approx(entry["high"], rel=1e-12)
    value, error = [(v, e) for n, v, e in zip(result.names, result.values, result.errors)
                    if n == "iron.hyperfine_field"][0]
    assert p["low"] < value < p["high"]
    # A well-determined value: the profile's half-width is its covariance error.
    assert (p["high"] - p["low"]) / 2 == pytest.approx(error, rel=0.1)
    assert p["points"].shape[1] == 2 and result.bootstrap is None


@pytest.mark.parametrize("kwargs, message", [
    ({"errors": "bootstrap:1"}, "errors takes"),
    ({"errors": "jackknife:10"}, "errors takes"),
    ({"errors": "bootstrap:ten"}, "errors takes"),
    ({"likelihood_profile": "iron.nothing"}, "not a free value"),
    ({"likelihood_profile": "iron.area_ratio"}, "not a free value"),
])
def test_refused_error_requests(demo, kwargs, message):
    with pytest.raises(ValueError, match=message):
        module_fit(demo, **kwargs)


def test_a_tmatrix_fit_takes_no_bootstrap(demo):
    spectrum, _ = qfv.fold(qfv.read_spectrum(str(demo / "SPECTRA" / "FE-FOIL.ASC")))
    tmatrix = qfv.read_tmatrix(str(demo / "TM" / "FESEXT.TM"))
    with pytest.raises(ValueError, match="for site models"):
        qfv.fit(spectrum, tmatrix, start=(2.0e6, 4.0e4, 0, 33, 0, 0.25), errors="bootstrap:10",
                calibration=qfv.calibrate_linear(0.03125, 256.5))


@pytest.mark.parametrize("errors", ["bootstrap:20", "residual-bootstrap:20"])
def test_a_series_bootstrap_and_profile_are_the_programs_on_any_threads(demo, errors):
    # A second foil spectrum with noise of its own, so a result given to the wrong spectrum shows.
    counts = qfv.read_spectrum(str(demo / "SPECTRA" / "FE-FOIL.ASC")).counts
    noisy = np.random.default_rng(7).poisson(counts)
    (demo / "SPECTRA" / "NOISY.ASC").write_bytes(("Noisy foil\r\n" + "".join(f" {c}\r\n" for c in noisy)).encode("ascii"))
    files = ["SPECTRA/FE-FOIL.ASC", "SPECTRA/NOISY.ASC"]
    done = subprocess.run([BINARY, "fit", "--profile", "QFV.PIF", "--json", "fit.json", *FIT, "--errors", errors,
                           "--likelihood-profile", "iron.hyperfine_field", "-j", "1", *files],
                          cwd=demo, capture_output=True, text=True)
    assert done.returncode in (0, 3), done.stderr
    entries = json.loads((demo / "fit.json").read_text())["spectra"]
    spectra = [qfv.fold(qfv.read_spectrum(str(demo / f)))[0] for f in files]
    results = qfv.fit_series(spectra, qfv.read_model(str(demo / "MODELS" / "FESEXT.toml")),
                             calibration=qfv.calibrate_linear(0.03125, 256.5),
                             options=qfv.read_profile(str(demo / "QFV.PIF")), errors=errors,
                             likelihood_profile="iron.hyperfine_field", jobs=3)
    assert len(results) == len(entries) == 2
    for result, entry in zip(results, entries):
        got, theirs = result.bootstrap, entry["bootstrap"]
        assert got["method"] == theirs["method"] and got["copies"] == theirs["copies"] == 20
        assert [v["name"] for v in got["values"]] == [v["name"] for v in theirs["values"]]
        for ours, program in zip(got["values"], theirs["values"]):
            for key in ("scatter", "p16", "p84"):
                assert ours[key] == pytest.approx(program[key], rel=1e-9, abs=1e-12), (ours["name"], key)
        profile = entry["likelihoodProfile"]
        assert result.likelihood_profile["low"] == pytest.approx(profile["low"], rel=1e-12)
        assert result.likelihood_profile["high"] == pytest.approx(profile["high"], rel=1e-12)
    assert results[0].bootstrap["values"][0]["scatter"] != results[1].bootstrap["values"][0]["scatter"]


def test_a_series_refuses_what_fit_refuses(demo):
    spectrum, _ = qfv.fold(qfv.read_spectrum(str(demo / "SPECTRA" / "FE-FOIL.ASC")))
    model = qfv.read_model(str(demo / "MODELS" / "FESEXT.toml"))
    for kwargs, message in [({"errors": "bootstrap:1"}, "errors takes"),
                            ({"likelihood_profile": "iron.nothing"}, "not a free value")]:
        with pytest.raises(ValueError, match=message):
            qfv.fit_series([spectrum], model, **kwargs)
