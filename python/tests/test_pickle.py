"""Spectra, calibrations, models and results pickle, and what crosses to another process fits and
shows there what it does here."""
import datetime
import pickle
from concurrent.futures import ProcessPoolExecutor

import numpy as np
import pytest

import qfv
from conftest import SOURCE

DEMO = SOURCE / "examples" / "demo"
START = [2.0e6, 4.0e4, 0, 33, 0, 0.25]
WHEN = datetime.datetime(2026, 5, 4, 3, 2, 1)


def again(o):
    return pickle.loads(pickle.dumps(o))


def alike(x, y, where):
    """x and y hold the same: arrays to the bit (NaN equal to NaN), lists and dicts entry by entry."""
    if isinstance(x, np.ndarray):
        np.testing.assert_array_equal(x, y, err_msg=where)
    elif isinstance(x, dict):
        assert isinstance(y, dict) and list(x) == list(y), where
        for k in x:
            alike(x[k], y[k], f"{where}[{k!r}]")
    elif isinstance(x, (list, tuple)):
        assert type(x) is type(y) and len(x) == len(y), where
        for k, (u, v) in enumerate(zip(x, y)):
            alike(u, v, f"{where}[{k}]")
    else:
        assert repr(x) == repr(y), where


def same(a, b):
    """Every attribute the two objects show."""
    names = [n for n in dir(a) if not n.startswith("_") and not callable(getattr(a, n))]
    assert names
    for n in names:
        alike(getattr(a, n), getattr(b, n), n)


@pytest.fixture(scope="module")
def inputs():
    folded, _ = qfv.fold(qfv.read_spectrum(str(DEMO / "SPECTRA" / "FE-FOIL.ASC")))
    return dict(folded=folded, foil=qfv.calibrate_foil(folded), tmatrix=qfv.read_tmatrix(str(DEMO / "TM" / "FESEXT.TM")),
                sextet=qfv.read_model(str(DEMO / "MODELS" / "FESEXT.toml")),
                distribution=qfv.read_model(str(DEMO / "MODELS" / "DISTRIB.toml")))


def test_inputs_round_trip(inputs):
    half = 512
    divided = qfv.Spectrum(np.linspace(0.9, 1.1, half), errors=np.full(half, 0.01), title="ratio ±", name="R.ASC")
    for o in [*inputs.values(), divided, qfv.read_spectrum(str(DEMO / "SPECTRA" / "FE-FOIL.UNF")),
              qfv.calibrate_sinusoidal(8.0, 256.5), qfv.calibrate_linear(-0.03125, 256.5),
              qfv.calibrate_foil(inputs["folded"], source_shift=-0.11)]:  # a warning of the direction
        same(o, again(o))


@pytest.mark.parametrize("model", ["tmatrix", "sextet", "distribution"])
def test_results_round_trip_and_inputs_fit_alike_after_it(inputs, model):
    start = START if model == "tmatrix" else None
    result = qfv.fit(inputs["folded"], inputs[model], start, calibration=inputs["foil"])
    copy = again(result)
    same(result, copy)
    assert copy.report(WHEN) == result.report(WHEN) and len(result.report(WHEN)) > 500
    # A copy of a copy keeps it all, the report's date still to be filled in.
    assert again(copy).report(WHEN) == result.report(WHEN)
    refit = qfv.fit(again(inputs["folded"]), again(inputs[model]), start, calibration=again(inputs["foil"]))
    same(result, refit)


@pytest.mark.parametrize("calibration, curves", [("sinusoidal", True), ("none", False)])
def test_a_sinusoidal_scale_and_a_result_without_curves_round_trip(inputs, calibration, curves):
    scale = qfv.calibrate_sinusoidal(8.0, 256.5) if calibration == "sinusoidal" else None
    result = qfv.fit(inputs["folded"], inputs["tmatrix"], START, calibration=scale, curves=curves)
    copy = again(result)
    same(result, copy)
    assert (copy.velocity is None) == (scale is None) and (copy.curve is None) == (not curves)
    assert copy.report(WHEN) == result.report(WHEN)


