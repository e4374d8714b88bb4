"""Hamiltonian, thick-absorber and relaxation sites against computations written here: numpy's
diagonalisation with explicit polarisation sums, adaptive quadrature of the transmission integral,
and the resolvent of the two-state exchange."""
import numpy as np
import pytest
from scipy import integrate, special

import qfv

# The alpha-iron standard at 33 T: lines 1-6 10.657 mm/s apart, lines 2-5 6.167 mm/s.
GROUND = (6.167 - (10.657 - 6.167) / 2) / 33.0
EXCITED = -((10.657 - 6.167) / 2) / 33.0
NATURAL_WIDTH = 0.0970
# 1 mm/s of the 14.4125 keV gamma ray as an angular frequency, per second.
PER_SECOND = 14412.5 / (6.582119569e-16 * 2.99792458e11)


def model(tmp_path, text, name="m"):
    path = tmp_path / f"{name}.toml"
    path.write_text(text)
    return qfv.read_model(str(path))


def lorentz(v, position, width):
    return (0.5 * width / np.pi) / ((v - position) ** 2 + 0.25 * width**2)


def spin(i):
    m = np.arange(i, -i - 1, -1)
    up = np.zeros((len(m), len(m)))
    for k in range(1, len(m)):
        up[k - 1, k] = np.sqrt(i * (i + 1) - m[k] * (m[k] + 1))
    return (up + up.T) / 2, (up - up.T) / 2j, np.diag(m).astype(complex)


def direction(theta, phi):
    t, p = np.radians(theta), np.radians(phi)
    return np.array([np.sin(t) * np.cos(p), np.sin(t) * np.sin(p), np.cos(t)])


def hyperfine_lines(field, splitting, eta=0.0, theta=0.0, phi=0.0, gamma=None):
    """Energies and strengths of the eight lines; gamma: the crystal's ray direction, else a powder."""
    n = direction(theta, phi)
    ex, ey, ez = spin(1.5)
    gx, gy, gz = spin(0.5)
    q = splitting / np.sqrt(1 + eta**2 / 3)
    he = q / 6 * (3 * ez @ ez - 3.75 * np.eye(4) + eta * (ex @ ex - ey @ ey))
    he -= EXCITED * field * (n[0] * ex + n[1] * ey + n[2] * ez)
    hg = -GROUND * field * (n[0] * gx + n[1] * gy + n[2] * gz)
    ee, ve = np.linalg.eigh(he)
    eg, vg = np.linalg.eigh(hg)
    # <3/2 me| T_q |1/2 mg> = <1/2 mg; 1 q | 3/2 me>, rows me = 3/2..-3/2, columns mg = 1/2, -1/2.
    a, b = np.sqrt(1 / 3), np.sqrt(2 / 3)
    t = {-1: np.array([[0, 0], [0, 0], [a, 0], [0, 1]]), 0: np.array([[0, 0], [b, 0], [0, b], [0, 0]]),
         1: np.array([[1, 0], [0, a], [0, 0], [0, 0]])}
    cart = [(t[-1] - t[1]) / np.sqrt(2), 1j * (t[-1] + t[1]) / np.sqrt(2), t[0]]
    amplitude = np.array([ve.conj().T @ c @ vg for c in cart])  # (3, 4, 2)
    if gamma is None:
        # A powder: the sum over two polarisations across each of many ray directions.
        x, w = np.polynomial.legendre.leggauss(24)
        rays = [(np.degrees(np.arccos(c)), p, wi) for c, wi in zip(x, w) for p in np.linspace(0, 360, 48, endpoint=False)]
    else:
        rays = [(gamma[0], gamma[1], 1.0)]
    strength = np.zeros((4, 2))
    for th, ph, wi in rays:
        k = direction(th, ph)
        e1 = np.cross(k, [0.3, 0.5, 0.8])
        e1 /= np.linalg.norm(e1)
        e2 = np.cross(k, e1)
        for e in (e1, e2):
            strength += wi * np.abs(np.tensordot(e, amplitude, axes=1)) ** 2
    energy = ee[:, None] - eg[None, :]
    return energy.ravel(), (strength / strength.sum()).ravel()


