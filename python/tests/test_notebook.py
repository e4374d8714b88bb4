"""What a notebook shows of a fit: complete curves for every model kind, figures drawn to files,
HTML tables and frames; and what it says when matplotlib or pandas is not there."""
import sys

import numpy as np
import pytest

import qfv
from conftest import SOURCE

DEMO = SOURCE / "examples" / "demo"
START = [2.0e6, 4.0e4, 0, 33, 0, 0.25]


@pytest.fixture(scope="module")
def results():
    folded, _ = qfv.fold(qfv.read_spectrum(str(DEMO / "SPECTRA" / "FE-FOIL.ASC")))
    calibration = qfv.calibrate_linear(0.03125, 256.5)
    fit = lambda model, start=None: qfv.fit(folded, model, start, calibration=calibration)
    return dict(tmatrix=fit(qfv.read_tmatrix(str(DEMO / "TM" / "FESEXT.TM")), START),
                sextet=fit(qfv.read_model(str(DEMO / "MODELS" / "FESEXT.toml"))),
                distribution=fit(qfv.read_model(str(DEMO / "MODELS" / "DISTRIB.toml"))))


@pytest.mark.parametrize("kind", ["tmatrix", "sextet", "distribution"])
def test_curves_of_every_model_kind_give_its_chi_square(results, kind):
    r = results[kind]
    first, last = r.fit_bounds
    fitted = slice(first - 1, last)
    sigma, residual = r.sigma[fitted], (r.counts - r.curve)[fitted]
    weighed = sigma > 0
    chi2 = np.sum((residual[weighed] / sigma[weighed]) ** 2)
    assert chi2 == pytest.approx(r.chi_square, rel=1e-4)
    # Each site's lines lie on the background, and the lines of all sites make the model.
    lines = sum(site - r.background for site in r.site_curves.values())
    np.testing.assert_allclose(r.background + lines, r.curve, rtol=1e-5)
    assert list(r.site_curves) == [s["name"] for s in r.sites]
    assert len(r.curve) == len(r.velocity) == len(r.counts) == 512


@pytest.fixture
def pyplot():
    matplotlib = pytest.importorskip("matplotlib", reason="matplotlib (python3-matplotlib) is not installed")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    yield plt
    plt.close("all")


@pytest.mark.parametrize("kind", ["tmatrix", "distribution"])
def test_the_figure_shows_data_fit_sites_and_residuals(results, pyplot, tmp_path, kind):
    r = results[kind]
    ax = r.plot()
    first, last = r.fit_bounds
    lines = {line.get_label(): line for line in ax.get_lines()}
    np.testing.assert_array_equal(lines["fit"].get_ydata(), r.curve[first - 1 : last])
    np.testing.assert_array_equal(lines["fit"].get_xdata(), r.velocity[first - 1 : last])
    assert set(r.site_curves) <= set(lines) and len(ax.collections) >= len(r.site_curves)
    residual_ax = [a for a in ax.figure.axes if a is not ax][0]
    residuals = residual_ax.get_lines()[-1].get_ydata()
    weighed = r.sigma[first - 1 : last] > 0
    # The residual panel's points in standard errors square up to the chi-square.
    assert np.nansum(residuals[weighed] ** 2) == pytest.approx(r.chi_square, rel=1e-4)
    path = tmp_path / f"{kind}.png"
    ax.figure.savefig(path)
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    # Into axes of the caller's, without a residual panel.
    fig, own = pyplot.subplots()
    assert r.plot(ax=own) is own and len(fig.axes) == 1


def test_the_distribution_figure_shows_each_bin(results, pyplot, tmp_path):
    r = results["distribution"]
    ax = r.plot_distribution()
    d = r.distributions[0]
    heights = [p.get_height() for p in ax.patches]
    np.testing.assert_allclose(heights, d["probabilities"])
    assert len(d["centres"]) == len(heights) > 1 and d["variable"] == "field" and ax.get_xlabel() == "field (T)"
    ax.figure.savefig(tmp_path / "distribution.svg")
    with pytest.raises(ValueError, match="no distribution"):
        results["tmatrix"].plot_distribution()


def test_without_matplotlib_the_message_says_what_to_install(results, monkeypatch):
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    monkeypatch.setitem(sys.modules, "matplotlib.pyplot", None)
    with pytest.raises(ImportError, match="matplotlib"):
        results["tmatrix"].plot()


def test_html_table_holds_values_errors_and_sites(results):
    r = results["sextet"]
    html = r._repr_html_()
    for name, value, error, fixed in zip(r.names, r.values, r.errors, r.fixed):
        assert f"<td>{name}</td><td>{value:.6g}</td><td>{'fixed' if fixed else f'{error:.6g}'}</td>" in html
    assert f"<td>{r.sites[0]['name']}</td><td>{r.sites[0]['area']:.6g}</td>" in html


def test_a_frame_has_a_row_a_fit(results, monkeypatch):
    series = [results["tmatrix"], results["tmatrix"]]
    r = series[0]

    def check(frame):
        for k, name in enumerate(r.names):
            np.testing.assert_array_equal(np.asarray(frame[name]), [r.values[k]] * 2)
            np.testing.assert_array_equal(np.asarray(frame[name + "_error"]), [np.nan if r.fixed[k] else r.errors[k]] * 2)
            np.testing.assert_array_equal(np.asarray(frame[name + "_fixed"]), [r.fixed[k]] * 2)
        assert list(frame["status"]) == ["converged"] * 2 and list(frame["name"]) == ["FE-FOIL.ASC"] * 2
        np.testing.assert_array_equal(np.asarray(frame["Amplitude_fraction"]), [1.0, 1.0])

    with monkeypatch.context() as m:
        m.setitem(sys.modules, "pandas", None)
        columns = qfv.to_frame(series)
        assert isinstance(columns, dict)
        check(columns)
    with pytest.raises(ValueError, match="one model"):
        qfv.to_frame([results["tmatrix"], results["sextet"]])
    # A fit of the series that could not start keeps its row, named, with no numbers in it.
    folded, _ = qfv.fold(qfv.read_spectrum(str(DEMO / "SPECTRA" / "FE-FOIL.ASC")))
    failed = qfv.fit_series([folded], qfv.read_tmatrix(str(DEMO / "TM" / "FESEXT.TM")), START, bounds=(5, 9999))
    with monkeypatch.context() as m:
        m.setitem(sys.modules, "pandas", None)
        row = {name: column[-1] for name, column in qfv.to_frame(series + failed).items()}
    assert (row["name"], row["status"]) == ("FE-FOIL.ASC", "error")
    assert all(np.isnan(row[c]) for c in ["chi_square", *r.names, "Amplitude_area"])
    pandas = pytest.importorskip("pandas", reason="pandas (python3-pandas) is not installed")
    frame = qfv.to_frame(series)
    assert isinstance(frame, pandas.DataFrame) and list(frame.columns) == list(columns)
    check(frame)
