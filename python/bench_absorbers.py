"""Times of qfv.fit on a powder Hamiltonian site and a thick-absorber sextet against the thin
sextet site fit and against scipy.optimize.least_squares on the same models, in one process."""
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
from scipy.optimize import least_squares

import qfv

CHANNELS = 512
GROUND = (6.167 - (10.657 - 6.167) / 2) / 33.0
EXCITED = -((10.657 - 6.167) / 2) / 33.0
NATURAL_WIDTH = 0.0970


def best_of(function, repeats, rounds=5):
    best = float("inf")
    for _ in range(rounds):
        t = time.perf_counter()
        for _ in range(repeats):
            function()
        best = min(best, (time.perf_counter() - t) / repeats)
    return best


def lorentz(v, p, w):
    return (0.5 * w / np.pi) / ((v - p) ** 2 + 0.25 * w * w)


def spin(i):
    m = np.arange(i, -i - 1, -1)
    up = np.zeros((len(m), len(m)))
    for k in range(1, len(m)):
        up[k - 1, k] = np.sqrt(i * (i + 1) - m[k] * (m[k] + 1))
    return (up + up.T) / 2, (up - up.T) / 2j, np.diag(m).astype(complex)


EX, EY, EZ = spin(1.5)
GX, GY, GZ = spin(0.5)
A, B = np.sqrt(1 / 3), np.sqrt(2 / 3)
T = {-1: np.array([[0, 0], [0, 0], [A, 0], [0, 1]]), 0: np.array([[0, 0], [B, 0], [0, B], [0, 0]]),
     1: np.array([[1, 0], [0, A], [0, 0], [0, 0]])}
CART = [(T[-1] - T[1]) / np.sqrt(2), 1j * (T[-1] + T[1]) / np.sqrt(2), T[0]]


def powder_lines(field, splitting, theta):
    t = np.radians(theta)
    n = (np.sin(t), 0.0, np.cos(t))
    he = splitting / 6 * (3 * EZ @ EZ - 3.75 * np.eye(4)) - EXCITED * field * (n[0] * EX + n[2] * EZ)
    hg = -GROUND * field * (n[0] * GX + n[2] * GZ)
    ee, ve = np.linalg.eigh(he)
    eg, vg = np.linalg.eigh(hg)
    s = sum(np.abs(ve.conj().T @ c @ vg) ** 2 for c in CART)
    return (ee[:, None] - eg[None, :]).ravel(), (s / s.sum()).ravel()


def hamiltonian_model(p, v):
    base, shift, field, splitting, theta, width, area = p
    e, s = powder_lines(field, splitting, theta)
    return base - area * np.sum(s * lorentz(v[:, None], shift + e[None, :], width), axis=1)


class Thick:
    """The transmission integral on a grid of a fifth of the narrowest half-width, the source kernel kept."""

    def __init__(self, v, source_width):
        self.v = v
        self.grid = np.arange(v.min() - 8, v.max() + 8, 0.06 / 5)
        self.kernel = lorentz(self.grid[None, :], v[:, None], source_width) * (self.grid[1] - self.grid[0])

    def __call__(self, p):
        base, thickness, fraction, shift, field, width = p
        tau = np.zeros_like(self.grid)
        for d, r in ((10.657, 3), (6.167, 2), (1.677, 1)):
            for sign in (-1, 1):
                tau += thickness * np.pi / 2 * NATURAL_WIDTH * r / 12 * lorentz(self.grid, shift + sign * d / 2 * field / 33, width)
        return base * (1 - fraction * (self.kernel @ -np.expm1(-tau)))


def model_file(directory, name, text):
    path = Path(directory) / name
    path.write_text(text)
    return qfv.read_model(str(path))


