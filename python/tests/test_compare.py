"""qfv.compare: fits of several models to one spectrum side by side, with the numbers qfv compare
prints, their weights computed anew here, and its table as a frame."""
import pickle
import re
import subprocess
import sys

import numpy as np
import pytest

import qfv
from conftest import BINARY

MODELS = ["FESEXT.toml", "DISTRIB.toml", "THICK.toml"]
SPECTRA = ["FE-FOIL.ASC", "DOUBLET.ASC"]
ROW = re.compile(r"^([* ]) (\S+)\s+(converged|not converged|error)\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)$")


def program_tables(demo):
    done = subprocess.run([BINARY, "compare", "--profile", "QFV.PIF", "--fold", "auto", "--calibrate",
                           "linear:0.03125,256.5", *("MODELS/" + m for m in MODELS), *("SPECTRA/" + s for s in SPECTRA)],
                          cwd=demo, capture_output=True, text=True)
    assert done.returncode in (0, 1), done.stderr
    tables, rows = {}, None
    for line in done.stdout.splitlines():
        if line.startswith("SPECTRA/"):
            rows = tables[line] = []
        elif ROW.match(line):
            rows.append(ROW.match(line).groups())
    return tables


def module_fits(demo, spectrum):
    folded, _ = qfv.fold(qfv.read_spectrum(str(demo / "SPECTRA" / spectrum)))
    return [qfv.fit(folded, qfv.read_model(str(demo / "MODELS" / m)), calibration=qfv.calibrate_linear(0.03125, 256.5),
                    options=qfv.read_profile(str(demo / "QFV.PIF"))) for m in MODELS]


def shown(value, form):
    return "-" if not np.isfinite(value) else format(value, form)


def test_the_table_is_the_programs_and_its_weights_are_akaikes(demo):
    tables = program_tables(demo)
    statuses = set()
    for spectrum in SPECTRA:
        table = qfv.compare(module_fits(demo, spectrum), names=["MODELS/" + m for m in MODELS])
        rows = tables["SPECTRA/" + spectrum]
        assert [r[1] for r in rows] == table.names and [r[2] for r in rows] == table.status
        for k, row in enumerate(rows):
            ours = [shown(table.chi_square[k], ".2f"), shown(table.degrees_of_freedom[k], ".1f"),
                    shown(table.reduced_chi_square[k], ".3f"), shown(table.delta_aic[k], ".2f"),
                    shown(table.delta_aicc[k], ".2f"), shown(table.delta_bic[k], ".2f"),
                    shown(table.f_probability[k], ".3g")]
            assert ours == list(row[3:]), (spectrum, table.names[k])
            assert (row[0] == "*") == (table.preferred == table.names[k])
        statuses.update(table.status)
        # Akaike's weights over the converged fits, from the criteria themselves.
        fitted = np.array([s == "converged" for s in table.status])
        for criterion in ("aic", "aicc", "bic"):
            values = getattr(table, criterion)
            assert np.isnan(values[~fitted]).all()
            delta = values - values[fitted].min()
            np.testing.assert_allclose(getattr(table, "delta_" + criterion)[fitted], delta[fitted], rtol=0, atol=1e-9)
            weight = np.exp(-delta[fitted] / 2) / np.exp(-delta[fitted] / 2).sum()
            np.testing.assert_allclose(getattr(table, criterion + "_weight")[fitted], weight, rtol=1e-12, atol=1e-300)
            assert np.isnan(getattr(table, criterion + "_weight")[~fitted]).all()
        assert table.names[int(np.nanargmin(table.bic))] == table.preferred
    # The demo's doublet leaves the distribution unconverged: a row without numbers.
    assert statuses == {"converged", "not converged"}


def test_names_frames_and_pickles(demo, monkeypatch):
    fits = module_fits(demo, "FE-FOIL.ASC")
    table = qfv.compare(fits)
    assert table.names == ["Alpha-iron sextet", "Field distribution and doublet", "Alpha-iron foil, thick absorber"]
    assert len(table) == 3 and table.preferred == "Alpha-iron sextet"
    by_name = qfv.compare(dict(zip("abc", fits)))
    assert by_name.names == list("abc") and by_name.preferred == "a"
    np.testing.assert_array_equal(by_name.bic_weight, table.bic_weight)
    copy = pickle.loads(pickle.dumps(table))
    for name in [n for n in dir(table) if not n.startswith("_")]:
        assert repr(getattr(copy, name)) == repr(getattr(table, name)), name
    with monkeypatch.context() as m:
        m.setitem(sys.modules, "pandas", None)
        columns = qfv.to_frame(table)
    assert list(columns)[:3] == ["model", "status", "chi_square"] and list(columns["preferred"]) == [True, False, False]
    np.testing.assert_array_equal(columns["aic_weight"], table.aic_weight)
    pandas = pytest.importorskip("pandas", reason="pandas (python3-pandas) is not installed")
    frame = qfv.to_frame(table)
    assert isinstance(frame, pandas.DataFrame) and list(frame.columns) == list(columns)
    assert frame.loc[frame["preferred"], "model"].tolist() == ["Alpha-iron sextet"]


def test_refused_comparisons(demo):
    foil = module_fits(demo, "FE-FOIL.ASC")
    doublet = module_fits(demo, "DOUBLET.ASC")
    for args, error, message in [
        (([foil[0]],), ValueError, "at least two models"),
        (([foil[0], doublet[0]],), ValueError, "fits of one spectrum: model 2 fits"),
        (([foil[0], "x"],), TypeError, "compare takes FitResults"),
        ((foil, ["one"]), ValueError, "names has 1 entries for 3 results"),
        (({"a": foil[0], "b": foil[1]}, ["a", "b"]), ValueError, "names are the dict's keys"),
    ]:
        with pytest.raises(error, match=re.escape(message)):
            qfv.compare(*args)
