"""Bad inputs give Python exceptions with the program's messages, never a crash."""
import numpy as np
import pytest

import qfv

START = [2.0e6, 4.0e4, 0, 33, 0, 0.25]


@pytest.fixture
def tmatrix(demo):
    return qfv.read_tmatrix(str(demo / "TM" / "FESEXT.TM"))


@pytest.fixture
def folded(demo):
    return qfv.fold(qfv.read_spectrum(str(demo / "SPECTRA" / "FE-FOIL.ASC")))[0]


@pytest.mark.parametrize(
    "counts, error, message",
    [
        (np.array(["1", "2"]), TypeError, "real numbers"),
        (np.ones(8, dtype=complex), TypeError, "real numbers"),
        (np.array([1, 2, np.nan, 4.0]), ValueError, "channel 3 is nan"),
        (np.array([1.0, np.inf]), ValueError, "channel 2 is inf"),
        (np.array([1.0, 1e40]), ValueError, "single precision"),
        (np.ones((4, 4)), ValueError, "one-dimensional"),
        (np.array([], dtype=float), qfv.FitError, "at least one channel"),
        (np.ones(1025), qfv.FitError, "at most 1024 channels"),
        ([1, [2, 3]], ValueError, ""),
    ],
)
def test_bad_counts(counts, error, message):
    with pytest.raises(error, match=message):
        qfv.Spectrum(counts)


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        (dict(start=START[:5]), ValueError, "the T-matrix has 6 parameters, start gives 5"),
        (dict(start=START + [1.0]), ValueError, "start gives 7"),
        (dict(start=None), ValueError, "needs start values"),
        (dict(start=START[:3] + [float("nan")] + START[4:]), ValueError, "start value 4 is nan"),
        (dict(start=START[:3] + ["abc"] + START[4:]), qfv.FitError, r"did not take the start values \(abc\)"),
        (dict(start=START[:3] + [None] + START[4:]), TypeError, "start value 4"),
        (dict(start=START, fixed=(7,)), ValueError, "fixed 7: the T-matrix has 6 parameters"),
        (dict(start=START, fixed=(1, 2, 3, 4, 5, 6)), ValueError, "at least one parameter must stay free"),
        (dict(start=START, bounds=(400, 100)), qfv.FitError, "the fit bounds 400,100 do not suit a spectrum of 512"),
        (dict(start=START, options={21: 1}), qfv.FitError, "there is no option 21"),
        (dict(start=START, calibration=qfv.calibrate_linear(0.0, 256.5)), qfv.FitError, "cannot calibrate: Wrong input"),
    ],
)
def test_bad_fit_requests(folded, tmatrix, arguments, error, message):
    with pytest.raises(error, match=message):
        qfv.fit(folded, tmatrix, **arguments)


def test_model_must_be_one_the_module_read(folded):
    with pytest.raises(TypeError, match="model must be"):
        qfv.fit(folded, "TM/FESEXT.TM", START)


@pytest.mark.parametrize(
    "spectrum, point, message",
    [
        ("folded", None, "cannot fold: Already folded!"),
        ("divided", None, "cannot fold: Double spectra should not be folded!"),
        ("plain", 2000, "cannot fold at 2000: the point lies outside channels 1 to 1024"),
    ],
)
def test_fold_refusals(demo, folded, spectrum, point, message):
    plain = qfv.read_spectrum(str(demo / "SPECTRA" / "FE-FOIL.ASC"))
    chosen = {"folded": folded, "plain": plain, "divided": qfv.Spectrum(np.ones(512), errors=np.ones(512))}[spectrum]
    with pytest.raises(qfv.FitError, match=message):
        qfv.fold(chosen, point)
    assert plain.channels == 1024  # the input stays as it was


def test_fold_returns_a_new_spectrum_and_the_point(demo):
    plain = qfv.read_spectrum(str(demo / "SPECTRA" / "FE-FOIL.ASC"))
    folded, point = qfv.fold(plain)
    assert point == 512.5 and folded.folded and folded.channels == 512
    assert not plain.folded and plain.channels == 1024
    np.testing.assert_array_equal(qfv.fold(plain.counts, 512.5)[0].counts, folded.counts)