def main():
    directory = tempfile.mkdtemp()
    factor = 0.04
    calibration = qfv.calibrate_linear(factor, 256.5)
    v = (np.arange(1, CHANNELS + 1) - 256.5) * float(np.float32(factor))
    rng = np.random.default_rng(4)

    truth_h = [1.0e6, 0.3, 10.0, 2.5, 60.0, 0.3, 1.0e5]
    start_h = [1.0e6, 0.25, 10.4, 2.4, 55.0, 0.28, 0.9e5]
    counts_h = rng.poisson(hamiltonian_model(truth_h, v)).astype(float)
    hamiltonian = model_file(directory, "h.toml", """[background]
base_line = 1.0e6
[s]
kind = "hamiltonian"
isomer_shift = 0.25
hyperfine_field = 10.4
quadrupole_splitting = 2.4
theta = { value = 55, min = 0, max = 90 }
width = 0.28
area = 0.9e5
""")
    thick_truth = [1.0e6, 9.0, 0.8, 0.0, 33.0, 0.22]
    thick_start = [0.99e6, 7.0, 0.7, 0.01, 32.9, 0.24]
    peer_thick = Thick(v, 0.12)
    counts_t = rng.poisson(peer_thick(thick_truth)).astype(float)
    thick = model_file(directory, "t.toml", """[background]
base_line = 0.99e6
[absorber]
effective_thickness = 7.0
source_fraction = { value = 0.7, min = 0, max = 1 }
source_width = { value = 0.12, fixed = true }
[iron]
kind = "sextet"
isomer_shift = 0.01
hyperfine_field = 32.9
width = 0.24
area = { value = 1, fixed = true }
""")
    thin = model_file(directory, "s.toml", """[background]
base_line = 0.99e6
[iron]
kind = "sextet"
isomer_shift = 0.01
hyperfine_field = 32.9
width = 0.3
area = 8.0e5
area_ratio = 2.0
""")
    # The thin sextet on a thin sextet's spectrum: 3:2:1 lines of width 0.25, outer lines 10.657 apart.
    split = np.array([-10.657, -6.167, -1.677, 1.677, 6.167, 10.657]) / 2
    ratio = np.array([3, 2, 1, 1, 2, 3]) / 12
    counts_s = rng.poisson(1.0e6 - 8.0e5 * np.sum(ratio * lorentz(v[:, None], split[None, :], 0.25), axis=1)).astype(float)
    spectrum_h, spectrum_t, spectrum_s = qfv.Spectrum(counts_h), qfv.Spectrum(counts_t), qfv.Spectrum(counts_s)
    fits = {
        "thin sextet site fit": (lambda: qfv.fit(spectrum_s, thin, calibration=calibration), None),
        "powder Hamiltonian": (lambda: qfv.fit(spectrum_h, hamiltonian, calibration=calibration),
                               lambda: least_squares(lambda p: (counts_h - hamiltonian_model(p, v)) / np.sqrt(counts_h),
                                                     start_h, method="lm", x_scale="jac")),
        "thick sextet (t_a 9)": (lambda: qfv.fit(spectrum_t, thick, calibration=calibration),
                                 lambda: least_squares(lambda p: (counts_t - peer_thick(p)) / np.sqrt(counts_t),
                                                       thick_start, method="lm", x_scale="jac")),
    }
    print(f"{CHANNELS} channels, weights 1/counts; qfv.fit against scipy least_squares (lm) on the same model")
    thin_time = None
    for name, (ours, peer) in fits.items():
        result = ours()
        mine = best_of(ours, 20)
        line = f"  {name:24s} qfv.fit {mine * 1e3:8.3f} ms ({result.status}, chi2/dof {result.reduced_chi_square:.3f})"
        if thin_time is None:
            thin_time = mine
        else:
            theirs = best_of(peer, 1, rounds=3)
            fitted = peer()
            line += (f", {mine / thin_time:5.1f} x the thin sextet (target: at most 10);"
                     f" scipy {theirs * 1e3:8.1f} ms, {theirs / mine:6.1f} times slower (target: at least 20),"
                     f" chi2/dof {2 * fitted.cost / (CHANNELS - len(fitted.x)):.3f}")
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
