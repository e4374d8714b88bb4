"""Time of qfv.fit on the demo sextet against scipy.optimize.least_squares on the same model,
channels and weights, in one process; the peak memory of qfv.fit_series over 100 000 spectra,
in a process of its own; the cost a spectrum of a series on a Dask LocalCluster against
fit_series in this process; and qfv.fit_joint on a temperature series of 50 doublets against
least_squares on the same joint model with a dense Jacobian."""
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
    joint_series()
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


JOINT_MODEL = """
[background]
base_line = 1.0e6
slope = 0.0
[fe]
kind = "doublet"
isomer_shift = 0.40
quadrupole_splitting = 0.70
width = 0.30
area = 35000
[joint]
shared = ["fe.quadrupole_splitting", "fe.width"]
[[joint.law]]
value = "fe.isomer_shift"
law = "debye_shift"
variable = "temperature"
theta = 400
[[joint.law]]
value = "fe.area"
law = "debye_fraction"
variable = "temperature"
theta = 330
"""
K_OVER_MC = 1.380649e-23 / (56.9353928 * 1.66053906660e-27 * 299792458.0) * 1e3  # mm/s per K
RECOIL_K = 14412.5**2 / (2.0 * 56.9353928 * 931.49410242e6) / 8.617333262e-5  # E_R / k_B
NODES, WEIGHTS = np.polynomial.legendre.leggauss(64)


def debye_integral(n, u):
    """The integral of x^n / (e^x - 1) from 0 to each u, by Gauss-Legendre."""
    u = np.asarray(u, dtype=float)[:, None]
    x = 0.5 * u * (NODES[None, :] + 1.0)
    return 0.5 * u[:, 0] * np.sum(WEIGHTS * x**n / np.expm1(x), axis=1)


def doppler(t, theta):
    return -9.0 / 16.0 * K_OVER_MC * theta - 4.5 * K_OVER_MC * t * (t / theta) ** 3 * debye_integral(3, theta / t)


def fraction(t, theta):
    return np.exp(-6.0 * RECOIL_K / theta * (t / theta) ** 2 * debye_integral(1, theta / t))


def joint_series():
    """50 doublets of 512 channels from 10 to 304 K: the shared splitting and width, the Debye
    laws of shift and area, each spectrum its own base line and slope (106 values)."""
    import tempfile
    count, channels = 50, 512
    temperatures = 10.0 + 6.0 * np.arange(count)
    velocity = (np.arange(1, channels + 1) - 256.5) * (8.0 / channels)
    rng = np.random.default_rng(31)

    def lines(shift, area, splitting, width):
        w = 0.5 * width[:, None]
        lorentz = lambda p: (w / np.pi) / ((velocity[None, :] - p[:, None]) ** 2 + w * w)
        return 0.5 * area[:, None] * (lorentz(shift - 0.5 * splitting) + lorentz(shift + 0.5 * splitting))

    ones = np.ones(count)
    truth = 1.0e6 + 50.0 * velocity[None, :] - lines(0.45 + doppler(temperatures, 450.0),
                                                    40000.0 * fraction(temperatures, 380.0), 0.75 * ones, 0.28 * ones)
    counts = np.floor(truth + np.sqrt(truth) * rng.standard_normal(truth.shape) + 0.5)
    spectra = [qfv.Spectrum(c, name=f"T{k:02d}") for k, c in enumerate(counts)]
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "series.toml"
        path.write_text(JOINT_MODEL)
        model = qfv.read_model(str(path))
    calibration = qfv.calibrate_linear(8.0 / channels, 256.5)
    metadata = [{"temperature": float(t)} for t in temperatures]
    result = qfv.fit_joint(spectra, model, metadata=metadata, calibration=calibration, bounds=(1, channels))

    weight = 1.0 / np.sqrt(counts)

    def residuals(p):
        base, slope = p[:count], p[count:2 * count]
        splitting, width, delta0, theta_shift, area0, theta_area = p[2 * count:]
        model = base[:, None] + slope[:, None] * velocity[None, :] - lines(
            delta0 + doppler(temperatures, theta_shift), area0 * fraction(temperatures, theta_area), splitting * ones,
            width * ones)
        return ((counts - model) * weight).ravel()

    start = np.concatenate([np.full(count, 1.0e6), np.zeros(count), [0.70, 0.30, 0.40, 400.0, 35000.0, 330.0]])
    peer = least_squares(residuals, start, method="trf", jac="2-point", x_scale="jac")
    ours = best_of(lambda: qfv.fit_joint(spectra, model, metadata=metadata, calibration=calibration, bounds=(1, channels)), 5)
    theirs = best_of(lambda: least_squares(residuals, start, method="trf", jac="2-point", x_scale="jac"), 1, rounds=3)
    theta = dict(zip(result.names, result.values))["fe.isomer_shift.theta_D"]
    print(f"temperature series, {count} doublets of {channels} channels (all fitted), {len(start)} values in one problem")
    print(f"  qfv.fit_joint                {ours * 1e3:9.1f} ms  theta_D(shift) {theta:.2f} K, chi2 {result.chi_square:.2f}")
    print(f"  scipy least_squares (dense)  {theirs * 1e3:9.1f} ms  theta_D(shift) {peer.x[-3]:.2f} K, chi2 {2 * peer.cost:.2f}")
    print(f"  qfv.fit_joint is {theirs / ours:.1f} times faster (target: at least 20)")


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