def hamiltonian_toml(field, splitting, eta=0.0, theta=0.0, phi=0.0, gamma=None, shift=0.1, width=0.25, area=1e5):
    text = (f"[background]\nbase_line = 1e6\n[s]\nkind = \"hamiltonian\"\nisomer_shift = {shift}\n"
            f"hyperfine_field = {field}\nquadrupole_splitting = {splitting}\nasymmetry = {eta}\n"
            f"theta = {theta}\nphi = {phi}\nwidth = {width}\narea = {area}\n")
    if gamma is not None:
        text += f"gamma_theta = {gamma[0]}\ngamma_phi = {gamma[1]}\n"
    return text


VELOCITY = np.linspace(-11, 11, 1501)

HAMILTONIANS = {
    "strong combined, powder": dict(field=10, splitting=2.5, theta=60),
    "asymmetric, oblique": dict(field=18, splitting=-1.8, eta=0.6, theta=40, phi=70),
    "hematite": dict(field=51.5, splitting=0.4, theta=90),
    "crystal, ray along the field": dict(field=33, splitting=0.0, gamma=(0, 0)),
    "crystal, ray across the field": dict(field=33, splitting=0.0, gamma=(90, 0)),
    "crystal, combined": dict(field=8, splitting=2.0, eta=0.3, theta=50, phi=20, gamma=(30, 110)),
    "pure quadrupole, asymmetric": dict(field=0, splitting=1.2, eta=0.8),
}


@pytest.mark.parametrize("case", HAMILTONIANS.values(), ids=HAMILTONIANS.keys())
def test_hamiltonian_matches_numpy_diagonalisation(tmp_path, case):
    energy, strength = hyperfine_lines(**case)
    expected = 1e6 - 1e5 * sum(s * lorentz(VELOCITY, 0.1 + e, 0.25) for e, s in zip(energy, strength))
    curve = qfv.model_curve(model(tmp_path, hamiltonian_toml(**case)), VELOCITY)
    assert np.max(np.abs(curve - expected)) < 1e-3  # of 1e6 counts, dips of 1e5


def test_crystal_ratios_are_the_textbook_ones():
    # Along the field the middle lines vanish (3:0:1); across it they are 3:4:1.
    allowed = [(-0.5, -1.5), (-0.5, -0.5), (-0.5, 0.5), (0.5, -0.5), (0.5, 0.5), (0.5, 1.5)]
    for gamma, ratio in (((0, 0), [3, 0, 1, 1, 0, 3]), ((90, 30), [3, 4, 1, 1, 4, 3])):
        energy, strength = hyperfine_lines(33, 0.0, gamma=gamma)
        found = [strength[np.abs(energy - (-EXCITED * me + GROUND * mg) * 33) < 1e-9].sum() for mg, me in allowed]
        assert np.allclose(found, np.array(ratio) / sum(ratio), atol=1e-9)


LIMITS = {
    "pure magnetic is the sextet": (
        dict(field=33, splitting=0.0, theta=35),
        "kind = \"sextet\"\nisomer_shift = 0.1\nhyperfine_field = 33\nwidth = 0.25\narea = 1e5\n", 1e-6),
    "pure quadrupole is the doublet": (
        dict(field=0, splitting=1.5, eta=0.4),
        "kind = \"doublet\"\nisomer_shift = 0.1\nquadrupole_splitting = 1.5\nwidth = 0.25\narea = 1e5\n", 1e-6),
}


@pytest.mark.parametrize("case", LIMITS.values(), ids=LIMITS.keys())
def test_hamiltonian_limits(tmp_path, case):
    values, other, tolerance = case
    exact = qfv.model_curve(model(tmp_path, hamiltonian_toml(**values)), VELOCITY)
    first = qfv.model_curve(model(tmp_path, "[background]\nbase_line = 1e6\n[s]\n" + other, "o"), VELOCITY)
    assert np.max(np.abs(exact - first)) < tolerance


