"""What a fit's result holds: the numbers, the report and the scale, its curves only when asked."""
import ctypes

import numpy as np
import pytest

import qfv


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


def bytes_in_use():
    """The C library's count of bytes handed out by malloc in the main arena (the calling thread's)."""
    libc = ctypes.CDLL(None)
    libc.mallinfo2.restype = MallInfo2
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


def series(demo):
    spectrum = qfv.fold(qfv.read_spectrum(str(demo / "SPECTRA" / "FE-FOIL.ASC")))[0]
    tmatrix = qfv.read_tmatrix(str(demo / "TM" / "FESEXT.TM"))
    return spectrum, tmatrix, dict(calibration=qfv.calibrate_linear(0.03125, 256.5),
                                   options=qfv.read_profile(str(demo / "QFV.PIF")))


def test_a_six_value_result_without_curves_holds_at_most_16_kb(demo):
    spectrum, tmatrix, common = series(demo)
    count = 2000
    spectra = [spectrum] * count
    start = [2.0e6, 4.0e4, 0, 33, 0, 0.25]
    # One worker, the calling thread: every result is made in the arena that is counted.
    qfv.fit_series(spectra[:50], tmatrix, start, jobs=1, **common)
    before = bytes_in_use()
    results = qfv.fit_series(spectra, tmatrix, start, jobs=1, **common)
    per_result = (bytes_in_use() - before) / count
    assert len(results) == count and all(r.converged for r in results)
    assert len(results[0].values) == 6
    assert per_result <= 16 * 1024, f"{per_result:.0f} bytes a result"
    # What it kept still shows: the report, the bounds and the velocity scale, no curves.
    last = results[-1]
    assert "Hyperfine field" in last.report() and last.fit_bounds == (6, 507)
    assert last.velocity[255] == pytest.approx(-0.5 * 0.03125)
    assert last.curve is None and last.site_curves is None


def test_curves_are_kept_when_asked_and_are_the_single_fits(demo):
    spectrum, tmatrix, common = series(demo)
    start = [2.0e6, 4.0e4, 0, 33, 0, 0.25]
    single = qfv.fit(spectrum, tmatrix, start, **common)
    kept = qfv.fit_series([spectrum] * 3, tmatrix, start, jobs=2, curves=True, **common)
    bare = qfv.fit(spectrum, tmatrix, start, curves=False, **common)
    assert bare.curve is None and bare.background is None
    for r in kept:
        np.testing.assert_array_equal(r.curve, single.curve)
        np.testing.assert_array_equal(r.background, single.background)
        np.testing.assert_array_equal(r.site_curves["Amplitude"], single.site_curves["Amplitude"])
    assert len(single.curve) == len(spectrum.counts)