def test_a_site_models_statistical_errors_and_metadata_round_trip(inputs):
    result = qfv.fit(inputs["folded"], inputs["sextet"], calibration=inputs["foil"], errors="residual-bootstrap:8",
                     likelihood_profile="iron.hyperfine_field", metadata={"temperature": 295, "sample": "foil ±"})
    assert result.bootstrap["copies"] == 8 and result.likelihood_profile["points"].shape[0] > 2
    copy = again(result)
    same(result, copy)
    assert copy.metadata == {"temperature": "295", "sample": "foil ±"}

    # A result pickled by the module before results kept these loads, without them.
    first = list(result.__getstate__())[:39]
    first[1] = 1
    older = qfv.FitResult.__new__(qfv.FitResult)
    older.__setstate__(tuple(first))
    assert np.array_equal(older.values, result.values) and older.chi_square == result.chi_square
    assert older.bootstrap is None and older.likelihood_profile is None and older.metadata == {}


def test_joint_results_round_trip_and_cross_to_a_pool(tmp_path):
    here = joint_in_another_process(tmp_path / "model.toml")
    assert here.converged and len(here.spectra) == 5 and here.spectra[0]["sites"][0]["label"] == "Fe³⁺"
    same(here, again(here))
    with ProcessPoolExecutor(2) as pool:
        there = pool.submit(joint_in_another_process, tmp_path / "model.toml").result()
    same(here, there)


def test_a_joint_state_whose_covariance_does_not_fit_its_counts_is_refused(tmp_path):
    state = list(joint_in_another_process(tmp_path / "model.toml").__getstate__())
    blocks, local, shared, *factors = state[11]
    for damaged in [(blocks + 1, local, shared, *factors), (blocks, local, shared, factors[0][:-8], *factors[1:])]:
        state[11] = damaged
        copy = qfv.JointResult.__new__(qfv.JointResult)
        with pytest.raises(ValueError, match="covariance of the wrong size"):
            copy.__setstate__(tuple(state))


def joint_in_another_process(path):
    from test_joint import CALIBRATION, JOINT, MODEL, TEMPERATURES, series
    path.write_text(MODEL.replace('kind = "doublet"', 'kind = "doublet"\nlabel = "Fe³⁺"') + JOINT)
    return qfv.fit_joint(series(), qfv.read_model(str(path)), metadata=[{"temperature": t} for t in TEMPERATURES],
                         calibration=qfv.calibrate_linear(*CALIBRATION))


def fit_in_another_process(spectrum, model, calibration):
    return qfv.fit(spectrum, model, START, calibration=calibration)


def test_a_process_pool_carries_inputs_and_results(inputs):
    here = qfv.fit(inputs["folded"], inputs["tmatrix"], START, calibration=inputs["foil"])
    with ProcessPoolExecutor(2) as pool:
        there = pool.submit(fit_in_another_process, inputs["folded"], inputs["tmatrix"], inputs["foil"]).result()
    same(here, there)


@pytest.mark.parametrize("kind, state", [
    (qfv.Spectrum, ("Spectrum", 99)),               # too short
    (qfv.Tmatrix, ("Tmatrix", 3, b"", "x")),         # a layout to come
    (qfv.FitResult, ("FitResult", 1) + (0,) * 40),   # the first layout, of the size of this one
    (qfv.FitResult, ("Spectrum",) + (0,) * 41),      # another kind's tag
    (qfv.JointResult, ("FitResult", 2) + (0,) * 15),
    (qfv.Comparison, ("Comparison", 2, [], [])),      # too short
])
def test_a_state_of_another_layout_is_refused(kind, state):
    with pytest.raises(ValueError, match="not a pickled qfv"):
        kind.__new__(kind).__setstate__(state)


def test_a_velocity_column_crosses_with_its_spectrum(inputs, tmp_path):
    folded = inputs["folded"]
    velocity = (np.arange(1, folded.channels + 1) - 256.5) * 0.03125
    (tmp_path / "folded.csv").write_text("".join("%.6f,%d\n" % (v, c) for v, c in zip(velocity, folded.counts)))
    s = qfv.read_spectrum(str(tmp_path / "folded.csv"))
    copy = again(s)
    same(s, copy)
    assert copy.format == "xy"
    # Given no calibration, the column is the scale of the fit there too.
    same(qfv.fit(s, inputs["tmatrix"], START), qfv.fit(copy, inputs["tmatrix"], START))
