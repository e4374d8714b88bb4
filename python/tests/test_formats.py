"""read_spectrum reads the laboratories' formats, detected or named; a velocity column is the scale."""
import struct

import numpy as np
import pytest

import qfv

START = [2.0e6, 4.0e4, 0, 33, 0, 0.25]


def chn_bytes(counts, sample):
    """An ORTEC integer spectrum, packed here from its documented layout."""
    header = struct.pack("<hhh2sii8s4sHH", -1, 1, 1, b"07", 60000, 59000, b"03JAN271", b"1930", 0, len(counts))
    trailer = struct.pack("<h254x", -102) + struct.pack("<B63s", 8, b"detector") + struct.pack("<B63s", len(sample), sample)
    return header + struct.pack("<%dI" % len(counts), *counts) + trailer.ljust(512, b"\0")


@pytest.fixture
def foil(demo):
    return qfv.read_spectrum(str(demo / "SPECTRA" / "FE-FOIL.ASC"))


def test_formats_are_detected_and_named(demo, foil, tmp_path):
    counts = [int(c) for c in foil.counts]
    (tmp_path / "foil.chn").write_bytes(chn_bytes(counts, b"iron"))
    (tmp_path / "foil.txt").write_text("\n".join(str(c) for c in counts) + "\n")
    assert foil.format == "asc"
    for name, fmt, title in (("foil.chn", "chn", "iron"), ("foil.txt", "counts", "")):
        s = qfv.read_spectrum(str(tmp_path / name))
        assert (s.format, s.title, s.channels) == (fmt, title, 1024)
        np.testing.assert_array_equal(s.counts, foil.counts)
        assert s.velocities is None
    # Named, the DOS reader takes the plain counts file's first count for its title, and says so.
    with pytest.warns(UserWarning, match="read the file with --format counts"):
        dos = qfv.read_spectrum(str(tmp_path / "foil.txt"), format="asc")
    assert (dos.format, dos.channels, dos.title) == ("asc", 1023, str(counts[0]))
    assert qfv.Spectrum(np.ones(8)).format is None


def test_a_velocity_column_fits_as_the_linear_calibration(demo, foil, tmp_path):
    folded, _ = qfv.fold(foil)
    factor, centre = 0.03125, 256.5
    velocity = (np.arange(1, folded.channels + 1) - centre) * factor
    rows = "\n".join("%.6f,%d" % (v, c) for v, c in zip(velocity, folded.counts))
    (tmp_path / "folded.csv").write_text("# folded iron foil\n" + rows + "\n")
    tmatrix = qfv.read_tmatrix(str(demo / "TM" / "FESEXT.TM"))
    s = qfv.read_spectrum(str(tmp_path / "folded.csv"))
    assert s.format == "xy"
    np.testing.assert_allclose(s.velocities, velocity, atol=1e-6)
    by_column = qfv.fit(s, tmatrix, START)
    linear = qfv.fit(folded, tmatrix, START, calibration=qfv.calibrate_linear(factor, centre))
    assert by_column.converged and linear.converged
    # Two paths to the model's abscissa: the file's velocity of each channel, and channels
    # scaled by the factor; the same fit within a hundredth of its errors.
    assert np.all(np.abs(np.array(by_column.values) - np.array(linear.values)) <= 0.01 * np.array(linear.errors))


@pytest.mark.parametrize(
    "content, fmt, error, message",
    [
        (b"\xff\xff" + b"\0" * 10, "", qfv.ReadError, "as chn: it ends inside the 32-byte header"),
        (b"1\n2\n", "spe", qfv.FitError, "format takes asc"),
        (b"v c\n1 2\n3 x\n", "xy", qfv.ReadError, "line 3: \"x\" is not a number"),
    ],
)
def test_unreadable_files_raise_with_the_reason(tmp_path, content, fmt, error, message):
    (tmp_path / "bad").write_bytes(content)
    with pytest.raises(error, match=message):
        qfv.read_spectrum(str(tmp_path / "bad"), format=fmt)
