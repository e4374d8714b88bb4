"""Time of qfv.fit on the demo sextet against scipy.optimize.least_squares on the same model,
channels and weights, in one process; the peak memory of qfv.fit_series over 100 000 spectra,
in a process of its own; and the cost a spectrum of a series on a Dask LocalCluster against
fit_series in this process."""
import os
import resource
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
from scipy.optimize import least_squares

import qfv

DEMO = Path(os.environ.get("QFV_SOURCE_DIR", Path(__file__).resolve().parents[1])) / "examples" / "demo"
START = [2.0e6, 4.0e4, 0.0, 33.0, 0.0, 0.25]


def best_of(function, repeats, rounds=5):
    """The fastest of several rounds, per call, in seconds."""
    best = float("inf")
    for _ in range(rounds):
        t = time.perf_counter()
        for _ in range(repeats):
            function()
        best = min(best, (time.perf_counter() - t) / repeats)
    return best


def main():
    spectrum, _ = qfv.fold(qfv.read_spectrum(str(DEMO / "SPECTRA" / "FE-FOIL.ASC")))
    tmatrix = qfv.read_tmatrix(str(DEMO / "TM" / "FESEXT.TM"))
    calibration = qfv.calibrate_linear(0.03125, 256.5)
    options = qfv.read_profile(str(DEMO / "QFV.PIF"))
    result = qfv.fit(spectrum, tmatrix, START, calibration=calibration, options=options)

    # The same model as the T-matrix: six Lorentzian dips of relative depths 3:2:1:1:2:3 (the
    # amplitude parameter is the depth of the outer lines), positions from the isomer shift,
    # the field (33 T: outer lines 10.657 mm/s apart) and the quadrupole shift, one width.
    first, last = result.fit_bounds
    channels = np.arange(first, last + 1)
    velocity = result.velocity[first - 1 : last]
    counts = spectrum.counts[first - 1 : last]
    weight = np.sqrt(1.0 / counts)
    ratio = np.array([1.0, 2.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, 2.0 / 3.0, 1.0])
    split = np.array([-5.3285, -3.0835, -0.8385, 0.8385, 3.0835, 5.3285]) / 33.0
    quadrupole = np.array([1.0, -1.0, -1.0, -1.0, -1.0, 1.0])

    def model(p):
        base, amplitude, shift, field, eq, width = p
        position = shift + field * split + eq * quadrupole
        t = (velocity[:, None] - position[None, :]) / width
        return base - np.sum(amplitude * ratio / (1.0 + 4.0 * t * t), axis=1)

    def residuals(p):
        return (counts - model(p)) * weight

    peer = least_squares(residuals, START, method="lm", x_scale="jac")
    ours = best_of(lambda: qfv.fit(spectrum, tmatrix, START, calibration=calibration, options=options), 200)
    theirs = best_of(lambda: least_squares(residuals, START, method="lm", x_scale="jac"), 20)
    print(f"demo sextet, channels {first}-{last} ({len(channels)}), same weights 1/counts")
    print(f"  qfv.fit                      {ours * 1e6:9.1f} us  field {result.values[3]:.5f} T, chi2 {result.chi_square:.2f}")
    print(f"  scipy least_squares (lm)     {theirs * 1e6:9.1f} us  field {peer.x[3]:.5f} T, chi2 {2 * peer.cost:.2f}")
    print(f"  qfv.fit is {theirs / ours:.1f} times faster (target: at least 20)")
    # The same sextet as a site model (double precision), against the T-matrix fit, neither
    # keeping its curves.
    sites = qfv.read_model(str(DEMO / "MODELS" / "FESEXT.toml"))
    plain = best_of(lambda: qfv.fit(spectrum, tmatrix, START, calibration=calibration, options=options, curves=False), 200)
    site = best_of(lambda: qfv.fit(spectrum, sites, calibration=calibration, options=options, curves=False), 200)
    print(f"  the sextet as a site model   {site * 1e6:9.1f} us, {site / plain:.2f} x the T-matrix fit's {plain * 1e6:.1f} us"
          " without curves (target: at most 1.5)")
    series_memory()
    cluster_cost(spectrum, tmatrix, calibration, result.curve)
    return 0


SERIES = """
import sys, time, numpy as np, qfv
demo = sys.argv[1]
tmatrix = qfv.read_tmatrix(demo + "/TM/FESEXT.TM")
spectrum, _ = qfv.fold(qfv.read_spectrum(demo + "/SPECTRA/FE-FOIL.ASC"))
rng = np.random.default_rng(1)
# Noisy copies of the demo sextet, made before the fits (their memory is the caller's).
spectra = [qfv.Spectrum(rng.poisson(spectrum.counts).astype(float)) for _ in range(100000)]
t = time.perf_counter()
results = qfv.fit_series(spectra, tmatrix, [2.0e6, 4.0e4, 0, 33, 0, 0.25],
                         calibration=qfv.calibrate_linear(0.03125, 256.5), jobs=0)
print(f"{time.perf_counter() - t:.2f} {sum(r.converged for r in results)}")
"""


def series_memory():
    """Peak resident memory of a process that makes 100 000 spectra and fits them in one series."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    done = subprocess.run([sys.executable, "-c", SERIES, str(DEMO)], capture_output=True, text=True, check=True)
    peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    seconds, converged = done.stdout.split()
    print(f"qfv.fit_series over 100000 spectra (jobs=0): {seconds} s, {converged} converged, "
          f"peak memory {peak_mb:.0f} MB of the whole process (target: at most 2048)"
          + ("" if before == 0 else " (an earlier child's peak may show)"))


def cluster_cost(spectrum, tmatrix, calibration, shape, count=4000, batch=200):
    """A series of noisy copies of the demo fit on a LocalCluster of worker processes, one task a
    batch, against fit_series in this process; the cluster's start is not counted."""
    try:
        from distributed import Client, LocalCluster
    except ImportError:
        print("dask.distributed is not installed: no cluster run")
        return
    rng = np.random.default_rng(3)
    spectra = [qfv.Spectrum(rng.poisson(shape).astype(float)) for _ in range(count)]
    workers = max(2, min(8, (os.cpu_count() or 2) // 2))
    local = best_of(lambda: qfv.fit_series(spectra, tmatrix, START, calibration=calibration), 1, rounds=3)
    with LocalCluster(n_workers=workers, threads_per_worker=1, dashboard_address=None, silence_logs=40) as cluster, \
            Client(cluster) as client:
        qfv.fit_series_on(client, spectra[:batch], tmatrix, batch=batch, start=START, calibration=calibration, jobs=1)
        remote = best_of(lambda: qfv.fit_series_on(client, spectra, tmatrix, batch=batch, start=START,
                                                   calibration=calibration, jobs=1), 1, rounds=3)
    print(f"series of {count} noisy copies, {batch} a task")
    print(f"  fit_series, this process, one thread a core {local / count * 1e6:9.1f} us a spectrum")
    print(f"  fit_series_on, LocalCluster of {workers} processes  {remote / count * 1e6:9.1f} us a spectrum"
          f" (pickling and transport included)")


if __name__ == "__main__":
    sys.exit(main())