def test_small_gradient_departs_from_first_order_at_second_order(tmp_path):
    # First order: lines 1 and 6 move by dEQ (3 cos^2 theta - 1 + eta sin^2 theta cos 2 phi) / 4 / sqrt(1 + eta^2/3).
    eta, theta, phi = 0.5, 30.0, 20.0
    angular = 3 * np.cos(np.radians(theta)) ** 2 - 1 + eta * np.sin(np.radians(theta)) ** 2 * np.cos(np.radians(2 * phi))
    departure = []
    for splitting in (0.04, 0.02):
        exact = qfv.model_curve(model(tmp_path, hamiltonian_toml(33, splitting, eta, theta, phi)), VELOCITY)
        shift = splitting / 4 * angular / np.sqrt(1 + eta**2 / 3)
        first = qfv.model_curve(model(tmp_path, "[background]\nbase_line = 1e6\n[s]\nkind = \"sextet\"\nisomer_shift = 0.1\n"
                                      f"hyperfine_field = 33\nwidth = 0.25\narea = 1e5\nquadrupole_shift = {shift}\n", "o"), VELOCITY)
        departure.append(np.max(np.abs(exact - first)))
    assert departure[1] < 10  # counts, of dips of 6E4
    assert 3.5 < departure[0] / departure[1] < 4.5


def transmission(v, lines, thickness, fraction, source_width):
    """1 - f_s + f_s times the source line against exp(-t_a sigma), by adaptive quadrature."""
    def tau(e):
        return thickness * np.pi / 2 * NATURAL_WIDTH * sum(s * lorentz(e, p, w) for p, w, s in lines)

    def absorbed(e):
        return lorentz(e, v, source_width) * -np.expm1(-tau(e))

    points = sorted([p for p, _, _ in lines] + [v])
    parts = [(-np.inf, points[0] - 5)] + [(points[0] - 5, points[-1] + 5)] + [(points[-1] + 5, np.inf)]
    total = 0.0
    for lo, hi in parts:
        inner = [p for p in points if lo < p < hi]
        total += integrate.quad(absorbed, lo, hi, points=inner or None, limit=400, epsabs=1e-12, epsrel=1e-12)[0]
    return 1 - fraction * total


ALPHA = [(sign * 0.5 * d, 0.22, r / 12) for d, r in ((10.657, 3), (6.167, 2), (1.677, 1)) for sign in (-1, 1)]


def thick_sextet(thickness, fraction=0.8, source_width=0.12, extra=""):
    return ("[background]\nbase_line = 1.0\n[absorber]\n"
            f"effective_thickness = {thickness}\nsource_fraction = {fraction}\nsource_width = {source_width}\n"
            "[iron]\nkind = \"sextet\"\nisomer_shift = 0\nhyperfine_field = 33\nwidth = 0.22\n"
            "area = { value = 1, fixed = true }\n" + extra)


@pytest.mark.parametrize("thickness, source_width", [(9, 0.12), (30, 0.097), (9, 0.3)])
def test_transmission_integral_to_1e7_of_the_base_line(tmp_path, thickness, source_width):
    v = np.array([-6.0, -5.4, -5.33, -5.2, -3.08, -1.0, -0.84, 0.0, 0.5, 0.83, 3.1, 5.3285, 7.5, 11.0])
    curve = qfv.model_curve(model(tmp_path, thick_sextet(thickness, source_width=source_width)), v)
    expected = np.array([transmission(x, ALPHA, thickness, 0.8, source_width) for x in v])
    assert np.max(np.abs(curve - expected)) < 1e-7
    # Equally spaced channels take the grid aligned with them: the same numbers.
    even = np.linspace(-10.24, 10.24, 513)
    spaced = qfv.model_curve(model(tmp_path, thick_sextet(thickness, source_width=source_width)), even)
    pick = [0, 100, 120, 128, 200, 256, 300, 384, 512]
    assert np.max(np.abs(spaced[pick] - [transmission(x, ALPHA, thickness, 0.8, source_width) for x in even[pick]])) < 1e-7


def test_single_line_area_is_the_bessel_closed_form(tmp_path):
    # A line of natural width under t_a: the area f_s (pi/2) Gamma t_a exp(-t_a/2) (I0 + I1)(t_a/2).
    v = np.linspace(-60, 60, 24001)
    for t in (0.5, 3.0, 9.0, 20.0):
        text = ("[background]\nbase_line = 1.0\n[absorber]\n"
                f"effective_thickness = {t}\nsource_fraction = 0.7\nsource_width = 0.15\n"
                "[a]\nkind = \"singlet\"\nisomer_shift = 0.2\nwidth = 0.097\narea = { value = 1, fixed = true }\n")
        dip = 1 - qfv.model_curve(model(tmp_path, text), v)
        # Beyond the range the dip falls as 1/(pi x^2) times the source's half-width times the whole
        # absorbed area plus the line's half-width times its thin area: solved for the whole.
        outside = (1 / (60 - 0.2) + 1 / (60 + 0.2)) / np.pi
        thin = t * np.pi / 2 * NATURAL_WIDTH
        area = (integrate.simpson(dip, x=v) + 0.7 * 0.0485 * thin * outside) / (1 - 0.075 * outside)
        closed = 0.7 * np.pi / 2 * 0.097 * t * (special.i0e(t / 2) + special.i1e(t / 2))
        assert area == pytest.approx(closed, rel=2e-6), t


