"""What is known of each spectrum besides its counts, given to fit and fit_series: carried by the
results, put in columns by to_frame, kept by pickles, and the same as qfv fit --metadata finds."""
import csv
import pickle
import subprocess
import sys

import numpy as np
import pytest

import qfv
from conftest import BINARY

FILES = ["FE-FOIL.ASC", "FE-FOIL.UNF"]
FIT = ["--model", "MODELS/FESEXT.toml", "--fold", "auto", "--calibrate", "linear:0.03125,256.5"]


@pytest.fixture
def series(demo):
    (demo / "meta.csv").write_text('file,temperature,sample\nFE-FOIL.ASC,4.2,"foil, rolled"\nFE-FOIL.UNF,295,foil\n')
    spectra = [qfv.fold(qfv.read_spectrum(str(demo / "SPECTRA" / f)))[0] for f in FILES]
    return dict(spectra=spectra, model=qfv.read_model(str(demo / "MODELS" / "FESEXT.toml")),
                calibration=qfv.calibrate_linear(0.03125, 256.5), table=demo / "meta.csv")


def test_the_results_carry_what_qfv_fit_finds(demo, series):
    pattern = r"(?<sample>[A-Z]+)-(?<kind>[A-Z]+)\.(?<format>[A-Z]+)"
    done = subprocess.run([BINARY, "fit", *FIT, "--metadata", "meta.csv", "--metadata-from-name", pattern, "--table",
                           "tidy.csv", *("SPECTRA/" + f for f in FILES)], cwd=demo, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    with open(demo / "tidy.csv", newline="") as f:
        tidy = list(csv.DictReader(f))
    results = qfv.fit_series(series["spectra"], series["model"], calibration=series["calibration"],
                             metadata=series["table"], metadata_from_name=pattern)
    for result, file in zip(results, FILES):
        row = next(r for r in tidy if r["spectrum"].endswith(file))
        assert result.metadata == {name: row[name] for name in ("temperature", "sample", "kind", "format")}
    # The table's sample keeps its value over the name's.
    assert [r.metadata["sample"] for r in results] == ["foil, rolled", "foil"]
    assert [r.metadata["format"] for r in results] == ["ASC", "UNF"]
    one = qfv.fit(series["spectra"][1], series["model"], calibration=series["calibration"], metadata=series["table"])
    assert one.metadata == {"temperature": "295", "sample": "foil"}
    np.testing.assert_array_equal(one.values, results[1].values)


def test_frames_put_the_metadata_in_columns_and_pickles_keep_it(series, monkeypatch):
    given = [{"temperature": 4.2, "field": 0}, {"temperature": 295, "note": "after anneal"}]
    results = qfv.fit_series(series["spectra"], series["model"], calibration=series["calibration"], metadata=given,
                             metadata_from_name=r"\.(?<format>[A-Z]+)$")
    assert results[0].metadata == {"temperature": "4.2", "field": "0", "format": "ASC"}
    assert pickle.loads(pickle.dumps(results[1])).metadata == {"temperature": "295", "note": "after anneal", "format": "UNF"}
    with monkeypatch.context() as m:
        m.setitem(sys.modules, "pandas", None)
        columns = qfv.to_frame(results)
    assert list(columns)[:6] == ["name", "temperature", "field", "format", "note", "status"]
    np.testing.assert_array_equal(columns["temperature"], [4.2, 295.0])
    np.testing.assert_array_equal(columns["field"], [0.0, np.nan])
    assert list(columns["format"]) == ["ASC", "UNF"] and list(columns["note"]) == [None, "after anneal"]
    assert columns["temperature"].dtype == float and columns["format"].dtype == object


@pytest.mark.parametrize("call, metadata, pattern, error, message", [
    ("series", "table", r"T(?<temperature>[0-9]+)K", qfv.FitError,
     "FE-FOIL.ASC: the pattern T(?<temperature>[0-9]+)K matches neither the file name FE-FOIL.ASC nor the title"),
    ("series", "short table", None, qfv.FitError, "FE-FOIL.UNF: no row of "),
    ("series", [{"temperature": 1}], None, ValueError, "metadata has 1 entries for 2 spectra"),
    ("series", {"temperature": 1}, None, TypeError, "a CSV file's path or a sequence of dicts"),
    ("series", [{"temperature": 1}, 5], None, TypeError, "a dict of name to value a spectrum"),
    ("fit", None, r"(?<x>", ValueError, "does not compile"),
    ("fit", "missing.csv", None, qfv.ReadError, "missing.csv"),
])
def test_metadata_errors(series, call, metadata, pattern, error, message):
    if metadata == "table":
        metadata = series["table"]
    elif metadata == "short table":
        metadata = series["table"].with_name("short.csv")
        metadata.write_text("file,temperature\nFE-FOIL.ASC,4.2\n")
    elif metadata == "missing.csv":
        metadata = series["table"].with_name("missing.csv")
    kwargs = dict(calibration=series["calibration"], metadata=metadata, metadata_from_name=pattern)
    with pytest.raises(error) as caught:
        if call == "series":
            qfv.fit_series(series["spectra"], series["model"], **kwargs)
        else:
            qfv.fit(series["spectra"][0], series["model"], **kwargs)
    assert message in str(caught.value)
