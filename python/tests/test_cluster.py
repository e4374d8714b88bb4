"""A series on a Dask cluster of two worker processes gives the results fit_series gives."""
import datetime

import numpy as np
import pytest

import qfv
from conftest import SOURCE

distributed = pytest.importorskip("distributed", reason="dask.distributed (python3-distributed) is not installed")

START = [2.0e6, 4.0e4, 0, 33, 0, 0.25]
WHEN = datetime.datetime(2026, 1, 2, 3, 4, 5)


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster) as c:
        yield c


def test_two_worker_processes_fit_what_fit_series_fits(client):
    demo = SOURCE / "examples" / "demo"
    folded, _ = qfv.fold(qfv.read_spectrum(str(demo / "SPECTRA" / "FE-FOIL.ASC")))
    tmatrix = qfv.read_tmatrix(str(demo / "TM" / "FESEXT.TM"))
    calibration = qfv.calibrate_linear(0.03125, 256.5)
    shape = qfv.fit(folded, tmatrix, START, calibration=calibration).curve
    rng = np.random.default_rng(7)
    spectra = [qfv.Spectrum(rng.poisson(shape).astype(float), name=f"S{k:03d}.ASC") for k in range(200)]
    metadata = [{"copy": k} for k in range(200)]
    here = qfv.fit_series(spectra, tmatrix, START, calibration=calibration, metadata=metadata)
    with distributed.get_task_stream(client) as tasks:
        there = qfv.fit_series_on(client, spectra, tmatrix, batch=25, start=START, calibration=calibration, jobs=1,
                                  metadata=metadata)
    # Eight tasks of 25, and both worker processes took some.
    fits = [t for t in tasks.data if t["key"].startswith("_fit_batch")]
    assert len(fits) == 8 and len({t["worker"] for t in fits}) == 2
    assert [r.spectrum_name for r in there] == [s.name for s in spectra]
    # Each task took its own batch's metadata.
    assert [r.metadata for r in there] == [{"copy": str(k)} for k in range(200)]
    for a, b in zip(here, there):
        assert (a.status, a.iterations) == (b.status, b.iterations)
        np.testing.assert_array_equal(a.values, b.values)
        np.testing.assert_array_equal(a.errors, b.errors)
        np.testing.assert_array_equal(a.covariance, b.covariance)
        assert a.chi_square == b.chi_square
        assert a.report(WHEN) == b.report(WHEN)
    assert sum(r.converged for r in there) >= 190
    # The Monte-Carlo spread of the field over the copies is the error each fit gives it.
    field = np.array([r.values[3] for r in there if r.converged])
    error = np.array([r.errors[3] for r in there if r.converged])
    assert np.std(field, ddof=1) == pytest.approx(np.mean(error), rel=0.2)


def test_a_chain_is_not_split(client):
    with pytest.raises(ValueError, match="chain"):
        qfv.fit_series_on(client, [], None, chain=True)