def test_thin_limit_is_the_thin_sextet(tmp_path):
    t = 1e-4
    v = np.linspace(-9, 9, 901)
    thick = qfv.model_curve(model(tmp_path, thick_sextet(t)), v)
    thin_area = 0.8 * t * np.pi / 2 * NATURAL_WIDTH
    thin = qfv.model_curve(model(tmp_path, "[background]\nbase_line = 1.0\n[iron]\nkind = \"sextet\"\n"
                                 f"isomer_shift = 0\nhyperfine_field = 33\nwidth = {0.22 + 0.12}\narea = {thin_area}\n", "thin"), v)
    assert np.max(np.abs((1 - thick) - (1 - thin))) < 1e-3 * np.max(1 - thin)


def relaxation_resolvent(v, field, rate, shift=0.1, quad=0.0, width=0.25, ratio=2.0):
    """Each transition under +B and -B, exchanging at rate: Re p (i(w_k - w) + G/2 + W)^-1 1 / pi."""
    lam = rate / PER_SECOND
    share = np.array([3, ratio, 1, 1, ratio, 3]) / (8 + 2 * ratio)
    m = [(-0.5, -1.5), (-0.5, -0.5), (-0.5, 0.5), (0.5, -0.5), (0.5, 0.5), (0.5, 1.5)]
    q = [1, -1, -1, -1, -1, 1]
    out = np.zeros_like(v)
    exchange = np.array([[lam, -lam], [-lam, lam]])
    for (mg, me), s, qk in zip(m, share, q):
        centre = shift + qk * quad
        position = np.array([1, -1]) * (-EXCITED * me + GROUND * mg) * field + centre
        for i, x in enumerate(v):
            a = np.diag(0.5 * width - 1j * (x - position)) + exchange
            out[i] += s * np.real(np.full(2, 0.5) @ np.linalg.solve(a, np.ones(2))) / np.pi
    return out


@pytest.mark.parametrize("rate", [1e6, 3e8, 1e10])
def test_relaxation_matches_the_resolvent(tmp_path, rate):
    v = np.linspace(-10, 10, 801)
    text = ("[background]\nbase_line = 1e6\n[r]\nkind = \"relaxation\"\nisomer_shift = 0.1\nhyperfine_field = 30\n"
            f"quadrupole_shift = 0.05\nwidth = 0.25\narea = 1e5\nrate = {rate}\n")
    curve = qfv.model_curve(model(tmp_path, text), v)
    expected = 1e6 - 1e5 * relaxation_resolvent(v, 30, rate, quad=0.05)
    assert np.max(np.abs(curve - expected)) < 1e-3


def test_relaxation_goes_from_the_sextet_to_one_line(tmp_path):
    v = np.linspace(-10, 10, 801)
    slow = ("[background]\nbase_line = 1e6\n[r]\nkind = \"relaxation\"\nisomer_shift = 0.1\nhyperfine_field = 30\n"
            "width = 0.25\narea = 1e5\nrate = 1.0\n")
    sextet = "[background]\nbase_line = 1e6\n[s]\nkind = \"sextet\"\nisomer_shift = 0.1\nhyperfine_field = 30\nwidth = 0.25\narea = 1e5\n"
    assert np.max(np.abs(qfv.model_curve(model(tmp_path, slow), v) - qfv.model_curve(model(tmp_path, sextet, "s"), v))) < 0.01
    fast = slow.replace("rate = 1.0", "rate = 1e14")
    curve = qfv.model_curve(model(tmp_path, fast), v)
    assert abs(v[np.argmin(curve)] - 0.1) < 0.03
    assert np.max(np.abs(curve - (1e6 - 1e5 * lorentz(v, 0.1, 0.25)))) < 0.01 * 1e5 / (0.125 * np.pi)