@pytest.mark.parametrize(
    "reader, content, message",
    [
        (qfv.read_spectrum, None, "cannot read the spectrum: it cannot be opened"),
        (qfv.read_spectrum, b"", "cannot read the spectrum"),
        (qfv.read_tmatrix, None, "cannot be read"),
        (qfv.read_tmatrix, b"not a matrix\n", "T-matrix format error"),
        (qfv.read_model, b'[iron]\nkind = "sextett"\n', r":2: "),
        (qfv.read_profile, b"1\n2\n", "not a proper profile"),
    ],
)
def test_unreadable_files(tmp_path, reader, content, message):
    path = tmp_path / "FILE.DAT"
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(qfv.ReadError, match=message):
        reader(str(path))


@pytest.mark.parametrize(
    "damage, message",
    [
        (lambda lines: lines[:11] + [" abc"] + lines[12:], r"BAD\.TM:12: T-matrix format error$"),
        (lambda lines: lines[:20], r"BAD\.TM: T-matrix format error: the file ends after line 20$"),
    ],
)
def test_tmatrix_errors_name_their_line(demo, damage, message):
    lines = (demo / "TM" / "FESEXT.TM").read_text().splitlines()
    path = demo / "TM" / "BAD.TM"
    path.write_text("\r\n".join(damage(lines)) + "\r\n")
    with pytest.raises(qfv.ReadError, match=message):
        qfv.read_tmatrix(str(path))


def test_divided_spectrum_round_trip():
    ratios = np.linspace(1.0, 0.9, 512)
    errors = np.full(512, 0.01)
    s = qfv.Spectrum(ratios, errors=errors, title="Prüfung")
    assert s.divided and s.channels == 512 and s.title == "Prüfung"
    np.testing.assert_allclose(s.counts, ratios.astype(np.float32))
    np.testing.assert_allclose(s.errors, errors.astype(np.float32))
    with pytest.raises(qfv.FitError, match="512 channels and 512 errors"):
        qfv.Spectrum(np.ones(100), errors=np.ones(100))


def test_foil_calibration_finds_the_demo_scale(demo):
    folded = qfv.fold(qfv.read_spectrum(str(demo / "SPECTRA" / "FE-FOIL.ASC")))[0]
    c = qfv.calibrate_foil(folded)
    assert c.kind == "linear"
    assert c.value == pytest.approx(0.03125, rel=2e-3)
    assert c.centre == pytest.approx(256.5, abs=0.2)
    assert len(c.foil["lines"]) == 6
    v = c.velocities(folded)
    assert v.shape == (512,) and v[0] < 0 < v[-1]
    with pytest.raises(qfv.FitError, match="cannot calibrate the foil"):
        qfv.calibrate_foil(qfv.Spectrum(np.full(512, 1000.0)))


def test_source_shift_tells_a_reversed_drive():
    """A folded foil whose velocity falls with the channel, alpha-iron 0.11 mm/s below the source."""
    rng = np.random.default_rng(3)
    j = np.arange(1, 513)
    v = -(j - 256.5) * 0.03125
    lines = np.array([-5.3285, -3.0835, -0.8385, 0.8385, 3.0835, 5.3285]) - 0.11
    depths = np.array([0.15, 0.10, 0.05, 0.05, 0.10, 0.15])
    y = 4.0e5 * (1 - (depths / (1 + 4 * ((v[:, None] - lines) / 0.26) ** 2)).sum(axis=1))
    foil = qfv.Spectrum(rng.poisson(y).astype(float))
    recorded = qfv.calibrate_foil(foil)
    told = qfv.calibrate_foil(foil, source_shift=-0.11)
    assert recorded.value > 0 and not recorded.foil["reversed"]
    assert told.value == pytest.approx(-0.03125, rel=2e-3) and told.foil["reversed"]
    assert told.centre == pytest.approx(256.5 + 0.11 / 0.03125, abs=0.1)
    velocity = told.velocities(foil)
    assert velocity[0] > 0 > velocity[-1]
    assert np.allclose(velocity, v + 0.11, atol=0.01)
    with pytest.raises(ValueError, match="max_residual"):
        qfv.calibrate_foil(foil, max_residual=0)
