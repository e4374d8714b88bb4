"""qfv.fit_joint with a histogram distribution: each spectrum's bins in its covariance rows,
the empty ones with none, kept whole through a pickle."""
import pickle

import numpy as np

import qfv
from test_joint import CALIBRATION, series
from test_joint_schema import HISTOGRAM


def test_a_histogram_series_covariance_survives_a_pickle(tmp_path):
    (tmp_path / "hist.toml").write_text(HISTOGRAM)
    spectra = series()
    metadata = [{"temperature": t} for t in (4.2, 80.0, 150.0, 220.0, 295.0)]
    result = qfv.fit_joint(spectra, qfv.read_model(str(tmp_path / "hist.toml")), metadata=metadata,
                           calibration=qfv.calibrate_linear(*CALIBRATION))
    assert result.status == "converged"
    names = result.covariance_names
    bins = [k for k, n in enumerate(names) if ".P(" in n]
    assert len(bins) == 5 * 10
    covariance = np.asarray(result.covariance)
    diagonal = np.diag(covariance)[bins]
    # A bin the solution leaves empty has no spread; the others have one.
    assert np.any(diagonal == 0.0) and np.all(diagonal >= 0.0) and np.any(diagonal > 0.0)
    for k in bins:
        if diagonal[bins.index(k)] == 0.0:
            assert not np.any(covariance[k]) and not np.any(covariance[:, k])
    back = pickle.loads(pickle.dumps(result))
    assert np.array_equal(np.asarray(back.covariance), covariance)
    assert list(back.errors) == list(result.errors)
    # Each spectrum's distribution as a fit of one spectrum gives it: its mean is the bins'.
    for spectrum, again in zip(result.spectra, back.spectra):
        (d,) = spectrum["distributions"]
        assert d["centres"].shape == d["probabilities"].shape == d["errors"].shape == (10,)
        assert np.all(d["probabilities"] >= 0.0)
        assert abs(d["mean"] - np.sum(d["centres"] * d["probabilities"]) / np.sum(d["probabilities"])) < 1e-6 * abs(d["mean"])
        assert np.array_equal(again["distributions"][0]["probabilities"], d["probabilities"])
